// The converter against the engines' own copies, in the same run, each measure in a child
// process of its own (CPU time and peak memory):
//  1. SQLite -> .accdb and .accdb -> SQLite of N rows x 8 columns, against the table copy
//     SQLite -> SQLite of the same rows (limit 3x);
//  2. SQLite -> .xlsx of M rows x 10 columns against the workbook writer writing the same
//     cells (limit 2x), and that workbook back into SQLite (its peak memory).
// bench_converter [N [M]]: 1,000,000 and 100,000 by default.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelDatabaseConverter.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "bench/support/OxBenchSqlite.h"
#include "platform/core/OxText.h"
#include "platform/workbook/OxWorkbookWriter.h"

namespace fs = std::filesystem;

namespace {
// Generated sources are kept here between runs. Their row counts are part of each file name.
const fs::path kData = fs::path(OXQEL_BENCH_DATA_DIR) / "converter";

using OxBench::exec;

// Builds a recursive CTE that names the numbers 1 to rows as n(i), placed before an INSERT ...
// SELECT. For example, series(3) yields the rows 1, 2 and 3.
std::string series(int rows) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(rows) + ") ";
}

// Whole numbers that fit every engine, reals, short and 100-character unicode texts,
// dates, flags and 16-byte blobs; about 5% NULLs.
const char* const kWideColumns =
    "id INTEGER, n INTEGER, r REAL, short TEXT, long TEXT, at DATETIME, flag INTEGER, data BLOB";

std::string wideRows(int rows) {
    // Wraps an expression so that about one value in twenty is NULL: abs(random()) % 20 is zero
    // for one of its twenty results.
    const auto maybeNull = [](const char* expr) {
        return std::string("CASE WHEN abs(random()) % 20 = 0 THEN NULL ELSE ") + expr + " END";
    };
    // id and flag are never NULL. The long text is the hex of 60 random bytes (120 characters)
    // with each A widened to two non-ASCII characters, then cut to 100. The date steps i % 9000
    // days from its start.
    return series(rows) + "INSERT INTO t SELECT i, " + maybeNull("random() % 2000000000") + ", " +
           maybeNull("random() / 7.0") + ", " + maybeNull("'name ' || i") + ", " +
           maybeNull("substr(replace(hex(randomblob(60)), 'A', 'é中'), 1, 100)") + ", " +
           maybeNull("datetime('2000-01-01', '+' || (i % 9000) || ' days')") + ", i % 2, " +
           maybeNull("randomblob(16)") + " FROM n;";
}

// Five numbers and five texts a row, the same cells the workbook writer is given.
const char* const kSheetColumns =
    "a REAL, b REAL, c REAL, d REAL, e REAL, f TEXT, g TEXT, h TEXT, i TEXT, j TEXT";

// Column values match cellNumber and writeSheet's prefixes, so both sides write the same cells.
// Row 6 gives 6, 3, 2, -6, 6e6, then "text 6", "b6", "c6", "d6", "e6".
std::string sheetRows(int rows) {
    return series(rows) +
           "INSERT INTO t SELECT i, i * 0.5, i / 3.0, -i, i * 1e6, 'text ' || i, 'b' || i, "
           "'c' || i, 'd' || i, 'e' || i FROM n;";
}

// Column 4, and any higher index, falls to the default.
double cellNumber(int row, int column) {
    switch (column) {
        case 0:
            return row;
        case 1:
            return row * 0.5;
        case 2:
            return row / 3.0;
        case 3:
            return -row;
        default:
            return row * 1e6;
    }
}

fs::path makeSource(const std::string& name, const char* columns, const std::string& rows) {
    const fs::path path = kData / name;
    if (fs::exists(path))
        return path;
    fs::create_directories(kData);
    const fs::path building = kData / (name + ".part");
    fs::remove(building);
    sqlite3* db = nullptr;
    if (sqlite3_open(building.c_str(), &db) != SQLITE_OK)
        std::exit(1);
    exec(db, std::string("BEGIN; CREATE TABLE t (") + columns + ");");
    exec(db, rows);
    exec(db, "COMMIT;");
    sqlite3_close(db);
    fs::rename(building, path);
    return path;
}

// Removes the database and the journal, WAL and shared-memory files SQLite may leave beside it. A
// missing file is not an error.
void clear(const fs::path& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

// peakMb is the child's maximum resident size. ok stays false unless the child exited normally
// with status 0.
struct Measure {
    double cpu = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs the work in a child: its CPU time and its peak memory alone.
Measure inChild(const std::function<bool()>& work) {
    // Flushes before fork so that text still buffered is not written a second time by the child.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    // The child turns the work's result into its exit status. _exit skips the output flushing and
    // exit handlers that belong to the parent.
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    Measure m;
    m.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
            ru.ru_stime.tv_usec / 1e6;
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
    m.peakMb = ru.ru_maxrss / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Keeps the run with the least CPU time, together with that run's peak. The output is cleared
// before each run, so no run finds an earlier run's file, and any failed run ends the bench.
Measure best(int times, const fs::path& output, const std::function<bool()>& work) {
    Measure result;
    for (int i = 0; i < times; ++i) {
        clear(output);
        const Measure m = inChild(work);
        if (!m.ok) {
            std::fprintf(stderr, "bench: a run failed\n");
            std::exit(1);
        }
        if (i == 0 || m.cpu < result.cpu)
            result = m;
    }
    return result;
}

bool tableCopy(const fs::path& source, const fs::path& target) {
    OxQelConnectionSQLite from;
    OxQelConnectionSQLite to;
    if (!from.openConnection(source.wstring(), L"", L"", L"") ||
        !to.openConnection(target.wstring(), L"", L"", L""))
        return false;
    // Only the name is set, so the copy takes its columns from the source's description.
    OxQelTableDef table;
    table.setTableName(L"t");
    return OxQelImportExportTable(from, to, table).run() == OxQel::NoError;
}

bool convert(OxQelDatabaseConverter::ConversionMode mode, const fs::path& in, const fs::path& out) {
    OxQelDatabaseConverter converter(mode, {});
    return converter.init(in.wstring(), out.wstring()) && converter.convert();
}

// Writes the same cells as sheetRows straight through the workbook writer: a header row of the
// letters a to j, then data rows 1 to rows.
bool writeSheet(const fs::path& path, int rows) {
    OxWorkbookError error;
    auto w = OxWorkbookWriter::create(path.wstring(), OxWorkbookInfo::Xlsx, error);
    if (!w || !w->addSheet(L"t"))
        return false;
    // One row object is reused: each cell's kind is set once, and only its number or text is
    // overwritten per row.
    OxWorkbookRow row;
    row.cells.resize(10);
    for (uint32_t c = 0; c < 10; ++c) {
        row.cells[c].column = c;
        row.cells[c].type = c < 5 ? OxWorkbookCell::Number : OxWorkbookCell::Text;
        row.cells[c].text = std::wstring(1, static_cast<wchar_t>(L'a' + c));
    }
    if (!w->writeRow(row))
        return false;
    const wchar_t* prefixes[] = {L"text ", L"b", L"c", L"d", L"e"};
    for (int r = 1; r <= rows; ++r) {
        row.index = static_cast<uint32_t>(r);
        for (int c = 0; c < 10; ++c) {
            OxWorkbookCell& cell = row.cells[static_cast<size_t>(c)];
            if (c < 5)
                cell.number = cellNumber(r, c);
            else
                cell.text = prefixes[c - 5] + std::to_wstring(r);
        }
        if (!w->writeRow(row))
            return false;
    }
    return w->commit();
}

void report(const char* what, const Measure& base, const Measure& ours, double limit) {
    // A ratio above 1 means the converter took longer than the base. The line says ok when the
    // ratio is within the limit, else MISS, and the peak shown is the converter's.
    const double ratio = ours.cpu / base.cpu;
    std::printf(
        "%-44s base %7.3f s  converter %7.3f s  ratio %5.2f (limit %.1f) %s  peak %.0f MB\n", what,
        base.cpu, ours.cpu, ratio, limit, ratio <= limit ? "ok" : "MISS", ours.peakMb);
}
}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number. A third argument sets how many runs best takes,
    // 3 by default.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int sheetRowCount = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int times = argc > 3 ? std::atoi(argv[3]) : 3;
    std::printf("preparing data (first run only) ...\n");
    const fs::path wide =
        makeSource("wide-" + std::to_string(rows) + ".sqlite", kWideColumns, wideRows(rows));
    const fs::path sheet = makeSource("sheet-" + std::to_string(sheetRowCount) + ".sqlite",
                                      kSheetColumns, sheetRows(sheetRowCount));
    const fs::path copy = kData / "copy.sqlite";
    const fs::path access = kData / "out.accdb";
    const fs::path back = kData / "back.sqlite";
    const fs::path book = kData / "out.xlsx";

    // The plain table copy is the base for both Access directions.
    const Measure copied = best(times, copy, [&] { return tableCopy(wide, copy); });
    const Measure toAccess = best(times, access, [&] {
        return convert(OxQelDatabaseConverter::SQLiteToAccess, wide, access);
    });
    // Reads the .accdb left by the last run of the conversion above, so these two must stay in
    // this order.
    const Measure fromAccess = best(
        times, back, [&] { return convert(OxQelDatabaseConverter::AccessToSQLite, access, back); });
    std::printf(
        "%d rows x 8 columns (input %.0f MB, table copy peak %.0f MB), CPU time, best of %d:\n",
        rows, fs::file_size(wide) / 1e6, copied.peakMb, times);
    report("  SQLite -> .accdb vs SQLite table copy", copied, toAccess, 3.0);
    report("  .accdb -> SQLite vs SQLite table copy", copied, fromAccess, 3.0);

    // The direct write and the conversion share out.xlsx. The conversion runs second, so the
    // workbook read back below is the converter's.
    const Measure writer = best(times, book, [&] { return writeSheet(book, sheetRowCount); });
    const Measure toBook = best(
        times, book, [&] { return convert(OxQelDatabaseConverter::SQLiteToExcel, sheet, book); });
    std::printf("%d rows x 10 columns into .xlsx (writer peak %.0f MB), CPU time, best of %d:\n",
                sheetRowCount, writer.peakMb, times);
    report("  SQLite -> .xlsx vs the workbook writer", writer, toBook, 2.0);
    // Back from the workbook just written: no limit, the peak shows what the read holds.
    const Measure fromBook = best(
        times, back, [&] { return convert(OxQelDatabaseConverter::ExcelToSQLite, book, back); });
    std::printf("  .xlsx -> SQLite                            converter %7.3f s  peak %.0f MB\n",
                fromBook.cpu, fromBook.peakMb);
    // Only the outputs are removed; the sources stay in kData for the next run.
    for (const fs::path& p : {copy, access, back, book}) clear(p);
    return 0;
}
