// Opens, creates, drops and backs up SQLite database files and runs statement texts on them
// through the SQLite 3 C library. openHandle is the shared entry of openConnection and
// createDatabase: it opens the file, installs the busy handler, probes the catalogue so that a
// damaged file or one that is no database fails at once, and records whether the database keeps
// its text in UTF-16. Once a file is open, execute compiles a text of several statements piece by
// piece and runs them in order. The transaction methods keep m_inTransaction in step with the
// engine, and closeDatabase clears it. Most entry points run inside OXQEL_GUARDED and log failures
// with OXQEL_REPORT instead of throwing.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionSQLite"

#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"

#include <glob.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>

#include "OxClasses/OxFileInfo.h"
#include "OxQelLib/foundation/OxQelDialect.h"
#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "OxQelLib/sqlite/OxQelPreparedQuerySQLite.h"
#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"
#include "OxQelLib/sqlite/OxQelSQLiteStatement.h"
#include "platform/core/OxFileReplace.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

OX_IMPLEMENT_DYNAMIC(OxQelConnectionSQLite, OxQelIConnection)

const unsigned char OxQelConnectionSQLite::_mSQLite3FileSignature[16] = {
    'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};

namespace {
// The file search of the platform: * and ? are wildcards, everything else literal.
bool fileSearch(const std::wstring& pattern) {
    // An empty pattern matches nothing, and glob is not called for it.
    if (pattern.empty())
        return false;
    std::wstring escaped;
    // Brackets and backslashes get a backslash in front so that glob reads them literally:
    // "a[1].db" becomes "a\[1\].db", and only * and ? stay wildcards.
    for (wchar_t c : pattern) {
        if (c == L'[' || c == L']' || c == L'\\')
            escaped.push_back(L'\\');
        escaped.push_back(c);
    }
    glob_t found{};
    // With no flags and no error callback, a pattern that matches nothing gives a nonzero rc, and
    // the function returns false.
    const int rc = ::glob(OxText::toUtf8(escaped).c_str(), 0, nullptr, &found);
    const bool any = rc == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return any;
}
}  // namespace

OxQelConnectionSQLite::~OxQelConnectionSQLite() {
    // closeDatabase does nothing on a connection that is already closed or was never opened.
    closeDatabase();
}

std::wstring OxQelConnectionSQLite::_convertSQLiteErrorEnumToStringMessage(int code) {
    return OxQelSQLiteStatement::OxQelSQLiteStatement::message(code);
}

bool OxQelConnectionSQLite::_isSQLiteFile(const std::wstring& path) {
    return OxFileInfo::_getFileType(path) == OxFileInfo::FileSQLite3;
}

// A return of 0 makes the engine give up with SQLITE_BUSY, and a return of 1 makes it try again.
// With 200 tries of 50 ms, a lock held elsewhere is waited for about ten seconds.
int OxQelConnectionSQLite::busyHandler(void*, int tries) {
    if (tries >= _miMaxRetryCount)
        return 0;
    sqlite3_sleep(_miMaxRetryTimeout);
    return 1;
}

// ---------------------------------------------------------------- lifecycle

bool OxQelConnectionSQLite::openHandle(const std::wstring& database, const wchar_t* function) {
    const std::u16string path = OxText::toUtf16(database);
    const int rc = m_handle.open16(path);
    if (rc != SQLITE_OK) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc), function, database);
        // A failed open can still leave a handle behind, so it is closed, and m_isOpen is cleared
        // with it.
        closeHandle();
        return false;
    }
    // The engine opens lazily: a file that is no database, or whose schema is damaged,
    // fails here instead of at the caller's first statement.
    sqlite3_busy_handler(m_handle, busyHandler, nullptr);
    OxQelSQLiteStatement probe;
    int probed = probe.prepare(m_handle, std::string_view("SELECT count(*) FROM sqlite_master"));
    if (probed == SQLITE_OK)
        probed = probe.step();
    probe.finalize();
    // BUSY and LOCKED mean the file is a database that another writer holds even after the busy
    // handler's retries, so the open still succeeds. Any other code, such as one for a file that
    // is no database, fails it.
    if (probed != SQLITE_ROW && probed != SQLITE_BUSY && probed != SQLITE_LOCKED) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(probed), function, database);
        closeHandle();
        return false;
    }
    OxQelSQLiteStatement encoding;
    m_utf16 = false;
    if (encoding.prepare(m_handle, std::string_view("PRAGMA encoding")) == SQLITE_OK &&
        encoding.step() == SQLITE_ROW)
        m_utf16 = encoding.columnText(0).rfind(L"UTF-16", 0) == 0;
    return true;
}

bool OxQelConnectionSQLite::backupDatabaseTo(const std::wstring& path) {
    const wchar_t* function = L"OxQelConnectionSQLite::backupDatabaseTo";
    // A closed connection has nothing to copy, and an empty path gives nowhere to write.
    if (!m_isOpen || !m_handle || path.empty())
        return false;
    // The journals of the database that is replaced would be applied to the copy: they go
    // with it; the copy's own go if it fails.
    OxFileReplace file;
    if (!file.create(path, {"-journal", "-wal", "-shm"})) {
        OXQEL_REPORT(file.error(), function, path);
        return false;
    }
    // The engine takes the empty file as a new database. It is thrown away on any failure,
    // so its journal is kept in memory: nothing but the file itself is ever beside it.
    OxQelSQLiteHandle copy;
    // The file is opened without a create flag, so it must already exist, as made by file.create.
    int rc = copy.open(file.temporaryPath(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(copy, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        // The destination comes first. When the backup cannot start, its error is on the
        // destination connection, which is why sqlite3_errcode(copy) is read.
        OxQelSQLiteBackup backup(copy, m_handle);
        if (!backup) {
            rc = sqlite3_errcode(copy);
        } else {
            // A writer elsewhere may hold the source for a while: wait as every other
            // statement of the connection does.
            int tries = 0;
            do {
                // A step of -1 copies every remaining page in one call. The loop repeats on BUSY,
                // LOCKED or OK and stops at DONE, at any other error, or after 200 tries, when the
                // last BUSY stands as the failure.
                rc = backup.step(-1);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(_miMaxRetryTimeout);
            } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK) &&
                     ++tries < _miMaxRetryCount);
            // finish runs on every path to release the backup. Its code replaces rc only after a
            // complete copy, so an earlier error is never hidden.
            const int finished = backup.finish();
            if (rc == SQLITE_DONE)
                rc = finished;
        }
    }
    // This runs only after a successful copy, and it leaves the copy in the ordinary
    // rollback-journal mode before it is closed.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(copy, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    // Where the system refused a write, its reason names the cause (a full disk).
    const int systemError = rc == SQLITE_OK ? 0 : sqlite3_system_errno(copy);
    std::wstring failure = rc == SQLITE_OK ? std::wstring() : OxQelSQLiteStatement::message(rc);
    if (systemError != 0)
        failure += oxFormat(L"(%s)", std::strerror(systemError));
    // A failed close fails a copy that was otherwise complete, but it never replaces the message
    // of an earlier error.
    if (copy.close() != SQLITE_OK && rc == SQLITE_OK) {
        rc = SQLITE_ERROR;
        failure = L"the copy could not be completed";
    }
    if (rc != SQLITE_OK) {
        OXQEL_REPORT(failure, function, path);
        return false;
    }
    // Only here does the temporary file take the place of path. Every earlier return leaves path
    // as it was.
    if (!file.commit()) {
        OXQEL_REPORT(file.error(), function, path);
        return false;
    }
    return true;
}

void OxQelConnectionSQLite::closeHandle() {
    // Unlike closeDatabase, this ignores the result of the close and always marks the connection
    // closed. It is used on failed opens.
    m_handle.close();
    m_isOpen = false;
}

void OxQelConnectionSQLite::optimizeSQLite() {
    // With synchronous off, the engine hands writes to the system without waiting for them to
    // reach the disk.
    execute(L"PRAGMA synchronous=OFF;");
}

bool OxQelConnectionSQLite::openConnection(const std::wstring& database, const std::wstring& host,
                                           const std::wstring& userId,
                                           const std::wstring& password) {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::openConnection", L"", [&] {
        // Any file opened before is closed first, so a connection holds at most one handle.
        closeDatabase();
        if (database.empty())
            return false;
        if (!openHandle(database, L"OxQelConnectionSQLite::openConnection"))
            return false;
        // The connection is marked open only after the catalogue probe has passed.
        m_isOpen = true;
        m_parameters.clear();
        m_parameters.setDatabase(database);
        m_parameters.setHost(host);
        m_parameters.setUserId(userId);
        m_parameters.setPassword(password);
        // Both calls need the open handle. They run after m_isOpen is set, and their failures do
        // not fail the open.
        optimizeSQLite();
        registerFunctions();
        return m_isOpen;
    });
}

bool OxQelConnectionSQLite::closeDatabase() {
    // A connection that is closed, or was never opened, counts as closed successfully.
    if (!m_handle || !m_isOpen)
        return true;
    const int rc = m_handle.close();
    if (rc != SQLITE_OK) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc), L"OxQelConnectionSQLite::closeDatabase",
                     L"Closing database");
        // m_isOpen stays true after a failed close, so a later close tries again.
        return false;
    }
    m_isOpen = false;
    // Closing the engine's connection ended any transaction it had.
    m_inTransaction = false;
    return true;
}

bool OxQelConnectionSQLite::findDatabase(const std::wstring& database, const std::wstring&,
                                         const std::wstring&, const std::wstring&) {
    // The host and the credentials are not used: the database name is a file pattern for glob.
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::findDatabase", L"",
                         [&] { return fileSearch(database); });
}

bool OxQelConnectionSQLite::createDatabase(const std::wstring& database, const std::wstring&,
                                           const std::wstring&, const std::wstring&) {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createDatabase", L"", [&] {
        closeDatabase();
        if (database.empty())
            return false;
        if (!openHandle(database, L"OxQelConnectionSQLite::createDatabase"))
            return false;
        m_isOpen = true;
        optimizeSQLite();
        // A new file gets its header at once, so it keeps the UTF-16 encoding of the open
        // call whatever program opens it next, and is recognised as a database file.
        OxQelSQLiteStatement pages;
        // A page count of 0 means the file is empty and new. An existing database is only opened
        // and closed again.
        if (pages.prepare(m_handle, std::string_view("PRAGMA page_count")) == SQLITE_OK &&
            pages.step() == SQLITE_ROW && pages.columnInt(0) == 0) {
            pages.finalize();
            // The encoding is written with the first table; none is left behind.
            execute(L"CREATE TABLE oxqel_new_file(a); DROP TABLE oxqel_new_file; VACUUM;");
        }
        pages.finalize();
        // The file is left closed, and the result is that of the close, so the caller opens it
        // with openConnection afterwards.
        return closeDatabase();
    });
}

bool OxQelConnectionSQLite::dropDatabase(const std::wstring& database, const std::wstring&,
                                         const std::wstring&, const std::wstring&) {
    // Any open file on this connection blocks the drop, even a file other than database.
    if (isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::dropDatabase", L"", [&] {
        std::error_code ec;
        const std::filesystem::path path(OxText::toUtf8(database));
        // Directories are refused, so that remove cannot delete an empty one.
        if (database.empty() || std::filesystem::is_directory(path, ec))
            return false;
        // The result is true only when a file was actually removed: a missing file gives false.
        return std::filesystem::remove(path, ec) && !ec;
    });
}

// ---------------------------------------------------------------- execution

bool OxQelConnectionSQLite::execute(const std::wstring& statement) {
    if (!m_handle)
        return false;
    // An empty text succeeds without touching the engine.
    if (statement.empty())
        return true;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::execute", L"", [&] {
        const std::string sql = OxText::toUtf8(statement);
        // Statements are compiled one after another from the UTF-8 text. tail points past each
        // compiled statement and becomes the start of the next.
        const char* rest = sql.data();
        const char* const end = sql.data() + sql.size();
        auto report = [&](int rc, sqlite3_stmt* stmt) {
            std::wstring compiled = OxQelSQLiteStatement::sqlText(stmt);
            if (compiled.empty())
                compiled = L"Empty expression";
            OXQEL_REPORT(OxQelSQLiteStatement::message(rc), L"OxQelConnectionSQLite::execute",
                         oxFormat(L"Expression : %s\nCompiled expression : %s\n%s", statement,
                                  compiled, OxQelSQLiteStatement::errorMessage(m_handle)));
        };
        while (rest < end) {
            OxQelSQLiteStatement stmt;
            const char* tail = nullptr;
            int rc = stmt.prepare(m_handle, std::string_view(rest, static_cast<size_t>(end - rest)),
                                  &tail);
            if (rc != SQLITE_OK) {
                report(rc, nullptr);
                return false;
            }
            // A tail that does not move forward means nothing is left to compile, which also keeps
            // the loop from repeating forever.
            if (!tail || tail <= rest)
                return true;
            rest = tail;
            // White space, a comment or a lone semicolon compiles to no statement.
            if (!stmt)
                continue;
            // Only SQLITE_DONE counts as success, so a statement that returns a row, such as
            // SELECT 1, is logged and fails execute.
            rc = stmt.step();
            if (rc != SQLITE_DONE) {
                report(rc, stmt.get());
                // reset usually repeats the step's own error, so a second message is logged only
                // when its code differs.
                const int reset = stmt.reset();
                if (reset != SQLITE_OK && reset != rc)
                    OXQEL_REPORT(OxQelSQLiteStatement::message(reset),
                                 L"OxQelConnectionSQLite::execute",
                                 oxFormat(L"%s\n%s", statement,
                                          OxQelSQLiteStatement::errorMessage(m_handle)));
                // Statements that ran before this one stay applied, because nothing is rolled back
                // here.
                return false;
            }
            rc = stmt.finalize();
            if (rc != SQLITE_OK) {
                report(rc, nullptr);
                return false;
            }
        }
        return true;
    });
}

bool OxQelConnectionSQLite::startTransaction() {
    // Transactions do not nest: a second start while one is open returns false without sending any
    // SQL.
    if (!isOpen() || m_inTransaction)
        return false;
    const bool ok = execute(L"BEGIN TRANSACTION");
    // The flag changes only when the engine has accepted the statement, and the same holds for END
    // and ROLLBACK below.
    if (ok)
        m_inTransaction = true;
    return ok;
}

bool OxQelConnectionSQLite::closeTransaction() {
    if (!isOpen() || !m_inTransaction)
        return false;
    const bool ok = execute(L"END TRANSACTION");
    if (ok)
        m_inTransaction = false;
    return ok;
}

bool OxQelConnectionSQLite::rollbackTransaction(bool) {
    if (!isOpen() || !m_inTransaction)
        return false;
    const bool ok = execute(L"ROLLBACK TRANSACTION");
    if (ok)
        m_inTransaction = false;
    return ok;
}

OxQel::SQLError OxQelConnectionSQLite::getLastError() {
    // The handle's last result code is mapped to the library's error, and a closed connection
    // gives ErrorUnknown.
    return m_handle ? OxQelSQLiteStatement::errorOf(sqlite3_errcode(m_handle))
                    : OxQel::ErrorUnknown;
}

OxQelIConnection* OxQelConnectionSQLite::createNewConnection() {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createNewConnection", L"",
                         [&]() -> OxQelIConnection* {
                             // The new connection opens the same file with the same parameters.
                             // The caller owns it, and it is null when the open fails.
                             auto* connection = new OxQelConnectionSQLite();
                             const OxConnectionParameter p = m_parameters;
                             if (connection->openConnection(p.getDatabase(), p.getHost(),
                                                            p.getUserId(), p.getPassword()))
                                 return connection;
                             delete connection;
                             return nullptr;
                         });
}

OxQelIRecordset* OxQelConnectionSQLite::createOxQelIRecordset() {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createOxQelIRecordset", L"",
                         []() -> OxQelIRecordset* { return new OxQelRecordsetSQLite(); });
}

OxQelIPreparedQuery* OxQelConnectionSQLite::createOxQelIPrepraredQuery() {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createOxQelIPrepraredQuery", L"",
                         [&]() -> OxQelIPreparedQuery* {
                             auto* query = new OxQelPreparedQuerySQLite();
                             // The query is tied to this connection, and it is deleted when that
                             // binding fails, so only a usable query is returned.
                             if (query->setConnection(this))
                                 return query;
                             delete query;
                             return nullptr;
                         });
}

// ---------------------------------------------------------------- statement rewriting

std::wstring OxQelConnectionSQLite::formatBeforeExecute(const std::wstring& statement) {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::formatBeforeExecute", L"",
                         [&] { return OxQel::Dialect::sqlite().render(statement); });
}

std::wstring OxQelConnectionSQLite::escapeQuote(const std::wstring& text) const {
    return OxQel::Util::doubleApostrophes(text);
}
