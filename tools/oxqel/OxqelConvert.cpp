// "oxqel convert": a SQLite, Access or workbook file made anew as a file of another of the
// three engines by the library's converter, with a progress bar on a terminal.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "OxClasses/OxFileInfo.h"
#include "OxQelLib/transfer/OxQelDatabaseConverter.h"
#include "OxqelCommand.h"
#include "OxqelOutput.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace fs = std::filesystem;
using Converter = OxQelDatabaseConverter;

namespace {
// The three engines a conversion reads or writes; kModeKinds pairs them as source and destination.
enum class Kind { SQLite, Access, Workbook };

// A mode's value is its position here and in kModeKinds, since modeOf and modeNamed cast that
// position to ConversionMode; both tables keep one order. --mode matches these names without
// regard to case, and the summary shows them.
const char* const kModeNames[] = {"SQLiteToAccess", "SQLiteToExcel", "AccessToSQLite",
                                  "AccessToExcel",  "ExcelToSQLite", "ExcelToAccess"};
// Each pair is {from, to} for the mode at the same position. No pair has two equal kinds, so a
// conversion within one engine finds no mode.
constexpr Kind kModeKinds[][2] = {{Kind::SQLite, Kind::Access},   {Kind::SQLite, Kind::Workbook},
                                  {Kind::Access, Kind::SQLite},   {Kind::Access, Kind::Workbook},
                                  {Kind::Workbook, Kind::SQLite}, {Kind::Workbook, Kind::Access}};

// The kind a file's name gives.
std::optional<Kind> kindByName(const std::string& path) {
    // The extension is lowercased first, so "DATA.SQLITE" counts as SQLite. A name with no
    // extension, or any other one, matches none of the tests and gives no kind.
    const std::wstring ext = OxText::toLower(fs::path(path).extension().wstring());
    if (ext == L".sqlite" || ext == L".db" || ext == L".sqlite3")
        return Kind::SQLite;
    if (ext == L".mdb" || ext == L".accdb")
        return Kind::Access;
    if (ext == L".xls" || ext == L".xlsx")
        return Kind::Workbook;
    return std::nullopt;
}

// An existing file's kind is what its content says; its name only for an empty one.
std::optional<Kind> kindOfInput(const std::string& path) {
    // The content is read through OxFileInfo. Compound, zip package and BIFF stream files are all
    // taken as workbooks.
    switch (OxFileInfo::_getFileType(OxText::fromUtf8(path))) {
        case OxFileInfo::FileSQLite3:
            return Kind::SQLite;
        case OxFileInfo::FileAccessJet:
        case OxFileInfo::FileAccessAce:
            return Kind::Access;
        case OxFileInfo::FileCompound:
        case OxFileInfo::FileZipPackage:
        case OxFileInfo::FileBiffStream:
            return Kind::Workbook;
        // Only an empty file falls back to its name: an empty "x.db" is SQLite, and an empty
        // "x.txt" has no kind.
        case OxFileInfo::FileEmpty:
            return kindByName(path);
        default:
            return std::nullopt;
    }
}

// A linear search over the six pairs; for example, Access to Workbook stops at position 3,
// AccessToExcel.
std::optional<Converter::ConversionMode> modeOf(Kind in, Kind out) {
    for (int m = 0; m < 6; ++m)
        if (kModeKinds[m][0] == in && kModeKinds[m][1] == out)
            return static_cast<Converter::ConversionMode>(m);
    return std::nullopt;
}

// The comparison ignores case, so "sqlitetoexcel" gives position 1.
std::optional<Converter::ConversionMode> modeNamed(const std::string& name) {
    for (int m = 0; m < 6; ++m)
        if (OxText::equalsNoCase(OxText::fromUtf8(name), OxText::fromUtf8(kModeNames[m])))
            return static_cast<Converter::ConversionMode>(m);
    return std::nullopt;
}

// Tables and rows as the converter tells them, as a bar redrawn in place when asked; the
// rows are counted always.
class ConvertProgress : public OxQelProgressReactor {
public:
    // The bar is drawn only when draw is true; the counts are kept either way, because the summary
    // reads them.
    explicit ConvertProgress(bool draw) : m_draw(draw) {}
    void setStepCount(int steps) override {
        m_tables = steps;
        draw();
    }
    // One finished table: its last row count is folded into the total and the per-table count
    // starts again at zero.
    void advance(int steps) override {
        m_done += steps;
        m_rows += m_tableRows;
        m_tableRows = 0;
        draw();
    }
    // The rows so far in the current table. This replaces the count rather than adding to it, so
    // repeated reports are not counted twice.
    void rowsWritten(long rows) override {
        m_tableRows = rows;
        draw();
    }
    // Ends the bar's line only when something was drawn, so a message printed later starts on its
    // own line.
    void finish() {
        if (m_drawn)
            std::fputc('\n', stderr);
        m_drawn = false;
    }
    int tables() const { return m_tables; }
    long rows() const { return m_rows; }

private:
    void draw() {
        if (!m_draw || m_tables <= 0)
            return;
        constexpr int kWidth = 30;
        // For example, 3 of 12 tables gives 3*30/12 = 7 '#'. The min keeps the bar at 30 if more
        // steps arrive than were announced.
        const int filled = std::min(kWidth, m_done * kWidth / m_tables);
        // The '\r' returns to the start of the line so the bar is redrawn in place. The rows shown
        // are those of the finished tables plus the current one.
        std::fprintf(stderr, "\r[%s%s] %d/%d tables, %ld rows",
                     std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kWidth - filled), ' ').c_str(), m_done, m_tables,
                     m_rows + m_tableRows);
        std::fflush(stderr);
        m_drawn = true;
    }

    bool m_draw;
    bool m_drawn = false;
    int m_tables = 0;
    int m_done = 0;
    long m_rows = 0;
    long m_tableRows = 0;
};

// Known options are taken out first; anything left that starts with "--" is refused, and exactly
// IN and OUT must remain.
int runConvert(const OxqelArgs& given) {
    OxqelArgs args = given;
    const std::string modeArg = oxqelTakeOption(args, "--mode");
    const bool forceDates = oxqelTakeFlag(args, "--force-dates");
    const bool lossy = oxqelTakeFlag(args, "--lossy");
    for (const auto& a : args)
        if (a.rfind("--", 0) == 0)
            return oxqelFail("convert: unknown option " + a);
    if (args.size() != 2)
        return oxqelFail(
            "convert: usage: oxqel convert IN OUT [--mode M] [--force-dates] [--lossy]");
    const std::string& in = args[0];
    const std::string& out = args[1];
    std::error_code ec;
    // is_regular_file follows a symbolic link, so a link to a file is accepted as input.
    if (!fs::is_regular_file(in, ec))
        return oxqelFail("convert: " + in + " is not there, or is no file");
    // symlink_status makes even a dangling link at OUT count as existing.
    if (fs::exists(fs::symlink_status(out, ec)))
        return oxqelFail("convert: " + out + " exists; it is never overwritten");
    std::optional<Converter::ConversionMode> mode;
    // An explicit --mode replaces detection by content and name entirely.
    if (!modeArg.empty()) {
        mode = modeNamed(modeArg);
        if (!mode)
            return oxqelFail("convert: unknown mode " + modeArg +
                             " (SQLiteToAccess, SQLiteToExcel, AccessToSQLite, AccessToExcel, "
                             "ExcelToSQLite, ExcelToAccess)");
    } else {
        // The input is judged by its content, and the output only by its name, since it does not
        // exist yet.
        const auto from = kindOfInput(in);
        const auto to = kindByName(out);
        if (!from)
            return oxqelFail("convert: " + in + " is no SQLite, Access or workbook file");
        if (!to)
            return oxqelFail("convert: " + out +
                             ": name a .sqlite, .db, .mdb, .accdb, .xls or .xlsx file");
        mode = modeOf(*from, *to);
        if (!mode)
            return oxqelFail("convert: " + in + " and " + out +
                             " are of one engine: oxqel copy copies it");
    }
    std::set<Converter::ConversionOption> options;
    if (forceDates)
        options.insert(Converter::ForceDateTypeByName);
    if (lossy)
        options.insert(Converter::AcceptLosses);
    Converter converter(*mode, options);
    // The bar is drawn only when standard error is a terminal.
    ConvertProgress progress(::isatty(STDERR_FILENO) == 1);
    converter.setProgressReactor(&progress);
    if (!converter.init(OxText::fromUtf8(in), OxText::fromUtf8(out)))
        return oxqelFail("convert: cannot start the conversion of " + in);
    // Only convert() is timed; init is not.
    const auto start = std::chrono::steady_clock::now();
    const bool done = converter.convert();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The bar's line is ended before any failure message, so the message does not run on after the
    // bar.
    progress.finish();
    if (!done)
        return oxqelFail("convert failed: " + OxText::toUtf8(converter.getFailure()) + "; " + out +
                         " was not made");
    // Whatever the converter reports as not kept is listed on standard error before the summary.
    for (const OxQelNotKept& lost : converter.getNotKept())
        std::fprintf(stderr, "oxqel: not kept in %s: %s\n", OxText::toUtf8(lost.table).c_str(),
                     OxText::toUtf8(lost.element).c_str());
    oxqelPrint(oxFormat(L"converted %d %s, %d %s in %.2f s (%s)\n", progress.tables(),
                        progress.tables() == 1 ? L"table" : L"tables", progress.rows(),
                        progress.rows() == 1 ? L"row" : L"rows", took.count(),
                        OxText::fromUtf8(kModeNames[*mode])));
    return 0;
}

const OxqelRegisterCommand convertCommand(
    {"convert", "IN OUT [--mode M] [--force-dates] [--lossy]",
     "makes OUT anew from IN, between SQLite, Access (.mdb, .accdb) and workbook (.xls, .xlsx) "
     "files; --force-dates makes SQLite text columns named *date* dates; --lossy writes NULL "
     "for a value OUT cannot hold, and lists it, instead of failing",
     runConvert});
}  // namespace
