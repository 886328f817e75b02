// A forward-only recordset over the file provider: every row once, in order, whether the
// table is still in its file or was changed in the session; going back or changing a row
// fails and says why.
#include <gtest/gtest.h>

#include <memory>

#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/excel/OxQelConnectionADOExcel.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxFormat.h"
#include "support/TestSupport.h"

namespace {
constexpr long kRows = 1500;

template <class Connection>
void fill(Connection& c) {
    ASSERT_TRUE(c.execute(L"CREATE TABLE [T] ([k] INTEGER, [s] VARCHAR(20))"));
    for (long k = 1; k <= kRows; ++k)
        ASSERT_TRUE(c.execute(oxFormat(L"INSERT INTO [T] ([k], [s]) VALUES (%d, 'r%d')", k, k)));
}

// Reads T forward only: each row once, in order, nothing refused on the way.
void expectEveryRowOnce(OxQelIConnection& c) {
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    ASSERT_TRUE(rs->setForwardOnly(true));
    ASSERT_TRUE(rs->openSQL(&c, L"SELECT [k], [s] FROM [T]"));
    long expected = 0;
    for (; !rs->getEOF(); rs->moveNext()) {
        ++expected;
        long k = 0;
        std::wstring s;
        ASSERT_TRUE(rs->getField(0, k) && rs->getField(1, s));
        ASSERT_EQ(k, expected);
        ASSERT_EQ(s, L"r" + std::to_wstring(expected));
    }
    EXPECT_EQ(expected, kRows);
    EXPECT_FALSE(rs->hasFailed());
}

// Going back and changing a row fail with the reason in the log; the read goes on.
void expectNoWayBackAndNoEdits(OxQelIConnection& c) {
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    ASSERT_TRUE(rs->setForwardOnly(true));
    ASSERT_TRUE(rs->openSQL(&c, L"SELECT [k], [s] FROM [T]"));
    ASSERT_TRUE(rs->moveNext());
    auto* edit = dynamic_cast<OxQelIEditRecordset*>(rs.get());
    ASSERT_NE(edit, nullptr);
    {
        OxSQLiteTest::LogCapture log;
        EXPECT_FALSE(rs->movePrevious());
        EXPECT_TRUE(log.contains("backward")) << log.text();
    }
    {
        OxSQLiteTest::LogCapture log;
        EXPECT_FALSE(edit->setlFieldValue(1, OxVariant(L"changed")) && edit->update());
        EXPECT_FALSE(edit->addNew());
        EXPECT_TRUE(log.contains("does not support updating")) << log.text();
    }
    long k = 0;
    EXPECT_TRUE(rs->moveNext());
    EXPECT_TRUE(rs->getField(0, k));
    EXPECT_EQ(k, 3);
    rs->close();

    // Asked no longer, the backend's own cursor comes back: it goes back and edits.
    ASSERT_TRUE(rs->setForwardOnly(false));
    ASSERT_TRUE(rs->openSQL(&c, L"SELECT [k], [s] FROM [T]"));
    EXPECT_TRUE(rs->moveNext() && rs->movePrevious());
    EXPECT_TRUE(edit->setlFieldValue(1, OxVariant(L"r1")) && edit->update());
}

template <class Connection>
void checkFile(const std::string& name) {
    OxTest::TempDir dir;
    const std::wstring path = dir.wfile(name);
    {
        Connection c;
        ASSERT_TRUE(c.createDatabase(path, L"", L"", L""));
        ASSERT_TRUE(c.openConnection(path, L"", L"", L""));
        fill(c);
        SCOPED_TRACE("rows changed in the session");
        expectEveryRowOnce(c);
        expectNoWayBackAndNoEdits(c);
    }
    Connection c;
    ASSERT_TRUE(c.openConnection(path, L"", L"", L""));
    SCOPED_TRACE("rows read from the file");
    expectEveryRowOnce(c);
    expectNoWayBackAndNoEdits(c);
}
}  // namespace

TEST(RecordsetADOStream, ForwardOnlyReadsEachRowOnceAndRefusesToGoBackOrChange) {
    {
        SCOPED_TRACE("Access");
        checkFile<OxQelConnectionADOAccess>("db.accdb");
    }
    {
        SCOPED_TRACE("workbook");
        checkFile<OxQelConnectionADOExcel>("book.xlsx");
    }
}
