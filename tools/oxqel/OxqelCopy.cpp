// "oxqel copy": a whole database, or some of its tables, copied by the library's copy
// engine, with a progress bar on a terminal and a summary at the end.
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "OxClasses/OxFileInfo.h"
#include "OxClasses/OxPath.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "OxqelCommand.h"
#include "OxqelCopy.h"
#include "OxqelDatabase.h"
#include "OxqelOutput.h"
#include "OxqelSchema.h"
#include "OxqelSignals.h"
#include "platform/core/OxFileReplace.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace fs = std::filesystem;

void OxqelProgressBar::setStepCount(int steps) {
    m_steps = steps;
    draw();
}

void OxqelProgressBar::advance(int steps) {
    m_done += steps;
    draw();
}

void OxqelProgressBar::finish() {
    if (m_drawn)
        std::fputc('\n', stderr);
    m_drawn = false;
}

void OxqelProgressBar::draw() {
    if (!m_draw || m_steps <= 0)
        return;
    constexpr int kWidth = 30;
    const int filled = std::min(kWidth, m_done * kWidth / m_steps);
    std::fprintf(stderr, "\r[%s%s] %d/%d tables", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kWidth - filled), ' ').c_str(), m_done, m_steps);
    std::fflush(stderr);
    m_drawn = true;
}

std::wstring oxqelCopyFailure(OxQel::SQLError result, bool asFile) {
    switch (result) {
        case OxQel::ErrorConnection:
            return L"a connection was not open, or no second one could be made";
        case OxQel::ErrorStatement:
            return L"the destination refused to make a table or an index";
        case OxQel::ErrorTransaction:
            return L"the destination could not begin or commit a table's transaction";
        case OxQel::ErrorBind:
        case OxQel::ErrorExecute:
            return L"a row could not be written to the destination";
        default:
            return asFile ? L"the database could not be copied as a file"
                          : L"the source's tables could not be read";
    }
}

namespace {
constexpr uint64_t kSlack = 1 << 20;  // room a table copy still needs when it fails

struct CopyOptions {
    std::vector<std::wstring> tables;
    bool threads = false;
    bool replace = false;
    bool append = false;
};

// The tables that will be copied, as the source spells them; false (said) when one is
// missing.
bool tablesToCopy(OxQelIConnection& source, const CopyOptions& options,
                  std::vector<std::wstring>& names) {
    std::vector<OxQelTableDef> defs;
    if (!source.getTableDef(defs, OxQelTableDef::Table))
        return oxqelFail("copy: the source does not list its tables") == 0;
    if (options.tables.empty()) {
        for (const auto& d : defs) names.push_back(d.getTableName());
        return true;
    }
    for (const auto& wanted : options.tables) {
        const auto found = std::find_if(defs.begin(), defs.end(), [&](const OxQelTableDef& d) {
            return OxText::equalsNoCase(d.getTableName(), wanted);
        });
        if (found == defs.end()) {
            oxqelFail("copy: no table " + OxText::toUtf8(wanted) + " in the source");
            return false;
        }
        if (std::find(names.begin(), names.end(), found->getTableName()) == names.end())
            names.push_back(found->getTableName());
    }
    return true;
}

// Refuses what would destroy or misplace data before anything is written.
bool checkDestination(const std::string& source, const std::string& destination,
                      const CopyOptions& options) {
    std::error_code ec;
    if (!fs::exists(destination, ec))
        return true;
    if (fs::equivalent(source, destination, ec))
        return oxqelFail("copy: the source and the destination are the same file") == 0;
    if (options.tables.empty() && !options.replace)
        return oxqelFail("copy: " + destination +
                         " exists: --replace makes it anew, --table T adds tables to it") == 0;
    const auto type = OxFileInfo::_getFileType(OxText::fromUtf8(destination));
    if (options.replace && type != OxFileInfo::FileSQLite3 && type != OxFileInfo::FileEmpty)
        return oxqelFail("copy: " + destination + " is not a SQLite database; not replaced") == 0;
    return true;
}

// Rows are added to a table the destination has only when asked: a second run would
// otherwise copy every row again.
bool checkExistingTables(OxQelIConnection& destination, const std::string& shown,
                         const std::vector<std::wstring>& names, const CopyOptions& options) {
    if (options.append)
        return true;
    const OxQel::Util::SilentReporting quiet;
    for (const auto& name : names)
        if (destination.findTable(name))
            return oxqelFail("copy: " + shown + " already has a table " + OxText::toUtf8(name) +
                             ": --append adds the source's rows to it") == 0;
    return true;
}

// A new file that goes on any failure needs no journal on the disk.
bool journalInMemory(OxQelIConnection& connection) {
    std::unique_ptr<OxQelIRecordset> rs(connection.createOxQelIRecordset());
    std::wstring mode;
    return rs && rs->openSQL(&connection, L"PRAGMA journal_mode=MEMORY") && !rs->getEOF() &&
           rs->getField(0L, mode) && mode == L"memory";
}

// A file's bytes, with the committed pages a write-ahead log still holds.
uint64_t databaseBytes(const std::string& path) {
    std::error_code ec;
    uint64_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        const auto size = fs::file_size(path + suffix, ec);
        bytes += ec ? 0 : size;
    }
    return bytes;
}

std::string sizeText(uint64_t bytes) {
    return OxText::toUtf8(bytes < 1000000 ? oxFormat(L"%.0f KB", bytes / 1e3)
                                          : oxFormat(L"%.1f MB", bytes / 1e6));
}

// Why the copy did not fit beside the destination, or empty when it did: the free space of
// its disk and the process's file-size limit, against the source file for a copy as a file
// (the partial copy is gone by now), and against a little more than is written for a copy
// table by table (its rows are still on the disk).
std::string shortage(const std::string& shown, const std::string& written, bool asFile,
                     uint64_t sourceBytes) {
    const uint64_t roomNeeded = asFile ? sourceBytes : kSlack;
    const uint64_t sizeNeeded = asFile ? sourceBytes : databaseBytes(written) + kSlack;
    const fs::path folder = fs::absolute(fs::path(written)).parent_path();
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0) {
        const uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
        if (room < roomNeeded)
            return "the disk holding " + shown + " is full (" + sizeText(room) + " free" +
                   (asFile ? "; the copy needs about " + sizeText(sizeNeeded) : "") + ")";
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < sizeNeeded)
        return shown + " would pass this process's file-size limit (" + sizeText(limit.rlim_cur) +
               ")";
    return {};
}

// Where the copy writes: the destination itself, or a new file pending beside it.
struct Destination {
    OxFileReplace pending;
    OxqelDatabase database;
    std::string newWorkbook;  // a workbook the copy makes: removed when the copy fails
    std::string newAccess;    // an Access file the copy fills, put in place once complete
};

// Opens the destination after the checks that keep what it holds. A file that is not
// there (or is replaced) is written as a new file beside it and put in its place once
// complete; its journal is kept in memory, as the file goes on any failure.
bool openDestination(const std::string& sourceArg, const std::string& destinationArg,
                     const std::vector<std::wstring>& names, const CopyOptions& options,
                     Destination& d) {
    const bool toFile = oxqelIsFileArgument(destinationArg);
    std::error_code ec;
    if (toFile && !checkDestination(sourceArg, destinationArg, options))
        return false;
    if (toFile && (options.replace || !fs::exists(destinationArg, ec))) {
        if (const std::string ext = oxqelAccessExtension(destinationArg); !ext.empty()) {
            // Filled under a hidden name of its kind beside the destination (the format
            // follows the name); the pending file reserves that name and takes the new
            // file with it on any failure or signal.
            if (!d.pending.create(OxText::fromUtf8(destinationArg), {ext}))
                return oxqelFail("copy: " + OxText::toUtf8(d.pending.error())) == 0;
            d.newAccess = d.pending.temporaryPath() + ext;
            d.database = oxqelOpenDatabase(d.newAccess, OxqelOpenMode::NewAccess);
            return d.database.connection != nullptr;
        }
        if (const std::string why = oxqelWhyNotCreatable(destinationArg); !why.empty())
            return oxqelFail(why) == 0;
        if (oxqelIsNewWorkbook(destinationArg)) {
            // The provider writes a new workbook whole at each table's commit, each time
            // replacing the file only once it is complete.
            d.newWorkbook = destinationArg;
            d.database = oxqelOpenDatabase(destinationArg, OxqelOpenMode::NewWorkbook);
            return d.database.connection != nullptr;
        }
        if (!d.pending.create(OxText::fromUtf8(destinationArg), {"-journal", "-wal", "-shm"}))
            return oxqelFail("copy: " + OxText::toUtf8(d.pending.error())) == 0;
        d.database = oxqelOpenDatabase(d.pending.temporaryPath(), OxqelOpenMode::NewSQLite);
        if (d.database.connection && !journalInMemory(*d.database.connection))
            return oxqelFail("copy: cannot prepare the new file beside " + destinationArg) == 0;
    } else {
        d.database = oxqelOpenDatabase(destinationArg, OxqelOpenMode::Existing);
        if (d.database.connection &&
            !checkExistingTables(*d.database.connection, oxqelShown(destinationArg), names,
                                 options))
            return false;
    }
    return d.database.connection != nullptr;
}

// Says why the copy failed, the destination's side first (no room for it), then what the
// copier says failed, and closes the destination. A write that failed half-way (a full disk) can
// leave the engine's journal beside an existing database: opening it once more rolls that back and
// removes it.
int failed(OxQel::SQLError result, bool asFile, const std::string& sourceArg,
           const std::string& destinationArg, Destination& d, const std::wstring& copierSays) {
    const bool inPlace = !d.pending.isPending();
    std::error_code ec;
    const std::string why =
        oxqelIsFileArgument(destinationArg)
            ? shortage(destinationArg, inPlace ? destinationArg : d.pending.temporaryPath(), asFile,
                       oxqelIsFileArgument(sourceArg) ? databaseBytes(sourceArg) : 0)
            : std::string();
    d.database.connection->closeDatabase();
    if (!d.newWorkbook.empty())
        fs::remove(d.newWorkbook, ec);
    else if (inPlace && oxqelIsFileArgument(destinationArg))
        oxqelOpenDatabase(destinationArg, OxqelOpenMode::Existing);
    if (!why.empty())
        return oxqelFail("copy failed: " + why);
    return oxqelFail("copy failed: " + OxText::toUtf8(copierSays.empty()
                                                          ? oxqelCopyFailure(result, asFile)
                                                          : copierSays));
}

int runCopy(const OxqelArgs& given) {
    OxqelArgs args = given;
    CopyOptions options;
    for (std::string t; !(t = oxqelTakeOption(args, "--table")).empty();)
        options.tables.push_back(OxText::fromUtf8(t));
    options.threads = oxqelTakeFlag(args, "--threads");
    options.replace = oxqelTakeFlag(args, "--replace");
    options.append = oxqelTakeFlag(args, "--append");
    for (const auto& a : args)
        if (a.rfind("--", 0) == 0)
            return oxqelFail("copy: unknown option " + a);
    if (args.size() != 2)
        return oxqelFail(
            "copy: usage: oxqel copy SRC DST [--table T ...] [--append] [--threads] "
            "[--replace]");
    const std::string& sourceArg = args[0];
    const std::string& destinationArg = args[1];

    OxqelDatabase source = oxqelOpenDatabase(sourceArg, OxqelOpenMode::Existing);
    if (!source.connection)
        return 1;
    std::vector<std::wstring> names;
    if (!tablesToCopy(*source.connection, options, names))
        return 1;
    Destination d;
    if (!openDestination(sourceArg, destinationArg, names, options, d))
        return 1;
    OxQelIConnection& destination = *d.database.connection;

    long rows = 0;
    for (const auto& name : names) rows += std::max(0L, oxqelCountRows(*source.connection, name));

    OxqelProgressBar bar(::isatty(STDERR_FILENO) == 1);
    OxQelImportExportDatabase copier(*source.connection, destination, &bar);
    if (!options.tables.empty())
        copier.selectTables(names);
    copier.allowMultiThread(options.threads);
    // A signal removes a new file; a copy into an existing database is stopped, and the
    // engine rolls back the table under way. One that cannot be stopped so ends unfinished:
    // each table is committed only when it is complete.
    auto stop = d.pending.isPending() ? std::function<void()>() : oxqelStopper(destination);
    const std::string shown = oxqelShown(destinationArg);
    const std::string rolledBack =
        stop ? "the table being copied into " + shown + " is rolled back"
             : "the table being copied into " + shown + " was not committed";
    const std::string notMade = shown + " was not made";
    std::optional<OxqelStoppable> stoppable;
    stoppable.emplace(std::move(stop), d.pending.isPending() ? notMade : rolledBack);
    const auto start = std::chrono::steady_clock::now();
    const OxQel::SQLError result = copier.run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    bar.finish();
    if (oxqelInterrupted()) {
        // The stop has been made: the connection may go.
        destination.closeDatabase();
        oxqelEndOnSignal(d.pending.isPending()      ? notMade
                         : result == OxQel::NoError ? "the copy into " + shown + " had ended before"
                                                    : rolledBack);
    }
    stoppable.reset();  // before the connection closes
    if (result != OxQel::NoError)
        return failed(result, !bar.tableByTable(), sourceArg, destinationArg, d,
                      copier.getFailure());
    for (const OxQelNotKept& lost : copier.getNotKept())
        std::fprintf(stderr, "oxqel: not kept in %s: %s\n", OxText::toUtf8(lost.table).c_str(),
                     OxText::toUtf8(lost.element).c_str());
    const bool pool = options.threads && bar.tableByTable() &&
                      source.connection->canReadMultithread() && destination.canWriteMultiThread();
    // A workbook is written when it closes at the latest: that write must succeed.
    const bool newFile = !d.newWorkbook.empty() || !d.newAccess.empty();
    if (!destination.closeDatabase() && newFile)
        return oxqelFail("copy: " + destinationArg + " could not be written");
    if (!d.newAccess.empty()) {
        if (!OxPath::copyFile(OxText::fromUtf8(d.newAccess), OxText::fromUtf8(destinationArg), 0))
            return oxqelFail("copy: " + destinationArg + " could not be written");
        d.pending.discard();
    }
    if (d.pending.isPending() && !d.pending.commit())
        return oxqelFail("copy: " + OxText::toUtf8(d.pending.error()));

    const wchar_t* how = !bar.tableByTable() ? L"as a file"
                         : pool              ? L"table by table on worker threads"
                         : options.threads   ? L"table by table on one thread: the destination "
                                             L"takes one writer at a time"
                                           : L"table by table";
    oxqelPrint(oxFormat(L"copied %d %s, %d %s in %.2f s (%s)\n", names.size(),
                        names.size() == 1 ? L"table" : L"tables", rows,
                        rows == 1 ? L"row" : L"rows", took.count(), how));
    return 0;
}

const OxqelRegisterCommand copy(
    {"copy", "SRC DST [--table T ...] [--append] [--threads] [--replace]",
     "copies a database, or some of its tables, into another (a new SQLite file when DST is "
     "not there); --append adds rows to tables DST already has",
     runCopy});
}  // namespace
