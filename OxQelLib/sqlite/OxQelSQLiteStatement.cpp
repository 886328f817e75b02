/*
 * Wraps the SQLite connection, backup and prepared-statement handles as owning objects whose
 * destructors close, finish or finalise them, and whose moves hand the handle on so only one
 * object releases it. Result codes are reduced to their primary code, then turned into a message
 * or into one of the OxQel::SQLError groups. To tell whether a text holds one statement, it
 * prepares the first statement and then scans the tail SQLite hands back. Two helpers sort VARIANT
 * type tags into integer and real kinds.
 */
#include "OxQelLib/sqlite/OxQelSQLiteStatement.h"

#include <sqlite3.h>

#include <climits>

#include "platform/core/OxText.h"
#include "platform/core/OxVariant.h"

OxQelSQLiteHandle::~OxQelSQLiteHandle() {
    close();
}

// Any connection already held is closed first, so a reopen does not overwrite a handle that is
// still open.
int OxQelSQLiteHandle::open16(const std::u16string& path) {
    close();
    return sqlite3_open16(path.c_str(), &m_db);
}

int OxQelSQLiteHandle::open(const std::string& path, int flags) {
    close();
    return sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
}

// The engine treats a null handle as a harmless no-op that returns SQLITE_OK. Because the member
// is nulled after a successful close, calling close again, as the destructor does, does nothing.
int OxQelSQLiteHandle::close() {
    // The engine closes for good once the statements still open on it are finalised.
    const int rc = sqlite3_close_v2(m_db);
    if (rc == SQLITE_OK)
        m_db = nullptr;
    return rc;
}

// If the backup cannot be started, sqlite3_backup_init gives a null handle and leaves the reason
// in the destination connection's error message. With a null handle, step reports SQLITE_MISUSE
// and finish reports SQLITE_OK.
OxQelSQLiteBackup::OxQelSQLiteBackup(sqlite3* destination, sqlite3* source)
    : m_backup(sqlite3_backup_init(destination, "main", source, "main")) {}

OxQelSQLiteBackup::~OxQelSQLiteBackup() {
    finish();
}

// A negative page count copies all remaining pages at once. SQLITE_DONE means the copy is
// complete, and SQLITE_OK means pages remain.
int OxQelSQLiteBackup::step(int pages) {
    return m_backup ? sqlite3_backup_step(m_backup, pages) : SQLITE_MISUSE;
}

// Nulling the handle lets the destructor run after an explicit finish without finishing twice.
int OxQelSQLiteBackup::finish() {
    if (!m_backup)
        return SQLITE_OK;
    const int rc = sqlite3_backup_finish(m_backup);
    m_backup = nullptr;
    return rc;
}

OxQelSQLiteStatement::~OxQelSQLiteStatement() {
    finalize();
}

// The source is left empty so only one of the two objects finalises the statement.
OxQelSQLiteStatement::OxQelSQLiteStatement(OxQelSQLiteStatement&& other) noexcept
    : m_stmt(other.m_stmt) {
    other.m_stmt = nullptr;
}

// Without the self-check, finalising first would destroy the very statement being assigned.
OxQelSQLiteStatement& OxQelSQLiteStatement::operator=(OxQelSQLiteStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

// sqlite3_prepare_v2 takes the byte count as an int, so longer text is refused up front. Text that
// is empty or holds only comments prepares with SQLITE_OK but leaves no statement. tail is set to
// the point just after the first statement.
int OxQelSQLiteStatement::prepare(sqlite3* db, std::string_view sql, const char** tail) {
    finalize();
    if (!db)
        return SQLITE_MISUSE;
    if (sql.size() >= static_cast<size_t>(INT_MAX))
        return SQLITE_TOOBIG;
    return sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, tail);
}

// This wide overload converts to UTF-8 and does not report the tail.
int OxQelSQLiteStatement::prepare(sqlite3* db, std::wstring_view sql) {
    return prepare(db, OxText::toUtf8(sql));
}

int OxQelSQLiteStatement::step() {
    return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

// Resetting with no statement reports SQLITE_OK, so callers may reset unconditionally.
int OxQelSQLiteStatement::reset() {
    return m_stmt ? sqlite3_reset(m_stmt) : SQLITE_OK;
}

int OxQelSQLiteStatement::finalize() {
    if (!m_stmt)
        return SQLITE_OK;
    const int rc = sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return rc;
}

// SQL NULL gives a null pointer and comes back as an empty string. The byte count is read after
// the text so it measures the UTF-8 form just fetched.
std::wstring OxQelSQLiteStatement::columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return {};
    return OxText::fromUtf8(
        std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))));
}

int OxQelSQLiteStatement::columnInt(int column) const {
    return sqlite3_column_int(m_stmt, column);
}

// For example, SQLITE_IOERR_READ is 266, and 266 & 0xFF gives 10, which is SQLITE_IOERR.
int OxQelSQLiteStatement::primaryCode(int code) {
    // Extended codes keep their primary code in the low byte.
    return code & 0xFF;
}

// Extended codes share the text of their primary code.
std::wstring OxQelSQLiteStatement::message(int code) {
    switch (primaryCode(code)) {
        case SQLITE_ERROR:
            return L"SQL error or missing database ";
        case SQLITE_INTERNAL:
            return L"Internal logic error in SQLite ";
        case SQLITE_PERM:
            return L"Access permission denied ";
        case SQLITE_ABORT:
            return L"Callback routine requested an abort ";
        case SQLITE_BUSY:
            return L"The database file is locked ";
        case SQLITE_LOCKED:
            return L"A table in the database is locked ";
        case SQLITE_NOMEM:
            return L"A malloc() failed ";
        case SQLITE_READONLY:
            return L"Attempt to write a readonly database ";
        case SQLITE_INTERRUPT:
            return L"Operation terminated by sqlite3_interrupt()";
        case SQLITE_IOERR:
            return L"Some kind of disk I/O error occurred ";
        case SQLITE_CORRUPT:
            return L"The database disk image is malformed ";
        case SQLITE_NOTFOUND:
            return L"Unknown opcode in sqlite3_file_control() ";
        case SQLITE_FULL:
            return L"Insertion failed because database is full ";
        case SQLITE_CANTOPEN:
            return L"Unable to open the database file ";
        case SQLITE_PROTOCOL:
            return L"Database lock protocol error ";
        case SQLITE_EMPTY:
            return L"Database is empty ";
        case SQLITE_SCHEMA:
            return L"The database schema changed ";
        case SQLITE_TOOBIG:
            return L"String or BLOB exceeds size limit ";
        case SQLITE_CONSTRAINT:
            return L"Abort due to constraint violation ";
        case SQLITE_MISMATCH:
            return L"Data type mismatch ";
        case SQLITE_MISUSE:
            return L"Library used incorrectly ";
        case SQLITE_NOLFS:
            return L"Uses OS features not supported on host ";
        case SQLITE_AUTH:
            return L"Authorization denied ";
        case SQLITE_FORMAT:
            return L"Auxiliary database format error ";
        case SQLITE_RANGE:
            return L"2nd parameter to sqlite3_bind out of range ";
        case SQLITE_NOTADB:
            return L"File opened that is not a database file ";
        case SQLITE_ROW:
            return L"sqlite3_step() has another row ready ";
        case SQLITE_DONE:
            return L"sqlite3_step() has finished executing ";
        default:
            return L"Error occured in SQLite";
    }
}

// SQLITE_ROW and SQLITE_DONE are normal outcomes of step, so they count as no error. Codes not
// listed fall to ErrorUnknown.
OxQel::SQLError OxQelSQLiteStatement::errorOf(int code) {
    switch (primaryCode(code)) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return OxQel::NoError;
        case SQLITE_ERROR:
        case SQLITE_PERM:
        case SQLITE_BUSY:
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
            return OxQel::ErrorConnection;
        case SQLITE_EMPTY:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
        case SQLITE_FORMAT:
        case SQLITE_RANGE:
            return OxQel::ErrorStatement;
        case SQLITE_CONSTRAINT:
            return OxQel::ErrorIntegrity;
        default:
            return OxQel::ErrorUnknown;
    }
}

// The message describes the most recent failing call on this connection.
std::wstring OxQelSQLiteStatement::errorMessage(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? OxText::fromUtf8(message) : std::wstring();
}

std::wstring OxQelSQLiteStatement::sqlText(sqlite3_stmt* stmt) {
    const char* text = stmt ? sqlite3_sql(stmt) : nullptr;
    return text ? OxText::fromUtf8(text) : std::wstring();
}

// Text that fails to prepare, or leaves no tail, is reported as one statement. Only the tail after
// a successfully prepared first statement is searched. Its offset is taken from the same UTF-8
// buffer that was prepared.
bool OxQelSQLiteStatement::isOneStatement(sqlite3* db, const std::wstring& sql) {
    OxQelSQLiteStatement stmt;
    const std::string text = OxText::toUtf8(sql);
    const char* tail = nullptr;
    if (stmt.prepare(db, text, &tail) != SQLITE_OK || !tail)
        return true;
    return !holdsAnotherStatement(
        db, std::string_view(text).substr(static_cast<size_t>(tail - text.data())));
}

// Each pass skips whitespace and semicolons, then prepares what follows. Any prepare failure, or
// any text that yields a real statement, counts as another statement. For "SELECT 1; -- note", the
// rest " -- note" starts at '-', prepares to no statement, and its tail reaches the end, so the
// result is false.
bool OxQelSQLiteStatement::holdsAnotherStatement(sqlite3* db, std::string_view rest) {
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(" \t\r\n\f\v;");
        if (start == std::string_view::npos)
            return false;
        rest.remove_prefix(start);
        OxQelSQLiteStatement next;
        const char* tail = nullptr;
        if (next.prepare(db, rest, &tail) != SQLITE_OK || next)
            return true;
        // A tail that does not move forward ends the scan, so the loop cannot spin in place.
        if (!tail || tail <= rest.data())
            return false;
        rest.remove_prefix(static_cast<size_t>(tail - rest.data()));
    }
    return false;
}

// Signed and unsigned tags of every width up to 64 bits count as integers.
bool oxSQLiteIsInteger(uint16_t vt) {
    switch (vt) {
        case VT_I2:
        case VT_I4:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Only single and double floats count as real, not decimal or currency tags.
bool oxSQLiteIsReal(uint16_t vt) {
    return vt == VT_R4 || vt == VT_R8;
}
