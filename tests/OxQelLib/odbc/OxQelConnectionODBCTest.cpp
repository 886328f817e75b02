#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "OxClasses/OxConnectionString.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/odbc/OdbcConnectionTest.h"
#include "OxQelLib/odbc/OdbcHostileValues.h"
#include "platform/core/OxMessageSink.h"
#include "platform/core/OxText.h"

namespace {
using OdbcTest::Reports;

#ifndef OXQEL_ODBC_TEST_SERVER
std::map<std::wstring, std::wstring> pairsOf(const std::wstring& connect) {
    OxConnectionString s(connect);
    s.explode();
    return {s.map().begin(), s.map().end()};
}

TEST(OdbcConnectString, ArgumentsReplaceTheirKeysAndPairsAreJoinedWithoutBlanks) {
    const std::wstring text =
        OxQelConnectionODBC::_composeConnectString(L"db1", L"DSN=Sales;uid=old", L"bob", L"");
    EXPECT_EQ(pairsOf(text), (std::map<std::wstring, std::wstring>{
                                 {L"DSN", L"Sales"}, {L"UID", L"bob"}, {L"DATABASE", L"db1"}}));
    // Drivers read no key after "; ": the pairs are joined by ";" alone.
    EXPECT_EQ(text.find(L"; "), std::wstring::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), L';'), 2);

    // A value that would end early or read as braced is braced; the host stays as given.
    const std::wstring braced =
        OxQelConnectionODBC::_composeConnectString(L"", L"DRIVER={X};PWD=keep", L"", L"a;b}c");
    EXPECT_NE(braced.find(L"PWD={a;b}}c}"), std::wstring::npos) << OxText::toUtf8(braced);
    EXPECT_NE(OxQelConnectionODBC::_composeConnectString(L"{x", L"", L"", L"").find(L"{{x}"),
              std::wstring::npos);
    EXPECT_TRUE(OxQelConnectionODBC::_composeConnectString(L"", L"", L"", L"").empty());
    // A host value that opens a brace without closing it would swallow the pairs after it.
    const std::wstring unclosed =
        OxQelConnectionODBC::_composeConnectString(L"", L"A={x;B={y}}z}", L"", L"pw");
    EXPECT_NE(unclosed.find(L"A={{x}"), std::wstring::npos) << OxText::toUtf8(unclosed);
    EXPECT_NE(unclosed.find(L"B={y}}z}"), std::wstring::npos) << OxText::toUtf8(unclosed);
}

TEST(OdbcConnection, FailedOpenIsReportedWithoutThePassword) {
    OdbcTest::Env::get();
    Reports reports;
    OxQelConnectionODBC c;
    // Neither a quote nor an unclosed brace in another value may hide the password (enough
    // of them that some come before the password, whatever the order of the pairs).
    const std::wstring host = L"DRIVER={No Such Driver};A=\"a;B={b;C='c;D={d;E=\"e;F={f;G={g";
    EXPECT_FALSE(c.openConnection(L"db", host, L"u", L"s3cret"));
    EXPECT_FALSE(c.isOpen());
    EXPECT_NE(reports.text().find(L"OxQelConnectionODBC::openConnection"), std::wstring::npos);
    EXPECT_NE(reports.text().find(L"PWD=***"), std::wstring::npos)
        << OxText::toUtf8(reports.text());
    EXPECT_EQ(reports.text().find(L"s3cret"), std::wstring::npos);
}

TEST(OdbcConnection, WithoutADatabaseObjectEverythingFailsQuietly) {
    OxQelConnectionODBC c;
    std::vector<OxQelTableDef> tables;
    OxQelFieldDefArray fields;
    EXPECT_FALSE(c.execute(L"SELECT 1") || c.startTransaction() || c.closeTransaction() ||
                 c.rollbackTransaction(true) || c.getTableDef(tables, OxQelTableDef::AllTypes) ||
                 c.getFieldDef(L"t", L"*", fields));
    EXPECT_TRUE(c.closeDatabase());
    EXPECT_EQ(c.createOxQelIPrepraredQuery(), nullptr);
    // Never opened: the new connection is returned closed.
    std::unique_ptr<OxQelIConnection> other(c.createNewConnection());
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->isOpen());
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    EXPECT_FALSE(rs->openSQL(&c, L"SELECT 1"));
}

TEST(OdbcConnection, LiteralMarkersBecomeTheDriversQuotes) {
    OxQelConnectionODBC c;
    EXPECT_EQ(c.formatBeforeExecute(L"SELECT * FROM T WHERE A = ]]x[["),
              L"SELECT * FROM T WHERE A = N'x' ");
    // Apostrophes in a literal are doubled; those outside the markers are the host's SQL.
    EXPECT_EQ(c.formatBeforeExecute(L"V = ]]]w'[[[ AND U = ]]it's[[ AND X = 'y'"),
              L"V =   'w'''   AND U = N'it''s'  AND X = 'y'");
    // An opening marker of wide text without its own closing one closes at "[[".
    EXPECT_EQ(c.formatBeforeExecute(L"A = ]]]x[["), L"A = N']x' ");
    EXPECT_EQ(c.formatBeforeExecute(L"[[ ]] ]]"), L"[[ ]] ]]");

    OdbcTest::Env::get();
    c.openConnection(L"", L"DRIVER={Firebird Stand-in};DATABASE=/nonexistent/dir/x.fdb", L"", L"");
    ASSERT_TRUE(c.IsFireBirdDriver());
    EXPECT_EQ(c.formatBeforeExecute(L"A = ]]x[[ OR ]]]w[[["), L"A =  'x'  OR   'w'  ");
}

#endif

// The same behaviour on every driver.
class OdbcBackend : public OdbcTest::ConnectionTest {
protected:
    OdbcBackend() : ConnectionTest(L"oxqel_backend") {}
};

TEST_P(OdbcBackend, TransactionsRollBackCommitAndNeedAStart) {
    run(L"CREATE TABLE " + m_table + L" (n INTEGER)");
    EXPECT_FALSE(m_connection.closeTransaction());  // nothing started: nothing to commit

    ASSERT_TRUE(m_connection.startTransaction());
    run(L"INSERT INTO " + m_table + L" VALUES (1)");
    EXPECT_TRUE(m_connection.rollbackTransaction(true));
    EXPECT_EQ(count(m_table), 0);
    EXPECT_FALSE(m_connection.closeTransaction());

    ASSERT_TRUE(m_connection.startTransaction());
    run(L"INSERT INTO " + m_table + L" VALUES (2)");
    EXPECT_TRUE(m_connection.closeTransaction());
    EXPECT_EQ(count(m_table), 1);
    // Autocommit is back: a statement outside a transaction stays.
    run(L"INSERT INTO " + m_table + L" VALUES (4)");
    // A second connection sees the committed row.
    std::unique_ptr<OxQelIConnection> other(m_connection.createNewConnection());
    ASSERT_TRUE(other->isOpen());
    std::unique_ptr<OxQelIRecordset> rs(other->createOxQelIRecordset());
    long n = 0;
    ASSERT_TRUE(rs->openSQL(other.get(), L"SELECT SUM(n) FROM " + m_table));
    EXPECT_TRUE(rs->getField(0L, n));
    EXPECT_EQ(n, 6);
    rs.reset();
    other.reset();

    // Closing ends the transaction; its work is gone.
    ASSERT_TRUE(m_connection.startTransaction());
    run(L"INSERT INTO " + m_table + L" VALUES (3)");
    EXPECT_TRUE(m_connection.closeDatabase());
    ASSERT_TRUE(reopen(m_connection));
    EXPECT_EQ(count(m_table), 2);
}

// A failure is reported with its statement, and its class is the connection's last error.
TEST_P(OdbcBackend, FailuresAreReportedAndClassified) {
    EXPECT_EQ(m_connection.getLastError(), OxQel::NoError);
    run(L"CREATE TABLE " + m_table + L" (n INTEGER PRIMARY KEY)");
    EXPECT_TRUE(m_connection.execute(L"DELETE FROM " + m_table));  // no rows: still success
    run(L"INSERT INTO " + m_table + L" VALUES (1)");
    Reports reports;
    EXPECT_FALSE(m_connection.execute(L"SELEC broken"));
    EXPECT_NE(reports.text().find(L"FUNCTION: OxQelConnectionODBC::execute"), std::wstring::npos);
    EXPECT_NE(reports.text().find(L"PARAM: SELEC broken"), std::wstring::npos);
    EXPECT_EQ(m_connection.getLastError(), OxQel::ErrorStatement);
    EXPECT_FALSE(m_connection.execute(L"INSERT INTO " + m_table + L" VALUES (1)"));
    EXPECT_EQ(m_connection.getLastError(), OxQel::ErrorIntegrity);
    // A recordset's failure is the connection's too; the next statement starts afresh.
    std::unique_ptr<OxQelIRecordset> rs(m_connection.createOxQelIRecordset());
    EXPECT_FALSE(rs->openSQL(&m_connection, L"SELECT n FROM " + m_table + L"_missing"));
    EXPECT_EQ(m_connection.getLastError(), OxQel::ErrorStatement);
    run(L"INSERT INTO " + m_table + L" VALUES (2)");
    EXPECT_EQ(m_connection.getLastError(), OxQel::NoError);
}

// Literals in either marker arrive as exactly their text on every driver, in the form
// its engine takes (the SQLite driver knows no N'' literals), and names quoted by the
// connection reach their table whatever they hold. A recordset opened on a statement
// without rows tells how many it changed.
TEST_P(OdbcBackend, LiteralsAndQuotedNamesReachTheEngineAsWritten) {
    EXPECT_EQ(m_connection.formatBeforeExecute(L"]]x[["), postgres() ? L"N'x' " : L" 'x' ");
    const std::wstring name = m_table + L" it's \"q\" [x]";
    const std::wstring table = m_connection.quoteIdentifier(name);
    m_connection.execute(L"DROP TABLE IF EXISTS " + table);
    run(L"CREATE TABLE " + table + L" (id INTEGER, v VARCHAR(60))");
    const std::vector<std::wstring> values = {
        L"it's",  L"x TOP 3",    L"a]]b ]]]c",    L"[x] [y]",
        L"-- /*", L"say \"hi\"", L"\u00c4\u540d", L"'; DROP TABLE x; --"};
    for (size_t i = 0; i < values.size(); ++i) {
        const std::wstring open = i % 2 ? L"]]]" : L"]]";
        const std::wstring close = i % 2 ? L"[[[" : L"[[";
        ASSERT_TRUE(m_connection.formatAndExecute(L"INSERT INTO " + table + L" VALUES (" +
                                                  std::to_wstring(i) + L", " + open + values[i] +
                                                  close + L")"))
            << OxText::toUtf8(values[i]);
    }
    std::unique_ptr<OxQelIRecordset> rs(m_connection.createOxQelIRecordset());
    ASSERT_TRUE(rs->openSQL(&m_connection, L"SELECT v FROM " + table + L" ORDER BY id"));
    std::vector<std::wstring> read;
    for (; !rs->getEOF(); rs->moveNext()) read.push_back(rs->getlFieldString(0));
    EXPECT_EQ(read, values);
    ASSERT_TRUE(rs->openSQL(&m_connection, m_connection.formatBeforeExecute(
                                               L"SELECT id FROM " + table +
                                               L" WHERE v = ]]x TOP 3[[ OR v = ]]]it's[[[")));
    EXPECT_EQ(rs->getRecordsAffected(), 0);
    int found = 0;
    for (; !rs->getEOF(); rs->moveNext()) ++found;
    EXPECT_EQ(found, 2);
    ASSERT_TRUE(rs->openSQL(&m_connection, L"UPDATE " + table + L" SET v = 'x'"));
    EXPECT_EQ(rs->getRecordsAffected(), static_cast<long>(values.size()));
    rs->close();
    EXPECT_EQ(rs->getRecordsAffected(), -1);

    OxQelFieldDefArray fields;
    ASSERT_TRUE(m_connection.getFieldDef(name, L"v, id", fields));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].getFieldName(), L"v");

    // The SQLite engine takes names in brackets: they stay as written.
    if (!postgres()) {
        const std::wstring bracketed = L"[" + m_table + L" a'b]";
        ASSERT_TRUE(m_connection.formatAndExecute(L"CREATE TABLE " + bracketed + L" (v TEXT)"));
        ASSERT_TRUE(
            m_connection.formatAndExecute(L"INSERT INTO " + bracketed + L" VALUES (]]it's[[)"));
        ASSERT_TRUE(rs->openSQL(&m_connection,
                                m_connection.formatBeforeExecute(L"SELECT [v] FROM " + bracketed)));
        EXPECT_EQ(rs->getlFieldString(0), L"it's");
        rs->close();
        run(L"DROP TABLE " + bracketed);
    }
    rs.reset();
    run(L"DROP TABLE " + table);
}

TEST_P(OdbcBackend, DescribesTheColumnsOfATable) {
    run(L"CREATE TABLE " + m_table + L" (i INTEGER, big BIGINT, num NUMERIC(12,3), r REAL, " +
        L"dbl DOUBLE PRECISION, t TEXT, vc VARCHAR(40), ch CHAR(5), d DATE, ts TIMESTAMP, b " +
        GetParam().blobType() + L", flag BOOLEAN, req INTEGER NOT NULL)");
    OxQelFieldDefArray fields;
    ASSERT_TRUE(m_connection.getFieldDef(m_table, L"*", fields));
    ASSERT_EQ(fields.size(), 13u);
    // A NUMERIC column is of no known type, also where the SQLite driver calls it a double:
    // it holds integers and texts as well.
    const std::pair<const wchar_t*, OxQel::FieldType> types[] = {
        {L"i", OxQel::Integer}, {L"big", OxQel::Integer}, {L"num", OxQel::Unknown},
        {L"r", OxQel::Double},  {L"dbl", OxQel::Double},  {L"t", OxQel::Memo},
        {L"vc", OxQel::String}, {L"d", OxQel::Date},      {L"ts", OxQel::Date},
        {L"b", OxQel::Binary},  {L"flag", OxQel::Bool}};
    for (const auto& [name, type] : types)
        EXPECT_EQ(fields.getByFieldName(name).getFieldType(), type) << OxText::toUtf8(name);
    EXPECT_EQ(fields.getByFieldName(L"vc").getFieldSize(), 40);
    if (postgres()) {
        EXPECT_EQ(fields.getByFieldName(L"ch").getFieldType(), OxQel::Char);
        EXPECT_TRUE(fields.getByFieldName(L"i").getCanBeNull());
        EXPECT_FALSE(fields.getByFieldName(L"req").getCanBeNull());
    }

    ASSERT_TRUE(m_connection.getFieldDef(m_table, L"vc,i", fields));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].getFieldName(), L"vc");

    Reports reports;
    EXPECT_FALSE(m_connection.getFieldDef(OdbcTest::uniqueName(L"no_such_table"), L"*", fields));
    EXPECT_NE(reports.text().find(L"OxQelRecordsetODBC::openSQL"), std::wstring::npos);
}

TEST_P(OdbcBackend, ReadsTypedValuesNullsWideIntegersAndAllOfUnicode) {
    run(L"CREATE TABLE " + m_table + L" (id INTEGER, big BIGINT, d DOUBLE PRECISION, s " +
        L"VARCHAR(50), flag BOOLEAN, ts TIMESTAMP, b " + GetParam().blobType() +
        L", num NUMERIC(10,2))");
    const std::wstring astral = L"a\u00e9\u20ac\U0001F600\U00010348z";
    const std::wstring blob = postgres() ? L"'\\x00ff10'" : L"X'00FF10'";
    run(L"INSERT INTO " + m_table + L" VALUES (1, 1099511627781, 2.5, '" + astral + L"', " +
        GetParam().trueLiteral() + L", '2024-05-06 07:08:09', " + blob + L", 12.34)");
    run(L"INSERT INTO " + m_table + L" VALUES (2, -4611686018427387904, NULL, NULL, NULL, " +
        L"NULL, NULL, NULL)");
    std::unique_ptr<OxQelIRecordset> rs(m_connection.createOxQelIRecordset());
    ASSERT_TRUE(rs->openSQL(&m_connection, L"SELECT id, big, d, s, flag, ts, b, num FROM " +
                                               m_table + L" ORDER BY id"));
    long n = 0;
    double x = 0;
    bool flag = false;
    std::wstring text;
    EXPECT_TRUE(rs->getField(0L, n));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(rs->getField(L"big", n));
    EXPECT_EQ(n, 1099511627781L);  // beyond 32 bits
    EXPECT_EQ(rs->getlFieldValue(1).vt(), VT_I8);
    EXPECT_TRUE(rs->getField(2L, x));
    EXPECT_EQ(x, 2.5);
    EXPECT_TRUE(rs->getField(2L, n));  // truncated, as the conversions do
    EXPECT_TRUE(rs->getField(L"s", text));
    EXPECT_EQ(text, astral);
    EXPECT_EQ(rs->getszFieldString(L"S"), astral);
    EXPECT_TRUE(rs->getField(4L, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(rs->getField(4L, n));
    EXPECT_EQ(n, -1);  // a truth value as a number, as the conversions give it
    EXPECT_TRUE(rs->getField(4L, x));
    const OxVariant when = rs->getlFieldValue(5);
    ASSERT_EQ(when.vt(), VT_DATE);
    EXPECT_EQ(rs->getlFieldString(5), L"2024-05-06 07:08:09");
    const OxVariant bytes = rs->getlFieldValue(6);
    ASSERT_TRUE(bytes.isByteArray());
    EXPECT_EQ(bytes.bytes(), (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(rs->getlFieldString(6), L"00FF10");
    EXPECT_FALSE(rs->isFieldNull(L"s"));

    ASSERT_TRUE(rs->moveNext());
    EXPECT_TRUE(rs->getField(L"big", n));
    EXPECT_EQ(n, -4611686018427387904L);
    for (long i = 2; i < 8; ++i) {
        EXPECT_TRUE(rs->getlFieldValue(i).isNull()) << "column " << i;
        EXPECT_TRUE(rs->isFieldNull(i)) << "column " << i;
        EXPECT_FALSE(rs->getField(i, text));  // a NULL is no text
        EXPECT_EQ(rs->getlFieldString(i), L"");
    }
    EXPECT_FALSE(rs->getField(2L, x));
    EXPECT_FALSE(rs->getField(4L, flag));
    EXPECT_FALSE(rs->getField(L"s", text));
    EXPECT_FALSE(rs->getField(L"missing", text));
}

TEST_P(OdbcBackend, HostileValuesArriveAsTheyWereWritten) {
    const OdbcTest::HostileValues values(postgres());
    values.create(m_connection, m_table);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<OxQelIRecordset> rs(m_connection.createOxQelIRecordset());
    ASSERT_TRUE(rs->openSQL(&m_connection, values.select(m_table)));
    values.expectRows(*rs);
}

// A row the engine fails is a failure of the read: never a quiet end of the rows, never
// the row before it read again. (The SQLite driver reads every row at the open when asked
// for a scrolling cursor: the open fails there.)
TEST_P(OdbcBackend, AFetchTheDriverFailsFailsTheRead) {
    OxQelConnectionODBC c;
    const OpenArgs a = openArgs();
    ASSERT_TRUE(c.openConnection(a.database, a.host + GetParam().rowByRow(), a.userId, a.password));
    for (const auto& statement : GetParam().tableFailingOnThirdRow(m_table))
        ASSERT_TRUE(c.execute(statement));
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    Reports reports;
    if (!rs->openSQL(&c, GetParam().failingOnThirdRow(m_table))) {
        EXPECT_FALSE(postgres());
        EXPECT_NE(reports.text().find(L"OxQelRecordsetODBC::openSQL"), std::wstring::npos);
        EXPECT_TRUE(rs->getEOF());
        return;
    }
    std::vector<long> seen;
    bool moved = true;
    while (moved && !rs->getEOF()) {
        long n = 0;
        ASSERT_TRUE(rs->getField(0L, n));
        seen.push_back(n);
        moved = rs->moveNext();
    }
    EXPECT_FALSE(moved);
    EXPECT_EQ(seen, (std::vector<long>{1, 2}));
    EXPECT_TRUE(rs->hasFailed()) << "a copy must tell this end from the result's";
    EXPECT_NE(reports.text().find(L"OxQelRecordsetODBC::moveNext"), std::wstring::npos);
    EXPECT_NE(c.getLastError(), OxQel::NoError);
    // A loop that looks only at EOF ends too, and reads no row twice.
    EXPECT_TRUE(rs->getEOF());
    long n = 0;
    EXPECT_FALSE(rs->getField(0L, n));
    EXPECT_TRUE(rs->getlFieldValue(0).isEmpty());
    EXPECT_FALSE(rs->moveNext());
}

TEST_P(OdbcBackend, RecordsetMovesAndCountsLikeThePlatformRecordset) {
    run(L"CREATE TABLE " + m_table + L" (n INTEGER)");
    for (int i = 1; i <= 5; ++i)
        run(L"INSERT INTO " + m_table + L" VALUES (" + std::to_wstring(i) + L")");
    std::unique_ptr<OxQelIRecordset> rs(m_connection.createOxQelIRecordset());
    ASSERT_TRUE(rs->openSQL(&m_connection, L"SELECT n FROM " + m_table + L" ORDER BY n"));
    const auto at = [&] {
        long n = -1;
        rs->getField(0L, n);
        return n;
    };
    EXPECT_TRUE(rs->moveLast());
    EXPECT_TRUE(rs->move(-3));
    EXPECT_EQ(at(), 2);
    EXPECT_TRUE(rs->moveFirst());
    EXPECT_TRUE(rs->movePrevious());
    EXPECT_TRUE(rs->getBOF());
    EXPECT_FALSE(rs->movePrevious());  // already before the start
    EXPECT_TRUE(rs->moveNext());
    int rows = 0;
    while (!rs->getEOF()) {
        ++rows;
        rs->moveNext();
    }
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(rs->getRecordCount(), 5);
    Reports reports;
    EXPECT_FALSE(rs->moveNext());
    EXPECT_NE(reports.text().find(L"OxQelRecordsetODBC::moveNext"), std::wstring::npos);

    // Filter and sort wait for the next open.
    rs->setFilter(OxVariant(L"n > 3"));
    rs->setSort(L"n DESC");
    EXPECT_TRUE(rs->getEOF());
    ASSERT_TRUE(rs->openSQL(&m_connection, L"SELECT n FROM " + m_table));
    EXPECT_EQ(at(), 5);
    EXPECT_TRUE(rs->moveNext() && rs->moveNext());
    EXPECT_TRUE(rs->getEOF());

    // A statement without a result: no columns, nothing to describe, nothing failed.
    rs->setFilter(OxVariant(L""));
    rs->setSort(L"");
    ASSERT_TRUE(rs->openSQL(&m_connection, L"UPDATE " + m_table + L" SET n = n WHERE n < 0"));
    OxQelFieldDefArray fields;
    fields.resize(3);
    EXPECT_TRUE(rs->getFieldDef(fields));
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(rs->getFieldCount(), 0);
    rs->close();
    EXPECT_FALSE(rs->getFieldDef(fields));
    EXPECT_TRUE(rs->getEOF());
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcBackend, testing::ValuesIn(OdbcTest::driversUnderTest()),
                         OdbcTest::driverCaseName);
}  // namespace
