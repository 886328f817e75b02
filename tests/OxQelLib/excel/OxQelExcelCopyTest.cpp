// Copies between SQLite files and workbooks: every value through both formats and back,
// and every loss a format forces reported as the failure of its table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ExcelTestSupport.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"

using OxExcelTest::compare;
using OxExcelTest::copy;
using OxExcelTest::tableNames;
namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::wstring>;
using Diffs = std::vector<std::string>;

// Values a sheet must give back as they were: empty text and NULL, unicode, spaces and
// line breaks, numbers at the ends of a double, dates with times of day and fractions of a
// second.
const char* const kEdgeTable = R"sql(
CREATE TABLE edge(id INTEGER PRIMARY KEY, txt TEXT DEFAULT 'x' NOT NULL, num REAL,
                  whole INTEGER, at DATETIME);
CREATE INDEX edge_num ON edge(num);
INSERT INTO edge VALUES (1, '', 0.1, 9007199254740992, '2024-02-29 13:45:30');
INSERT INTO edge VALUES (2, ' two  spaces ', -1.5e300, -42, '1900-03-01 00:00:00');
INSERT INTO edge VALUES (3, 'héllo 世界 🙂', NULL, NULL, NULL);
INSERT INTO edge VALUES (4, 'line1
line2', 3.141592653589793, 0, '2000-01-01 08:30:15');
INSERT INTO edge VALUES (5, 'NULL', 1e-300, 1, '9999-12-31 23:59:59');
INSERT INTO edge VALUES (6, 'fractions', NULL, NULL, '2020-01-01 00:00:00.250');
INSERT INTO edge VALUES (7, 'of a second', NULL, NULL, '1999-12-31 23:59:59.999');
)sql";

class ExcelCopy : public ::testing::TestWithParam<const char*> {
protected:
    fs::path book(const std::string& name) const { return m_dir.file(name + GetParam()); }
    bool isXls() const { return std::string(GetParam()) == ".xls"; }
    OxTest::TempDir m_dir;
};
}  // namespace

TEST_P(ExcelCopy, SQLiteThroughAWorkbookAndBackKeepsEveryValue) {
    const fs::path source = m_dir.file("chinook.sqlite");
    fs::copy_file(OxTest::testdata("sqlite/Chinook_Sqlite.sqlite"), source);
    OxSQLiteTest::RawDb(source).exec(kEdgeTable);
    const fs::path workbook = book("chinook");
    const auto copyAll = [](OxQelIConnection& from, OxQelIConnection& to) {
        std::wstring failure;
        EXPECT_EQ(copy(from, to, {}, &failure), OxQel::NoError) << OxText::toUtf8(failure);
        EXPECT_TRUE(to.closeDatabase());
    };
    {
        OxQelConnectionSQLite from;
        ASSERT_TRUE(from.openConnection(source.wstring(), L"", L"", L""));
        OxQelConnectionADOExcel to;
        ASSERT_TRUE(to.openConnection(workbook.wstring(), L"", L"", L""));
        copyAll(from, to);
    }
    // Read by xlrd or openpyxl: a sheet per table, a header row, every cell.
    EXPECT_EQ(compare("book", source, workbook), Diffs{});

    // Read by our own reader, into a new SQLite file.
    const fs::path back = m_dir.file("back.sqlite");
    OxQelConnectionADOExcel from;
    ASSERT_TRUE(from.openConnection(workbook.wstring(), L"", L"", L""));
    EXPECT_EQ(tableNames(from).size(), 12u);
    OxQelConnectionSQLite to;
    ASSERT_TRUE(to.openConnection(back.wstring(), L"", L"", L""));
    copyAll(from, to);
    EXPECT_EQ(compare("roundtrip", source, back), Diffs{});
}

TEST_P(ExcelCopy, WhatTheFormatCannotHoldFailsItsTableOnly) {
    const fs::path source = m_dir.file("loss.sqlite");
    OxSQLiteTest::RawDb raw(source);
    raw.exec(
        "CREATE TABLE good(a INTEGER, b TEXT);"
        "INSERT INTO good VALUES (1, 'one'), (2, 'two');"
        "CREATE TABLE long_text(t TEXT);"
        "INSERT INTO long_text VALUES ('short'), (printf('%.*c', 32768, 'x'));"
        "CREATE TABLE big_int(v INTEGER);"
        "INSERT INTO big_int VALUES (1), (9007199254740993);");
    std::vector<std::wstring> lossy = {L"long_text", L"big_int"};
    if (isXls()) {
        // Past what a BIFF8 sheet holds: 65,536 rows (the header takes one) and 256 columns.
        raw.exec(
            "CREATE TABLE many_rows(n INTEGER);"
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 65536)"
            " INSERT INTO many_rows SELECT n FROM r;");
        std::string columns;
        for (int i = 0; i < 257; ++i) columns += (i ? ", c" : "c") + std::to_string(i) + " TEXT";
        raw.exec("CREATE TABLE wide(" + columns + "); INSERT INTO wide (c0) VALUES (1);");
        lossy.insert(lossy.end(), {L"many_rows", L"wide"});
    }
    const fs::path workbook = book("loss");
    {
        OxQelConnectionSQLite from;
        ASSERT_TRUE(from.openConnection(source.wstring(), L"", L"", L""));
        OxQelConnectionADOExcel to;
        ASSERT_TRUE(to.openConnection(workbook.wstring(), L"", L"", L""));
        ASSERT_EQ(copy(from, to, {L"good"}), OxQel::NoError);
        for (const std::wstring& table : lossy) {
            SCOPED_TRACE(OxText::toUtf8(table));
            OxSQLiteTest::LogCapture log;
            std::wstring failure;
            EXPECT_NE(copy(from, to, {table}, &failure), OxQel::NoError);
            EXPECT_NE(failure, L"");
            EXPECT_TRUE(log.contains("The workbook cannot be written")) << log.text();
        }
        // A name no sheet can have fails the table when its sheet is made, not at a row.
        raw.exec("CREATE TABLE a_name_longer_than_any_sheet_takes(x TEXT);");
        std::wstring failure;
        EXPECT_EQ(copy(from, to, {L"a_name_longer_than_any_sheet_takes"}, &failure),
                  OxQel::ErrorStatement);
        EXPECT_NE(failure.find(L"refused to make table"), std::wstring::npos)
            << OxText::toUtf8(failure);
        // A table refused leaves nothing behind that a later commit would trip over.
        EXPECT_EQ(tableNames(to), Names{L"good"});
        EXPECT_TRUE(to.closeDatabase());
    }
    EXPECT_EQ(compare("book", source, workbook, {"good"}), Diffs{});
    OxQelConnectionADOExcel reopened;
    ASSERT_TRUE(reopened.openConnection(workbook.wstring(), L"", L"", L""));
    EXPECT_EQ(tableNames(reopened), Names{L"good"});
}

INSTANTIATE_TEST_SUITE_P(Formats, ExcelCopy, ::testing::Values(".xls", ".xlsx"),
                         [](const auto& info) { return std::string(info.param).substr(1); });
