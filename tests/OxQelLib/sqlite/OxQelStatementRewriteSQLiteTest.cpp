/*
 * Tests the SQLite connection's statement rewriter and its natural-sort key, both as pure text
 * functions and through a live engine. The rewrite and key helpers call the rewriter and key
 * builder on a connection that is never opened, while column runs SQL through a recordset and
 * flattens the first column to strings. The TOP tests check fixed cases, then compare against a
 * regular expression on random texts, with endOfSelect placing the LIMIT. The natural-sort tests
 * cover the key format, the SQL function built on it in UTF-8 and UTF-16 databases, and non-text
 * arguments.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

using OxSQLiteTest::Database;

namespace {
std::wstring rewrite(const std::wstring& text) {
    OxQelConnectionSQLite c;
    return c.formatBeforeExecute(text);
}

std::wstring key(const std::wstring& text) {
    return OxQelConnectionSQLite::_getStringForNaturalSort(text);
}

// Returns column 0 of every row, with SQL NULL written as the text NULL so it stays distinct from
// an empty string; a failed open is a non-fatal expectation that names the statement.
std::vector<std::wstring> column(OxQelConnectionSQLite& c, const std::wstring& sql) {
    OxQelRecordsetSQLite rs;
    EXPECT_TRUE(rs.openSQL(&c, sql)) << OxText::toUtf8(sql);
    std::vector<std::wstring> out;
    for (; !rs.getEOF(); rs.moveNext())
        out.push_back(rs.isFieldNull(0L) ? L"NULL" : rs.getlFieldString(0));
    return out;
}
}  // namespace

TEST(SQLiteRewrite, SemicolonsApostrophesMarkersAndTop) {
    EXPECT_EQ(rewrite(L""), L"");
    // Only a trailing semicolon is stripped, so a lone one leaves nothing and a doubled one leaves
    // one behind.
    EXPECT_EQ(rewrite(L";"), L"");
    EXPECT_EQ(rewrite(L"DELETE FROM t;;"), L"DELETE FROM t;");
    // Apostrophes are doubled everywhere, so host text writes its literals with markers.
    EXPECT_EQ(rewrite(L"SELECT 'x' FROM t"), L"SELECT ''x'' FROM t");
    // Between ]] and [[ the text becomes a quoted literal with its own apostrophe doubled, and
    // each marker leaves one space where it stood.
    EXPECT_EQ(rewrite(L"SELECT a FROM t WHERE b = ]]O'Brien[["),
              L"SELECT a FROM t WHERE b =  'O''Brien' ");
    // The triple marker also yields a literal, with one space per marker character, so ]]]x[[[
    // becomes three spaces, 'x', three spaces.
    EXPECT_EQ(rewrite(L"WHERE a = ]]]x[[[ AND b = ]]y[["), L"WHERE a =   'x'   AND b =  'y' ");
    // A parameter marker run unprepared becomes a literal holding its number.
    EXPECT_EQ(rewrite(L"VALUES (]]]1[[[)"), L"VALUES (  '1'  )");
    // TOP n becomes a LIMIT.
    EXPECT_EQ(rewrite(L"SELECT TOP 10 a FROM t"), L"SELECT  a FROM t LIMIT 10");
    EXPECT_EQ(rewrite(L"SELECT TOP(5) a FROM t"), L"SELECT  a FROM t LIMIT 5");
    // Parentheses around the number work the same, TOP matches in any case, and the final
    // semicolon is removed before LIMIT is appended.
    EXPECT_EQ(rewrite(L"select top (5) a from t ORDER BY a;"),
              L"select  a from t ORDER BY a LIMIT 5");
    // TOP must be a whole word followed by a number, so topic and TOP x stay as written.
    EXPECT_EQ(rewrite(L"SELECT topic FROM t"), L"SELECT topic FROM t");
    EXPECT_EQ(rewrite(L"SELECT TOP x FROM t"), L"SELECT TOP x FROM t");
    EXPECT_EQ(rewrite(L"SELECT\nTOP 5 a FROM t"), L"SELECT  a FROM t LIMIT 5")
        << "any white space before TOP";
}

namespace {
// Where the SELECT of a TOP at `at` ends: before the parenthesis that closes its level,
// before the semicolon that ends its statement, or at the end.
size_t endOfSelect(const std::wstring& text, size_t at, size_t from) {
    // First pass finds the parenthesis depth at the TOP; a semicolon starts a new statement at
    // depth zero and an unmatched ')' is ignored, so in "x IN (SELECT TOP 2" the depth is 1.
    size_t level = 0;
    for (size_t i = 0; i < at; ++i)
        level = text[i] == L'('            ? level + 1
                : text[i] == L')' && level ? level - 1
                : text[i] == L';'          ? 0
                                           : level;
    // Second pass, from the end of the TOP clause: d follows nesting so inner parentheses are
    // skipped.
    for (size_t i = from, d = level; i < text.size(); ++i) {
        if (text[i] == L'(') {
            ++d;
        } else if (text[i] == L')' && d > 0) {
            // With level 1 and "(SELECT TOP 2 id FROM (x)) ORDER", the ')' after x takes d from 2
            // to 1 and is passed over; the next finds d equal to level and is returned.
            if (d-- == level)
                return i;
        } else if (text[i] == L';') {
            // A semicolon ends the statement at any depth.
            return i;
        }
    }
    return text.size();
}
}  // namespace

// The TOP clause is defined by this expression; the rewriter finds it without a
// backtracking engine and must agree with one on every text with one TOP at most.
TEST(SQLiteRewrite, TopMatchAgreesWithTheDefiningExpression) {
    // Alternative one is TOP with a parenthesised number and optional space before it, alternative
    // two is TOP, required space, bare digits; both need white space before TOP.
    const std::wregex top(L"(\\s+(TOP)\\s*(\\((\\d+)\\)))|(\\s+(TOP)\\s+(\\d+))",
                          std::regex::ECMAScript | std::regex::icase);
    // The pieces can spell TOP whole, across T and op, or in mixed case, and add nesting, numbers,
    // non-numbers and semicolons.
    const std::vector<std::wstring> pieces = {L" ", L"\t", L" TOP ", L"\ntOp", L"T", L"op",
                                              L"(", L")",  L"(5)",   L"12",    L"x", L";"};
    // A fixed seed gives the same 20000 texts on every run, so a failure reproduces.
    std::mt19937 random(7);
    int matched = 0;
    for (int n = 0; n < 20000; ++n) {
        std::wstring text = L"SELECT";
        const size_t length = random() % 9;
        for (size_t i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        const size_t first = OxText::findNoCase(text, L"top");
        if (text.back() == L';' ||
            (first != std::wstring::npos &&
             OxText::findNoCase(text, L"top", first + 1) != std::wstring::npos))
            continue;  // a last semicolon is dropped first; a second TOP is another SELECT's
        std::wstring expected = text;
        std::wsmatch m;
        if (std::regex_search(text, m, top)) {
            const size_t begin = static_cast<size_t>(m.position(0));
            const size_t end = begin + static_cast<size_t>(m.length(0));
            std::wstring digits;
            // The digits are the highest-numbered group that matched: group 7 for TOP 12, group 4
            // for TOP(5), because the other alternative's groups stay unmatched.
            for (size_t g = m.size(); g-- > 1;)
                if (m[g].matched) {
                    digits = m[g].str();
                    break;
                }
            const size_t limit = endOfSelect(text, begin, end);
            // The clause becomes one space and LIMIT with its digits goes where the SELECT ends:
            // "SELECT TOP 10 a" gives "SELECT", a space, " a", then " LIMIT 10".
            expected = text.substr(0, begin) + L" " + text.substr(end, limit - end) + L" LIMIT " +
                       digits + text.substr(limit);
            ++matched;
        }
        ASSERT_EQ(rewrite(text), expected) << OxText::toUtf8(text);
    }
    // Guards against a generator that makes too few TOP clauses for the comparison to mean
    // anything.
    EXPECT_GT(matched, 500);
}

// What the host writes between the markers, in brackets or in a sub-select reaches the
// engine as written: values read back exactly, names reach their objects.
TEST(SQLiteRewrite, LiteralsNamesAndSubSelectsReachTheEngineAsWritten) {
    // The table name holds an apostrophe, yet the host writes it as [a'b], so bracketed names are
    // left out of the apostrophe doubling.
    Database db(
        "CREATE TABLE \"a'b\"(id INTEGER, v TEXT); CREATE TABLE t(topic TEXT);"
        "INSERT INTO t VALUES ('x top 5');");
    OxQelConnectionSQLite& c = db.connection();
    // Each value carries something the rewriter acts on elsewhere: an apostrophe, TOP, marker
    // characters, brackets, comment starts or digits.
    const std::wstring values[] = {L"it's", L"x TOP 3", L"a]]b ]]]c", L"[x] [y]", L"-- /*", L"12"};
    for (size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(c.formatAndExecute(
            oxFormat(L"INSERT INTO [a'b] VALUES (%d, ]]%s[[)", static_cast<int>(i), values[i])));
    ASSERT_TRUE(c.formatAndExecute(L"INSERT INTO [a'b] VALUES (6, ]]]12[[[)"));
    ASSERT_TRUE(c.formatAndExecute(L"INSERT INTO [a'b] VALUES (7, ]]]1x[[[)"));
    EXPECT_EQ(db.raw().rows("SELECT v FROM \"a'b\" ORDER BY id"),
              (std::vector<std::string>{"it's", "x TOP 3", "a]]b ]]]c", "[x] [y]", "-- /*", "12",
                                        "12", "1x"}));
    EXPECT_EQ(column(c, c.formatBeforeExecute(L"SELECT [v] FROM [a'b] WHERE [v] = ]]x TOP 3[[")),
              std::vector<std::wstring>{L"x TOP 3"});
    EXPECT_EQ(column(c, c.formatBeforeExecute(L"SELECT topic FROM t WHERE topic = ]]x top 5[[")),
              std::vector<std::wstring>{L"x top 5"});
    // The TOP of a sub-select limits the sub-select.
    EXPECT_EQ(column(c, c.formatBeforeExecute(L"SELECT TOP 3 [v] FROM [a'b] WHERE [id] IN "
                                              L"(SELECT TOP 2 [id] FROM [a'b] ORDER BY [id] DESC) "
                                              L"ORDER BY [id];")),
              (std::vector<std::wstring>{L"12", L"1x"}));
    // Here TOP belongs to the outer SELECT, so LIMIT goes after the sub-select's closing
    // parenthesis and yields the first two rows by id.
    EXPECT_EQ(column(c, c.formatBeforeExecute(L"SELECT TOP 2 name FROM (SELECT [v] AS name FROM "
                                              L"[a'b] ORDER BY [id]);")),
              (std::vector<std::wstring>{L"it's", L"x TOP 3"}));
}

TEST(SQLiteNaturalSort, KeysWriteEveryDigitRunWithItsLength) {
    // Each run of ASCII digits is preceded by its length in at least three digits: 9 gives 0019,
    // 12 gives 00212, and 1200 fives give 1200 then the run, so shorter numbers sort first.
    EXPECT_EQ(key(L"file9"), L"file0019");
    EXPECT_EQ(key(L"file12"), L"file00212");
    EXPECT_LT(key(L"file9"), key(L"file12"));
    EXPECT_EQ(key(L"42"), L"00242");
    EXPECT_EQ(key(L"abc"), L"abc");
    EXPECT_EQ(key(L""), L"");
    EXPECT_EQ(key(L"1a22b"), L"0011a00222b");
    EXPECT_GT(key(L"x007"), key(L"x7")) << "leading zeros count";
    EXPECT_EQ(key(L"\u0663\u0664"), L"\u0663\u0664") << "only ASCII digits are digits";
    const std::wstring run(1200, L'5');
    EXPECT_EQ(key(run), L"1200" + run);
}

TEST(SQLiteNaturalSort, SqlFunctionOrdersNaturallyInEitherEncoding) {
    const char* setup =
        "CREATE TABLE f(name); INSERT INTO f VALUES ('file12'), ('file9'), ('file100'), "
        "('Ä2'), ('Ä10');";
    Database utf8(setup);
    Database utf16;
    // The Database made without setup is asserted to be UTF-16 before the comparison relies on it.
    ASSERT_TRUE(utf16.connection().isUtf16());
    ASSERT_TRUE(utf16.connection().execute(OxText::fromUtf8(setup)));
    for (Database* db : {&utf8, &utf16}) {
        OxQelConnectionSQLite& c = db->connection();
        const std::wstring fn = c.getNameFunctionNaturalSort();
        EXPECT_EQ(fn, L"fn_OxNaturalSort");
        EXPECT_EQ(column(c, L"SELECT name FROM f ORDER BY " + fn + L"(name)"),
                  (std::vector<std::wstring>{L"file9", L"file12", L"file100", L"Ä2", L"Ä10"}));
        // Calling the function directly shows the key: Ä stays and 10 becomes 00210.
        EXPECT_EQ(column(c, L"SELECT " + fn + L"('Ä10')"), std::vector<std::wstring>{L"Ä00210"});
    }
}

TEST(SQLiteNaturalSort, OtherStorageClasses) {
    Database db;
    // Integers are their own key, all 64 bits of them; other kinds have none.
    for (const auto& [argument, keyed] :
         std::vector<std::pair<std::wstring, std::wstring>>{{L"5", L"5"},
                                                            {L"1099511627776", L"1099511627776"},
                                                            {L"-5000000000", L"-5000000000"},
                                                            {L"1.5", L"NULL"},
                                                            {L"NULL", L"NULL"},
                                                            {L"x'01'", L"NULL"},
                                                            {L"''", L""}})
        EXPECT_EQ(column(db.connection(), L"SELECT fn_OxNaturalSort(" + argument + L")"),
                  std::vector<std::wstring>{keyed})
            << OxText::toUtf8(argument);
}
