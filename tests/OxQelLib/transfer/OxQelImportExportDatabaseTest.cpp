/*
 * Tests for the database copier, which takes one of two paths. When two plain SQLite connections
 * copy everything, the whole file is copied. The destination is left closed, nothing is reported
 * to the reactor, and no temporary file remains. When tables are selected or the connection
 * classes differ, tables are copied one at a time into the open destination. The reactor then gets
 * one step count and one advance per finished table. Failures come back as error codes, and any
 * failure found before copying leaves the destination empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "TransferTestSupport.h"

using namespace OxTransferTest;

namespace {
TEST(DatabaseFileCopyTest, TwoSQLiteFilesCopyAsAFileWithTheLogIncluded) {
    DbFile source(tablesSql(2, 50));
    // Committed rows that live only in the write-ahead log, held there by a reader that
    // keeps the log from being folded back.
    OxSQLiteTest::RawDb writer(source.path());
    // The writer stays open for the whole test with checkpoints off, so row 1000 exists only in
    // the log; copying the main file alone would lose it.
    writer.exec(
        "PRAGMA wal_autocheckpoint=0; INSERT INTO t0 (id, name) VALUES (1000, 'in the log');");
    // The table old must be gone afterwards, which shows the file copy replaces the destination
    // rather than merging into it.
    DbFile destination("CREATE TABLE old (x);");
    OxQelConnectionSQLite from, to;
    ASSERT_TRUE(source.open(from) && destination.open(to));
    RecordingReactor reactor;
    EXPECT_EQ(OxQelImportExportDatabase(from, to, &reactor).run(), OxQel::NoError);
    // After a whole-file copy the destination connection is closed, while the source stays open.
    EXPECT_FALSE(to.isOpen());
    EXPECT_TRUE(from.isOpen());
    EXPECT_TRUE(reactor.stepCounts.empty());
    EXPECT_EQ(reactor.advances, 0);
    auto copy = destination.raw();
    EXPECT_EQ(copy.scalar("SELECT name FROM t0 WHERE id = 1000"), "in the log");
    EXPECT_EQ(copy.scalar("SELECT count(*) FROM t1"), "50");
    EXPECT_EQ(copy.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'old'"), "0");
    EXPECT_EQ(copy.scalar("PRAGMA integrity_check"), "ok");
    // No file whose name contains .oxtmp may remain beside the copy.
    for (const auto& entry : std::filesystem::directory_iterator(destination.dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".oxtmp"), std::string::npos);
}

TEST(DatabaseFileCopyTest, ACopyOntoItselfIsRefusedAndTouchesNothing) {
    DbFile source(tablesSql(1, 10));
    // The second pass reaches the same file through a symlink, so the check covers the target file
    // as well as the path text.
    std::filesystem::create_symlink(source.path(), source.dir.file("alias.sqlite"));
    for (const auto& other : {source.path(), source.dir.file("alias.sqlite")}) {
        OxQelConnectionSQLite from, to;
        ASSERT_TRUE(source.open(from) && openFile(to, other));
        // Both passes are refused with ErrorUnknown, the destination stays open and the source
        // still has its 10 rows.
        EXPECT_EQ(OxQelImportExportDatabase(from, to, nullptr).run(), OxQel::ErrorUnknown);
        EXPECT_TRUE(to.isOpen());
        EXPECT_EQ(source.raw().scalar("SELECT count(*) FROM t0"), "10");
    }
}

TEST(DatabaseCopyTest, SelectedTablesAreCopiedOneByOneEvenBetweenTwoFiles) {
    DbFile source(tablesSql(3, 7));
    DbFile destination("CREATE TABLE kept (x); INSERT INTO kept VALUES (1);");
    OxQelConnectionSQLite from, to;
    ASSERT_TRUE(source.open(from) && destination.open(to));
    RecordingReactor reactor;
    OxQelImportExportDatabase copier(from, to, &reactor);
    // T2 and t2 count as one name here, so two distinct tables remain: t2 and t0.
    copier.selectTables({L"T2", L"t0", L"t2"});  // a name given twice is copied once
    EXPECT_EQ(copier.run(), OxQel::NoError);
    EXPECT_TRUE(to.isOpen()) << "no file copy: the destination stays open";
    // One step count of 2 is given before copying, then one advance per table.
    EXPECT_EQ(reactor.stepCounts, std::vector<int>{2});
    EXPECT_EQ(reactor.advances, 2);
    auto raw = destination.raw();
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM t2"), "7");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM t0"), "7");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 't1'"), "0");
    // The copy adds tables beside existing ones, so kept keeps its row.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM kept"), "1");
}

// A source whose table list fails, as one of a driver without the catalogue views asked.
class UnlistedSQLite : public OxQelConnectionSQLite {
public:
    // Returning false makes every table listing of this source fail.
    bool getTableDef(std::vector<OxQelTableDef>&, OxQelTableDef::TableType) override {
        return false;
    }
};

// A selected table the source lacks, or a source that cannot list its tables (asked table
// by table), fails the copy before anything is copied.
TEST(DatabaseCopyTest, AMissingOrUnlistedTableFailsBeforeAnythingIsCopied) {
    DbFile source(tablesSql(2, 3));
    OxQelConnectionSQLite listed;
    UnlistedSQLite unlisted;
    for (OxQelConnectionSQLite* from : {&listed, static_cast<OxQelConnectionSQLite*>(&unlisted)}) {
        DbFile destination;
        OxQelConnectionSQLite to;
        ASSERT_TRUE(source.open(*from) && destination.open(to));
        OxSQLiteTest::LogCapture log;
        RecordingReactor reactor;
        OxQelImportExportDatabase copier(*from, to, &reactor);
        // The listed source is asked for a name it lacks, while the unlisted one is asked only for
        // t0, which exists, so its failure comes from the listing alone.
        if (from == &listed)
            copier.selectTables({L"t0", L"missing"});
        else
            copier.selectTables({L"t0"});
        EXPECT_EQ(copier.run(), OxQel::ErrorUnknown);
        // Only the listed case must log the missing name.
        EXPECT_TRUE(from != &listed || log.contains("missing")) << log.text();
        EXPECT_TRUE(reactor.stepCounts.empty());
        EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM sqlite_master"), "0");
    }
}

TEST(DatabaseCopyTest, DifferentClassesCopyTableByTableOnTheCallingThread) {
    DbFile source(tablesSql(3, 20) + "CREATE VIEW v AS SELECT * FROM t0;");
    DbFile destination;
    auto script = std::make_shared<Script>();
    OxQelConnectionSQLite from;
    // The destination is a different class from the source, which forces the table-by-table path
    // although both are SQLite files.
    ScriptedSQLite to(script);
    ASSERT_TRUE(source.open(from) && destination.open(to));
    RecordingReactor reactor;
    EXPECT_EQ(OxQelImportExportDatabase(from, to, &reactor).run(), OxQel::NoError);
    EXPECT_EQ(reactor.stepCounts, std::vector<int>{3});
    EXPECT_EQ(reactor.advances, 3);
    // No extra connection was made, so the copy ran on the calling thread.
    EXPECT_EQ(script->newConnections, 0);
    auto raw = destination.raw();
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM t2"), "20");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'v'"),
              "0");  // views are not copied
    // The index ix_t1 is copied along with its table.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'ix_t1'"), "1");
}

TEST(DatabaseCopyTest, SingleThreadStopsAtTheFirstFailingTable) {
    DbFile source(tablesSql(3, 5));
    DbFile destination;
    auto script = std::make_shared<Script>();
    // t0 is copied before t1 is refused, and t2 is never reached, so only one advance is recorded.
    script->refuseCreateTable.insert(L"t1");
    OxQelConnectionSQLite from;
    ScriptedSQLite to(script);
    ASSERT_TRUE(source.open(from) && destination.open(to));
    RecordingReactor reactor;
    EXPECT_EQ(OxQelImportExportDatabase(from, to, &reactor).run(), OxQel::ErrorStatement);
    EXPECT_EQ(reactor.advances, 1);
    auto raw = destination.raw();
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM t0"), "5");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('t1', 't2')"), "0");
}

TEST(DatabaseCopyTest, NoTablesAndClosedConnections) {
    DbFile source("CREATE VIEW v AS SELECT 1;");
    DbFile destination;
    OxQelConnectionSQLite from;
    ScriptedSQLite to(std::make_shared<Script>());
    ASSERT_TRUE(source.open(from) && destination.open(to));
    RecordingReactor reactor;
    EXPECT_EQ(OxQelImportExportDatabase(from, to, &reactor).run(), OxQel::NoError);
    // With no tables, a step count of 0 is still reported.
    EXPECT_EQ(reactor.stepCounts, std::vector<int>{0});
    EXPECT_EQ(reactor.advances, 0);
    // A closed destination makes the next run return ErrorConnection.
    to.closeDatabase();
    EXPECT_EQ(OxQelImportExportDatabase(from, to, &reactor).run(), OxQel::ErrorConnection);
}
}  // namespace
