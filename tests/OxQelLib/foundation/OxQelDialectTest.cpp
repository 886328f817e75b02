#include <gtest/gtest.h>

#include "OxQelLib/foundation/OxQelDialect.h"
#include "OxQelLib/foundation/OxQelQueryText.h"

using OxQel::Dialect;
using OxQel::Placeholders;
using OxQel::renderParameters;

namespace {
const Dialect& odbcNational() {
    static const Dialect d = Dialect::odbc(true, L'"');
    return d;
}

const Dialect& odbcPlain() {
    static const Dialect d = Dialect::odbc(false, L'"');
    return d;
}

// Every dialect that writes the markers in place, with what its literal markers become.
struct InPlace {
    const char* name;
    const Dialect& dialect;
    std::wstring open, close;
};

std::vector<InPlace> inPlaceDialects() {
    return {{"SQLite", Dialect::sqlite(), L" '", L"' "},
            {"SQL Server", Dialect::sqlServer(), L"N'", L"' "},
            {"Access", Dialect::access(), L" '", L"' "},
            {"ODBC", odbcNational(), L"N'", L"' "},
            {"ODBC plain", odbcPlain(), L" '", L"' "}};
}
}  // namespace

// What a host writes between the markers reaches the engine as one literal of exactly that
// text, whatever it holds but the closing marker itself.
TEST(DialectRender, LiteralsKeepEveryCharacterButTheirClosingMarker) {
    const std::wstring values[] = {L"it's",      L"x TOP 3",    L"a]]b",  L"[a] [b]",
                                   L"-- not /*", L"say \"hi\"", L"]]]12", L"'; DROP --",
                                   L"",          L"line\nbreak"};
    for (const InPlace& d : inPlaceDialects())
        for (const std::wstring& v : values) {
            EXPECT_EQ(d.dialect.render(L"WHERE a = ]]" + v + L"[[ AND b = 1"),
                      L"WHERE a = " + d.open + OxQel::Util::doubleApostrophes(v) + d.close +
                          L" AND b = 1")
                << d.name;
            EXPECT_EQ(d.dialect.render(L"WHERE a = ]]]" + v + L"[[[ AND b = 1"),
                      L"WHERE a =   '" + OxQel::Util::doubleApostrophes(v) + L"'   AND b = 1")
                << d.name;
        }
}

TEST(DialectRender, IdentifiersAndEngineQuotedNamesAreLeftAsWritten) {
    for (const InPlace& d : inPlaceDialects()) {
        EXPECT_EQ(d.dialect.render(L"SELECT [id], [x top 5] FROM [a'b]"),
                  L"SELECT [id], [x top 5] FROM [a'b]")
            << d.name;
        // An identifier's closing bracket before a literal: the third "]" opens no wide text.
        EXPECT_EQ(d.dialect.render(L"[a]]]x[["), L"[a]" + d.open + L"x" + d.close) << d.name;
    }
    EXPECT_EQ(Dialect::sqlite().render(L"SELECT \"it's\"\"q\" FROM t WHERE a = 'x'"),
              L"SELECT \"it's\"\"q\" FROM t WHERE a = ''x''");
    // Access takes double quotes for text: their apostrophes are doubled like any other.
    EXPECT_EQ(Dialect::access().render(L"\"it's\""), L"\"it''s\"");
    EXPECT_EQ(Dialect::odbc(true, L'`').render(L"SELECT `a]]b[[` FROM t"),
              L"SELECT `a]]b[[` FROM t");
    // A driver that quotes nothing.
    EXPECT_EQ(Dialect::odbc(true, 0).render(L"\"]]x[[\""), L"\"N'x' \"");
}

TEST(DialectRender, ThePartsInPlaceRenderings) {
    // The statement keeps its length where the text holds no apostrophe.
    const std::wstring text = L"INSERT INTO [t] VALUES (]]a[[),(]]b[[),(]]]c[[[)";
    for (const InPlace& d : inPlaceDialects())
        EXPECT_EQ(d.dialect.render(text).size(), text.size()) << d.name;
    EXPECT_EQ(Dialect::sqlServer().render(L"SELECT ]]it's[[ AND ]]]2[[[ FROM t WHERE 'x'"),
              L"SELECT N'it''s'  AND   '2'   FROM t WHERE ''x''");
    EXPECT_EQ(Dialect::access().render(L"VALUES (]]it's[[, ]]]3[[[)"),
              L"VALUES ( 'it''s' ,   '3'  )");
    EXPECT_EQ(odbcPlain().render(L"SELECT * FROM T WHERE A = ]]x[["),
              L"SELECT * FROM T WHERE A =  'x' ");
    // Apostrophes outside the markers are the host's SQL on ODBC.
    EXPECT_EQ(odbcNational().render(L"X = 'y' AND U = ]]it's[["), L"X = 'y' AND U = N'it''s' ");
    // Markers without their partner are text.
    for (const InPlace& d : inPlaceDialects()) {
        EXPECT_EQ(d.dialect.render(L"a ]] b"), L"a ]] b") << d.name;
        EXPECT_EQ(d.dialect.render(L"[[ ]] ]]"), L"[[ ]] ]]") << d.name;
        // A "]]]" without its own closing marker begins a literal of "]".
        EXPECT_EQ(d.dialect.render(L"A = ]]]x[["), L"A = " + d.open + L"]x" + d.close) << d.name;
    }
}

TEST(DialectRender, TopBecomesTheLimitOfItsOwnSelect) {
    const Dialect& lite = Dialect::sqlite();
    EXPECT_EQ(lite.render(L"SELECT TOP 10 a FROM t"), L"SELECT  a FROM t LIMIT 10");
    EXPECT_EQ(lite.render(L"select top (5) a from t ORDER BY a;"),
              L"select  a from t ORDER BY a LIMIT 5");
    EXPECT_EQ(lite.render(L"SELECT\tTOP 5 a FROM t"), L"SELECT  a FROM t LIMIT 5");
    EXPECT_EQ(lite.render(L"SELECT topic, [x top 5] FROM t"), L"SELECT topic, [x top 5] FROM t");
    EXPECT_EQ(lite.render(L"SELECT a FROM t WHERE b = ]]x TOP 3[["),
              L"SELECT a FROM t WHERE b =  'x TOP 3' ");
    EXPECT_EQ(lite.render(L"SELECT TOP 1 a FROM t WHERE b IN (SELECT TOP 2 b FROM u ORDER BY b)"),
              L"SELECT  a FROM t WHERE b IN (SELECT  b FROM u ORDER BY b LIMIT 2) LIMIT 1");
    EXPECT_EQ(lite.render(L"SELECT TOP 1 a FROM t; SELECT b FROM u;"),
              L"SELECT  a FROM t LIMIT 1; SELECT b FROM u");
    // A second TOP of the same SELECT stays, for the engine to refuse.
    EXPECT_EQ(lite.render(L"SELECT TOP 1 a UNION SELECT TOP 2 b"),
              L"SELECT  a UNION SELECT TOP 2 b LIMIT 1");
    // Comments are no SELECT's, and a LIMIT never lands inside one.
    EXPECT_EQ(lite.render(L"SELECT a -- TOP 5\nFROM t"), L"SELECT a -- TOP 5\nFROM t");
    EXPECT_EQ(lite.render(L"SELECT TOP 2 a FROM t -- the first two"),
              L"SELECT  a FROM t -- the first two\n LIMIT 2");
    EXPECT_EQ(lite.render(L"SELECT TOP x FROM t"), L"SELECT TOP x FROM t");
    // Other engines keep TOP.
    EXPECT_EQ(Dialect::sqlServer().render(L"SELECT TOP 3 a FROM t"), L"SELECT TOP 3 a FROM t");
}

TEST(DialectRender, LongHostileTextsAreReadOnce) {
    const std::wstring spaces(200000, L' ');
    EXPECT_EQ(Dialect::sqlite().render(L"SELECT" + spaces + L"TOP 7 a FROM t"),
              L"SELECT  a FROM t LIMIT 7");
    std::wstring halves, brackets, quotes;
    for (int i = 0; i < 20000; ++i) {
        halves += L"]]a";
        brackets += L"[a";
        quotes += L"\"\"\"a";
    }
    for (const InPlace& d : inPlaceDialects()) {
        EXPECT_EQ(d.dialect.render(halves), halves) << d.name;
        EXPECT_EQ(d.dialect.render(brackets), brackets) << d.name;
        EXPECT_EQ(d.dialect.render(quotes), quotes) << d.name;
    }
}

TEST(DialectRender, PostgreSqlAndMySqlRewriters) {
    EXPECT_EQ(OxQel::formatExprForPostGre(L"SELECT [a] FROM [t] WHERE [a] = ]]x[["),
              L"SELECT \"a\" FROM \"t\" WHERE \"a\" = 'x'");
    // A literal's apostrophes are doubled and its brackets are its own; names keep theirs.
    EXPECT_EQ(OxQel::formatExprForPostGre(L"SELECT [a\"b] FROM [t] WHERE [a] = ]]it's [x][["),
              L"SELECT \"a\"\"b\" FROM \"t\" WHERE \"a\" = 'it''s [x]'");
    EXPECT_EQ(
        OxQel::formatExprForMySQL(L"SELECT [A] FROM ([T] AS X INNER JOIN [U] ON X.[ID] = [U].[ID]) "
                                  L"WHERE [A] = ]]Ab\\c[["),
        L"select `a` from `t`    x inner join `u` on x.`id` = `u`.`id` where `a` = n'Ab\\\\c'");
    // A closing parenthesis that opened before the FROM clause ends it and is kept.
    EXPECT_EQ(OxQel::formatExprForMySQL(L"SELECT * FROM [T] WHERE [A] IN (SELECT [B] FROM [U])"),
              L"select * from `t` where `a` in (select `b` from `u`)");
    EXPECT_EQ(OxQel::formatExprForMySQL(L"UPDATE [T] SET [A] = ]]It's[["),
              L"update `t` set `a` = n'It''s'");
}

// Only "]]]", digits and "[[[" make a parameter, and only outside the engine's quotes.
TEST(DialectParameters, OnlyDigitsBetweenTheMarkersMakeAParameter) {
    std::vector<int> numbers;
    EXPECT_EQ(renderParameters(L"VALUES (]]]1[[[, ]]]12[[[, ]]]1x[[[, ]]][[[, ]]]2[[[)",
                               Placeholders::Numbered, &numbers),
              L"VALUES (?1, ?12, ]]]1x[[[, ]]][[[, ?2)");
    EXPECT_EQ(numbers, (std::vector<int>{1, 12, 2}));
    numbers.clear();
    EXPECT_EQ(renderParameters(L"SET a = ]]]3[[[ WHERE b = ]]]3[[[ AND c = ]]]99999999999[[[",
                               Placeholders::Positional, &numbers),
              L"SET a = ? WHERE b = ? AND c = ?");
    EXPECT_EQ(numbers, (std::vector<int>{3, 3, -1}));
    EXPECT_EQ(renderParameters(L"]]]]1[[[[", Placeholders::Numbered), L"]?1[");
    EXPECT_EQ(renderParameters(L"", Placeholders::Numbered), L"");

    // Names and literals in the engine's quotes, and comments, are text.
    const std::wstring quoted =
        L"INSERT INTO \"a]]]1[[[\"\"\" ([b]]]]]]2[[[], `c]]]3[[[`) VALUES ('it''s ]]]4[[[', "
        L"/* ]]]5[[[ */ ]]]6[[[) -- ]]]7[[[\n, ]]]8[[[";
    numbers.clear();
    EXPECT_EQ(renderParameters(quoted, Placeholders::Positional, &numbers),
              L"INSERT INTO \"a]]]1[[[\"\"\" ([b]]]]]]2[[[], `c]]]3[[[`) VALUES ('it''s ]]]4[[[', "
              L"/* ]]]5[[[ */ ?) -- ]]]7[[[\n, ?");
    EXPECT_EQ(numbers, (std::vector<int>{6, 8}));
    // A run of "[" closes markers and opens no name.
    EXPECT_EQ(renderParameters(L"]]]1x[[[, ]]]2[[[", Placeholders::Numbered), L"]]]1x[[[, ?2");
    // A quote that is never closed leaves the rest as it is.
    EXPECT_EQ(renderParameters(L"]]]1[[[ 'x ]]]2[[[", Placeholders::Numbered), L"?1 'x ]]]2[[[");
}
