/*
 * Turns a command-line database argument into an open connection. An argument starting with
 * "mssql:" or "odbc:" goes to a connection-string backend; anything else is a path, and its
 * content, read through OxFileInfo, picks the SQLite, Access or workbook backend. The New* open
 * modes skip that detection and make a fresh file of the requested engine. Every failure prints
 * through oxqelFail and returns an empty OxqelDatabase, so callers test its connection for null.
 * The public helpers say whether a path can be created, show an argument with its passwords
 * masked, and make a stopper for a running SQLite connection.
 */
#include "OxqelDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "OxClasses/OxConnectionString.h"
#include "OxClasses/OxFileInfo.h"
#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/excel/OxQelConnectionADOExcel.h"
#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServer.h"
#include "OxqelCommand.h"
#include "platform/core/OxFileDescriptor.h"
#include "platform/core/OxText.h"

namespace fs = std::filesystem;

namespace {
// Both prefixes are matched only at the very start of the argument, and case counts.
constexpr std::string_view kOdbcPrefix = "odbc:";
constexpr std::string_view kSqlServerPrefix = "mssql:";

// Gives the extension with its dot, lowercased: "A.XLSX" gives ".xlsx", and a name with no
// extension gives an empty string.
std::string extensionOf(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool isOneOf(const std::string& ext, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

bool isAccessExtension(const std::string& ext) {
    return isOneOf(ext, {".mdb", ".accdb"});
}
bool isWorkbookExtension(const std::string& ext) {
    // This set is wider than the extensions oxqelIsNewWorkbook accepts, which are only .xls and
    // .xlsx.
    return isOneOf(ext, {".xls", ".xlsx", ".xlsm", ".xlsb"});
}
bool isSQLiteExtension(const std::string& ext) {
    return isOneOf(ext, {".sqlite", ".sqlite3", ".db", ".db3", ".s3db", ".sl3"});
}

// Prints the message and returns a database whose connection is null.
OxqelDatabase fail(const std::string& message) {
    oxqelFail(message);
    return {};
}

// A data source named by a connection string after its prefix; the password never shows.
template <class Connection, class Open>
OxqelDatabase openDataSource(const std::string& argument, std::string_view prefix,
                             const char* usage, Open open) {
    // The connection string is the text after the prefix; a bare "odbc:" leaves it empty and gets
    // the usage text.
    const std::wstring connect = OxText::fromUtf8(argument.substr(prefix.size()));
    if (connect.empty())
        return fail(std::string(prefix) + " needs a connection string (" + usage + ")");
    auto connection = std::make_unique<Connection>();
    // Passwords are masked before the connection string appears in the message.
    if (!open(*connection, connect))
        return fail("cannot connect to " +
                    OxText::toUtf8(OxConnectionString::_maskPasswords(connect)));
    OxqelDatabase db;
    db.connection = std::move(connection);
    return db;
}

OxqelDatabase openOdbc(const std::string& argument) {
    return openDataSource<OxQelConnectionODBC>(argument, kOdbcPrefix,
                                               "odbc:DSN=name or odbc:Driver=...;...",
                                               [](OxQelConnectionODBC& c, const std::wstring& s) {
                                                   return c.openConnection(L"", s, L"", L"");
                                               });
}

OxqelDatabase openSqlServer(const std::string& argument) {
    return openDataSource<OxQelConnectionADOSqlServer>(
        argument, kSqlServerPrefix, "mssql:Server=host,1433;Database=db;Uid=user;Pwd=password",
        [](OxQelConnectionADOSqlServer& c, const std::wstring& s) {
            return c.openConnectionString(s);
        });
}

// A database file through the backend its content names.
template <class Connection>
OxqelDatabase openFile(const std::string& path, const char* kind) {
    // Only file backends record a path; data sources leave it empty.
    auto connection = std::make_unique<Connection>();
    if (!connection->openConnection(OxText::fromUtf8(path), L"", L"", L""))
        return fail(path + ": cannot be opened as " + kind);
    OxqelDatabase db;
    db.connection = std::move(connection);
    db.path = path;
    return db;
}

OxqelDatabase openSQLite(const std::string& path) {
    return openFile<OxQelConnectionSQLite>(path, "a SQLite database");
}

OxqelDatabase openWorkbook(const std::string& path) {
    return openFile<OxQelConnectionADOExcel>(path, "a workbook");
}

// Why a path that gives no readable file cannot be used.
std::string whyUnreadable(const std::string& path) {
    // The checks run in order: a folder, then a missing path, then a fresh open. If that open
    // succeeds even though the file was unreadable, EIO is reported; otherwise the errno from the
    // failed open is reported.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::is_directory(status))
        return path + ": a folder, not a database file";
    if (!fs::exists(status))
        return path + ": no such file";
    const OxFileDescriptor fd = OxFileDescriptor::open(path, O_RDONLY);
    const int error = fd.isOpen() ? EIO : errno;
    return path + ": cannot be read (" + std::strerror(error) + ")";
}

}  // namespace

std::string oxqelWhyNotCreatable(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (isAccessExtension(ext) || (isWorkbookExtension(ext) && !oxqelIsNewWorkbook(path)))
        return path +
               ": new Access files and workbooks of this kind cannot be made yet; name a "
               ".sqlite, .db, .xls or .xlsx file";
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec))
        return path + ": the folder " + parent.string() + " does not exist";
    return {};
}

bool oxqelIsNewWorkbook(const std::string& path) {
    return isOneOf(extensionOf(path), {".xls", ".xlsx"});
}

std::string oxqelAccessExtension(const std::string& path) {
    const std::string ext = extensionOf(path);
    return isAccessExtension(ext) ? ext : std::string();
}

// Any argument without one of the two prefixes is taken as a file path.
bool oxqelIsFileArgument(const std::string& argument) {
    return argument.rfind(kOdbcPrefix, 0) != 0 && argument.rfind(kSqlServerPrefix, 0) != 0;
}

std::string oxqelShown(const std::string& argument) {
    if (oxqelIsFileArgument(argument))
        return argument;
    // The "+ 1" keeps the colon in the prefix part: "odbc:DSN=x;Pwd=y" becomes "odbc:" followed by
    // the masked remainder.
    const size_t colon = argument.find(':') + 1;
    return argument.substr(0, colon) + OxText::toUtf8(OxConnectionString::_maskPasswords(
                                           OxText::fromUtf8(argument.substr(colon))));
}

// Data-source prefixes are tested before the open mode, so a New* mode has no effect on them.
OxqelDatabase oxqelOpenDatabase(const std::string& argument, OxqelOpenMode mode) {
    if (argument.empty())
        return fail("no database given");
    if (argument.rfind(kSqlServerPrefix, 0) == 0)
        return openSqlServer(argument);
    if (!oxqelIsFileArgument(argument))
        return openOdbc(argument);
    const std::string& path = argument;
    // The New* modes do not look at the content, because the file may not exist yet.
    if (mode == OxqelOpenMode::NewSQLite)
        return openSQLite(path);
    if (mode == OxqelOpenMode::NewWorkbook)
        return openWorkbook(path);
    if (mode == OxqelOpenMode::NewAccess) {
        // The format follows the name: .accdb or .mdb.
        if (!OxQelConnectionADOAccess().createDatabase(OxText::fromUtf8(path), L"", L"", L""))
            return fail(path + ": a new Access file cannot be made there");
        return openFile<OxQelConnectionADOAccess>(path, "an Access database");
    }
    // The extension is needed only by the empty-file case below.
    const std::string ext = extensionOf(path);
    switch (OxFileInfo::_getFileType(OxText::fromUtf8(path))) {
        case OxFileInfo::FileSQLite3:
            return openSQLite(path);
        case OxFileInfo::FileEmpty:
            // The engine takes an empty file as an empty database; other empty files are
            // most likely something else not written yet.
            if (isSQLiteExtension(ext))
                return openSQLite(path);
            return fail(path + ": an empty file, not a database");
        case OxFileInfo::FileAccessJet:
        case OxFileInfo::FileAccessAce:
            return openFile<OxQelConnectionADOAccess>(path, "an Access database");
        case OxFileInfo::FileCompound:
        case OxFileInfo::FileZipPackage:
        case OxFileInfo::FileBiffStream:
            // The provider reads the content and refuses what is no workbook.
            return openWorkbook(path);
        case OxFileInfo::FileMissing:
            return fail(whyUnreadable(path));
        case OxFileInfo::FileUnknown:
        default:
            return fail(path + ": not a database file");
    }
}

// Returns an empty function for a connection that is not SQLite or has no handle. runCopy treats
// that as a copy that cannot be stopped.
std::function<void()> oxqelStopper(OxQelIConnection& connection) {
    auto* sqlite = OxQelConnectionSQLite::cast(&connection);
    if (!sqlite || !sqlite->getHandle())
        return {};
    // The raw handle is captured, so the stopper must not run after the connection closes; runCopy
    // resets its stoppable before closing.
    sqlite3* handle = sqlite->getHandle();
    return [handle] {
        // The statement running now, and every later one: between two statements (rows
        // inserted one by one) an interrupt alone would be lost.
        sqlite3_interrupt(handle);
        // With a period of 1, the handler runs at each virtual machine step, and its nonzero
        // return ends the statement as interrupted. It stays installed for every later statement.
        sqlite3_progress_handler(
            handle, 1, +[](void*) -> int { return 1; }, nullptr);
    };
}
