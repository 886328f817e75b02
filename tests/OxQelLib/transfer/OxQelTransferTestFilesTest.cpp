#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "TestParamName.h"
#include "TransferTestSupport.h"
#include "platform/core/OxText.h"
#include "support/HostileDatabase.h"

using namespace OxTransferTest;

namespace {
class SharedFilesCopyTest : public ::testing::TestWithParam<const char*> {};

// Real files declare types of every name (VARCHAR(40), DATETIME, NVARCHAR(160)) and keys,
// indexes and constraints of their own: table by table, every value arrives unchanged in
// its storage class, and every schema element with it (Chinook's Album keeps its key).
TEST_P(SharedFilesCopyTest, EveryTableCopiesEveryValueAndElementUnchanged) {
    OxTest::TempDir dir;
    const auto sourcePath = dir.file("source.sqlite");
    std::filesystem::copy_file(OxTest::testdata(std::string("sqlite/") + GetParam()), sourcePath);
    OxQelConnectionSQLite from, to;
    ASSERT_TRUE(openFile(from, sourcePath) && openFile(to, dir.file("copy.sqlite")));
    std::vector<OxQelTableDef> tables;
    ASSERT_TRUE(from.getTableDef(tables, OxQelTableDef::Table));
    ASSERT_FALSE(tables.empty());
    std::vector<std::string> options;
    for (OxQelTableDef& table : tables) {
        const std::string name = OxText::toUtf8(table.getTableName());
        ASSERT_TRUE(from.getFieldDef(table.getTableName(), L"*", table.getFields())) << name;
        OxQelImportExportTable copier(from, to, table);
        EXPECT_EQ(copier.run(), OxQel::NoError) << name << OxText::toUtf8(copier.getFailure());
        EXPECT_TRUE(copier.getNotKept().empty()) << name;
        options.insert(options.end(), {"--table", name});
    }
    to.closeDatabase();
    EXPECT_EQ(OxTest::compareDatabases(sourcePath, dir.file("copy.sqlite"), options), "");
}

INSTANTIATE_TEST_SUITE_P(ReadableFiles, SharedFilesCopyTest,
                         ::testing::Values("Chinook_Sqlite.sqlite", "attributes.gpkg",
                                           "dbfuzz2-seed1.db", "plain_1.mbtiles"),
                         [](const auto& info) { return testParamName(info.param); });
}  // namespace
