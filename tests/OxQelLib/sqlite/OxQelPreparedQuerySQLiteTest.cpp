/*
 * Tests OxQelPreparedQuerySQLite, which turns the library's ]]]n[[[ markers into numbered engine
 * parameters, binds values to them and runs the statement. The helper prepared attaches a query to
 * an open connection and prepares it. Each test then binds by number, runs the statement once per
 * row and checks the stored values through RawDb, often with typeof and quote so the engine's
 * storage class shows. A statement is tied to the connection it was prepared on. After closing or
 * reopening that connection, or deleting the query, prepareQuery must run again before binding or
 * executing.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "OxQelLib/interfaces/OxQelConnectionDefault.h"
#include "OxQelLib/sqlite/OxQelPreparedQuerySQLite.h"
#include "SQLiteTestSupport.h"

using OxSQLiteTest::Database;
using OxSQLiteTest::LogCapture;

namespace {
std::unique_ptr<OxQelPreparedQuerySQLite> prepared(OxQelConnectionSQLite& c,
                                                   const std::wstring& sql) {
    auto q = std::make_unique<OxQelPreparedQuerySQLite>();
    // EXPECT rather than ASSERT, because ASSERT needs a void function; a failure is recorded and
    // the query is returned anyway.
    EXPECT_TRUE(q->setConnection(&c));
    EXPECT_TRUE(q->prepareQuery(sql));
    return q;
}
}  // namespace

TEST(SQLitePreparedQuery, MarkersBecomeNumberedParameters) {
    Database db("CREATE TABLE t(a, b, c);");
    OxQelConnectionSQLite& c = db.connection();
    OxQelPreparedQuerySQLite q;
    // Worked: ]]]1[[[ becomes ?1 and ]]]12[[[ becomes ?12, while ]]x[[ has only two brackets on
    // each side and stays as written.
    EXPECT_EQ(q.formatParametersInQuery(L"VALUES (]]]1[[[, ]]]12[[[, ]]x[[)"),
              L"VALUES (?1, ?12, ]]x[[)");
    // setConnection refuses null, a connection of another backend and a SQLite connection that is
    // not open.
    EXPECT_FALSE(q.setConnection(nullptr));
    OxQelConnectionDefault other;
    EXPECT_FALSE(q.setConnection(&other));
    OxQelConnectionSQLite closed;
    EXPECT_FALSE(q.setConnection(&closed));

    LogCapture log;
    auto two = prepared(c, L"INSERT INTO t (b, a) VALUES (]]]2[[[, ]]]1[[[)");
    // The highest marker is 2, so only 1 and 2 are valid indexes, and 0 and 3 fail.
    EXPECT_FALSE(two->bindParameter(0, 1));
    EXPECT_FALSE(two->bindParameter(3, 1));
    EXPECT_EQ(log.text(), "") << "a bad index is refused without a report";
    // Worked: column b takes marker 2 and a takes marker 1, so the row reads back as a=first,
    // b=second although the markers appear in reverse order.
    EXPECT_TRUE(two->bindParameter(1, std::wstring(L"first")));
    EXPECT_TRUE(two->bindParameter(2, L"second"));
    ASSERT_TRUE(two->executePreparedQuery());
    // Unchanged bindings run again as they are.
    ASSERT_TRUE(two->executePreparedQuery());
    EXPECT_EQ(db.raw().rows("SELECT a, b FROM t"),
              (std::vector<std::string>{"first|second", "first|second"}));

    // The largest number counts: parameters the text never names may still be bound.
    auto third = prepared(c, L"INSERT INTO t (c) VALUES (]]]3[[[)");
    // Worked: marker 3 alone makes three parameters, so 1 to 3 bind and 4 is out of range.
    EXPECT_TRUE(third->bindParameter(1, 1));
    EXPECT_TRUE(third->bindParameter(2, 2));
    EXPECT_TRUE(third->bindParameter(3, 3));
    EXPECT_FALSE(third->bindParameter(4, 4));
}

// Only "]]]", digits and "[[[" make a parameter, and never inside the engine's quotes: a
// literal or a name that looks like one reaches the table as written.
TEST(SQLitePreparedQuery, OnlyDigitMarkersOutsideQuotesAreParameters) {
    // The table name holds a marker-like text inside double quotes, which must not be rewritten.
    Database db("CREATE TABLE \"p]]]2[[[\"(a, b, c);");
    OxQelConnectionSQLite& c = db.connection();
    auto q = prepared(c,
                      L"INSERT INTO \"p]]]2[[[\" (a, b, c) VALUES (]]]12[[[, ']]]1x[[[ it''s', "
                      L"']]]1[[[') -- ]]]13[[[");
    // ]]]12[[[ is a parameter; ']]]1x[[[ it''s' and ']]]1[[[' are literals, and ]]]13[[[ sits in a
    // line comment, so binding 13 fails.
    EXPECT_TRUE(q->bindParameter(12, L"twelve"));
    EXPECT_FALSE(q->bindParameter(13, L"commented out"));
    ASSERT_TRUE(q->executePreparedQuery());
    // The doubled quote of the literal is stored as a single one.
    EXPECT_EQ(db.raw().rows("SELECT a, b, c FROM \"p]]]2[[[\""),
              std::vector<std::string>{"twelve|]]]1x[[[ it's|]]]1[[["});
}

TEST(SQLitePreparedQuery, TypedBindingsKeepTheirValues) {
    Database db("CREATE TABLE t(k, v);");
    OxQelConnectionSQLite& c = db.connection();
    auto q = prepared(c, L"INSERT INTO t VALUES (]]]1[[[, ]]]2[[[)");
    // row binds a key and one typed value and executes, so each call adds one row.
    auto row = [&](const wchar_t* k, auto value) {
        EXPECT_TRUE(q->bindParameter(1, k));
        EXPECT_TRUE(q->bindParameter(2, value));
        EXPECT_TRUE(q->executePreparedQuery());
    };
    row(L"true", true);
    // A value beyond the 32-bit range must reach the engine as a 64-bit integer.
    row(L"big", 1099511627776L);
    // The smallest 64-bit value checks that the sign is kept; the cast picks the long overload.
    row(L"min", static_cast<long>(INT64_MIN));
    row(L"double", 0.1);
    // Dates are stored as text in the library's own format, with a trailing blank, 18 characters
    // in all.
    row(L"date", OxDateTime(2024, 2, 29, 13, 5, 9));
    OxDateTime invalid;
    invalid.setStatus(OxDateTime::invalid);
    // An invalid date is bound as an empty text, not as NULL.
    row(L"invalid", invalid);
    EXPECT_EQ(db.raw().rows("SELECT k, typeof(v), quote(v), length(v) FROM t"),
              (std::vector<std::string>{"true|integer|1|1", "big|integer|1099511627776|13",
                                        "min|integer|-9223372036854775808|20", "double|real|0.1|3",
                                        "date|text|'20240229 13:05:09 '|18", "invalid|text|''|0"}));
}

// Values the column's type holds are converted to it; values it would change are kept as
// they are, so that a copy loses nothing: a number stays a number (a text column's affinity
// makes it text, without the user locale's decimal comma). An Access Decimal or Currency the
// type map calls a whole number keeps its fraction.
TEST(SQLitePreparedQuery, VariantsBindByColumnType) {
    Database db("CREATE TABLE t(k, v);");
    auto q = prepared(db.connection(), L"INSERT INTO t (k, v) VALUES (]]]1[[[, ]]]2[[[)");
    const auto bytes = OxVariant::fromBytes(std::vector<uint8_t>{0, 1, 0, 2});
    using namespace OxQel;
    // Each case gives a variant, the column type a copy would pass with it, and the expected
    // typeof and quote of what lands in the table.
    const struct {
        OxVariant value;
        FieldType type;
        const char* stored;
    } cases[] = {
        {OxVariant(5000000000LL), Integer, "integer|5000000000"},
        {OxVariant(L" 12 "), Integer, "integer|12"},
        {OxVariant(L"12abc"), Integer, "text|'12abc'"},
        {OxVariant(3.0), Integer, "integer|3"},
        {OxVariant(3.7), Integer, "real|3.7"},
        {OxVariant(L""), Integer, "text|''"},
        {OxVariant(OxDecimal{2, 0, 0, 1200}), Integer, "integer|12"},
        {OxVariant(OxDecimal{3, 0, 0, 50325}), Integer, "real|50.325"},
        {OxVariant::fromCurrency(-12345), Integer, "real|-1.2345"},
        {OxVariant(L"-1,5e3"), Double, "real|-1500.0"},
        {OxVariant(L"n/a"), Double, "text|'n/a'"},
        {OxVariant::null(), Integer, "null|NULL"},
        {OxVariant(42), WString, "integer|42"},
        {OxVariant::null(), WString, "null|NULL"},
        {OxVariant::null(), Date, "null|NULL"},
        {OxVariant(OxDateTime(2020, 12, 31)), Date, "text|'20201231 00:00:00 '"},
        {OxVariant(true), Bool, "integer|1"},
        {bytes, Binary, "blob|X'00010002'"},
        {bytes, WString, "blob|X'00010002'"},
        {OxVariant(7), Unknown, "integer|7"},
        {OxVariant(-5000000000LL), Unknown, "integer|-5000000000"},
        {OxVariant(2.5), Unknown, "real|2.5"},
        {OxVariant(L"it's"), Unknown, "text|'it''s'"},
        {bytes, Unknown, "blob|X'00010002'"},
        {OxVariant::null(), Unknown, "null|NULL"},
        {OxVariant(true), Unknown, "integer|1"},
        {OxVariant(OxDateTime(2020, 12, 31, 8, 0, 0)), Unknown, "text|'20201231 08:00:00 '"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].stored);
        // Column k holds the case index, so each row can be read back on its own.
        ASSERT_TRUE(q->bindParameter(1, static_cast<long>(i)));
        // Worked: ' 12 ' for Integer is trimmed to 12 while '12abc' stays text; 3.0 becomes 3 and
        // 3.7 stays real; 1200 at scale 2 is the whole number 12 and becomes an integer, while
        // 50325 at scale 3 is 50.325 and stays real; currency -12345 is -1.2345; '-1,5e3' for
        // Double reads the comma as a decimal point and gives -1500.0.
        ASSERT_TRUE(q->bindParameterVariant(2, cases[i].value, cases[i].type));
        ASSERT_TRUE(q->executePreparedQuery());
        EXPECT_EQ(db.raw().rows("SELECT typeof(v), quote(v) FROM t WHERE k = " + std::to_string(i)),
                  std::vector<std::string>{cases[i].stored});
    }
    // The type numbers 12 and -2 are refused instead of bound.
    EXPECT_FALSE(q->bindParameterVariant(2, OxVariant(1), static_cast<FieldType>(12)));
    EXPECT_FALSE(q->bindParameterVariant(2, OxVariant(1), static_cast<FieldType>(-2)));
}

TEST(SQLitePreparedQuery, ColumnsOfEveryDeclaredTypeTakeEveryValueUnchanged) {
    // The declared types of most real files are no exact type name: they read back by the
    // engine's rules, and a copy binds every value by such a type without changing it.
    Database db(
        "CREATE TABLE t(v VARCHAR(40), d DATETIME, n NUMERIC(10,2), w NVARCHAR, i INT, "
        "b BOOLEAN, t TIME, z DOUBLE);");
    OxQelConnectionSQLite& c = db.connection();
    OxQelFieldDefArray fields;
    // '*' asks for every column, so fields[i] lines up with marker i + 1.
    ASSERT_TRUE(c.getFieldDef(L"t", L"*", fields));
    auto q = prepared(c,
                      L"INSERT INTO t VALUES (]]]1[[[, ]]]2[[[, ]]]3[[[, ]]]4[[[, ]]]5[[[, "
                      L"]]]6[[[, ]]]7[[[, ]]]8[[[)");
    // 9007199254740993 is an integer a double cannot hold exactly, so any trip through a double
    // would change it.
    const std::vector<std::vector<OxVariant>> rows = {
        {OxVariant(L"name"), OxVariant(L"2020-01-02T03:04:05.678+01:00"),
         OxVariant(9007199254740993LL), OxVariant(L"wide ü"), OxVariant(7000000000LL),
         OxVariant(true), OxVariant(L"23:59:59.5"), OxVariant(12.25)},
        {OxVariant(0.1), OxVariant(2459000.5), OxVariant(L"1.10"), OxVariant(5),
         OxVariant(L"12abc"), OxVariant(2), OxVariant(45296), OxVariant(L"x")}};
    // A locale with a decimal comma is active while binding, so a conversion that followed the
    // user locale would write 0.1 as '0,1'.
    OxTest::ScopedLocale comma("de_DE.UTF-8");
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i)
            ASSERT_TRUE(
                q->bindParameterVariant(static_cast<int>(i + 1), row[i], fields[i].getFieldType()));
        ASSERT_TRUE(q->executePreparedQuery());
    }
    // Worked for the second row: 0.1 into VARCHAR becomes the text '0.1', '1.10' into NUMERIC
    // becomes 1.1, 5 into NVARCHAR becomes '5', and '12abc' into INT stays text.
    EXPECT_EQ(db.raw().rows("SELECT quote(v), quote(d), quote(n), quote(w), quote(i), quote(b), "
                            "quote(t), quote(z) FROM t"),
              (std::vector<std::string>{
                  "'name'|'2020-01-02T03:04:05.678+01:00'|9007199254740993|'wide ü'|"
                  "7000000000|1|'23:59:59.5'|12.25",
                  "'0.1'|2459000.5|1.1|'5'|'12abc'|2|45296|'x'"}));
}

TEST(SQLitePreparedQuery, LifecycleAndFailures) {
    Database db("CREATE TABLE t(a); CREATE TABLE u(b); INSERT INTO t VALUES (1);");
    OxQelConnectionSQLite& c = db.connection();
    LogCapture log;
    OxQelPreparedQuerySQLite q;
    ASSERT_TRUE(q.setConnection(&c));
    // Executing before any prepareQuery fails.
    EXPECT_FALSE(q.executePreparedQuery());
    // Preparing against a missing table fails at prepare time, and the report quotes the text with
    // its markers as given.
    EXPECT_FALSE(q.prepareQuery(L"INSERT INTO missing VALUES (]]]1[[[)"));
    EXPECT_TRUE(log.contains("FUNCTION: OxQelPreparedQuerySQLite::prepareQuery"));
    EXPECT_TRUE(log.contains("INSERT INTO missing VALUES (]]]1[[[)"));

    // A prepared SELECT fails, and leaves no read lock behind that would stall writers.
    log.clear();
    ASSERT_TRUE(q.prepareQuery(L"SELECT a FROM t"));
    EXPECT_FALSE(q.executePreparedQuery());
    EXPECT_TRUE(log.contains("Impossible to execute query"));
    {
        // writer is a separate connection to the same file, run while q still holds the prepared
        // SELECT.
        OxSQLiteTest::RawDb writer = db.raw();
        const auto start = std::chrono::steady_clock::now();
        writer.exec("INSERT INTO t VALUES (2)");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }

    // Preparing again releases the old statement first.
    ASSERT_TRUE(q.prepareQuery(L"INSERT INTO u VALUES (]]]1[[[)"));
    EXPECT_TRUE(q.bindParameter(1, 5));
    EXPECT_TRUE(q.executePreparedQuery());
    EXPECT_EQ(db.raw().scalar("SELECT b FROM u"), "5");
    // After deletion the query holds no statement, so bind and execute fail until it is prepared
    // again.
    EXPECT_TRUE(q.deletePreparedQuery());
    EXPECT_FALSE(q.executePreparedQuery());
    EXPECT_FALSE(q.bindParameter(1, 5));

    // A statement of a closed or reopened connection is not run.
    ASSERT_TRUE(q.prepareQuery(L"INSERT INTO u VALUES (]]]1[[[)"));
    ASSERT_TRUE(c.closeDatabase());
    // After closeDatabase the old statement is refused for both bind and execute.
    EXPECT_FALSE(q.bindParameter(1, 6));
    EXPECT_FALSE(q.executePreparedQuery());
    ASSERT_TRUE(c.openConnection(db.wpath(), L"", L"", L""));
    // Reopening the same connection object does not revive the old statement.
    EXPECT_FALSE(q.bindParameter(1, 6));
    EXPECT_FALSE(q.executePreparedQuery());
    EXPECT_TRUE(q.prepareQuery(L"INSERT INTO u VALUES (]]]1[[[)"));
    EXPECT_TRUE(q.bindParameter(1, 6));
    EXPECT_TRUE(q.executePreparedQuery());
    // Worked: 5 comes from the first statement, and 6 arrives only after the fresh prepare.
    EXPECT_EQ(db.raw().scalar("SELECT group_concat(b) FROM u"), "5,6");
}

TEST(SQLitePreparedQuery, TextsArriveWholeInEitherEncoding) {
    // The first table is made by the support constructor, the second through the connection
    // itself; the expected bytes below differ between the two files.
    Database utf8("CREATE TABLE t(v);");
    Database utf16;
    ASSERT_TRUE(utf16.connection().execute(L"CREATE TABLE t(v)"));
    for (Database* db : {&utf8, &utf16}) {
        auto q = prepared(db->connection(), L"INSERT INTO t VALUES (]]]1[[[)");
        // Every length of UTF-8 sequence, an embedded zero, and a lone surrogate.
        std::wstring text = L"a\u00e9\u4e2d\U0001F600";
        // The embedded zero means the text must be bound with its length, not cut at the first
        // zero.
        text.push_back(L'\0');
        text += L"z";
        // 0xD800 on its own is a high surrogate with no low one after it.
        text.push_back(static_cast<wchar_t>(0xD800));
        ASSERT_TRUE(q->bindParameter(1, text));
        ASSERT_TRUE(q->executePreparedQuery());
        // 300 copies of ü check that a longer text arrives whole as the second row.
        ASSERT_TRUE(q->bindParameter(1, std::wstring(300, L'\u00fc')));
        ASSERT_TRUE(q->executePreparedQuery());
        // UTF-8 has no form for the surrogate; UTF-16 keeps it, as a copy between two
        // UTF-16 files must.
        EXPECT_EQ(db->raw().rows("SELECT hex(CAST(v AS BLOB)), v = printf('%.300c', 'ü') FROM t "
                                 "ORDER BY rowid")[0],
                  db == &utf8 ? "61C3A9E4B8ADF09F9880007AEFBFBD|0"
                              : "6100E9002D4E3DD800DE00007A0000D8|0");
        // Row 2 equals printf's 300 copies of ü, so it arrived untruncated in either encoding.
        EXPECT_EQ(db->raw().scalar("SELECT v = printf('%.300c', 'ü') FROM t WHERE rowid = 2"), "1");
    }
}
