// Copy engines against the raw engine, in the same run:
//  1. one table of 1,000,000 rows, SQLite to SQLite, through OxQelImportExportTable, against
//     a raw copy (one select, one prepared insert, bind and step per row) and against the
//     engine's own INSERT INTO ... SELECT across an attached database (the floor);
//  2. a database of 20 tables through OxQelImportExportDatabase, on the worker pool and on
//     the calling thread.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "OxQelLib/transfer/OxQelWorkerPool.h"
#include "bench/support/OxBench.h"
#include "bench/support/OxBenchSqlite.h"

namespace fs = std::filesystem;

namespace {
// Builds the source files once and caches them under kData, then times each copy with bestOf,
// which clears the destination before every run and keeps the fastest. The table copies are timed
// in process CPU time and compared by report against fixed ratio limits. The database copies are
// timed in wall time, with ParallelWriteSQLite deciding whether the library may write from several
// threads.
const fs::path kData = fs::path(OXQEL_BENCH_DATA_DIR) / "transfer";

using OxBench::exec;

// Any open failure ends the benchmark with status 1 and prints nothing.
sqlite3* openRaw(const fs::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::exit(1);
    return db;
}

// Every storage class: 64-bit integers, reals, short and 100-character unicode texts,
// dates as text, 16-byte blobs, about 5% NULLs.
const char* kColumns =
    "id INTEGER, big INTEGER, real REAL, short TEXT, long TEXT, at TEXT, data BLOB";

// The recursive CTE counts i from 1 up to rows, and at least one row is always produced, so rows
// of 0 still inserts one row. Each wrapped column is NULL when abs(random()) % 20 is 0, one time
// in 20. The hex of 60 random bytes is 120 characters, each 'A' becomes two characters, and substr
// then keeps the first 100. Dates cycle over 9000 days from 2000-01-01.
std::string rowsSql(const std::string& table, int rows) {
    const auto maybeNull = [](const char* expr) {
        return std::string("CASE WHEN abs(random()) % 20 = 0 THEN NULL ELSE ") + expr + " END";
    };
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(rows) + ") INSERT INTO " + table + " SELECT i, " + maybeNull("random()") +
           ", " + maybeNull("random() / 7.0") + ", " + maybeNull("'name ' || i") + ", " +
           maybeNull("substr(replace(hex(randomblob(60)), 'A', 'é中'), 1, 100)") + ", " +
           maybeNull("date('2000-01-01', '+' || (i % 9000) || ' days')") + ", " +
           maybeNull("randomblob(16)") + " FROM n;";
}

// A file that already exists is reused as is. The build goes into a ".part" file that is renamed
// only when complete, so an interrupted build is never mistaken for a finished one.
fs::path makeSource(const std::string& name, int tables, int rows) {
    const fs::path path = kData / name;
    if (fs::exists(path))
        return path;
    fs::create_directories(kData);
    fs::path building = path;
    building += ".part";
    fs::remove(building);
    sqlite3* db = openRaw(building);
    exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL; BEGIN;");
    for (int t = 0; t < tables; ++t) {
        const std::string table = "t" + std::to_string(t);
        exec(db, "CREATE TABLE " + table + " (" + kColumns + ");");
        exec(db, rowsSql(table, rows));
        exec(db, "CREATE INDEX ix_" + table + " ON " + table + " (short);");
    }
    exec(db, "COMMIT; PRAGMA journal_mode=DELETE;");
    sqlite3_close(db);
    fs::rename(building, path);
    return path;
}

// A new destination file with the encoding the library gives new files.
fs::path freshDestination(const std::string& name) {
    const fs::path path = kData / name;
    // The WAL, shared-memory and journal files go too, so a leftover from an earlier run cannot be
    // applied to the new file. Only files are removed; nothing is created here.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path.string() + suffix);
    return path;
}

// Wall-clock time of one call.
double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process over one call, summed across all its threads.
double cpuSeconds(const std::function<void()>& run) {
    const double start = OxBench::cpuNow();
    run();
    return OxBench::cpuNow() - start;
}

// Only run is timed; prepare runs before each attempt, outside the clock. With times of 0 or less,
// the result is 1e9.
double bestOf(int times, const std::function<void()>& prepare, const std::function<void()>& run,
              const std::function<double(const std::function<void()>&)>& clock = seconds) {
    double best = 1e9;
    for (int i = 0; i < times; ++i) {
        prepare();
        best = std::min(best, clock(run));
    }
    return best;
}

sqlite3* newUtf16Destination(const fs::path& path) {
    sqlite3* db = openRaw(path);
    // Turning synchronous off keeps disk syncs out of the baselines.
    exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA synchronous=OFF;");
    return db;
}

void rawCopy(const fs::path& source, const fs::path& target) {
    sqlite3* src = openRaw(source);
    sqlite3* dst = newUtf16Destination(target);
    // The index is created only after the load, inside the same transaction, in the same order as
    // the floor copy.
    exec(dst, std::string("CREATE TABLE t0 (") + kColumns + "); BEGIN;");
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(src, "SELECT * FROM t0", -1, &select, nullptr);
    sqlite3_prepare_v2(dst, "INSERT INTO t0 VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
        // Seven matches the column count of kColumns. Each value is bound as it came from the
        // source, storage class included.
        for (int c = 0; c < 7; ++c)
            sqlite3_bind_value(insert, c + 1, sqlite3_column_value(select, c));
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::exit(1);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    exec(dst, "CREATE INDEX ix_t0 ON t0 (short); COMMIT;");
    sqlite3_close(dst);
    sqlite3_close(src);
}

void floorCopy(const fs::path& source, const fs::path& target) {
    sqlite3* dst = newUtf16Destination(target);
    // ATTACH comes before BEGIN because SQLite refuses to attach a database inside a transaction.
    exec(dst, std::string("CREATE TABLE t0 (") + kColumns + "); ATTACH '" + source.string() +
                  "' AS src; BEGIN; INSERT INTO t0 SELECT * FROM src.t0; CREATE INDEX ix_t0 ON t0 "
                  "(short); COMMIT;");
    sqlite3_close(dst);
}

void libraryCopy(const fs::path& source, const fs::path& target) {
    OxQelConnectionSQLite from, to;
    if (!from.openConnection(source.wstring(), L"", L"", L"") ||
        !to.openConnection(target.wstring(), L"", L"", L""))
        std::exit(1);
    OxQelTableDef table;
    table.setTableName(L"t0");
    // The field definitions are read from the source with "*", so the copied table has every
    // source column.
    from.getFieldDef(L"t0", L"*", table.getFields());
    if (OxQelImportExportTable(from, to, table).run() != OxQel::NoError) {
        std::fprintf(stderr, "bench: the table copy failed\n");
        std::exit(1);
    }
}

// A destination whose connections may write from several threads: each transaction
// takes the write lock when it begins, so that writers queue instead of failing.
class ParallelWriteSQLite : public OxQelConnectionSQLite {
public:
    explicit ParallelWriteSQLite(bool parallel) : m_parallel(parallel) {}
    bool canWriteMultiThread() override { return m_parallel; }
    // Only the exact text "BEGIN TRANSACTION" is rewritten. Every other statement passes through
    // unchanged.
    bool execute(const std::wstring& statement) override {
        return OxQelConnectionSQLite::execute(
            statement == L"BEGIN TRANSACTION" ? L"BEGIN IMMEDIATE TRANSACTION" : statement);
    }
    // Each extra connection reopens the same database and keeps the same parallel setting.
    OxQelIConnection* createNewConnection() override {
        auto* c = new ParallelWriteSQLite(m_parallel);
        c->openConnection(getConnectionParameter().getDatabase(), L"", L"", L"");
        return c;
    }

private:
    bool m_parallel;
};

void databaseCopy(const fs::path& source, const fs::path& target, bool parallel) {
    OxQelConnectionSQLite from;
    ParallelWriteSQLite to(parallel);
    if (!from.openConnection(source.wstring(), L"", L"", L"") ||
        !to.openConnection(target.wstring(), L"", L"", L""))
        std::exit(1);
    // The destination is switched to WAL before the copy starts.
    to.execute(L"PRAGMA journal_mode=WAL;");
    if (OxQelImportExportDatabase(from, to, nullptr).run() != OxQel::NoError) {
        std::fprintf(stderr, "bench: the database copy failed\n");
        std::exit(1);
    }
}

void report(const char* what, double raw, double library, double limit) {
    // For example, raw 2.0 s and library 2.4 s give a ratio of 1.20, which is "ok" against a limit
    // of 1.3.
    const double ratio = library / raw;
    std::printf("%-58s raw %7.3f s  library %7.3f s  ratio %5.2f (limit %.1f) %s\n", what, raw,
                library, ratio, limit, ratio <= limit ? "ok" : "MISS");
}
}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 from atoi. Rows of 0 still builds a one-row source, and times
    // of 0 reports 1e9.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int times = argc > 2 ? std::atoi(argv[2]) : 3;
    std::printf("preparing data (first run only) ...\n");
    std::fflush(stdout);
    // The row count is part of the file name, so each size is cached separately. The twenty-table
    // file is not, so it is built only once.
    const fs::path one = makeSource("one-table-" + std::to_string(rows) + ".sqlite", 1, rows);
    const fs::path many = makeSource("twenty-tables.sqlite", 20, 50000);
    const fs::path target = freshDestination("copy.sqlite");
    const auto clear = [&] { freshDestination("copy.sqlite"); };

    const double raw = bestOf(
        times, clear, [&] { rawCopy(one, target); }, cpuSeconds);
    const double floor = bestOf(
        times, clear, [&] { floorCopy(one, target); }, cpuSeconds);
    const double library = bestOf(
        times, clear, [&] { libraryCopy(one, target); }, cpuSeconds);
    std::printf(
        "table copy of %d rows (7 columns, every storage class, one index), CPU time, best of "
        "%d:\n",
        rows, times);
    report("  OxQelImportExportTable vs raw select/bind/step copy", raw, library, 1.3);
    report("  OxQelImportExportTable vs INSERT INTO ... SELECT floor", floor, library, 2.5);

    // These two use the default wall clock. Process CPU time adds up all threads, so it could not
    // show the pool's speedup.
    const double single = bestOf(times, clear, [&] { databaseCopy(many, target, false); });
    const double pooled = bestOf(times, clear, [&] { databaseCopy(many, target, true); });
    std::printf("database copy of 20 tables x 50,000 rows, best of %d, %u hardware threads:\n",
                times, OxQelWorkerPool::hardwareThreads());
    std::printf("  single thread %.3f s, worker pool %.3f s: speedup %.2fx\n", single, pooled,
                single / pooled);
    // Removes the last copy so no output is left behind.
    freshDestination("copy.sqlite");
    return 0;
}
