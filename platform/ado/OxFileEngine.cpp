/*
 * Wraps the embedded SQLite engine for the file provider: Connection owns a database handle,
 * Statement owns a statement prepared on a raw handle, and Savepoint opens a named savepoint on a
 * Connection that is rolled back unless it is released. Every engine result passes through check
 * or errorOf, which turn engine codes and messages into OxAdoProviderError values worded as Jet
 * words them. errorOf tries constraint codes first, then primary codes, then message prefixes.
 * Values cross in both directions as OxVariant. A Statement keeps the raw handle rather than its
 * Connection, so its owner decides the order in which the two are finished.
 */
#include "platform/ado/OxFileEngine.h"

#include <sqlite3.h>

#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxFileSource.h"
#include "platform/core/OxText.h"

namespace OxFileEngine {
namespace {
constexpr OxHResult kFail = OxHr::E_FAIL;
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);

// rfind starting at position 0 can only match at the start, so "xno such table" does not count as
// starting with "no such table".
bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}
}  // namespace

std::string utf8(const std::wstring& text) {
    return OxText::toUtf8(text);
}

std::string quote(const std::wstring& name) {
    return utf8(OxText::quoteIdentifier(name, L'"', L'"'));
}

// Used for engine syntax failures and for an empty statement, so both carry the same HRESULT and
// numbers.
OxAdoProviderError syntaxError(const std::wstring& message) {
    return OxAdoProviderError(OxAdo::Hr::DB_E_ERRORSINCOMMAND, message, -526650885, L"3000");
}

// The message comes from the handle when there is one, because it holds the text of the latest
// failure; without a handle only the generic text of rc is available.
OxAdoProviderError errorOf(sqlite3* db, int rc) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const std::wstring text = OxText::fromUtf8(message);
    // Constraint failures are told apart by extended code, so a UNIQUE and a PRIMARY KEY violation
    // give the same duplicate-values error.
    switch (extended) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return OxAdoProviderError(
                kUnspecified,
                L"The changes you requested to the table were not successful because they would "
                L"create duplicate values in the index, primary key, or relationship. Change the "
                L"data in the field or fields that contain duplicate data, remove the index, or "
                L"redefine the index to permit duplicate entries and try again.",
                3022);
        // The engine's NOT NULL message names the column after ": "; for example "NOT NULL
        // constraint failed: Orders.Qty" gives the field "Orders.Qty".
        case SQLITE_CONSTRAINT_NOTNULL: {
            std::wstring field = text;
            const size_t colon = field.find(L": ");
            if (colon != std::wstring::npos)
                field = field.substr(colon + 2);
            return OxAdoProviderError(kUnspecified,
                                      L"The field '" + field +
                                          L"' cannot contain a Null value because the Required "
                                          L"property for this field is set to True. Enter a value "
                                          L"in this field.",
                                      3314);
        }
        case SQLITE_CONSTRAINT_TRIGGER:
        case SQLITE_CONSTRAINT_CHECK:
            return OxAdoProviderError(kUnspecified, text, 3317);
        default:
            break;
    }
    // The low byte of an extended code is its primary code, so every BUSY or LOCKED variant maps
    // to the single locked message.
    const int primary = extended & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return OxAdoProviderError(kUnspecified, L"Could not update; currently locked.", 3218);
    if (primary == SQLITE_NOMEM)
        return OxAdoProviderError(OxHr::E_OUTOFMEMORY, L"Out of memory.");
    if (primary == SQLITE_READONLY)
        return OxAdoProviderError(kUnspecified, L"Cannot update. Database or object is read-only.",
                                  3027);
    if (primary == SQLITE_INTERRUPT)
        return OxAdoProviderError(OxAdo::Hr::DB_E_ABORTLIMITREACHED, L"Query timeout expired");
    // Messages of Jet's own functions come through unchanged (a stored value's refusal
    // adds its column and value).
    if (startsWith(message, "Data type mismatch in criteria expression."))
        return OxAdoProviderError(OxAdo::Hr::DB_E_CANTCONVERTVALUE, text, 3464);
    if (startsWith(message, "Overflow"))
        return OxAdoProviderError(OxAdo::Hr::DB_E_DATAOVERFLOW, text, 6);
    if (startsWith(message, "no such column: ") || startsWith(message, "no such function: "))
        return OxAdoProviderError(OxAdo::Hr::DB_E_PARAMNOTOPTIONAL,
                                  L"No value given for one or more required parameters.", 3061);
    // "no such table: " is 15 characters, so substr(15) leaves the name: "no such table: Orders"
    // becomes "Cannot find the input table or query 'Orders'.".
    if (startsWith(message, "no such table: "))
        return OxAdoProviderError(
            OxAdo::Hr::DB_E_NOTABLE,
            L"Cannot find the input table or query '" + text.substr(15) + L"'.", 3078);
    // Any message holding both "values for" and "columns" is read as a count mismatch between
    // inserted values and target columns.
    if (message.find("values for") != std::string::npos &&
        message.find("columns") != std::string::npos)
        return OxAdoProviderError(kUnspecified,
                                  L"Number of query values and destination fields are not the "
                                  L"same.",
                                  3346);
    // "ambiguous column name: " is 23 characters, so substr(23) leaves just the column name.
    if (startsWith(message, "ambiguous column name: "))
        return OxAdoProviderError(OxAdo::Hr::DB_E_ERRORSINCOMMAND,
                                  L"The specified field '" + text.substr(23) +
                                      L"' could refer to more than one table listed in the FROM "
                                      L"clause of your SQL statement.",
                                  3079);
    // Only plain SQLITE_ERROR failures whose text mentions a syntax error or aggregate misuse
    // become Jet's syntax message.
    if (primary == SQLITE_ERROR && (message.find("syntax error") != std::string::npos ||
                                    startsWith(message, "misuse of aggregate")))
        return syntaxError(L"Syntax error in query: " + text + L".");
    // Anything unmatched keeps the engine's text and passes rc as its number; a plain SQLITE_ERROR
    // gets kUnspecified and any other code gets kFail.
    return OxAdoProviderError(primary == SQLITE_ERROR ? kUnspecified : kFail, text, rc);
}

// ROW and DONE count as success, so the result of a step can be passed through check.
void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw errorOf(db, rc);
}

Connection::Connection(const std::string& path, bool readOnly) {
    // Read-write opens create a missing file. With NOMUTEX one handle must not be used from two
    // threads at once, and PRIVATECACHE gives each connection its own cache.
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The error is built before close because close clears m_db, and the message lives on the
        // handle the engine usually returns even when the open fails.
        OxAdoProviderError e = errorOf(m_db, rc);
        close();
        throw e;
    }
    // Calls then return extended codes, so an rc that reaches errorOf's fallback carries the
    // detailed code.
    sqlite3_extended_result_codes(m_db, 1);
}

Connection::~Connection() {
    close();
}

// The current handle is closed before the other one is taken over; moving an object into itself
// changes nothing.
Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        close();
        m_db = o.m_db;
        o.m_db = nullptr;
    }
    return *this;
}

void Connection::close() noexcept {
    if (m_db) {
        // Statements still open are finalized by their owners first; v2 defers otherwise.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// sqlite3_exec runs each statement in the string in turn and stops at the first failure;
// statements before it stay applied unless an enclosing savepoint is rolled back.
void Connection::exec(const std::string& sql) {
    check(m_db, sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr));
}

void Connection::exec(const std::wstring& sql) {
    exec(utf8(sql));
}

int64_t Connection::changes() const {
    return sqlite3_changes64(m_db);
}

int64_t Connection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(m_db);
}

// Autocommit is off inside a BEGIN or an open savepoint; with no handle the answer is false.
bool Connection::inTransaction() const {
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

Statement::Statement(sqlite3* db, const std::wstring& sql) : Statement(db, utf8(sql)) {}

Statement::Statement(sqlite3* db, const std::string& sql) : m_db(db) {
    const char* tail = nullptr;
    // Only the first statement in sql is prepared; the tail is not run. Empty, blank or
    // comment-only text gives SQLITE_OK with no statement, which is refused below.
    check(db, sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, &tail));
    if (!m_stmt)
        throw syntaxError(L"The statement is empty.");
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(m_stmt);
        m_db = o.m_db;
        m_stmt = o.m_stmt;
        o.m_stmt = nullptr;
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is read before the reset; afterwards the statement is back at its start and can be
    // stepped again.
    OxAdoProviderError e = errorOf(m_db, rc);
    sqlite3_reset(m_stmt);
    throw e;
}

void Statement::reset() {
    // A reset alone keeps the bound values; clearing them makes any parameter not bound again read
    // as NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(m_stmt);
}

void Statement::bind(int index, const OxVariant& v) {
    int rc = SQLITE_OK;
    switch (v.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            rc = sqlite3_bind_null(m_stmt, index);
            break;
        case VT_BOOL:
            // True binds as -1, so a Jet-style Yes reads back as -1; the bool overload in the
            // header binds 1 instead.
            rc = sqlite3_bind_int(m_stmt, index, v.boolVal() ? -1 : 0);
            break;
        case VT_I2:
        case VT_I4:
        case VT_INT:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UINT:
        case VT_I8:
        case VT_UI8: {
            // Every integer variant is widened to a 64-bit value and bound through one path.
            const OxVariant i = v.changedType(VT_I8);
            rc = sqlite3_bind_int64(m_stmt, index, i.llVal());
            break;
        }
        case VT_R4:
            rc = sqlite3_bind_double(m_stmt, index, static_cast<double>(v.fltVal()));
            break;
        case VT_R8:
        // Dates bind as their serial number, the same double a VT_R8 would give.
        case VT_DATE:
            rc = sqlite3_bind_double(m_stmt, index, v.dblVal());
            break;
        case VT_CY:
            // Currency is held scaled by 10000, so 125000 binds as 12.5.
            rc = sqlite3_bind_double(m_stmt, index, static_cast<double>(v.cyVal()) / 10000.0);
            break;
        case VT_DECIMAL: {
            double number = 0;
            std::string digits;
            // When decimalAsNumber returns false, its digits string is bound as text instead of a
            // double.
            if (OxFileSources::decimalAsNumber(v, number, digits))
                rc = sqlite3_bind_double(m_stmt, index, number);
            else
                rc = sqlite3_bind_text64(m_stmt, index, digits.data(), digits.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case VT_BSTR:
            bind(index, v.str());
            break;
        default:
            // Byte arrays go in as blobs; any other variant is converted to text and bound as a
            // string.
            if (v.isByteArray()) {
                rc = sqlite3_bind_blob64(m_stmt, index, v.bytesData(), v.bytesSize(),
                                         SQLITE_TRANSIENT);
            } else {
                const OxVariant t = v.changedType(VT_BSTR);
                bind(index, t.str());
            }
            break;
    }
    // One check covers every branch; the branches that call bind(index, text) have already checked
    // and leave rc as SQLITE_OK.
    check(m_db, rc);
}

void Statement::bind(int index, const std::wstring& text) {
    // SQLITE_TRANSIENT makes the engine copy the bytes, so u may be destroyed as soon as the call
    // returns.
    const std::string u = utf8(text);
    check(m_db,
          sqlite3_bind_text64(m_stmt, index, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind(int index, int64_t value) {
    check(m_db, sqlite3_bind_int64(m_stmt, index, value));
}

void Statement::bind(int index, const std::optional<std::wstring>& text) {
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void Statement::bindNull(int index) {
    check(m_db, sqlite3_bind_null(m_stmt, index));
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

std::wstring Statement::columnName(int i) const {
    const char* n = sqlite3_column_name(m_stmt, i);
    return n ? OxText::fromUtf8(n) : std::wstring();
}

std::wstring Statement::text(int i) const {
    // The pointer stays valid only until the next step or reset, so it is converted at once. The
    // byte count is taken after the text call, so it measures the UTF-8 form. NULL reads as an
    // empty string; isNull tells the two apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return p ? OxText::fromUtf8(
                   std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, i))))
             : std::wstring();
}

int64_t Statement::integer(int i) const {
    return sqlite3_column_int64(m_stmt, i);
}

double Statement::real(int i) const {
    return sqlite3_column_double(m_stmt, i);
}

bool Statement::isNull(int i) const {
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

int Statement::type(int i) const {
    return sqlite3_column_type(m_stmt, i);
}

OxVariant Statement::value(int i) const {
    // The storage class is read for each row, so one column can give different variant types on
    // different rows.
    switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return OxVariant::fromInteger(sqlite3_column_int64(m_stmt, i));
        case SQLITE_FLOAT:
            return OxVariant(sqlite3_column_double(m_stmt, i));
        case SQLITE_TEXT:
            return OxVariant(text(i));
        case SQLITE_BLOB:
            return OxVariant::fromBytes(sqlite3_column_blob(m_stmt, i),
                                        static_cast<size_t>(sqlite3_column_bytes(m_stmt, i)));
        default:
            return OxVariant::null();
    }
}

// Every savepoint has the same name. Nesting still works because ROLLBACK TO and RELEASE act on
// the latest savepoint with that name; outside a transaction SAVEPOINT begins one and RELEASE
// commits it.
Savepoint::Savepoint(Connection& db) : m_db(db) {
    m_db.exec("SAVEPOINT oxstep");
}

Savepoint::~Savepoint() {
    if (m_done)
        return;
    // Undo and leave the savepoint; a failure here leaves the outer transaction to its
    // own rollback.
    sqlite3_exec(m_db.handle(), "ROLLBACK TO oxstep; RELEASE oxstep", nullptr, nullptr, nullptr);
}

void Savepoint::release() {
    // If RELEASE fails, the exception leaves m_done false, so the destructor still rolls back.
    m_db.exec("RELEASE oxstep");
    m_done = true;
}
}  // namespace OxFileEngine
