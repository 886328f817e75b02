/*
 * Moves recordsets over a ten-row table on each driver under test. SetUp fills the table with i
 * from 1 to 10 and s from 'n1' to 'n10'. current() reads column 0 as an OxVariant, expects a
 * 32-bit integer and returns it. The tests cover scrolling and forward-only cursors, the running
 * record count, empty and column-less results, and reading columns out of order. They also cover a
 * database that is closed or destroyed under an open recordset, and a fetch that fails partway.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/OxVariant.h"
#include "platform/odbc/OdbcTableTest.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxOdbcDatabase.h"
#include "platform/odbc/OxOdbcRecordset.h"
#include "platform/odbc/OxOdbcStatement.h"

namespace {
class OdbcRecordset : public OdbcTest::TableTest {
protected:
    OdbcRecordset() : TableTest(L"odbc_numbers") {}
    void SetUp() override {
        TableTest::SetUp();
        // When the base set-up skipped the test or failed, there is no usable connection, so no
        // table is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_db.executeSQL(L"CREATE TABLE " + m_table + L" (i INTEGER, s VARCHAR(20))");
        for (int i = 1; i <= 10; ++i)
            m_db.executeSQL(L"INSERT INTO " + m_table + L" VALUES (" + std::to_wstring(i) +
                            L", 'n" + std::to_wstring(i) + L"')");
    }
    long current(OxOdbcRecordset& rs) {
        const OxVariant v = rs.getFieldVariant(0);
        EXPECT_EQ(v.vt(), VT_I4);
        return v.lVal();
    }
};

TEST_P(OdbcRecordset, MovesInEveryDirectionOnAStaticCursor) {
    OxOdbcRecordset rs(&m_db);
    rs.open(L"SELECT i FROM " + m_table + L" ORDER BY i");
    ASSERT_TRUE(rs.canScroll());
    EXPECT_EQ(current(rs), 1);
    rs.moveLast();
    EXPECT_EQ(current(rs), 10);
    rs.moveNext();
    EXPECT_TRUE(rs.isEOF());
    EXPECT_FALSE(rs.isBOF());
    EXPECT_THROW(rs.getFieldValue(0), OxDBException);
    rs.movePrev();  // from after the end back onto the last row
    EXPECT_EQ(current(rs), 10);
    rs.move(-3);
    EXPECT_EQ(current(rs), 7);
    // move(20) from row 7 runs past the end and stops at EOF; move(-2) from there lands on 9, so
    // EOF counts as the place after row 10.
    rs.move(20);
    EXPECT_TRUE(rs.isEOF());
    rs.move(-2);
    EXPECT_EQ(current(rs), 9);
    rs.move(4, SQL_FETCH_ABSOLUTE);
    EXPECT_EQ(current(rs), 4);
    rs.moveFirst();
    EXPECT_EQ(current(rs), 1);
    // movePrev from the first row reaches BOF, and a second step back throws. move(3) from BOF
    // lands on row 3, so BOF counts as the place before row 1.
    rs.movePrev();
    EXPECT_TRUE(rs.isBOF());
    EXPECT_THROW(rs.movePrev(), OxDBException);
    rs.move(3);
    EXPECT_EQ(current(rs), 3);
}

TEST_P(OdbcRecordset, CountsTheRowsVisited) {
    OxOdbcRecordset rs(&m_db);
    rs.open(L"SELECT i FROM " + m_table + L" ORDER BY i");
    // The count is the furthest row reached so far, not the size of the result: 1 at open, 5 after
    // move(4), still 5 after moveFirst, and 10 once EOF has been reached.
    EXPECT_EQ(rs.getRecordCount(), 1);
    rs.move(4);
    EXPECT_EQ(rs.getRecordCount(), 5);
    rs.moveFirst();
    EXPECT_EQ(rs.getRecordCount(), 5);
    while (!rs.isEOF()) rs.moveNext();
    EXPECT_EQ(rs.getRecordCount(), 10);
    // Past EOF a further moveNext throws, but movePrev still returns to row 10.
    EXPECT_THROW(rs.moveNext(), OxDBException);
    rs.movePrev();
    EXPECT_EQ(current(rs), 10);
}

TEST_P(OdbcRecordset, EmptyResultsAndResultsWithoutColumns) {
    OxOdbcRecordset rs(&m_db);
    rs.open(L"SELECT i FROM " + m_table + L" WHERE i > 100");
    EXPECT_TRUE(rs.isBOF());
    EXPECT_TRUE(rs.isEOF());
    EXPECT_EQ(rs.getODBCFieldCount(), 1);
    // moveLast on an empty result does not throw; the moveNext after it does.
    rs.moveLast();
    EXPECT_THROW(rs.moveNext(), OxDBException);
    EXPECT_THROW(rs.getFieldValue(0), OxDBException);
    EXPECT_EQ(rs.getRecordCount(), 0);

    // A statement that returns no result set still opens the recordset, with no columns and both
    // BOF and EOF set.
    rs.open(L"UPDATE " + m_table + L" SET i = i WHERE i > 100");
    EXPECT_TRUE(rs.isOpen());
    EXPECT_EQ(rs.getODBCFieldCount(), 0);
    EXPECT_TRUE(rs.isBOF() && rs.isEOF());
}

TEST_P(OdbcRecordset, ForwardOnlyCursorsRefuseToScrollWithAClearFailure) {
    OxOdbcRecordset rs(&m_db);
    rs.open(L"SELECT i FROM " + m_table + L" ORDER BY i", OxOdbcRecordset::forwardOnly);
    ASSERT_FALSE(rs.canScroll());
    // moveFirst is accepted while the cursor stands on the first row; move(3) then goes from row 1
    // to row 4.
    rs.moveFirst();  // already there
    rs.move(3);
    EXPECT_EQ(current(rs), 4);
    try {
        rs.movePrev();
        FAIL() << "moved backwards on a forward-only cursor";
    } catch (const OxDBException& e) {
        EXPECT_NE(e.errorText().find(L"forward-only"), std::wstring::npos) << e.what();
    }
    EXPECT_THROW(rs.moveLast(), OxDBException);
    EXPECT_EQ(current(rs), 4);  // the failed moves left the row alone
    rs.moveNext();
    EXPECT_EQ(current(rs), 5);
}

TEST_P(OdbcRecordset, ReadsAColumnAgainAndOutOfOrder) {
    OxOdbcRecordset rs(&m_db);
    rs.open(L"SELECT i, s, i * 2 AS twice FROM " + m_table + L" WHERE i = 3");
    // Column 2 is read first and again at the end, so columns can be fetched in any order and more
    // than once.
    EXPECT_EQ(rs.getFieldValue(2).m_llVal, 6);
    std::wstring text;
    rs.getFieldValue(1, text);
    EXPECT_EQ(text, L"n3");
    rs.getFieldValue(0, text);
    EXPECT_EQ(text, L"3");
    EXPECT_EQ(rs.getFieldValue(2).m_llVal, 6);
    // Name lookup matches the alias twice regardless of case, and gives -1 for an unknown name.
    EXPECT_EQ(rs.getFieldIndexByName(L"TWICE"), 2);
    EXPECT_EQ(rs.getFieldIndexByName(L"missing"), -1);
    // Index 3 is one past the three columns.
    EXPECT_THROW(rs.getFieldValue(3), OxDBException);
}

TEST_P(OdbcRecordset, DatabaseGoneLeavesTheRecordsetFailingCleanly) {
    auto db = std::make_unique<OxOdbcDatabase>();
    db->open(connectString());
    OxOdbcRecordset rs(db.get());
    rs.open(L"SELECT i FROM " + m_table + L" ORDER BY i");
    // Closing the database under an open recordset makes the recordset's next move throw.
    db->close();
    EXPECT_THROW(rs.moveNext(), OxDBException);
    db->open(connectString());
    rs.open(L"SELECT i FROM " + m_table + L" ORDER BY i");
    EXPECT_EQ(current(rs), 1);
    db.reset();
    // Destroying the database clears the recordset's pointer to it, and both moving and opening
    // then throw.
    EXPECT_EQ(rs.database(), nullptr);
    EXPECT_THROW(rs.moveNext(), OxDBException);
    EXPECT_THROW(rs.open(L"SELECT 1"), OxDBException);
}

TEST_P(OdbcRecordset, AFetchTheDriverFailsEndsTheResultInFailure) {
    OxOdbcDatabase db;
    // This connection is separate, and its connect string carries the driver's rowByRow suffix.
    // The failing table is dropped first in case an earlier run left it behind.
    db.open(connectString() + GetParam().rowByRow());
    const std::wstring failing = m_table + L"_failing";
    db.executeSQL(L"DROP TABLE IF EXISTS " + failing);
    for (const auto& statement : GetParam().tableFailingOnThirdRow(failing))
        db.executeSQL(statement);
    OxOdbcRecordset rs(&db);
    rs.open(GetParam().failingOnThirdRow(failing), OxOdbcRecordset::forwardOnly);
    EXPECT_EQ(rs.getFieldValue(0).m_llVal, 1);
    rs.moveNext();
    EXPECT_EQ(rs.getFieldValue(0).m_llVal, 2);
    EXPECT_THROW(rs.moveNext(), OxDBException);
    // Neither the end of the rows nor the row before: nothing to read, no way on.
    EXPECT_TRUE(rs.hasFailed());
    // isEOF is also true, so a loop that stops at EOF ends here instead of retrying.
    EXPECT_TRUE(rs.isEOF());
    EXPECT_THROW(rs.getFieldValue(0), OxDBException);
    EXPECT_THROW(rs.moveNext(), OxDBException);
    EXPECT_THROW(rs.moveFirst(), OxDBException);
    // Opened again, the recordset reads again.
    rs.open(L"SELECT x FROM " + failing + L" WHERE x = 4");
    EXPECT_FALSE(rs.hasFailed());
    EXPECT_EQ(rs.getFieldValue(0).m_llVal, 4);
    rs.close();
    db.executeSQL(L"DROP TABLE " + failing);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcRecordset, testing::ValuesIn(OdbcTest::driversUnderTest()),
                         OdbcTest::driverCaseName);
}  // namespace
