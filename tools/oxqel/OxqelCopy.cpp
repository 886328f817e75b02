// "oxqel copy": a whole database, or some of its tables, copied by the library's copy
// engine, with a progress bar on a terminal and a summary at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "OxClasses/OxFileInfo.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "OxqelCommand.h"
#include "OxqelCopy.h"
#include "OxqelDatabase.h"
#include "OxqelOutput.h"
#include "OxqelSchema.h"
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

std::wstring oxqelCopyFailure(OxQel::SQLError result) {
    switch (result) {
        case OxQel::ErrorConnection:
            return L"a connection was not open, or no second one could be made";
        case OxQel::ErrorStatement:
            return L"the destination refused to make a table or an index";
        case OxQel::ErrorBind:
        case OxQel::ErrorExecute:
            return L"a row could not be written to the destination";
        default:
            return L"the source's tables could not be read, or the file not copied";
    }
}

namespace {
// A new database file written under a temporary name beside its target and put in its
// place only once complete, so that a failed copy leaves no partial file.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : m_target(target) {
        const fs::path t(target);
        std::string pattern =
            (t.parent_path() / ("." + t.filename().string() + ".oxqel-XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            m_temporary = pattern;
        }
    }
    ~PendingFile() {
        if (!m_temporary.empty())
            removeWithJournals(m_temporary);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return m_temporary; }
    bool commit() {
        // The journals of a database that was there before would be read into the new one.
        removeWithJournals(m_target);
        std::error_code ec;
        fs::rename(m_temporary, m_target, ec);
        if (!ec)
            m_temporary.clear();
        return !ec;
    }

private:
    static void removeWithJournals(const std::string& path) {
        std::error_code ec;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path + suffix, ec);
    }
    std::string m_target;
    std::string m_temporary;
};

struct CopyOptions {
    std::vector<std::wstring> tables;
    bool threads = false;
    bool replace = false;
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

int runCopy(const OxqelArgs& given) {
    OxqelArgs args = given;
    CopyOptions options;
    for (std::string t; !(t = oxqelTakeOption(args, "--table")).empty();)
        options.tables.push_back(OxText::fromUtf8(t));
    options.threads = oxqelTakeFlag(args, "--threads");
    options.replace = oxqelTakeFlag(args, "--replace");
    for (const auto& a : args)
        if (a.rfind("--", 0) == 0)
            return oxqelFail("copy: unknown option " + a);
    if (args.size() != 2)
        return oxqelFail("copy: usage: oxqel copy SRC DST [--table T ...] [--threads] [--replace]");
    const std::string& destinationArg = args[1];

    OxqelDatabase source = oxqelOpenDatabase(args[0], OxqelOpenMode::Existing);
    if (!source.connection)
        return 1;
    std::vector<std::wstring> names;
    if (!tablesToCopy(*source.connection, options, names))
        return 1;

    // A file destination that is not there (or is replaced) is written as a new file.
    std::unique_ptr<PendingFile> pending;
    OxqelDatabase destination;
    if (oxqelIsFileArgument(destinationArg)) {
        if (!checkDestination(args[0], destinationArg, options))
            return 1;
        std::error_code ec;
        if (options.replace || !fs::exists(destinationArg, ec)) {
            if (const std::string why = oxqelWhyNotCreatable(destinationArg); !why.empty())
                return oxqelFail(why);
            pending = std::make_unique<PendingFile>(destinationArg);
            if (pending->path().empty())
                return oxqelFail("copy: cannot write beside " + destinationArg);
            destination = oxqelOpenDatabase(pending->path(), OxqelOpenMode::NewSQLite);
        } else {
            destination = oxqelOpenDatabase(destinationArg, OxqelOpenMode::Existing);
        }
    } else {
        destination = oxqelOpenDatabase(destinationArg, OxqelOpenMode::Existing);
    }
    if (!destination.connection)
        return 1;

    long rows = 0;
    for (const auto& name : names) rows += std::max(0L, oxqelCountRows(*source.connection, name));

    OxqelProgressBar bar(::isatty(STDERR_FILENO) == 1);
    OxQelImportExportDatabase copier(*source.connection, *destination.connection, &bar);
    if (!options.tables.empty())
        copier.selectTables(names);
    copier.allowMultiThread(options.threads);
    const auto start = std::chrono::steady_clock::now();
    const OxQel::SQLError result = copier.run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    bar.finish();
    // The copier says which side failed and what; the result's class where it cannot.
    if (result != OxQel::NoError)
        return oxqelFail("copy failed: " + OxText::toUtf8(copier.getFailure().empty()
                                                              ? oxqelCopyFailure(result)
                                                              : copier.getFailure()));
    for (const OxQelNotKept& lost : copier.getNotKept())
        std::fprintf(stderr, "oxqel: not kept in %s: %s\n", OxText::toUtf8(lost.table).c_str(),
                     OxText::toUtf8(lost.element).c_str());
    const bool pool = options.threads && bar.tableByTable() &&
                      source.connection->canReadMultithread() &&
                      destination.connection->canWriteMultiThread();
    destination.connection->closeDatabase();
    if (pending && !pending->commit())
        return oxqelFail("copy: the copy could not be put in place of " + destinationArg);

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
    {"copy", "SRC DST [--table T ...] [--threads] [--replace]",
     "copies a database, or some of its tables, into another (a new SQLite file when DST is "
     "not there)",
     runCopy});
}  // namespace
