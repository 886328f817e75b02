// The hostile database through every copy path between SQLite files, each copy compared
// with its source value by value and element by element by an independent reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "OxQelLib/transfer/OxQelWorkerPool.h"
#include "TransferTestSupport.h"
#include "platform/core/OxText.h"
#include "support/HostileDatabase.h"

using namespace OxTransferTest;
using OxTest::TextEncoding;

namespace {
std::wstring wide(const std::string& s) {
    return OxText::fromUtf8(s);
}

// The hostile database in one encoding, made once for the whole suite.
const std::filesystem::path& hostile(TextEncoding encoding) {
    static OxTest::TempDir dir;
    static const std::filesystem::path utf8 = dir.file("hostile-utf8.db");
    static const std::filesystem::path utf16 = dir.file("hostile-utf16.db");
    const std::filesystem::path& path = encoding == TextEncoding::Utf8 ? utf8 : utf16;
    if (!std::filesystem::exists(path))
        OxTest::writeHostileDatabase(path, encoding);
    return path;
}

// What a copy could not keep, "table: element", sorted.
std::vector<std::string> notKeptOf(const OxQelImportExportDatabase& copier) {
    std::vector<std::string> out;
    for (const OxQelNotKept& n : copier.getNotKept())
        out.push_back(OxText::toUtf8(n.table + L": " + n.element));
    std::sort(out.begin(), out.end());
    return out;
}

struct CopyCase {
    TextEncoding source;
    // A destination made by the library (UTF-16, as its new files are) or an empty file
    // kept in UTF-8.
    bool libraryDestination;
    bool pool;
};

std::string caseName(const testing::TestParamInfo<CopyCase>& info) {
    return std::string(info.param.source == TextEncoding::Utf8 ? "Utf8" : "Utf16") + "To" +
           (info.param.libraryDestination ? "NewFile" : "Utf8File") +
           (info.param.pool ? "OnThePool" : "OnOneThread");
}

class HostileTableByTableTest : public testing::TestWithParam<CopyCase> {};

// Every table, one by one (a destination of another class is never written as a file),
// on the calling thread or on the worker pool.
TEST_P(HostileTableByTableTest, EveryValueAndEveryElementArrives) {
    const CopyCase c = GetParam();
    OxTest::TempDir dir;
    const auto target = dir.file("copy.db");
    if (c.libraryDestination)
        ASSERT_TRUE(OxQelConnectionSQLite().createDatabase(target.wstring(), L"", L"", L""));
    else
        OxTest::writeEmptyDatabase(target, TextEncoding::Utf8);
    auto script = std::make_shared<Script>();
    script->writeMultiThread = c.pool;
    if (c.pool)
        OxSQLiteTest::RawDb(target).exec("PRAGMA journal_mode=WAL;");
    OxQelConnectionSQLite from;
    ScriptedSQLite to{script};
    ASSERT_TRUE(openFile(from, hostile(c.source)) && openFile(to, target));
    OxQelImportExportDatabase copier(from, to, nullptr);
    copier.allowMultiThread(c.pool);
    ASSERT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    EXPECT_TRUE(copier.getNotKept().empty());
    if (c.pool && OxQelWorkerPool::hardwareThreads() > 1) {
        EXPECT_GE(script->writerThreads.size(), 2u);
    }
    to.closeDatabase();

    std::vector<std::string> options;
    // UTF-8 has no form for a lone UTF-16 surrogate (but those that stand for bytes).
    if (c.source == TextEncoding::Utf16 && !c.libraryDestination)
        options = {"--ignore", OxTest::kHostileValuesTable, OxTest::kHostileInvalidTextColumn};
    EXPECT_EQ(OxTest::compareDatabases(hostile(c.source), target, options), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileTableByTableTest,
                         testing::Values(CopyCase{TextEncoding::Utf8, false, false},
                                         CopyCase{TextEncoding::Utf8, true, false},
                                         CopyCase{TextEncoding::Utf8, false, true},
                                         CopyCase{TextEncoding::Utf8, true, true},
                                         CopyCase{TextEncoding::Utf16, true, false},
                                         CopyCase{TextEncoding::Utf16, false, false},
                                         CopyCase{TextEncoding::Utf16, true, true}),
                         caseName);

TEST(HostileCopyTest, TheWholeFileArrivesAsItWas) {
    for (TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf16}) {
        OxTest::TempDir dir;
        OxQelConnectionSQLite from, to;
        ASSERT_TRUE(openFile(from, hostile(encoding)) && openFile(to, dir.file("copy.db")));
        ASSERT_EQ(OxQelImportExportDatabase(from, to, nullptr).run(), OxQel::NoError);
        EXPECT_EQ(OxTest::compareDatabases(hostile(encoding), dir.file("copy.db")), "");
    }
}

// Texts that are no valid Unicode keep their bytes from a UTF-8 file through a UTF-16
// one and back: the UTF-16 file holds them in a form the library reverses.
TEST(HostileCopyTest, InvalidTextSurvivesTheRoundTripThroughUtf16) {
    OxTest::TempDir dir;
    const auto there = dir.file("utf16.db");
    const auto back = dir.file("back.db");
    ASSERT_TRUE(OxQelConnectionSQLite().createDatabase(there.wstring(), L"", L"", L""));
    OxTest::writeEmptyDatabase(back, TextEncoding::Utf8);
    const std::wstring table = wide(OxTest::kHostileValuesTable);
    std::filesystem::path from = hostile(TextEncoding::Utf8);
    for (const auto& to : {there, back}) {
        OxQelConnectionSQLite source, destination;
        ASSERT_TRUE(openFile(source, from) && openFile(destination, to));
        OxQelTableDef def;
        def.setTableName(table);
        ASSERT_EQ(OxQelImportExportTable(source, destination, def).run(), OxQel::NoError);
        from = to;
    }
    OxSQLiteTest::RawDb source(hostile(TextEncoding::Utf8)), copy(back);
    const std::string bytes = "SELECT kind, typeof(bad), hex(bad) FROM \"values\" ORDER BY id";
    EXPECT_EQ(copy.rows(bytes), source.rows(bytes));
    EXPECT_EQ(copy.scalar("SELECT hex(bad) FROM \"values\" WHERE kind = 'invalid 0'"), "61FF62");
}

// A table named "main.victim" is a table of its own, not the table victim of the main
// database; an existing victim is left as it was.
TEST(HostileCopyTest, AQualifiedLookingNameNeverReachesAnotherTable) {
    OxTest::TempDir dir;
    const auto target = dir.file("copy.db");
    OxSQLiteTest::RawDb(target).exec(
        "CREATE TABLE victim (id INTEGER, note TEXT);"
        "INSERT INTO victim VALUES (42, 'mine');");
    OxQelConnectionSQLite from;
    auto script = std::make_shared<Script>();
    ScriptedSQLite to{script};
    ASSERT_TRUE(openFile(from, hostile(TextEncoding::Utf8)) && openFile(to, target));
    OxQelImportExportDatabase copier(from, to, nullptr);
    copier.selectTables({L"main.victim"});
    ASSERT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    to.closeDatabase();
    EXPECT_EQ(OxSQLiteTest::RawDb(target).rows("SELECT * FROM victim"),
              std::vector<std::string>{"42|mine"});
    EXPECT_EQ(
        OxTest::compareDatabases(hostile(TextEncoding::Utf8), target, {"--table", "main.victim"}),
        "");
}

// A table made from another engine's description (no statements of SQLite's own): what
// SQLite can hold is made, and every element it could not make is named.
TEST(HostileCopyTest, AcrossEnginesWhatCannotBeHeldIsReportedPerTable) {
    OxTest::TempDir dir;
    const auto target = dir.file("copy.db");
    auto script = std::make_shared<Script>();
    script->foreignSchema = true;
    ScriptedSQLite from{script};
    OxQelConnectionSQLite to;
    ASSERT_TRUE(openFile(from, hostile(TextEncoding::Utf8)) && openFile(to, target));
    OxQelImportExportDatabase copier(from, to, nullptr);
    std::vector<std::wstring> tables;
    for (const auto& t : OxTest::hostileSchemaTables()) tables.push_back(wide(t));
    copier.selectTables(tables);
    ASSERT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    to.closeDatabase();

    EXPECT_EQ(
        notKeptOf(copier),
        (std::vector<std::string>{
            "Album: CHECK (length(Title) > 0)",
            "Album: FOREIGN KEY (ArtistId) REFERENCES Artist (ArtistId)",
            "counter: CHECK (qty >= 0)", "counter: column stamp: its default strftime('%s', 'now')",
            "indexed: TRIGGER tr_indexed", "indexed: index ix_expr (a key is an expression)",
            "indexed: index ix_partial (partial: WHERE qty > 10)",
            "indexed: index ux_partial (partial: WHERE code IS NOT NULL)",
            "norowid: WITHOUT ROWID"}));

    std::vector<std::string> options = {"--schema", "columns"};
    for (const auto& t : OxTest::hostileSchemaTables()) {
        options.push_back("--table");
        options.push_back(t);
    }
    EXPECT_EQ(OxTest::compareDatabases(hostile(TextEncoding::Utf8), target, options), "");
    // What the model carries is kept: rowid and composite keys in key order, the counter,
    // defaults, collations, descending and unique index columns.
    OxSQLiteTest::RawDb copy(target);
    EXPECT_EQ(copy.scalar("SELECT sql FROM sqlite_master WHERE name = 'counter'"),
              "CREATE TABLE \"counter\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"label\" "
              "TEXT DEFAULT 'none', \"at\" TEXT DEFAULT CURRENT_TIMESTAMP, \"stamp\" INTEGER, "
              "\"qty\" INTEGER NOT NULL, \"price\" REAL NOT NULL DEFAULT 0.5, \"code\" TEXT NOT "
              "NULL)");
    EXPECT_EQ(copy.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'counter'"), "2");
    EXPECT_EQ(copy.rows("SELECT name, pk FROM pragma_table_info('composite') ORDER BY cid"),
              (std::vector<std::string>{"b|2", "a|1", "c|0"}));
    EXPECT_EQ(copy.rows("SELECT name, \"desc\", coll FROM pragma_index_xinfo('ix_desc') WHERE "
                        "key"),
              (std::vector<std::string>{"qty|1|BINARY", "name|0|NOCASE"}));
    EXPECT_EQ(copy.scalar("SELECT \"unique\" FROM pragma_index_list('Artist') WHERE origin = "
                          "'c'"),
              "1");
    EXPECT_EQ(copy.scalar("SELECT qty FROM indexed WHERE id = 2"), "50");
}

// A destination with no schema operations of its own: columns through createTable and
// createField, the key and the indexes through createIndex, the rest named.
TEST(HostileCopyTest, ABackendWithoutItsOwnSchemaOperationsStillKeepsKeysAndIndexes) {
    OxTest::TempDir dir;
    const auto target = dir.file("copy.db");
    auto script = std::make_shared<Script>();
    script->genericSchema = true;
    OxQelConnectionSQLite from;
    ScriptedSQLite to{script};
    ASSERT_TRUE(openFile(from, hostile(TextEncoding::Utf8)) && openFile(to, target));
    OxQelImportExportDatabase copier(from, to, nullptr);
    copier.selectTables({L"composite", L"indexed", L"counter"});
    ASSERT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    to.closeDatabase();
    EXPECT_EQ(notKeptOf(copier),
              (std::vector<std::string>{
                  "counter: CHECK (qty >= 0)", "counter: column id: its automatic numbering",
                  "counter: column stamp: its default strftime('%s', 'now')",
                  "indexed: TRIGGER tr_indexed", "indexed: column name: its collation NOCASE",
                  "indexed: index ix_desc: the descending order of qty",
                  "indexed: index ix_expr (a key is an expression)",
                  "indexed: index ix_partial (partial: WHERE qty > 10)",
                  "indexed: index ux_partial (partial: WHERE code IS NOT NULL)"}));
    EXPECT_EQ(OxTest::compareDatabases(hostile(TextEncoding::Utf8), target,
                                       {"--schema", "none", "--table", "composite", "--table",
                                        "indexed", "--table", "counter"}),
              "");
    OxSQLiteTest::RawDb copy(target);
    EXPECT_EQ(copy.rows("SELECT name FROM pragma_index_info('PK_composite')"),
              (std::vector<std::string>{"a", "b"}));
}
}  // namespace
