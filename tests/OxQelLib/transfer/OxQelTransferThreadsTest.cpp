#include <gtest/gtest.h>

#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "OxQelLib/transfer/OxQelImportExportMultiDatabase.h"
#include "OxQelLib/transfer/OxQelWorkerPool.h"
#include "TransferTestSupport.h"
#include "platform/core/OxText.h"

using namespace OxTransferTest;

namespace {
// A source of many tables and a destination whose connections write from several threads.
class MultiThreadCopyTest : public ::testing::Test {
protected:
    void open(int tables, int rows) {
        source = std::make_unique<DbFile>(tablesSql(tables, rows));
        destination.raw().exec("PRAGMA journal_mode=WAL;");
        script->writeMultiThread = true;
        ASSERT_TRUE(source->open(from) && destination.open(to));
    }
    OxQel::SQLError copy() { return OxQelImportExportDatabase(from, to, &reactor).run(); }
    // The rows of the destination's tables t0..t(n-1), "-" for a table it lacks.
    std::string counts(int tables) {
        std::string out;
        for (int t = 0; t < tables; ++t) {
            const std::string name = "t" + std::to_string(t);
            const bool made =
                destination.raw().scalar("SELECT count(*) FROM sqlite_master WHERE name = '" +
                                         name + "'") == "1";
            out += (t ? " " : "") +
                   (made ? destination.raw().scalar("SELECT count(*) FROM " + name) : "-");
        }
        return out;
    }

    std::unique_ptr<DbFile> source;
    DbFile destination;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    OxQelConnectionSQLite from;
    ScriptedSQLite to{script};
    RecordingReactor reactor;
};

TEST_F(MultiThreadCopyTest, EveryTableArrivesWithItsRowsAndIndexes) {
    open(20, 300);
    EXPECT_EQ(copy(), OxQel::NoError);
    EXPECT_EQ(reactor.stepCounts, std::vector<int>{20});
    EXPECT_EQ(reactor.advances, 20);
    EXPECT_TRUE(reactor.onlyFromCaller);
    EXPECT_EQ(script->newConnections, 20);  // one new destination connection per table
    auto src = source->raw();
    auto dst = destination.raw();
    for (int t = 0; t < 20; ++t) {
        const std::string name = "t" + std::to_string(t);
        const std::string rows =
            "SELECT id, name, qty, price, hex(data) FROM " + name + " ORDER BY id";
        EXPECT_EQ(dst.rows(rows), src.rows(rows)) << name;
        EXPECT_EQ(dst.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'ix_" + name + "'"),
                  "1");
    }
    EXPECT_EQ(dst.scalar("PRAGMA integrity_check"), "ok");
    // With more than one hardware thread the copies overlapped.
    if (OxQelWorkerPool::hardwareThreads() > 1) {
        EXPECT_GE(script->writerThreads.size(), 2u);
        EXPECT_GE(script->mostInFlight.load(), 2);
    }
}

TEST_F(MultiThreadCopyTest, WithoutThreadsEveryTableIsCopiedOnTheCallingThread) {
    open(4, 10);
    OxQelImportExportDatabase copier(from, to, &reactor);
    copier.allowMultiThread(false);
    EXPECT_EQ(copier.run(), OxQel::NoError);
    EXPECT_EQ(script->newConnections, 0);
    EXPECT_EQ(reactor.advances, 4);
    EXPECT_EQ(counts(4), "10 10 10 10");
}

TEST_F(MultiThreadCopyTest, SelectedTablesGoToThePoolToo) {
    open(6, 10);
    OxQelImportExportDatabase copier(from, to, &reactor);
    copier.selectTables({L"t4", L"T1"});
    EXPECT_EQ(copier.run(), OxQel::NoError);
    EXPECT_EQ(script->newConnections, 2);
    EXPECT_EQ(reactor.stepCounts, std::vector<int>{2});
    EXPECT_EQ(counts(6), "- 10 - - 10 -");
}

TEST_F(MultiThreadCopyTest, EveryTableIsAttemptedAndTheEarliestFailureReturned) {
    open(6, 20);
    script->refuseCreateTable = {L"t1", L"t4"};
    EXPECT_EQ(copy(), OxQel::ErrorStatement);
    EXPECT_EQ(reactor.advances, 2);  // after t0 and after the failing t1
    // t2, t3 and t5 attempted although t1 had failed.
    EXPECT_EQ(counts(6), "20 - 20 20 - 20");
    EXPECT_EQ(script->inFlight.load(), 0);
}

TEST_F(MultiThreadCopyTest, AMissingConnectionOrAThrowingStepFailsOnlyItsTable) {
    open(4, 10);
    script->nullConnectionAt = 2;        // t1 gets no destination connection
    script->throwOnIndexesOf = {L"t2"};  // t2 throws inside the worker
    EXPECT_EQ(copy(), OxQel::ErrorConnection);
    EXPECT_EQ(counts(4), "10 - - 10");  // t2 rolled back
}

TEST_F(MultiThreadCopyTest, AThrowingConnectionEndsTheCopyWithoutEscapingIt) {
    open(4, 10);
    script->throwingConnectionAt = 3;  // while t2 is being queued
    OxSQLiteTest::LogCapture log;
    EXPECT_EQ(copy(), OxQel::ErrorUnknown);
    EXPECT_TRUE(log.contains("scripted failure"));
    // What was queued before ran to its end; nothing after it started.
    EXPECT_EQ(counts(4), "10 10 - -");
    EXPECT_EQ(script->inFlight.load(), 0);
}

// A begin or commit that fails, a source that breaks off or cannot list a table's indexes
// fail the database copy too, on the calling thread and on the pool: the failure names
// the table and the side, and no table is left half made.
TEST(DatabaseCopyFailureTest, EveryResultThatDecidesATableFailsTheCopy) {
    struct Case {
        void (*set)(Script&);
        OxQel::SQLError result;
        const char* says;
    };
    const Case cases[] = {
        {[](Script& s) { s.failBegin = true; }, OxQel::ErrorTransaction,
         "table t0: the destination could not begin a transaction"},
        {[](Script& s) { s.failCommit = true; }, OxQel::ErrorTransaction,
         "table t0: the destination could not commit table t0"},
        {[](Script& s) { s.breakReadAfter = 3; }, OxQel::ErrorConnection,
         "table t0: the source broke off reading table t0 after row 3"},
        {[](Script& s) {
             s.failIndexesOf = {L"t0", L"t1", L"t2"};
         },
         OxQel::ErrorConnection, "table t0: the source cannot describe table t0"},
    };
    DbFile source(tablesSql(3, 10));
    for (const bool pool : {false, true}) {
        for (const Case& c : cases) {
            DbFile destination("PRAGMA journal_mode=WAL;");
            auto script = std::make_shared<Script>();
            script->writeMultiThread = pool;
            c.set(*script);
            ScriptedSQLite from{script}, to{script};
            ASSERT_TRUE(source.open(from) && destination.open(to));
            OxQelImportExportDatabase copier(from, to, nullptr);
            copier.selectTables({L"t0", L"t1", L"t2"});  // never as a file
            copier.allowMultiThread(pool);
            EXPECT_EQ(copier.run(), c.result) << c.says;
            EXPECT_EQ(OxText::toUtf8(copier.getFailure()), c.says) << pool;
            EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM sqlite_master"), "0")
                << c.says << pool;
            EXPECT_EQ(script->inFlight.load(), 0);
        }
    }
}

TEST(MultiDatabaseCopyTest, CouplesAreKeptOnceAndOnlyWhenOpen) {
    DbFile a(tablesSql(1, 1)), b;
    OxQelConnectionSQLite from, to, closed;
    ASSERT_TRUE(a.open(from) && b.open(to));
    OxQelImportExportMultiDatabase multi;
    EXPECT_TRUE(multi.addCoupleOfConnection(&from, &to));
    EXPECT_FALSE(multi.addCoupleOfConnection(&from, &to));
    EXPECT_TRUE(multi.addCoupleOfConnection(&to, &from));
    EXPECT_FALSE(multi.addCoupleOfConnection(&from, &closed));
    EXPECT_FALSE(multi.addCoupleOfConnection(nullptr, &to));
    multi.clearAll();
    EXPECT_EQ(multi.run(), OxQel::NoError);
}

TEST(MultiDatabaseCopyTest, AllCopiesRunAndTheEarliestFailureInSetOrderWins) {
    auto script = std::make_shared<Script>();
    script->refuseCreateTable.insert(L"t0");
    std::vector<std::unique_ptr<DbFile>> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(std::make_unique<DbFile>(i % 2 == 0 ? tablesSql(2, 30) : ""));
    OxQelConnectionSQLite sources[3];
    std::unique_ptr<ScriptedSQLite> refusing = std::make_unique<ScriptedSQLite>(script);
    std::unique_ptr<ScriptedSQLite> plain[2] = {
        std::make_unique<ScriptedSQLite>(std::make_shared<Script>()),
        std::make_unique<ScriptedSQLite>(std::make_shared<Script>())};
    OxQelIConnection* destinations[3] = {plain[0].get(), plain[1].get(), refusing.get()};
    OxQelImportExportMultiDatabase multi;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(files[2 * i]->open(sources[i]) &&
                    openFile(*destinations[i], files[2 * i + 1]->path()));
        ASSERT_TRUE(multi.addCoupleOfConnection(&sources[i], destinations[i]));
    }
    // The second couple's destination is closed after it was added: it fails as not open.
    destinations[1]->closeDatabase();
    // Of the failing couples (1: not open, 2: a refused table) the one first by address wins.
    const bool connectionFirst = &sources[1] < &sources[2];
    EXPECT_EQ(multi.run(), connectionFirst ? OxQel::ErrorConnection : OxQel::ErrorStatement);
    // Every couple ran to its end: the good copy is complete, the refusing one attempted.
    EXPECT_EQ(files[1]->raw().scalar("SELECT count(*) FROM t1"), "30");
    EXPECT_EQ(files[5]->raw().scalar("SELECT count(*) FROM sqlite_master WHERE name = 't0'"), "0");
    // The set is kept: run again, the first couple's tables are there with their keys now,
    // which refuse the same rows a second time.
    EXPECT_EQ(multi.run(), OxQel::ErrorExecute);
    EXPECT_EQ(files[1]->raw().scalar("SELECT count(*) FROM t1"), "30");
}
}  // namespace
