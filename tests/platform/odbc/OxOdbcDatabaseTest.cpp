/*
 * Round-trips values through an ODBC connection for each driver under test and checks how failures
 * are reported. The fixture supplies a table name, and count() reads COUNT(*) back as a 64-bit
 * field. One test binds nine typed parameters to a prepared INSERT and executes it, then rebinds
 * with NULLs and executes again, and reads both rows back in order of n. Another reads date, time,
 * timestamp, double and binary columns as text. The last checks the SQLSTATE and text an exception
 * carries, and that a database whose open failed refuses further calls.
 */
#include <gtest/gtest.h>

#include "platform/core/OxVariant.h"
#include "platform/odbc/OdbcTableTest.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxOdbcDatabase.h"
#include "platform/odbc/OxOdbcRecordset.h"
#include "platform/odbc/OxOdbcStatement.h"

namespace {
class OdbcDatabase : public OdbcTest::TableTest {
protected:
    OdbcDatabase() : TableTest(L"odbc_values") {}
    long count() {
        OxOdbcRecordset rs(&m_db);
        rs.open(L"SELECT COUNT(*) FROM " + m_table);
        // COUNT(*) comes back through the variant's 64-bit integer member and is narrowed to long
        // on return.
        return rs.getFieldValue(0).m_llVal;
    }
};

TEST_P(OdbcDatabase, BoundParametersComeBackUnchanged) {
    m_db.executeSQL(L"CREATE TABLE " + m_table +
                    L" (n INTEGER, big BIGINT, d DOUBLE PRECISION, s VARCHAR(50), t TEXT, "
                    L"ts TIMESTAMP, b " +
                    GetParam().blobType() + L", flag BOOLEAN, money NUMERIC(19,4))");
    // U+1F600 lies beyond U+FFFF, so where wchar_t is 16 bits it becomes a surrogate pair, and
    // that pair must survive the round trip.
    const std::wstring astral = L"a\u00e9\u20ac\U0001F600z";
    std::wstring longText;
    // 20000 repeats of three characters give 60000 characters, far past the VARCHAR(50) column, so
    // this value goes to the TEXT column.
    for (int i = 0; i < 20000; ++i) longText += L"x\u00e9\U0001F600";
    std::vector<uint8_t> blob(300000);
    // Each byte is i * 7 cut to eight bits; for example, i = 37 gives 259, which is stored as 3.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);

    OxOdbcStatement insert(&m_db);
    insert.prepare(L"INSERT INTO " + m_table + L" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bindParameter(1, OxVariant(int32_t{-7}));
    insert.bindParameter(2, OxVariant(static_cast<long long>(INT64_MAX)));
    insert.bindParameter(3, OxVariant(2.5));
    insert.bindParameter(4, OxVariant(astral));
    insert.bindParameter(5, OxVariant(longText));
    insert.bindParameter(6, OxVariant(OxDateTime(2024, 2, 29, 23, 59, 58)));
    insert.bindParameter(7, OxVariant::fromBytes(blob));
    insert.bindParameter(8, OxVariant(true));
    insert.bindParameter(9, OxVariant::fromCurrency(-12345678));  // -1234.5678
    insert.execute();
    // The statement stays prepared: a second row with other values and NULLs.
    insert.bindParameter(1, OxVariant(int32_t{8}));
    // Column 1 gets 8 and columns 2 to 9 become NULL, so ORDER BY n puts this row after the -7
    // row.
    for (SQLUSMALLINT i = 2; i <= 9; ++i) insert.bindParameter(i, OxVariant::null());
    insert.execute();
    EXPECT_EQ(count(), 2);

    OxOdbcRecordset rs(&m_db);
    rs.open(L"SELECT n, big, d, s, t, ts, b, flag, money FROM " + m_table + L" ORDER BY n");
    EXPECT_EQ(rs.getFieldValue(0).m_llVal, -7);
    // The type is asserted first so that m_llVal is read only when the variant really holds a
    // BIGINT.
    ASSERT_EQ(rs.getFieldValue(1).m_dwType, OxDBVariant::DBVT_BIGINT);
    EXPECT_EQ(rs.getFieldValue(1).m_llVal, INT64_MAX);
    EXPECT_EQ(rs.getFieldValue(2).m_dblVal, 2.5);
    EXPECT_EQ(rs.getFieldValue(3).m_str, astral);
    EXPECT_EQ(rs.getFieldValue(4).m_str, longText);
    std::wstring text;
    rs.getFieldValue(5, text);
    EXPECT_EQ(text, L"2024-02-29 23:59:58");
    ASSERT_EQ(rs.getFieldValue(6).m_dwType, OxDBVariant::DBVT_BINARY);
    EXPECT_EQ(rs.getFieldValue(6).m_binary, blob);
    rs.getFieldValue(7, text);
    // On every driver in the suite, the BOOLEAN column read as text gives "1" for true.
    EXPECT_EQ(text, L"1");
    rs.getFieldValue(8, text);
    // The NUMERIC text is parsed rather than compared as a string, so a driver that writes
    // trailing zeros, as in -1234.56780, still matches.
    EXPECT_EQ(std::stod(text), -1234.5678);

    rs.moveNext();
    EXPECT_EQ(rs.getFieldValue(0).m_llVal, 8);
    // Column 0 holds 8, and each of columns 1 to 8 must read as NULL; the message names any column
    // that does not.
    for (long i = 1; i <= 8; ++i) EXPECT_TRUE(rs.getFieldValue(i).isNull()) << "column " << i;
    rs.getFieldValue(3, text);
    // A NULL read as text gives an empty string.
    EXPECT_EQ(text, L"");
}

TEST_P(OdbcDatabase, ValuesReadAsText) {
    m_db.executeSQL(L"CREATE TABLE " + m_table +
                    L" (d DATE, tm TIME, ts TIMESTAMP, r DOUBLE "
                    L"PRECISION, b " +
                    GetParam().blobType() + L")");
    OxOdbcStatement insert(&m_db);
    insert.prepare(L"INSERT INTO " + m_table + L" (d, tm, ts, r, b) VALUES (?, ?, ?, ?, ?)");
    insert.bindParameter(1, OxVariant(OxDateTime(2021, 3, 4)));
    // A TIME column keeps only the time part; the value read back stands on 1899-12-30, as checked
    // below.
    insert.bindParameter(2, OxVariant(OxDateTime(1899, 12, 30, 13, 14, 15)));
    insert.bindParameter(
        3, OxVariant::fromDate(OxDateTime(2021, 3, 4, 5, 6, 7).serial() + 0.25 / 86400.0));
    insert.bindParameter(4, OxVariant(0.1));
    const uint8_t bytes[] = {0xDE, 0xAD, 0x00, 0x0F};
    insert.bindParameter(5, OxVariant::fromBytes(bytes, sizeof(bytes)));
    insert.execute();

    OxOdbcRecordset rs(&m_db);
    rs.open(L"SELECT d, tm, ts, r, b FROM " + m_table);
    std::wstring text;
    rs.getFieldValue(0, text);
    EXPECT_EQ(text, L"2021-03-04");
    rs.getFieldValue(1, text);
    EXPECT_EQ(text, L"13:14:15");
    const SQL_TIMESTAMP_STRUCT& time = rs.getFieldValue(1).m_date;
    EXPECT_EQ(time.year, 1899);  // a time of day stands on day zero
    EXPECT_EQ(time.day, 30);
    rs.getFieldValue(2, text);
    EXPECT_EQ(text, L"2021-03-04 05:06:07.25");
    rs.getFieldValue(3, text);
    // 0.1 must come back as the shortest text that reads back to the same double.
    EXPECT_EQ(text, L"0.1");
    rs.getFieldValue(4, text);
    EXPECT_EQ(text, L"DEAD000F");  // the same on every driver
}

TEST_P(OdbcDatabase, FailuresCarryTheDriversDiagnostics) {
    try {
        // The misspelt keyword makes the driver refuse the statement.
        m_db.executeSQL(L"SELEC nonsense");
        FAIL() << "a syntax error passed";
    } catch (const OxDBException& e) {
        EXPECT_EQ(e.retCode(), SQL_ERROR);
        EXPECT_EQ(e.sqlState().size(), 5u);
        // A SQLSTATE is five characters, and the error text carries it in square brackets.
        EXPECT_NE(e.errorText().find(L"[" + e.sqlState() + L"]"), std::wstring::npos);
    }
    OxOdbcDatabase other;
    try {
        other.open(L"DRIVER={No Such Driver};DATABASE=x");
        FAIL() << "opened with a driver that does not exist";
    } catch (const OxDBException& e) {
        EXPECT_EQ(e.sqlState(), L"01000") << e.what();  // the manager cannot load it
    }
    // A failed open leaves the object closed, so later calls throw instead of running on no
    // connection.
    EXPECT_FALSE(other.isOpen());
    EXPECT_THROW(other.executeSQL(L"SELECT 1"), OxDBException);
    EXPECT_THROW(other.beginTrans(), OxDBException);
}

// Creates one instance of each test per entry of driversUnderTest, named by driverCaseName.
INSTANTIATE_TEST_SUITE_P(Drivers, OdbcDatabase, testing::ValuesIn(OdbcTest::driversUnderTest()),
                         OdbcTest::driverCaseName);
}  // namespace
