// Copies straight between Access files and workbooks, both ways, as a database and as one
// table. The values start in SQLite: the workbook is read against them by xlrd/openpyxl, the
// Access file by the structure checker and mdb-reader, and the way back by sqlite3.
#include <gtest/gtest.h>

#include <filesystem>

#include "AccessTestSupport.h"
#include "ExcelTestSupport.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"

namespace fs = std::filesystem;
using Diffs = std::vector<std::string>;

namespace {
// What each format must keep: empty text and NULL, unicode and quotes, doubles at their
// ends, whole numbers, dates with fractions of a second.
const char* const kValues = R"sql(
CREATE TABLE kinds(id INTEGER PRIMARY KEY, txt TEXT, num REAL, whole INTEGER, at DATETIME);
INSERT INTO kinds VALUES (1, '', 0.1, 2147483647, '2024-02-29 13:45:30.250');
INSERT INTO kinds VALUES (2, 'héllo 世界 🙂', -1.5e300, -42, '1900-03-01 00:00:00');
INSERT INTO kinds VALUES (3, NULL, NULL, NULL, NULL);
INSERT INTO kinds VALUES (4, 'it''s [x] ]]y[[', 3.141592653589793, 0, '1999-12-31 23:59:59.999');
CREATE TABLE other(name TEXT, n INTEGER);
INSERT INTO other VALUES ('a', 1), ('b', 2);
)sql";

void expectCopied(OxQel::SQLError result, const std::wstring& failure) {
    EXPECT_EQ(result, OxQel::NoError) << OxText::toUtf8(failure);
}

class AccessWorkbookCopy : public ::testing::TestWithParam<const char*> {
protected:
    fs::path book() const { return m_dir.file(std::string("book") + GetParam()); }
    OxTest::TempDir m_dir;
};
}  // namespace

TEST_P(AccessWorkbookCopy, ValuesCrossBothWaysAsDatabaseAndAsTable) {
    const fs::path source = m_dir.file("source.sqlite");
    OxSQLiteTest::RawDb(source).exec(kValues);
    std::wstring failure;
    AccessTest::NewFile access("from.accdb");
    {
        OxQelConnectionSQLite sqlite;
        ASSERT_TRUE(sqlite.openConnection(source.wstring(), L"", L"", L""));
        expectCopied(OxExcelTest::copy(sqlite, access.conn, {}, &failure), failure);
    }

    // Access into a workbook: the whole database.
    {
        OxQelConnectionADOExcel workbook;
        ASSERT_TRUE(workbook.openConnection(book().wstring(), L"", L"", L""));
        expectCopied(OxExcelTest::copy(access.conn, workbook, {}, &failure), failure);
        EXPECT_TRUE(workbook.closeDatabase());
    }
    ASSERT_TRUE(access.conn.closeDatabase());
    EXPECT_EQ(OxExcelTest::compare("book", source, book()), Diffs{});

    // The workbook into a new Access file: one table, then the rest of the database.
    AccessTest::NewFile back("back.mdb");
    {
        OxQelConnectionADOExcel workbook;
        ASSERT_TRUE(workbook.openConnection(book().wstring(), L"", L"", L""));
        OxQelTableDef def;
        def.setTableName(L"kinds");
        OxQelImportExportTable table(workbook, back.conn, def);
        expectCopied(table.run(), table.getFailure());
        expectCopied(OxExcelTest::copy(workbook, back.conn, {L"other"}, &failure), failure);
        EXPECT_TRUE(workbook.closeDatabase());
    }
    const fs::path again = m_dir.file("again.sqlite");
    {
        OxQelConnectionSQLite sqlite;
        ASSERT_TRUE(sqlite.openConnection(again.wstring(), L"", L"", L""));
        expectCopied(OxExcelTest::copy(back.conn, sqlite, {}, &failure), failure);
    }
    ASSERT_TRUE(back.conn.closeDatabase());
    AccessTest::expectSoundFile(back.path(), {{"kinds", 4}, {"other", 2}});
    EXPECT_EQ(OxExcelTest::compare("roundtrip", source, again), Diffs{});
}

INSTANTIATE_TEST_SUITE_P(Formats, AccessWorkbookCopy, ::testing::Values(".xls", ".xlsx"),
                         [](const auto& info) { return std::string(info.param).substr(1); });
