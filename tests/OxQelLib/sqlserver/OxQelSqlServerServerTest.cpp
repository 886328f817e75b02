// Against a real SQL Server, when OXQEL_TEST_MSSQL holds a connection string for one
// ("Server=host,1433;UID=sa;PWD=..."; the login must create databases). Each test works in a
// database of its own, created and dropped under a unique name. Without the variable every
// test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "OxQelLib/ado/OxQelRecordsetADOSqlServer.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServer.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestEnv.h"

namespace {
class RealServer : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset or empty variable skips the test before anything is opened, so `database` stays
        // empty and TearDown does nothing.
        const char* cs = std::getenv("OXQEL_TEST_MSSQL");
        if (!cs || !*cs)
            GTEST_SKIP() << "OXQEL_TEST_MSSQL names no SQL Server";
        OdbcTest::Env::get();  // the private driver configuration
        ASSERT_TRUE(conn.openConnectionString(OxText::fromUtf8(cs)));
        // The parameters read back from the open connection supply host, user and password to
        // every later database call, TearDown's included.
        p = conn.getConnectionParameter();
        // The process id and the steady clock's tick count together make the name unique across
        // parallel processes and repeated runs, e.g. `oxqel_test_4242_<ticks>` for process 4242.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        database = oxFormat(L"oxqel_test_%d_%lld", static_cast<int>(::getpid()),
                            static_cast<long long>(now));
        // A name that already exists fails the test rather than being reused.
        ASSERT_FALSE(conn.findDatabase(database, p.getHost(), p.getUserId(), p.getPassword()));
        ASSERT_TRUE(conn.createDatabase(database, p.getHost(), p.getUserId(), p.getPassword()));
        // Reopening on the new database makes the tests' unqualified table names land in it rather
        // than in the login's default database.
        ASSERT_TRUE(conn.openConnection(database, p.getHost(), p.getUserId(), p.getPassword()));
    }
    void TearDown() override {
        // `database` is empty only when SetUp stopped before naming one, as on a skip or a failed
        // first connection, so there is nothing to drop.
        if (database.empty())
            return;
        // The connection is closed first because SQL Server will not drop a database that a
        // connection is still using.
        conn.closeDatabase();
        EXPECT_TRUE(conn.dropDatabase(database, p.getHost(), p.getUserId(), p.getPassword()));
        EXPECT_FALSE(conn.findDatabase(database, p.getHost(), p.getUserId(), p.getPassword()));
    }

    // The first column of the first row, as text.
    std::wstring value(const std::wstring& query) {
        // Opens the query, reads column 0 of the first row as text and closes; a result with no
        // rows gives an empty string, and a failed open is reported with the query text.
        OxQelRecordsetADOSqlServer rs;
        EXPECT_TRUE(rs.openSQL(&conn, query)) << OxText::toUtf8(query);
        std::wstring text;
        if (!rs.getEOF())
            rs.getField(0L, text);
        rs.close();
        return text;
    }

    OxQelConnectionADOSqlServer conn;
    OxConnectionParameter p;
    std::wstring database;
};
}  // namespace

TEST_F(RealServer, TypesComeBackWhole) {
    // REPLICATE is applied to nvarchar(max) and varbinary(max) values because on shorter types it
    // stops at 8000 bytes; 100000 copies of two characters give 200000 characters, and 50000
    // copies of two bytes give 100000 bytes.
    ASSERT_TRUE(conn.execute(
        L"CREATE TABLE [rt] ([b] bigint, [d] datetime2(3), [t] nvarchar(max), [v] "
        L"varbinary(max), [u] nvarchar(20)); INSERT INTO [rt] VALUES (9223372036854775807, "
        L"'2024-02-29 13:45:56.789', REPLICATE(CAST(N'\u00e9x' AS nvarchar(max)), 100000), "
        L"CAST(REPLICATE(CAST(0x00FF AS varbinary(max)), 50000) AS varbinary(max)), "
        L"N'\u4e2d\u6587 \u00e9')"));
    OxQelRecordsetADOSqlServer rs;
    ASSERT_TRUE(rs.openSQL(&conn, L"SELECT [b], [d], [t], [v], [u] FROM [rt]"));
    ASSERT_FALSE(rs.getEOF());
    // The largest bigint, 2^63-1, fits only if `long` is 64 bits wide.
    long big = 0;
    EXPECT_TRUE(rs.getField(0L, big));
    EXPECT_EQ(big, 9223372036854775807L);
    std::wstring date;
    rs.getField(1L, date);
    // Only the year is checked, so the test does not depend on how the driver formats the date as
    // text.
    EXPECT_NE(date.find(L"2024"), std::wstring::npos) << OxText::toUtf8(date);
    std::wstring text;
    rs.getField(2L, text);
    EXPECT_EQ(text.size(), 200000u);  // past the driver's default text size
    EXPECT_EQ(text.substr(0, 4), L"\u00e9x\u00e9x");
    const OxVariant bytes = rs.getlFieldValue(3);
    EXPECT_EQ(bytes.bytesSize(), 100000u);
    std::wstring unicode;
    rs.getField(4L, unicode);
    EXPECT_EQ(unicode, L"\u4e2d\u6587 \u00e9");
    rs.close();
}

// The 1002 rows (1001 numbers plus one odd text) are more than the 1000 one INSERT carries, so
// filling the table takes more than one statement.
TEST_F(RealServer, TemporaryTablesLastAcrossStatements) {
    OxArraySimple<StringCompare> values;
    for (int i = 0; i < 1001; ++i) values.add(std::to_wstring(i));
    values.add(L"it's [[x]]");
    std::wstring name = L"vals";
    ASSERT_TRUE(conn.createTemporaryTableFromStringArray(name, values, OxQel::WString, 20));
    EXPECT_EQ(name, L"##vals");
    EXPECT_EQ(value(L"SELECT count(*) FROM [##vals]"), L"1002");
    // The query doubles the apostrophe to match; the `[[` and `]]` in the stored value come back
    // as plain text.
    EXPECT_EQ(value(L"SELECT count(*) FROM [##vals] WHERE val = N'it''s [[x]]'"), L"1");

    ASSERT_TRUE(
        conn.execute(L"CREATE TABLE [n] ([a] int); INSERT INTO [n] VALUES (1), (2), (3), (4)"));
    OxObject2Array remove;
    // executeIn reads element 1 of each object (here 1 and 3), so element 0 is left empty; two of
    // the four rows are deleted and two remain.
    remove.add(new OxObject2({L"", L"1"}));
    remove.add(new OxObject2({L"", L"3"}));
    ASSERT_TRUE(conn.executeIn(L"DELETE FROM [n] WHERE [a]", remove, 1, OxQel::Integer, 0));
    EXPECT_EQ(value(L"SELECT count(*) FROM [n]"), L"2");
    EXPECT_TRUE(conn.deleteTemporaryTable(name));
    EXPECT_TRUE(conn.deleteTemporaryTable(name));  // gone already: still fine
}

TEST_F(RealServer, TransactionsCommitAndRollBack) {
    ASSERT_TRUE(conn.execute(L"CREATE TABLE [tx] ([a] int)"));
    ASSERT_TRUE(conn.startTransaction());
    ASSERT_TRUE(conn.execute(L"INSERT INTO [tx] VALUES (1)"));
    ASSERT_TRUE(conn.rollbackTransaction(true));
    // After the rollback the insert is gone, so the count is 0; after closeTransaction the second
    // insert remains, so the later count is 1.
    EXPECT_EQ(value(L"SELECT count(*) FROM [tx]"), L"0");
    ASSERT_TRUE(conn.startTransaction());
    ASSERT_TRUE(conn.execute(L"INSERT INTO [tx] VALUES (1)"));
    ASSERT_TRUE(conn.closeTransaction());
    EXPECT_EQ(value(L"SELECT count(*) FROM [tx]"), L"1");
}

TEST_F(RealServer, NaturalSortGivesTheKeysOfItsExamples) {
    ASSERT_TRUE(conn.createFunctionNaturalSort());
    // The second creation replaces the first rather than failing.
    ASSERT_TRUE(conn.createFunctionNaturalSort());  // again, over the first
    EXPECT_TRUE(conn.existFunction(conn.getNameFunctionNaturalSort()));
    EXPECT_FALSE(conn.existFunction(L"fn_NoSuchFunction"));
    const std::pair<const wchar_t*, const wchar_t*> examples[] = {
        {L"ABC", L"ABC "},
        {L"ABC1", L"ABC0011 000"},
        {L"ABC1ABC1", L"ABC0011ABC0011 000000"},
        {L"ABC12", L"ABC00212 000"},
        {L"ABC012", L"ABC00212 001"},
        {L"A 2", L"A0012 000"},
        {L"000", L"000 003"},
        {L"007", L"0017 002"},
        {L"ABC1   ", L"ABC0011 000"}};
    // The appended bar keeps a trailing space inside the compared text, as in the key `ABC ` for
    // `ABC`. Inputs that differ only by a leading zero, such as `ABC12` and `ABC012`, share the
    // part before the space and differ after it. Trailing spaces in the input leave the key as it
    // is without them.
    for (const auto& [in, key] : examples)
        EXPECT_EQ(value(oxFormat(L"SELECT dbo.fn_OxNaturalSort(N'%s') + N'|'", in)),
                  std::wstring(key) + L"|")
            << OxText::toUtf8(in);
}

TEST_F(RealServer, DefaultsFollowRenamesAndResizes) {
    // The final `false` makes the column NOT NULL, as the statement test's expected text shows;
    // the literal between `]]` and `[[` is stored as `N'it''s'`.
    ASSERT_TRUE(conn.createTable(L"t", L"id", OxQel::Integer, 0, L"7", false));
    ASSERT_TRUE(conn.createField(L"t", L"s", OxQel::WString, 10, L"]]it's[[", false));
    ASSERT_TRUE(conn.renameTable(L"t", L"t 2"));
    // The server keeps defaults in its own form, with added parentheses, and the rename keeps
    // them.
    EXPECT_EQ(conn.getStrDefaultValue(L"t 2", L"id"), L"((7))");
    EXPECT_EQ(conn.getStrDefaultValue(L"t 2", L"s"), L"(N'it''s')");
    ASSERT_TRUE(conn.resizeFieldString(L"t 2", L"s", 40));
    // The new name contains `]`, which must be escaped as `]]` wherever it is bracketed, as in the
    // later SELECT.
    ASSERT_TRUE(conn.renameField(L"t 2", L"s", L"s]2"));
    EXPECT_EQ(conn.getStrDefaultValue(L"t 2", L"s]2"), L"(N'it''s')");
    ASSERT_TRUE(conn.execute(L"INSERT INTO [t 2] DEFAULT VALUES"));
    EXPECT_EQ(value(L"SELECT [s]]2] + N'|' + CAST([id] AS nvarchar) FROM [t 2]"), L"it's|7");
    OxQelFieldDefArray fields;
    ASSERT_TRUE(conn.getFieldDef(L"t 2", L"s]2", fields));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].getFieldSize(), 40);
    // The resize to 40 and the rename both kept the NOT NULL the column was created with.
    EXPECT_FALSE(fields[0].getCanBeNull());
    ASSERT_TRUE(conn.deleteField(L"t 2", L"s]2"));
    // Unlike the other calls, findField is given names already bracketed and escaped.
    EXPECT_FALSE(conn.findField(L"[t 2]", L"[s]]2]"));
}
