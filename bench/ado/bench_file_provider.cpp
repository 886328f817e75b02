// The file provider against the readers and writer it stands on, in the same run. CPU time
// (user + system), median of seven runs each (the shortest take a tenth of a second):
//   Access  SELECT * of the 500,000-row table through a connection's recordset, against
//           platform/jet's own read of every value into variants; opening the file against
//           the same read.
//   Workbook (100,000 rows x 10 columns, .xlsx)  SELECT * against the workbook reader's own
//           read; 100,000 INSERTs in one transaction and the write at its commit, against
//           writing the same workbook with the writer directly.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/OxBench.h"
#include "platform/ado/OxAdoCommand.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoField.h"
#include "platform/ado/OxAdoRecordset.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/workbook/OxWorkbookReader.h"
#include "platform/workbook/OxWorkbookWriter.h"

namespace {
// Runs the work seven times and answers the median of the seven CPU times, so one slow run on a
// busy machine does not move the result. Only what happens inside once is timed, so setup done
// outside it is not counted.
double measure(const std::function<void()>& once) {
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        const double start = OxBench::cpuNow();
        once();
        runs.push_back(OxBench::cpuNow() - start);
    }
    return OxBench::median(runs);
}

// Prints the reason to stderr and ends the process with status 1. It never returns, so callers use
// it in place of any further error handling.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

std::wstring connectionString(const std::filesystem::path& file, const std::wstring& extra) {
    return L"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + file.wstring() + L";" + extra;
}

// Every value of every row of a statement through a recordset, as callers read them.
size_t readAll(OxAdoConnection& c, const std::wstring& sql) {
    // The recordset is forward-only and read-only, the cheapest way a caller can walk every row
    // once.
    auto rs = OxAdoRecordset::create();
    rs->open(sql, c.shared_from_this(), OxAdo::adOpenForwardOnly, OxAdo::adLockReadOnly,
             OxAdo::adCmdText);
    // This sums the values' type codes, not the values. It touches every value through the calls a
    // caller would use, and it gives the caller's nothing-read check something to test.
    size_t checksum = 0;
    // The field list is taken once, before the loop. Its entries are read again for each row after
    // moveNext.
    const auto& fields = rs->fields().items();
    while (!rs->eof()) {
        for (const auto& f : fields) checksum += f->value().vt();
        rs->moveNext();
    }
    return checksum;
}

// Every value of every row as the provider hands them to the object model.
size_t readRows(OxAdoConnection& c, const std::wstring& sql) {
    long affected = -1;
    OxAdoExecArgs args;
    // Runs the statement on the connection's session through call, below the recordset. Comparing
    // this with readAll shows what the recordset's fields add on top of the provider's rows.
    auto rows = c.call([&] { return c.session().execute(sql, {}, args, affected); });
    std::vector<OxVariant> values;
    size_t checksum = 0;
    // fetch refills values with the next row's values and answers false after the last row.
    while (rows->fetch(values))
        for (const auto& v : values) checksum += v.vt();
    return checksum;
}

// The ratio printed is ours divided by base. A base of zero prints 0.00 instead of dividing. The
// limit is only printed beside the ratio, not checked, so a pass or failure is read from the
// output.
void printRow(const char* what, double ours, double base, double limit) {
    std::printf("%-44s %9.3fs %9.3fs %7.2fx  (at most %.2fx)\n", what, ours, base,
                base > 0 ? ours / base : 0.0, limit);
}

void access(const std::filesystem::path& dir) {
    // The benchmark file is kept compressed among the test data and unzipped into the per-run
    // directory. Single quotes around both paths keep the shell from splitting them at spaces.
    const std::filesystem::path file = dir / "narrow_500k_jet4.mdb";
    const std::string unzip =
        "gzip -dc '" +
        (OxBench::testData("access/bench", OXQEL_SOURCE_DIR) / "narrow_500k_jet4.mdb.gz").string() +
        "' > '" + file.string() + "'";
    // system answers gzip's status through the shell. Any nonzero value stops the bench before
    // anything is timed.
    if (std::system(unzip.c_str()) != 0)
        die("cannot decompress the Access benchmark file");
    size_t sink = 0;
    // This is the baseline: the platform reader opens the file and reads every value into a
    // variant inside each timed run. Like the provider's measures, it therefore includes opening
    // the file.
    const double jet = measure([&] {
        std::wstring error;
        auto db = OxJetDatabase::open(file.wstring(), {}, error);
        if (!db)
            die(OxText::toUtf8(error));
        auto cursor = db->openCursor(db->tableDef(L"Narrow", error));
        while (cursor->next())
            for (const auto& v : cursor->values()) sink += v.toVariant().vt();
    });
    // Only opens and closes a read-only connection, and is compared with the reader's full read.
    // Its limit of 0.05 means opening may cost at most a twentieth of that read.
    const double open = measure([&] {
        auto c = OxAdoConnection::create();
        c->open(connectionString(file, L"Mode=Read;"));
        c->close();
    });
    const double rows = measure([&] {
        auto c = OxAdoConnection::create();
        c->open(connectionString(file, L"Mode=Read;"));
        sink += readRows(*c, L"SELECT * FROM Narrow");
        c->close();
    });
    // Does the same work as the measure above, but through a recordset's fields. Together the two
    // ratios show how much the recordset adds over the provider's rows.
    const double select = measure([&] {
        auto c = OxAdoConnection::create();
        c->open(connectionString(file, L"Mode=Read;"));
        sink += readAll(*c, L"SELECT * FROM Narrow");
        c->close();
    });
    std::printf("%-44s %10s %10s %8s\n", "Access, 500,000 rows", "provider", "reader", "ratio");
    printRow("SELECT * (open, provider's rows, close)", rows, jet, 2.0);
    printRow("SELECT * (open, recordset's fields, close)", select, jet, 2.0);
    printRow("open (the catalog)", open, jet, 0.05);
    // sink gathers every checksum. Zero means no value was read in any measure, so the timings
    // would mean nothing.
    if (sink == 0)
        die("nothing read");
}

// Row r of the workbook: ten columns of mixed kinds.
OxWorkbookRow dataRow(uint32_t r) {
    OxWorkbookRow row;
    // Data row r gets index r + 1, so r = 0 is row 1.
    row.index = r + 1;
    const double d = r;
    // Every value comes from r alone, so the direct write and the inserts produce the same row.
    // For r = 25 the category is "category 5", column 7 holds 25, and column 8 lies 25/24 of a day
    // after its start, one hour per row.
    row.cells = {
        OxWorkbookCell::makeNumber(0, d),
        OxWorkbookCell::makeNumber(1, d * 1.25),
        OxWorkbookCell::makeText(2, L"unique text " + std::to_wstring(r)),
        OxWorkbookCell::makeText(3, L"category " + std::to_wstring(r % 20)),
        OxWorkbookCell::fromDateTime(4, OxDateTime(40000.0 + r % 3000)),
        OxWorkbookCell::makeNumber(5, d / 7.0),
        OxWorkbookCell::makeText(6, L"value " + std::to_wstring(r % 1000)),
        OxWorkbookCell::makeNumber(7, r % 100),
        OxWorkbookCell::fromDateTime(8, OxDateTime(40000.5 + r / 24.0)),
        OxWorkbookCell::makeText(9, L"a longer text that repeats itself " + std::to_wstring(r))};
    return row;
}

// Header names, in the order of the cells dataRow makes and of the columns the inserts create.
const wchar_t* const kHeader[] = {L"Id",    L"Amount", L"Unique", L"Category", L"Day",
                                  L"Ratio", L"Value",  L"Small",  L"Stamp",    L"Long"};
constexpr uint32_t kRows = 100000;

// Writes the header and then kRows data rows. commit finishes the file, and if it fails the bench
// stops with the writer's message.
void writeDirect(const std::filesystem::path& file) {
    OxWorkbookError error;
    auto w = OxWorkbookWriter::create(file.wstring(), OxWorkbookInfo::Xlsx, error);
    if (!w || !w->addSheet(L"Data"))
        die("cannot write the workbook");
    OxWorkbookRow header;
    for (uint32_t c = 0; c < 10; ++c)
        header.cells.push_back(OxWorkbookCell::makeText(c, kHeader[c]));
    w->writeRow(header);
    for (uint32_t r = 0; r < kRows; ++r) w->writeRow(dataRow(r));
    if (!w->commit())
        die(OxText::toUtf8(w->error().message()));
}

void workbook(const std::filesystem::path& dir, bool insertsOnly) {
    const std::filesystem::path file = dir / "data.xlsx";
    // Builds the workbook that every read measures, written once outside the timing.
    writeDirect(file);
    // Starts at 1 when only the inserts run: nothing is read then, and the nothing-read check at
    // the end would otherwise stop the bench.
    size_t sink = insertsOnly;
    // With insertsOnly set, the read measures and the direct write answer 0 untimed. Their rows
    // then print a ratio of 0.00.
    const auto measureRead = [&](const std::function<void()>& f) {
        return insertsOnly ? 0.0 : measure(f);
    };
    const double reader = measureRead([&] {
        OxWorkbookError error;
        auto r = OxWorkbookReader::open(file.wstring(), error);
        OxWorkbookRow row;
        if (!r || !r->beginSheet(0))
            die("cannot read the workbook");
        while (r->nextRow(row)) sink += row.cells.size();
    });
    // HDR=YES makes the provider take the first row as column names, which is the header
    // writeDirect writes.
    const std::wstring readOnly = L"Mode=Read;Extended Properties=\"Excel 12.0 Xml;HDR=YES\";";
    const double rows = measureRead([&] {
        auto c = OxAdoConnection::create();
        c->open(connectionString(file, readOnly));
        sink += readRows(*c, L"SELECT * FROM [Data$]");
        c->close();
    });
    const double select = measureRead([&] {
        auto c = OxAdoConnection::create();
        c->open(connectionString(file, readOnly));
        sink += readAll(*c, L"SELECT * FROM [Data$]");
        c->close();
    });
    // Writes to a file of its own, so the workbook the reads use is left untouched.
    const double writer = measureRead([&] { writeDirect(dir / "direct.xlsx"); });
    const double inserts = measure([&] {
        const std::filesystem::path target = dir / "inserted.xlsx";
        // Each run starts without the file, so CREATE TABLE makes a fresh workbook instead of
        // meeting an earlier run's table.
        std::filesystem::remove(target);
        auto c = OxAdoConnection::create();
        c->open(connectionString(target, L"Extended Properties=\"Excel 12.0 Xml;HDR=YES\";"));
        c->execute(
            L"CREATE TABLE [Data$] (Id DOUBLE, Amount DOUBLE, [Unique] TEXT(255), Category "
            L"TEXT(255), [Day] DATETIME, Ratio DOUBLE, [Value] TEXT(255), Small DOUBLE, "
            L"Stamp DATETIME, [Long] TEXT(255))",
            nullptr, long{OxAdo::adCmdText} | long{OxAdo::adExecuteNoRecords});
        auto cmd = OxAdoCommand::create();
        cmd->setActiveConnection(c);
        cmd->setCommandText(L"INSERT INTO [Data$] VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        cmd->setPrepared(true);
        std::vector<std::shared_ptr<OxAdoParameter>> params;
        // One parameter type per column, in the order of the CREATE TABLE. Each parameter is kept
        // in params so its value can be set per row without looking it up.
        const int types[] = {OxAdo::adDouble,   OxAdo::adDouble, OxAdo::adVarWChar,
                             OxAdo::adVarWChar, OxAdo::adDate,   OxAdo::adDouble,
                             OxAdo::adVarWChar, OxAdo::adDouble, OxAdo::adDate,
                             OxAdo::adVarWChar};
        for (int t : types) {
            params.push_back(cmd->createParameter({}, t, OxAdo::adParamInput, -1));
            cmd->parameters().append(params.back());
        }
        // One transaction wraps all the rows. The rows reach the file only at commitTrans, and
        // that write is inside the timed run.
        c->beginTrans();
        for (uint32_t r = 0; r < kRows; ++r) {
            const OxWorkbookRow row = dataRow(r);
            for (size_t i = 0; i < 10; ++i) {
                const OxWorkbookCell& cell = row.cells[i];
                // Each cell's kind picks the variant: text as text, a date through toDateTime,
                // anything else as its number.
                if (cell.type == OxWorkbookCell::Text)
                    params[i]->setValue(OxVariant(cell.text));
                else if (cell.type == OxWorkbookCell::Date)
                    params[i]->setValue(OxVariant(cell.toDateTime(false)));
                else
                    params[i]->setValue(OxVariant(cell.number));
            }
            cmd->execute(nullptr, long{OxAdo::adCmdText} | long{OxAdo::adExecuteNoRecords});
        }
        c->commitTrans();  // writes the workbook
        c->close();
    });
    std::printf("%-44s %10s %10s %8s\n", "Workbook, 100,000 rows x 10 columns (.xlsx)", "provider",
                "platform", "ratio");
    printRow("SELECT * (provider's rows) vs reader", rows, reader, 1.5);
    printRow("SELECT * (recordset's fields) vs reader", select, reader, 1.5);
    printRow("100,000 INSERTs + write-back vs writer", inserts, writer, 2.0);
    if (sink == 0)
        die("nothing read");
}
}  // namespace

int main(int argc, char** argv) {
    // The first argument picks one part: access, workbook, or inserts (the workbook part with only
    // its inserts timed). With no argument, all parts run.
    const std::string only = argc > 1 ? argv[1] : "";
    // The process id in the directory name keeps simultaneous runs from sharing files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("oxqel-bench-files-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (only.empty() || only == "access")
        access(dir);
    if (only.empty() || only == "workbook" || only == "inserts")
        workbook(dir, only == "inserts");
    std::filesystem::remove_all(dir);
    std::printf(
        "(CPU seconds, median of 7; ratio = provider / platform: below the limit passes)\n");
    return 0;
}
