// The SQLite backend against the raw SQLite C API, in the same run, on the same files:
// loading a result into a recordset, inserting through a prepared query, IN lists
// through a temporary table, and ordering by the natural-sort key.
//
//   bench_sqlite [ROWS [ONLY]]  (default 1,000,000 rows, or OXQEL_BENCH_ROWS; ONLY picks
//                                one of load, insert, in, sort, calls)
//
// Each figure is the best of a few runs. Peak memory is measured in a child process of
// its own, from the kernel's high-water mark of resident memory.

#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "OxClasses/OxArray2.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelPreparedQuerySQLite.h"
#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"
#include "bench/support/OxBench.h"
#include "platform/core/OxText.h"

namespace {
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Rows are drawn from a pool of this many generated rows, repeating with the row index modulo the
// pool size.
constexpr size_t kPoolRows = 10000;
// Each timed figure keeps the best of this many runs.
constexpr int kRuns = 3;

// Scrambles a 64-bit value; every generated value comes from it, so files, NULLs and ids are the
// same on every run.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The NULL choice for a cell depends only on row and column, so the raw and library inserts put
// NULL in the same cells, one in 20 on average.
bool isNull(size_t row, int column) {
    return mix(row * 8 + static_cast<uint64_t>(column)) % 20 == 0;  // about 5%
}

// Rows with row % 3 == 0 keep the top 24 bits and the others the top 63. Either shift leaves the
// sign bit clear, so the cast stays non-negative until the sign is applied: odd rows positive,
// even rows negative.
int64_t idOf(size_t row) {
    // Spread over the whole 64-bit range, most values beyond 32 bits.
    return static_cast<int64_t>(mix(row) >> (row % 3 == 0 ? 40 : 1)) * (row % 2 ? 1 : -1);
}

// One row of generated values, as wide text for the library and UTF-8 for the engine.
struct PoolRow {
    // Each text is kept in three encodings, converted once when the pool is made, so the timed
    // loops do no conversion of their own.
    double real;
    std::wstring shortText, longText, date;
    std::string shortUtf8, longUtf8, dateUtf8;
    std::u16string shortUtf16, longUtf16, dateUtf16;
    uint8_t blob[16];
};

// The long texts are words of one script each (accented Latin, Cyrillic, Greek, Japanese),
// as texts in a database are written; mixedScripts draws every character from all of
// them instead, the worst case for any converter.
std::vector<PoolRow> makePool(bool mixedScripts) {
    // Each row's long text draws from one of these four alphabets; all joins them with two spaces
    // and four digits for the mixed case.
    const std::wstring scripts[4] = {
        L"abcdefghijklmnopqrstuvwxyzéèêàçüöäßABCDEFGH", L"абвгдежзийклмнопрстуфхцчшщыэюяАБВГД",
        L"αβγδεζηθικλμνξοπρστυφχψωΑΒΓΔ", L"日本語中文字符テストかなカナ漢字東京大阪データ"};
    const std::wstring all = scripts[0] + scripts[1] + scripts[2] + scripts[3] + L"  0123";
    // Row i is seeded from mix(i + 1000003), so the pool is the same on every run; mixedScripts
    // changes only the letters of the long text.
    std::vector<PoolRow> pool(kPoolRows);
    for (size_t i = 0; i < kPoolRows; ++i) {
        PoolRow& r = pool[i];
        uint64_t h = mix(i + 1000003);
        r.real = static_cast<double>(h % 10000000) / 7.0 - 500000.0;
        r.shortText = L"item" + std::to_wstring(h % 100000);
        const std::wstring& letters = mixedScripts ? all : scripts[h % 4];
        // Characters are added until the text reaches 100 wide characters. With one script, about
        // one draw in seven is a space; mixed texts get spaces only from the alphabet.
        for (uint64_t k = 0; r.longText.size() < 100; ++k) {
            const uint64_t x = mix(h + k);
            // x / 7 picks the letter, so the same remainder that decides the space does not also
            // fix the letter.
            r.longText += !mixedScripts && x % 7 == 0 ? L' ' : letters[x / 7 % letters.size()];
        }
        wchar_t date[32];
        // Year 1990..2024, month 1..12 and day 1..28, with the time fields from other divisions of
        // h, so every generated date is a valid calendar date.
        std::swprintf(date, 32, L"%04d-%02d-%02d %02d:%02d:%02d", 1990 + int(h % 35),
                      1 + int(h / 7 % 12), 1 + int(h / 11 % 28), int(h / 13 % 24), int(h / 17 % 60),
                      int(h / 19 % 60));
        r.date = date;
        for (int k = 0; k < 16; ++k) r.blob[k] = static_cast<uint8_t>(mix(h + 100 + k));
        r.shortUtf8 = OxText::toUtf8(r.shortText);
        r.longUtf8 = OxText::toUtf8(r.longText);
        r.dateUtf8 = OxText::toUtf8(r.date);
        r.shortUtf16 = OxText::toUtf16(r.shortText);
        r.longUtf16 = OxText::toUtf16(r.longText);
        r.dateUtf16 = OxText::toUtf16(r.date);
    }
    return pool;
}

// OK, DONE and ROW all count as success; anything else prints the engine's last message and exits
// with status 2.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bench_sqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "?");
        std::exit(2);
    }
}

void exec(sqlite3* db, const std::string& sql) {
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// sqlite3_open16 creates a new file as UTF-16 and sqlite3_open as UTF-8; this is how the two bench
// files differ.
sqlite3* openRaw(const fs::path& path, bool utf16) {
    sqlite3* db = nullptr;
    if (utf16)
        check(sqlite3_open16(OxText::toUtf16(path.wstring()).c_str(), &db), db, "open");
    else
        check(sqlite3_open(path.c_str(), &db), db, "open");
    // With synchronous off the engine does not wait for writes to reach the disk, so flushes stay
    // out of the timings.
    exec(db, "PRAGMA synchronous=OFF");
    return db;
}

const char* kCreate = "CREATE TABLE t(id INTEGER, r REAL, s TEXT, u TEXT, d TEXT, b BLOB)";
const char* kInsert = "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The raw insert: native values bound straight from memory.
void rawInsertRows(sqlite3* db, const std::vector<PoolRow>& pool, size_t rows, bool utf16) {
    // The statement is prepared once, reset after each row, and all rows go in one transaction.
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr), db, "prepare insert");
    exec(db, "BEGIN");
    for (size_t i = 0; i < rows; ++i) {
        const PoolRow& p = pool[i % kPoolRows];
        // Binds one text parameter: NULL when isNull says so, otherwise the pool's UTF-16 or UTF-8
        // copy. SQLITE_STATIC lets the engine use the pool's buffer in place; the pool lives
        // through each step.
        auto text = [&](int index, const std::string& u8, const std::u16string& u16) {
            if (isNull(i, index))
                sqlite3_bind_null(stmt, index);
            else if (utf16)
                sqlite3_bind_text16(stmt, index, u16.data(), int(u16.size() * 2), SQLITE_STATIC);
            else
                sqlite3_bind_text(stmt, index, u8.data(), int(u8.size()), SQLITE_STATIC);
        };
        // The parameter index also serves as the column number for isNull, from 1 to 6.
        isNull(i, 1) ? sqlite3_bind_null(stmt, 1) : sqlite3_bind_int64(stmt, 1, idOf(i));
        isNull(i, 2) ? sqlite3_bind_null(stmt, 2) : sqlite3_bind_double(stmt, 2, p.real);
        text(3, p.shortUtf8, p.shortUtf16);
        text(4, p.longUtf8, p.longUtf16);
        text(5, p.dateUtf8, p.dateUtf16);
        isNull(i, 6) ? sqlite3_bind_null(stmt, 6)
                     : sqlite3_bind_blob(stmt, 6, p.blob, 16, SQLITE_STATIC);
        check(sqlite3_step(stmt), db, "insert");
        sqlite3_reset(stmt);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(stmt);
}

// The database every benchmark reads: t (the mixed table), f (short texts to sort) and
// m (the table the IN list selects from). Made once and kept beside the benchmark.
fs::path benchFile(const std::vector<PoolRow>& pool, size_t rows, bool utf16) {
    // The file name carries the encoding and the row count, for example bench_utf8_1000000.db, so
    // each combination is built once and then reused.
    const fs::path dir = fs::path(OXQEL_BENCH_DATA_DIR);
    fs::create_directories(dir);
    const fs::path path =
        dir / ("bench_" + std::string(utf16 ? "utf16_" : "utf8_") + std::to_string(rows) + ".db");
    if (fs::exists(path))
        return path;
    std::fprintf(stderr, "bench_sqlite: making %s\n", path.c_str());
    // The file is built under a .part name and renamed only when complete, so an interrupted build
    // never leaves a file that the exists check above would accept.
    const fs::path partial = path.string() + ".part";
    fs::remove(partial);
    sqlite3* db = openRaw(partial, utf16);
    exec(db, kCreate);
    rawInsertRows(db, pool, rows, utf16);
    exec(db, "CREATE TABLE f(s TEXT); CREATE TABLE m(id INTEGER PRIMARY KEY, v INTEGER)");
    exec(db, "BEGIN");
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO f VALUES (?)", -1, &stmt, nullptr), db, "f");
    for (size_t i = 0; i < rows; ++i) {
        // Sort keys that mix letters and numbers: file, a number below 100000, v, then i % 97.
        const std::string s =
            "file" + std::to_string(mix(i) % 100000) + "v" + std::to_string(i % 97);
        sqlite3_bind_text(stmt, 1, s.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(stmt), db, "f");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // m holds ids 1..200000 with v at 0, the same range the IN-list values are drawn from.
    exec(db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
         "INSERT INTO m SELECT i, 0 FROM n");
    exec(db, "COMMIT");
    sqlite3_close(db);
    fs::rename(partial, path);
    return path;
}

// ---------------------------------------------------------------- measuring

struct Measure {
    // Both fields start at a huge value so best() takes any real measure; a failed child leaves
    // them unchanged.
    double seconds = 1e99;
    double peakMB = 1e99;
};

// Returns the number after the /proc/self/status line that begins with key, in kB, or 0 if no line
// matches; atol skips the spaces and stops at the unit.
long statusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// Runs f in a child process: its time, and how far resident memory rose above where it
// started while f ran (f's result is still alive when the peak is read).
Measure inChild(const std::function<void()>& f) {
    // The child sends its Measure back through the pipe as raw bytes; parent and child are the
    // same program, so the layout agrees.
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Memory the parent freed stays resident in the heap; given back first, it cannot
        // hide what the measured code allocates.
        ::malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the high-water mark
        // The peak is taken relative to the resident size before f runs, so memory the benchmark
        // already holds is not counted.
        const long base = statusKB("VmRSS:");
        const auto start = Clock::now();
        f();
        Measure m;
        m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        m.peakMB = static_cast<double>(statusKB("VmHWM:") - base) / 1024.0;
        // _exit skips destructors and exit handlers, so the forked copy ends without running the
        // parent's cleanup.
        if (::write(fds[1], &m, sizeof m) != sizeof m)
            ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    Measure m;
    // On a short read the Measure keeps its huge defaults, which best() then ignores.
    if (::read(fds[0], &m, sizeof m) != sizeof m)
        std::fprintf(stderr, "bench_sqlite: a measuring child failed\n");
    ::close(fds[0]);
    // waitpid reaps the child so that no zombie is left behind; its exit status is not examined.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return m;
}

// Takes the minimum of each field separately, so the best time and the best memory can come from
// different runs.
Measure best(Measure a, const Measure& b) {
    a.seconds = std::min(a.seconds, b.seconds);
    a.peakMB = std::min(a.peakMB, b.peakMB);
    return a;
}

// Every measure here runs on one thread: timed in CPU seconds.
double timed(const std::function<void()>& f) {
    const double start = OxBench::cpuNow();
    f();
    return OxBench::cpuNow() - start;
}

// Counts the reported ratios above their limit; main prints the verdict at the end.
int g_misses = 0;

// Prints one line: the raw and library values times scale, the ratio library / raw, the limit and
// a verdict. A limit of 0 or less makes the line information only, never a miss. For example, raw
// 0.100 s and library 0.120 s with scale 1e3 print 100.0 ms, 120.0 ms and ratio 1.20, which is ok
// under 1.3.
void report(const std::string& what, double raw, double library, double limit, const char* unit,
            double scale) {
    const double ratio = library / raw;
    const bool ok = limit <= 0 || ratio <= limit;
    if (!ok)
        ++g_misses;
    // The limit column shows "-" when there is no limit.
    char limitText[16] = "-";
    if (limit > 0)
        std::snprintf(limitText, sizeof limitText, "%.2f", limit);
    std::printf("%-52s %10.1f %-3s %10.1f %-3s %6.2f  %5s  %s\n", what.c_str(), raw * scale, unit,
                library * scale, unit, ratio, limitText,
                limit <= 0 ? "info"
                : ok       ? "ok"
                           : "MISS");
    // Flushed so each line appears as soon as it is measured, even when stdout is a pipe.
    std::fflush(stdout);
}

// ---------------------------------------------------------------- load

// The raw side's small variant type: what a program would keep of a cell.
using RawValue = std::variant<std::monostate, int64_t, double, std::string, std::u16string,
                              std::vector<uint8_t>>;

// Reads the whole table into a flat vector of six cells per row, copying texts and blobs out of
// the engine as a program would keep them.
void rawLoad(const fs::path& path, bool utf16, bool reserve) {
    sqlite3* db = openRaw(path, utf16);
    std::vector<RawValue> cells;
    // With reserve, the vector is sized once from count(*) times six columns, so growth copies
    // stay out of the peak.
    if (reserve) {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr);
        sqlite3_step(count);
        cells.reserve(static_cast<size_t>(sqlite3_column_int64(count, 0)) * 6);
        sqlite3_finalize(count);
    }
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr), db, "select");
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    cells.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    cells.emplace_back(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_TEXT:
                    // In a UTF-16 file the text16 call returns the stored text; bytes16 counts
                    // bytes, which are halved to char16_t units.
                    if (utf16)
                        cells.emplace_back(std::u16string(
                            static_cast<const char16_t*>(sqlite3_column_text16(stmt, c)),
                            static_cast<size_t>(sqlite3_column_bytes16(stmt, c)) / 2));
                    else
                        cells.emplace_back(
                            std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                        static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
                    break;
                case SQLITE_BLOB: {
                    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, c));
                    cells.emplace_back(std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt, c)));
                    break;
                }
                // SQLITE_NULL is the only other type, and it is kept as an empty variant.
                default:
                    cells.emplace_back(std::monostate());
                    break;
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // Fewer than six cells means not even one row was read; exit codes 4 to 9 each name which
    // check failed.
    if (cells.size() < 6)
        std::exit(4);
}

// Opens the file through the library and loads the whole result with openSQL; with readAll it also
// walks every row and reads every field.
void libraryLoad(const fs::path& path, bool readAll) {
    OxQelConnectionSQLite c;
    if (!c.openConnection(path.wstring(), L"", L"", L""))
        std::exit(5);
    OxQelRecordsetSQLite rs;
    if (!rs.openSQL(&c, L"SELECT * FROM t"))
        std::exit(6);
    if (readAll) {
        size_t texts = 0;
        for (; !rs.getEOF(); rs.moveNext())
            for (long i = 0; i < 6; ++i) texts += rs.getlFieldValue(i).vt() == VT_BSTR;
        if (texts == 0)
            std::exit(7);
    }
    if (rs.getRecordCount() < 1)
        std::exit(4);
    c.closeDatabase();
}

// The plain loads alternate, each in its own child, for kRuns runs; the reserved and
// read-everything variants run once each.
void benchLoad(const fs::path& path, bool utf16, const char* tag) {
    Measure raw, rawReserved, library, libraryRead;
    for (int run = 0; run < kRuns; ++run) {
        raw = best(raw, inChild([&] { rawLoad(path, utf16, false); }));
        library = best(library, inChild([&] { libraryLoad(path, false); }));
    }
    // The reserved raw load is shown only against the library's memory, with no limit.
    rawReserved = inChild([&] { rawLoad(path, utf16, true); });
    libraryRead = inChild([&] { libraryLoad(path, true); });
    // Time and memory must each stay within 1.3 times the raw figure; the two lines after them are
    // information only.
    report(std::string("openSQL load, time ") + tag, raw.seconds, library.seconds, 1.3, "ms", 1e3);
    report(std::string("openSQL load, peak memory ") + tag, raw.peakMB, library.peakMB, 1.3, "MB",
           1);
    report(std::string("  vs raw with cells reserved, memory ") + tag, rawReserved.peakMB,
           library.peakMB, 0, "MB", 1);
    // This compares the library's load plus reading every value against the raw load alone.
    report(std::string("  load and read every value, time ") + tag, raw.seconds,
           libraryRead.seconds, 0, "ms", 1e3);
}

// ---------------------------------------------------------------- insert

void benchInsert(const std::vector<PoolRow>& pool, size_t rows, bool utf16, const char* tag,
                 double limit, const char* what) {
    const fs::path dir = fs::path(OXQEL_BENCH_DATA_DIR);
    const fs::path target = dir / "insert_target.db";
    // The library's rows as the copy engines hold them: variants of a source recordset.
    std::vector<std::vector<OxVariant>> variants(kPoolRows);
    for (size_t i = 0; i < kPoolRows; ++i) {
        const PoolRow& p = pool[i];
        // Column 0 is an empty placeholder. The id is made for each row from idOf, because the
        // pool repeats every kPoolRows rows and the ids do not.
        variants[i] = {OxVariant(),           OxVariant(p.real), OxVariant(p.shortText),
                       OxVariant(p.longText), OxVariant(p.date), OxVariant::fromBytes(p.blob, 16)};
    }
    // The field type passed with each parameter, in column order.
    const OxQel::FieldType types[6] = {OxQel::Integer, OxQel::Double,  OxQel::WString,
                                       OxQel::WString, OxQel::WString, OxQel::Binary};
    double raw = 1e99, library = 1e99;
    for (int run = 0; run < kRuns; ++run) {
        // Each run starts from a new target file that holds only the empty table.
        fs::remove(target);
        sqlite3* db = openRaw(target, utf16);
        exec(db, kCreate);
        // The raw insert runs on its own connection, which is closed before the library's file is
        // made.
        raw = std::min(raw, timed([&] { rawInsertRows(db, pool, rows, utf16); }));
        sqlite3_close(db);

        // The raw API creates and closes the library's target file, so both sides insert into the
        // same schema.
        fs::remove(target);
        db = openRaw(target, utf16);
        exec(db, kCreate);
        sqlite3_close(db);
        OxQelConnectionSQLite c;
        c.openConnection(target.wstring(), L"", L"", L"");
        std::unique_ptr<OxQelIPreparedQuery> q(c.createOxQelIPrepraredQuery());
        // The statement numbers its parameters 1 to 6, matching the k + 1 passed to
        // bindParameterVariant.
        q->prepareQuery(
            L"INSERT INTO t VALUES (]]]1[[[, ]]]2[[[, ]]]3[[[, ]]]4[[[, ]]]5[[[, ]]]6[[[)");
        const OxVariant null = OxVariant::null();
        // The library inserts inside one transaction, from startTransaction to closeTransaction,
        // as the raw side does with BEGIN and COMMIT.
        library = std::min(library, timed([&] {
                               c.startTransaction();
                               for (size_t i = 0; i < rows; ++i) {
                                   const std::vector<OxVariant>& row = variants[i % kPoolRows];
                                   for (int k = 0; k < 6; ++k) {
                                       const OxVariant id = OxVariant::fromInteger(idOf(i));
                                       // Uses the same isNull(i, column) as rawInsertRows, so both
                                       // files get NULLs in the same cells.
                                       const OxVariant& value = isNull(i, k + 1) ? null
                                                                : k == 0         ? id
                                                                                 : row[size_t(k)];
                                       q->bindParameterVariant(k + 1, value, types[k]);
                                   }
                                   q->executePreparedQuery();
                               }
                               c.closeTransaction();
                           }));
        // The prepared query is released before the connection closes.
        q.reset();
        c.closeDatabase();
        // Counts the rows through a separate raw connection; a short count is printed but does not
        // stop the run.
        sqlite3* check_db = openRaw(target, utf16);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(check_db, "SELECT count(*) FROM t", -1, &count, nullptr);
        sqlite3_step(count);
        if (static_cast<size_t>(sqlite3_column_int64(count, 0)) != rows)
            std::fprintf(stderr, "bench_sqlite: the library inserted too few rows\n");
        sqlite3_finalize(count);
        sqlite3_close(check_db);
    }
    fs::remove(target);
    // main passes a limit of 1.2 for the plain pool and 0 (information only) for the mixed-script
    // pool.
    report(std::string(what) + tag, raw, library, limit, "ms", 1e3);
}

// ---------------------------------------------------------------- IN lists

void benchExecuteIn(const fs::path& path, bool utf16, const char* tag) {
    // The ids are drawn from 1..200000, the ids of m, and a value can appear more than once.
    constexpr size_t kValues = 100000;
    std::vector<std::string> rawValues;
    OxObject2Array objects;
    for (size_t i = 0; i < kValues; ++i) {
        const std::string v = std::to_string(1 + mix(i) % 200000);
        rawValues.push_back(v);
        // The library takes the values as an object array with one text member each, the decimal
        // form of the same value.
        objects.add(new OxObject2({OxText::fromUtf8(v)}));
    }
    const char* head = "UPDATE m SET v = v + 1 WHERE id";
    double raw = 1e99, library = 1e99;
    for (int run = 0; run < kRuns; ++run) {
        sqlite3* db = openRaw(path, utf16);
        raw = std::min(raw, timed([&] {
                           // The raw side builds the whole script as text and runs it in one exec:
                           // the temporary table, inserts of 500 values each, the UPDATE with IN
                           // over that table, and the DROP.
                           std::string sql = "CREATE TEMPORARY TABLE ids (val INTEGER);";
                           for (size_t i = 0; i < kValues; ++i) {
                               // i = 0 opens the first INSERT; each later multiple of 500 ends the
                               // previous statement and opens a new one; every other value follows
                               // a comma. So 100,000 values give 200 INSERTs.
                               sql += i % 500 == 0 ? (i ? ";\nINSERT INTO ids VALUES "
                                                        : "\nINSERT INTO ids VALUES ")
                                                   : ",";
                               // The values are quoted as text; the INTEGER column's affinity
                               // stores them as integers.
                               sql += "('" + rawValues[i] + "')";
                           }
                           sql += ";\n";
                           sql += head;
                           sql += " IN (SELECT val FROM ids);\nDROP TABLE temp.ids;";
                           // The UPDATE changes v in m, and the change stays in the bench file
                           // across runs and invocations.
                           exec(db, sql);
                       }));
        sqlite3_close(db);

        OxQelConnectionSQLite c;
        c.openConnection(path.wstring(), L"", L"", L"");
        // executeIn gets the statement head and the object array; the last three arguments are
        // passed as they stand.
        library = std::min(
            library, timed([&] {
                if (!c.executeIn(OxText::fromUtf8(head).c_str(), objects, 0, OxQel::Integer, 0))
                    std::fprintf(stderr, "bench_sqlite: executeIn failed\n");
            }));
    }
    // Must stay within 1.5 times the raw script's time.
    report(std::string("executeIn 100,000 values, time ") + tag, raw, library, 1.5, "ms", 1e3);
}

// ---------------------------------------------------------------- natural sort

// The reference: a plain C key function, the same key, registered the same way.
template <class C>
void rawKey(sqlite3_context* context, int, sqlite3_value** values) {
    // Integers are returned unchanged, and any other non-text value gives NULL.
    if (sqlite3_value_type(values[0]) == SQLITE_INTEGER) {
        sqlite3_result_int64(context, sqlite3_value_int64(values[0]));
        return;
    }
    if (sqlite3_value_type(values[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    // The text is read in the encoding that matches C: UTF-16 units when C is two bytes wide,
    // UTF-8 bytes otherwise.
    const C* s;
    size_t n;
    if constexpr (sizeof(C) == 2) {
        s = static_cast<const C*>(sqlite3_value_text16(values[0]));
        n = static_cast<size_t>(sqlite3_value_bytes16(values[0])) / 2;
    } else {
        s = reinterpret_cast<const C*>(sqlite3_value_text(values[0]));
        n = static_cast<size_t>(sqlite3_value_bytes(values[0]));
    }
    // The worst case is one-digit runs separated by single other characters; each digit grows to
    // four units, which stays within n * 3 + 16.
    C* out = static_cast<C*>(sqlite3_malloc64((n * 3 + 16) * sizeof(C)));
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        // Splits the text into alternating runs of digits and runs of other characters.
        const bool digits = s[i] >= '0' && s[i] <= '9';
        while (j < n && (s[j] >= '0' && s[j] <= '9') == digits) ++j;
        // Each digit run gets its length as a three-digit prefix, so a shorter number sorts before
        // a longer one; for example, file12v3 becomes file00212v0013.
        if (digits) {
            const size_t len = j - i;  // "%03d"
            // Runs of 1000 digits or more get their full length written, four or more digits.
            if (len >= 1000) {
                char text[24];
                const int w = std::snprintf(text, sizeof text, "%03d", int(len));
                for (int k = 0; k < w; ++k) out[o++] = C(text[k]);
            } else {
                out[o++] = C('0' + len / 100);
                out[o++] = C('0' + len / 10 % 10);
                out[o++] = C('0' + len % 10);
            }
        }
        for (size_t k = i; k < j; ++k) out[o++] = s[k];
        i = j;
    }
    // The buffer goes to the engine with sqlite3_free as its destructor, so the engine frees it.
    if constexpr (sizeof(C) == 2)
        sqlite3_result_text16(context, out, int(o * 2), sqlite3_free);
    else
        sqlite3_result_text(context, reinterpret_cast<char*>(out), int(o), sqlite3_free);
}

// Times preparing the sorted query and stepping through every row, counting rows; an empty result
// exits with status 8.
double sortedScan(sqlite3* db, const char* function) {
    const std::string sql = std::string("SELECT s FROM f ORDER BY ") + function + "(s)";
    return timed([&] {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, sql.c_str());
        size_t rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
        sqlite3_finalize(stmt);
        if (rows == 0)
            std::exit(8);
    });
}

// Both key functions run on the library's own connection, through its raw handle, so the function
// is the only difference.
void benchNaturalSort(const fs::path& path, bool utf16, const char* tag) {
    OxQelConnectionSQLite c;
    c.openConnection(path.wstring(), L"", L"", L"");
    sqlite3* db = c.getHandle();
    // The reference key is registered in the file's own encoding, so the engine passes the text
    // without converting it.
    sqlite3_create_function(db, "raw_key", 1, utf16 ? SQLITE_UTF16 : SQLITE_UTF8, nullptr,
                            utf16 ? rawKey<char16_t> : rawKey<char>, nullptr, nullptr);
    // The function registered for UTF-16 text alone, as the only way to call it.
    sqlite3_create_function(db, "utf16_only_key", 1, SQLITE_UTF16, nullptr,
                            OxQelConnectionSQLite::_fn_OxNaturalSort, nullptr, nullptr);
    double raw = 1e99, library = 1e99, utf16Only = 1e99;
    for (int run = 0; run < kRuns; ++run) {
        raw = std::min(raw, sortedScan(db, "raw_key"));
        // fn_OxNaturalSort is called by name on the library's connection; it is not registered
        // here.
        library = std::min(library, sortedScan(db, "fn_OxNaturalSort"));
        // In a UTF-8 file the UTF-16-only registration makes the engine convert each text before
        // the call; it is measured for the UTF-8 file only.
        if (!utf16)
            utf16Only = std::min(utf16Only, sortedScan(db, "utf16_only_key"));
    }
    // Must stay within 1.5 times the reference key's time.
    report(std::string("ORDER BY fn_OxNaturalSort, time ") + tag, raw, library, 1.5, "ms", 1e3);
    if (!utf16)
        report(std::string("  registered for UTF-16 only, time ") + tag, raw, utf16Only, 0, "ms",
               1e3);
}
// ---------------------------------------------------------------- engine entry points

// Which of the engine's two text interfaces the library uses where both give the same
// result: compiling statement texts (kept as wide strings) and reading column texts.
void benchEntryPoints(const fs::path& path, bool utf16, const char* tag) {
    // One statement text of 500 rows, each holding a non-ASCII character, is compiled 300 times
    // per measure.
    std::wstring text = L"INSERT INTO t (s) VALUES ";
    for (int i = 0; i < 500; ++i) text += (i ? L",('" : L"('") + std::to_wstring(i) + L" ü')";
    sqlite3* db = openRaw(path, utf16);
    // Each pass converts the wide text to the call's encoding inside the timed loop and only
    // prepares and finalizes, so the table is never changed.
    auto compile = [&](bool wide) {
        return timed([&] {
            for (int i = 0; i < 300; ++i) {
                sqlite3_stmt* stmt = nullptr;
                if (wide) {
                    const std::u16string sql = OxText::toUtf16(text);
                    sqlite3_prepare16_v2(db, sql.c_str(), int(sql.size() * 2), &stmt, nullptr);
                } else {
                    const std::string sql = OxText::toUtf8(text);
                    sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr);
                }
                sqlite3_finalize(stmt);
            }
        });
    };
    // Reads the u column of up to 300,000 rows as UTF-16 or UTF-8; when that differs from the
    // file's encoding, the engine converts.
    auto readTexts = [&](bool wide) {
        return timed([&] {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT u FROM t LIMIT 300000", -1, &stmt, nullptr);
            size_t bytes = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                if (wide) {
                    sqlite3_column_text16(stmt, 0);
                    bytes += size_t(sqlite3_column_bytes16(stmt, 0));
                } else {
                    sqlite3_column_text(stmt, 0);
                    bytes += size_t(sqlite3_column_bytes(stmt, 0));
                }
            }
            sqlite3_finalize(stmt);
            // The byte total keeps the reads from being skipped; a file with no texts exits with
            // status 9.
            if (bytes == 0)
                std::exit(9);
        });
    };
    double compile8 = 1e99, compile16 = 1e99, read8 = 1e99, read16 = 1e99;
    for (int run = 0; run < kRuns; ++run) {
        compile8 = std::min(compile8, compile(false));
        compile16 = std::min(compile16, compile(true));
        read8 = std::min(read8, readTexts(false));
        read16 = std::min(read16, readTexts(true));
    }
    sqlite3_close(db);
    // Here the "raw" column is the UTF-8 call and the "library" column the UTF-16 one.
    report(std::string("  compile: UTF-8 call vs UTF-16 call ") + tag, compile8, compile16, 0, "ms",
           1e3);
    report(std::string("  read texts: UTF-8 call vs UTF-16 call ") + tag, read8, read16, 0, "ms",
           1e3);
}
}  // namespace

int main(int argc, char** argv) {
    size_t rows = 1000000;
    // OXQEL_BENCH_ROWS sets the row count, a first argument overrides it, and anything below 1000
    // is raised to 1000.
    if (const char* env = std::getenv("OXQEL_BENCH_ROWS"))
        rows = std::strtoul(env, nullptr, 10);
    if (argc > 1)
        rows = std::strtoul(argv[1], nullptr, 10);
    // strtoul gives 0 for text that is not a number, and this raises that to 1000 as well.
    if (rows < 1000)
        rows = 1000;
    const std::string only = argc > 2 ? argv[2] : "";
    // With no second argument every benchmark runs; otherwise only the one named.
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    // The one-script pool is made once and shared by every file and benchmark; only the
    // mixed-script insert builds its own.
    const std::vector<PoolRow> pool = makePool(false);
    std::printf(
        "SQLite %s, %zu rows (64-bit integers, reals, short and 100-character unicode "
        "texts, dates as text, 16-byte blobs, about 5%% NULLs)\n",
        sqlite3_libversion(), rows);
    std::printf("%-52s %14s %14s %6s  %5s\n", "", "raw C API", "library", "ratio", "limit");
    // The UTF-16 file is measured first, then the UTF-8 one, each made or reused by benchFile.
    for (bool utf16 : {true, false}) {
        const char* tag = utf16 ? "(UTF-16 file)" : "(UTF-8 file)";
        const fs::path path = benchFile(pool, rows, utf16);
        if (wanted("load"))
            benchLoad(path, utf16, tag);
        if (wanted("insert")) {
            benchInsert(pool, rows, utf16, tag, 1.2, "prepared insert, time ");
            benchInsert(makePool(true), rows, utf16, tag, 0,
                        "  texts mixing scripts by character ");
        }
        if (wanted("in"))
            benchExecuteIn(path, utf16, tag);
        if (wanted("sort"))
            benchNaturalSort(path, utf16, tag);
        if (wanted("calls"))
            benchEntryPoints(path, utf16, tag);
    }
    // A miss is reported, not an exit status: the runner goes on to the other benchmarks.
    std::printf("%s\n", g_misses ? "some ratios are missed (MISS above)" : "every ratio is met");
    return 0;
}
