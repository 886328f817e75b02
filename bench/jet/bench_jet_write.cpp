// Writing 1,000,000 rows of 8 columns (whole and real numbers, short and long texts, dates,
// bytes, money) with a primary key and a text index, against SQLite inserting the same rows
// through one prepared statement in one transaction into a new file, in the same run.
// Wall time, median of three runs each: bench_jet_write [ROWS]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/OxBench.h"
#include "platform/jet/OxJetWriter.h"

namespace fs = std::filesystem;

namespace {
// One generated row; both writers take their cells from the same values, so the two files hold the
// same data.
struct Row {
    int32_t id;
    double real;
    std::string shortText, longText;
    double date;
    uint8_t bytes[16];
    int32_t number;
    int64_t money;
};

// The row depends only on i, so every run and both writers see the same rows. For i = 0: id 1,
// real -77.5, shortText "Name 0", longText 60 'a' characters then " 0", date 36526.25, number 0,
// money 0. For i = 1: id 2, real -76.25, shortText "Name 7919", 61 'b' characters then " 1".
Row rowOf(size_t i) {
    Row r;
    r.id = static_cast<int32_t>(i + 1);
    r.real = static_cast<double>(i) * 1.25 - 77.5;
    r.shortText = "Name " + std::to_string((i * 7919) % 1000003);
    // The run length cycles through 60..139, followed by a space and the decimal index, and the
    // letter cycles through the 26 lower-case ones.
    r.longText =
        std::string(60 + i % 80, static_cast<char>('a' + i % 26)) + " " + std::to_string(i);
    r.date = 36526.0 + static_cast<double>(i % 9000) + 0.25;
    for (int k = 0; k < 16; ++k) r.bytes[k] = static_cast<uint8_t>(i * 31 + k);
    r.number = static_cast<int32_t>(i % 100000);
    r.money = static_cast<int64_t>(i) * 123;
    return r;
}

// Wall seconds since t0 on the monotonic clock.
double seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times the whole write, from opening a new file to commit and close, so file creation and the
// final flush count as well.
double writeSqlite(const fs::path& path, size_t rows) {
    // Starts with no file, so each of the three runs builds a new database instead of adding to
    // the previous one.
    fs::remove(path);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // BEGIN runs in the same exec as the schema, so every insert below lands in one transaction
    // that the COMMIT closes.
    sqlite3_exec(db,
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, r REAL, s TEXT, u TEXT, d REAL, b BLOB, "
                 "n INTEGER, c INTEGER); CREATE INDEX ts ON t(s); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1,?2,?3,?4,?5,?6,?7,?8)", -1, &st, nullptr);
    for (size_t i = 0; i < rows; ++i) {
        const Row r = rowOf(i);
        sqlite3_bind_int(st, 1, r.id);
        sqlite3_bind_double(st, 2, r.real);
        // SQLITE_TRANSIENT makes the engine take its own copy of each text and blob, so nothing
        // depends on r outliving the step.
        sqlite3_bind_text(st, 3, r.shortText.data(), int(r.shortText.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, r.longText.data(), int(r.longText.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 5, r.date);
        sqlite3_bind_blob(st, 6, r.bytes, 16, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 7, r.number);
        sqlite3_bind_int64(st, 8, r.money);
        // Any failed insert ends the process, so a printed time always covers all rows.
        if (sqlite3_step(st) != SQLITE_DONE)
            std::abort();
        // Reset lets the one prepared statement be stepped again with the next bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return seconds(t0);
}

// Builds one column definition; size stays 0 for types that take none, and compressedUnicode is
// set on every column.
OxJetColumn column(const wchar_t* name, OxJetType type, uint32_t size = 0) {
    OxJetColumn c;
    c.name = name;
    c.type = static_cast<uint8_t>(type);
    c.size = size;
    c.compressedUnicode = true;
    return c;
}

// As in writeSqlite, the time covers creating the file, defining the table, every row and the
// commit.
double writeJet(const fs::path& path, size_t rows) {
    fs::remove(path);
    const auto t0 = std::chrono::steady_clock::now();
    using T = OxJetType;
    OxJetTableDef def;
    def.name = L"t";
    def.columns = {column(L"id", T::Long), column(L"r", T::Double),   column(L"s", T::Text, 40),
                   column(L"u", T::Memo),  column(L"d", T::DateTime), column(L"b", T::Binary, 16),
                   column(L"n", T::Long),  column(L"c", T::Currency)};
    // Index columns are given by position in def.columns: 0 is id for the primary key, 2 is s for
    // the text index.
    def.indexes.resize(2);
    def.indexes[0].name = L"PrimaryKey";
    def.indexes[0].primary = true;
    def.indexes[0].columns = {{0, false}};
    def.indexes[1].name = L"ts";
    def.indexes[1].columns = {{2, false}};
    std::wstring error;
    auto w = OxJetWriter::create(path.wstring(), {}, error);
    if (!w || !w->addTable(def))
        std::abort();
    // The eight value slots and their kinds are set once; the loop only overwrites each slot's
    // payload, in column order.
    std::vector<OxJetValue> v(8);
    v[0].kind = OxJetValue::Long;
    v[1].kind = OxJetValue::Double;
    v[2].kind = v[3].kind = OxJetValue::Text;
    v[4].kind = OxJetValue::DateTime;
    v[5].kind = OxJetValue::Binary;
    v[6].kind = OxJetValue::Long;
    v[7].kind = OxJetValue::Currency;
    for (size_t i = 0; i < rows; ++i) {
        const Row r = rowOf(i);
        v[0].longValue = r.id;
        v[1].real = r.real;
        v[2].text.assign(r.shortText.begin(), r.shortText.end());
        v[3].text.assign(r.longText.begin(), r.longText.end());
        v[4].real = r.date;
        v[5].bytes.assign(r.bytes, r.bytes + 16);
        v[6].longValue = r.number;
        v[7].bigInt = r.money;
        // On failure the writer's own message is printed before aborting.
        if (!w->addRow(v)) {
            std::fprintf(stderr, "%ls\n", w->error().c_str());
            std::abort();
        }
    }
    if (!w->commit())
        std::abort();
    return seconds(t0);
}
}  // namespace

int main(int argc, char** argv) {
    // An optional first argument sets the row count; with no argument it is 1,000,000.
    const size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const fs::path dir = fs::temp_directory_path() / "oxqel-bench-jet-write";
    fs::create_directories(dir);
    std::vector<double> sqlite, jet;
    // The two writers alternate within each run, and each keeps its three times for the median.
    for (int run = 0; run < 3; ++run) {
        sqlite.push_back(writeSqlite(dir / "t.sqlite", rows));
        jet.push_back(writeJet(dir / "t.mdb", rows));
    }
    const double s = OxBench::median(sqlite), j = OxBench::median(jet);
    // The sizes come from the last run's files, which stay in place until the directory is
    // removed.
    std::printf(
        "rows %zu: sqlite insert %.2f s, access writer %.2f s (%.2fx sqlite), files %.1f MB "
        "and %.1f MB\n",
        rows, s, j, j / s, fs::file_size(dir / "t.sqlite") / 1e6,
        fs::file_size(dir / "t.mdb") / 1e6);
    fs::remove_all(dir);
    return 0;
}
