/*
 * Wraps one ODBC statement handle that belongs to a database. The handle is created on first use
 * and the statement registers with its database so the database can release it. Statements run
 * directly, prepared, as catalog queries or as arrays of parameter sets, and results are
 * described, fetched and read column by column into OxDBVariant. The handle, the owned parameter
 * buffers in m_parameters, the reusable read buffers m_buffer and m_long, and m_setStatus are
 * shared by all calls. allocate runs inside executeDirect, prepare, tables, typeInfo and the
 * attribute calls; bindParameter, execute, fetchScroll and the column calls throw unless the
 * handle already exists. Every run closes the previous cursor first, and check turns failures into
 * OxDBException after reporting them to the database.
 */
#include "platform/odbc/OxOdbcStatement.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/core/OxVariant.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxDBVariant.h"
#include "platform/odbc/OxOdbcColumnType.h"
#include "platform/odbc/OxOdbcDatabase.h"

namespace {
// 128-bit integers hold decimal magnitudes of up to 96 bits and the negation of the lowest
// currency value, neither of which fits in 64 bits.
__extension__ using UInt128 = unsigned __int128;
__extension__ using Int128 = __int128;

// kFirstBuffer is the starting and smallest size of the read buffer; kLargestPiece caps how far
// the buffer grows for one piece of a long value.
constexpr size_t kFirstBuffer = 1024;
constexpr size_t kLargestPiece = 1 << 20;
// Texts and byte strings longer than this are sent as long data types.
constexpr size_t kLongThreshold = 4000;
}  // namespace

// Storage for one bound parameter. The driver keeps the addresses from data() and &indicator until
// the statement runs, so each Parameter lives behind a unique_ptr and stays at one address however
// the map changes.
struct OxOdbcStatement::Parameter {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLLEN indicator = 0;
    // Only the member that matches cType holds a value; data() picks it.
    union {
        int32_t l;
        int64_t ll;
        double d;
        unsigned char b;
        SQL_TIMESTAMP_STRUCT ts;
    };
    std::string bytes;

    // Initialising ll zeroes the first eight bytes of the union.
    Parameter() : ll(0) {}
    // Text and binary parameters point into bytes. Any C type not listed, which here means the
    // timestamp, falls through to ts.
    SQLPOINTER data() {
        switch (cType) {
            case SQL_C_CHAR:
            case SQL_C_BINARY:
                return bytes.data();
            case SQL_C_SLONG:
                return &l;
            case SQL_C_SBIGINT:
                return &ll;
            case SQL_C_DOUBLE:
                return &d;
            case SQL_C_BIT:
                return &b;
            default:
                return &ts;
        }
    }
};

// Registering with the database lets it call databaseGone before it goes away.
OxOdbcStatement::OxOdbcStatement(OxOdbcDatabase* database) : m_db(database) {
    if (m_db)
        m_db->attach(this);
}

OxOdbcStatement::~OxOdbcStatement() {
    free();
    if (m_db)
        m_db->detach(this);
}

// Rebinding to the same database does nothing. Otherwise the handle and parameters are freed
// before detaching, because the handle was allocated on the old connection.
void OxOdbcStatement::setDatabase(OxOdbcDatabase* database) {
    if (database == m_db)
        return;
    free();
    if (m_db)
        m_db->detach(this);
    m_db = database;
    if (m_db)
        m_db->attach(this);
}

// After this the pointer is null, so the next allocate throws instead of using the lost
// connection.
void OxOdbcStatement::databaseGone() noexcept {
    free();
    m_db = nullptr;
}

// Creates the handle lazily on the open connection. It is built in a local and moved into m_stmt
// last, so m_stmt never holds a half-set-up handle.
void OxOdbcStatement::allocate() {
    if (m_stmt)
        return;
    if (!m_db)
        throw OxDBException(SQL_ERROR, L"The statement has no ODBC database");
    m_db->requireOpen();
    OxOdbcHandle stmt(SQL_HANDLE_STMT, m_db->hdbc());
    if (m_db->getQueryTimeout() > 0) {
        // A driver that cannot honour it says so with a warning; the statement still runs.
        SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_db->getQueryTimeout())),
                       SQL_IS_UINTEGER);
    }
    m_stmt = std::move(stmt);
}

// Parameter buffers go with the handle, because their bindings belonged to it.
void OxOdbcStatement::free() noexcept {
    m_stmt.reset();
    m_parameters.clear();
}

void OxOdbcStatement::requireAllocated() const {
    if (!m_stmt)
        throw OxDBException(SQL_ERROR, L"The ODBC statement is closed");
}

// Warnings pass. SQL_NO_DATA does not count as success here and would throw, so callers test for
// it before calling check.
void OxOdbcStatement::check(SQLRETURN rc) const {
    if (SQL_SUCCEEDED(rc))
        return;
    OxDBException e = OxDBException::fromHandle(rc, SQL_HANDLE_STMT, m_stmt.get());
    if (m_db)
        m_db->noteFailure(e);
    throw e;
}

// Only SQL_ERROR throws. A warning, such as the driver substituting a value, is returned for the
// caller to inspect.
SQLRETURN OxOdbcStatement::setAttribute(SQLINTEGER attribute, SQLULEN value) {
    allocate();
    const SQLRETURN rc =
        SQLSetStmtAttr(m_stmt.get(), attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    if (rc == SQL_ERROR)
        check(rc);
    return rc;
}

SQLULEN OxOdbcStatement::getAttribute(SQLINTEGER attribute) {
    allocate();
    SQLULEN value = 0;
    check(SQLGetStmtAttr(m_stmt.get(), attribute, &value, sizeof(value), nullptr));
    return value;
}

// The wide text is sent as UTF-8 through the narrow entry point. The method returns false when the
// driver answers SQL_NO_DATA and true otherwise. The earlier cursor is closed so the handle can
// run again.
bool OxOdbcStatement::executeDirect(const std::wstring& statement) {
    allocate();
    m_db->beginCall();
    closeCursor();
    std::string text = OxText::toUtf8(statement);
    const SQLRETURN rc = SQLExecDirectA(m_stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                                        static_cast<SQLINTEGER>(text.size()));
    if (rc == SQL_NO_DATA)
        return false;
    check(rc);
    return true;
}

// Catalog and schema are passed as null. Name and types go through arg, so an empty string places
// no restriction.
void OxOdbcStatement::tables(const std::wstring& name, const std::wstring& types) {
    allocate();
    m_db->beginCall();
    closeCursor();
    std::string nameText = OxText::toUtf8(name);
    std::string typeText = OxText::toUtf8(types);
    // A null argument, not an empty one, is what restricts nothing.
    const auto arg = [](std::string& t) {
        return t.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(t.data());
    };
    check(SQLTablesA(m_stmt.get(), nullptr, 0, nullptr, 0, arg(nameText),
                     static_cast<SQLSMALLINT>(nameText.size()), arg(typeText),
                     static_cast<SQLSMALLINT>(typeText.size())));
}

void OxOdbcStatement::typeInfo(SQLSMALLINT dataType) {
    allocate();
    m_db->beginCall();
    closeCursor();
    check(SQLGetTypeInfoA(m_stmt.get(), dataType));
}

// Prepares only; execute runs it, possibly many times with new parameter values.
void OxOdbcStatement::prepare(const std::wstring& statement) {
    allocate();
    m_db->beginCall();
    closeCursor();
    std::string text = OxText::toUtf8(statement);
    check(SQLPrepareA(m_stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                      static_cast<SQLINTEGER>(text.size())));
}

// Does not allocate, so a statement must have been prepared or run on this handle first.
bool OxOdbcStatement::execute() {
    requireAllocated();
    m_db->beginCall();
    closeCursor();
    const SQLRETURN rc = SQLExecute(m_stmt.get());
    if (rc == SQL_NO_DATA)
        return false;
    check(rc);
    return true;
}

namespace {
// The decimal text of value / 10^scale.
std::string scaledText(UInt128 magnitude, bool negative, unsigned scale) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude);
    if (scale > 0) {
        if (digits.size() <= scale)
            digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, 1, '.');
    }
    return negative ? "-" + digits : digits;
}
}  // namespace

// A slot for an index is reused and its size, digits and indicator are reset on every bind. Small
// integers go as SQL_INTEGER, UI4, UINT and I8 as SQL_BIGINT, and money, decimals and oversized
// UI8 as decimal text.
void OxOdbcStatement::bindParameter(SQLUSMALLINT index, const OxVariant& value) {
    requireAllocated();
    auto& slot = m_parameters[index];
    if (!slot)
        slot = std::make_unique<Parameter>();
    Parameter& p = *slot;
    p.indicator = 0;
    p.digits = 0;
    p.columnSize = 0;
    // Sends a value as character text whose length is given by the indicator rather than by a
    // terminator.
    auto text = [&p](std::string bytes, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits) {
        p.cType = SQL_C_CHAR;
        p.sqlType = sqlType;
        p.bytes = std::move(bytes);
        p.indicator = static_cast<SQLLEN>(p.bytes.size());
        p.columnSize = size;
        p.digits = digits;
    };
    switch (value.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            p.cType = SQL_C_CHAR;
            p.sqlType = SQL_VARCHAR;
            // A one-byte buffer gives data() something to point at; the SQL_NULL_DATA indicator is
            // what makes the value NULL.
            p.bytes.assign(1, '\0');
            p.columnSize = 1;
            p.indicator = SQL_NULL_DATA;
            break;
        case VT_BOOL:
            p.cType = SQL_C_BIT;
            p.sqlType = SQL_BIT;
            p.b = value.boolVal() != 0 ? 1 : 0;
            p.columnSize = 1;
            break;
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_INT:
            p.cType = SQL_C_SLONG;
            p.sqlType = SQL_INTEGER;
            p.l = value.vt() == VT_I1    ? value.cVal()
                  : value.vt() == VT_UI1 ? value.bVal()
                  : value.vt() == VT_I2  ? value.iVal()
                  : value.vt() == VT_UI2 ? value.uiVal()
                                         : value.lVal();
            // Ten digits cover any 32-bit value; the 64-bit case uses 19.
            p.columnSize = 10;
            break;
        case VT_UI4:
        case VT_UINT:
        case VT_I8:
            p.cType = SQL_C_SBIGINT;
            p.sqlType = SQL_BIGINT;
            p.ll = value.vt() == VT_I8 ? value.llVal() : static_cast<int64_t>(value.ulVal());
            p.columnSize = 19;
            break;
        case VT_UI8:
            if (value.ullVal() <= static_cast<uint64_t>(INT64_MAX)) {
                p.cType = SQL_C_SBIGINT;
                p.sqlType = SQL_BIGINT;
                p.ll = static_cast<int64_t>(value.ullVal());
                p.columnSize = 19;
            } else {
                // Values above INT64_MAX go as text; for example, 18446744073709551615 is sent as
                // DECIMAL(20,0).
                text(scaledText(value.ullVal(), false, 0), SQL_DECIMAL, 20, 0);
            }
            break;
        case VT_R4:
        case VT_R8:
            p.cType = SQL_C_DOUBLE;
            p.sqlType = SQL_DOUBLE;
            p.d = value.vt() == VT_R4 ? value.fltVal() : value.dblVal();
            p.columnSize = 15;
            break;
        // Currency is an integer scaled by 10^4. Negating through Int128 keeps INT64_MIN from
        // overflowing. For example, cy = -12345 becomes "-1.2345" as DECIMAL(19,4).
        case VT_CY: {
            const int64_t cy = value.cyVal();
            const auto magnitude =
                static_cast<UInt128>(cy < 0 ? -static_cast<Int128>(cy) : static_cast<Int128>(cy));
            text(scaledText(magnitude, cy < 0, 4), SQL_DECIMAL, 19, 4);
            break;
        }
        case VT_DECIMAL: {
            const OxDecimal dec = value.decVal();
            // The 96-bit magnitude is hi32 above lo64, and scale gives the decimal places; 29
            // digits cover 96 bits.
            const UInt128 magnitude = (static_cast<UInt128>(dec.hi32) << 64) | dec.lo64;
            text(scaledText(magnitude, dec.sign == OxDecimal::kNegative, dec.scale), SQL_DECIMAL,
                 29, dec.scale);
            break;
        }
        case VT_DATE:
            p.cType = SQL_C_TYPE_TIMESTAMP;
            p.sqlType = SQL_TYPE_TIMESTAMP;
            p.ts = OxOdbcTime::timestampOf(value.date());
            // 19 characters fit "yyyy-mm-dd hh:mm:ss"; a fraction adds a point and six digits for
            // 26.
            p.columnSize = p.ts.fraction ? 26 : 19;
            p.digits = p.ts.fraction ? 6 : 0;
            break;
        case VT_BSTR: {
            std::string bytes = OxText::toUtf8(value.bstr());
            const size_t n = bytes.size();
            // Texts over kLongThreshold bytes are declared SQL_LONGVARCHAR. The declared size
            // never falls below 1, even for an empty text.
            text(std::move(bytes), n > kLongThreshold ? SQL_LONGVARCHAR : SQL_VARCHAR,
                 std::max<size_t>(n, 1), 0);
            break;
        }
        case VT_ARRAY | VT_UI1:
            p.cType = SQL_C_BINARY;
            p.bytes.assign(reinterpret_cast<const char*>(value.bytesData()), value.bytesSize());
            p.sqlType = p.bytes.size() > kLongThreshold ? SQL_LONGVARBINARY : SQL_VARBINARY;
            p.indicator = static_cast<SQLLEN>(p.bytes.size());
            p.columnSize = std::max<size_t>(p.bytes.size(), 1);
            break;
        default:
            throw OxDBException(SQL_ERROR,
                                oxFormat(L"A value of variant type %d cannot be bound to "
                                         L"parameter %d",
                                         value.vt(), index));
    }
    // A buffer length is passed only for text and binary parameters; fixed-size C types pass 0.
    const SQLLEN bufferLength =
        p.cType == SQL_C_CHAR || p.cType == SQL_C_BINARY ? static_cast<SQLLEN>(p.bytes.size()) : 0;
    check(SQLBindParameter(m_stmt.get(), index, SQL_PARAM_INPUT, p.cType, p.sqlType, p.columnSize,
                           p.digits, p.data(), bufferLength, &p.indicator));
}

// The driver's bindings are reset before the buffers they point to are destroyed.
void OxOdbcStatement::clearParameters() {
    if (m_stmt)
        SQLFreeStmt(m_stmt.get(), SQL_RESET_PARAMS);
    m_parameters.clear();
}

// Binds caller-owned arrays for executeSets; the caller must keep data and indicators alive until
// the run. Any owned Parameter for that index is dropped because this binding replaces it.
void OxOdbcStatement::bindParameterColumn(SQLUSMALLINT index, SQLSMALLINT cType,
                                          SQLSMALLINT sqlType, SQLULEN columnSize,
                                          SQLSMALLINT digits, SQLPOINTER data, SQLLEN elementSize,
                                          SQLLEN* indicators) {
    requireAllocated();
    m_parameters.erase(index);
    check(SQLBindParameter(m_stmt.get(), index, SQL_PARAM_INPUT, cType, sqlType, columnSize, digits,
                           data, elementSize, indicators));
}

// Accepts only a plain SQL_SUCCESS whose value reads back unchanged. The size is then reset to 1
// so ordinary executions still run one set.
bool OxOdbcStatement::acceptsParameterSets(SQLULEN sets) {
    allocate();
    // A driver without arrays refuses the size or changes it (01S02).
    const SQLRETURN rc =
        SQLSetStmtAttr(m_stmt.get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0);
    SQLULEN taken = 0;
    const bool accepted = rc == SQL_SUCCESS &&
                          SQL_SUCCEEDED(SQLGetStmtAttr(m_stmt.get(), SQL_ATTR_PARAMSET_SIZE, &taken,
                                                       sizeof(taken), nullptr)) &&
                          taken == sets;
    SQLSetStmtAttr(m_stmt.get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    return accepted;
}

// failedSet starts at sets, meaning no set failed; otherwise it becomes the zero-based index of
// the first SQL_PARAM_ERROR. For example, statuses {SUCCESS, ERROR, UNUSED} give failedSet 1.
void OxOdbcStatement::executeSets(SQLULEN sets, SQLULEN& failedSet) {
    requireAllocated();
    m_db->beginCall();
    closeCursor();
    failedSet = sets;
    m_setStatus.assign(sets, SQL_PARAM_UNUSED);
    check(SQLSetStmtAttr(m_stmt.get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets),
                         0));
    check(SQLSetStmtAttr(m_stmt.get(), SQL_ATTR_PARAM_STATUS_PTR, m_setStatus.data(), 0));
    const SQLRETURN rc = SQLExecute(m_stmt.get());
    // The status pointer is cleared because a later assign may reallocate m_setStatus, and the
    // driver must not write into the old storage.
    SQLSetStmtAttr(m_stmt.get(), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    const auto failed = std::find_if(m_setStatus.begin(), m_setStatus.end(),
                                     [](SQLUSMALLINT s) { return s == SQL_PARAM_ERROR; });
    if (failed != m_setStatus.end())
        failedSet = static_cast<SQLULEN>(failed - m_setStatus.begin());
    // Some drivers report a failed set only in its status, with a warning for the call.
    if (rc == SQL_SUCCESS_WITH_INFO && failed != m_setStatus.end()) {
        OxDBException e = OxDBException::fromHandle(rc, SQL_HANDLE_STMT, m_stmt.get());
        m_db->noteFailure(e);
        throw e;
    }
    // SQL_NO_DATA means the statement touched no rows and is not an error.
    if (rc != SQL_NO_DATA)
        check(rc);
}

// SQL_CLOSE discards any pending result so the handle can run again.
void OxOdbcStatement::closeCursor() noexcept {
    if (m_stmt)
        SQLFreeStmt(m_stmt.get(), SQL_CLOSE);
}

bool OxOdbcStatement::moreResults() {
    requireAllocated();
    const SQLRETURN rc = SQLMoreResults(m_stmt.get());
    if (rc == SQL_NO_DATA)
        return false;
    check(rc);
    return true;
}

void OxOdbcStatement::cancel() noexcept {
    if (m_stmt)
        SQLCancel(m_stmt.get());
}

SQLSMALLINT OxOdbcStatement::numResultCols() {
    requireAllocated();
    SQLSMALLINT n = 0;
    check(SQLNumResultCols(m_stmt.get(), &n));
    return n;
}

SQLSMALLINT OxOdbcStatement::numParams() {
    requireAllocated();
    SQLSMALLINT n = 0;
    check(SQLNumParams(m_stmt.get(), &n));
    return n;
}

SQLLEN OxOdbcStatement::rowCount() {
    requireAllocated();
    SQLLEN n = 0;
    check(SQLRowCount(m_stmt.get(), &n));
    return n;
}

// nameLength excludes the terminator. When the 256-byte buffer truncates the name, it grows to
// nameLength + 1 and the column is described again. For example, a 300-byte name takes a second
// call with 301 bytes. c_str stops at the first nul, which trims the padding.
OxOdbcFieldInfo OxOdbcStatement::describeColumn(SQLUSMALLINT column) {
    requireAllocated();
    OxOdbcFieldInfo info;
    std::string name(256, '\0');
    SQLSMALLINT nameLength = 0;
    auto describe = [&] {
        return SQLDescribeColA(m_stmt.get(), column, reinterpret_cast<SQLCHAR*>(name.data()),
                               static_cast<SQLSMALLINT>(name.size()), &nameLength, &info.m_nSQLType,
                               &info.m_nPrecision, &info.m_nScale, &info.m_nNullability);
    };
    SQLRETURN rc = describe();
    if (rc == SQL_SUCCESS_WITH_INFO && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
        name.resize(static_cast<size_t>(nameLength) + 1);
        rc = describe();
    }
    check(rc);
    info.m_strName = OxText::fromUtf8(name.c_str());
    // For databases with loose column types, the driver's type name is passed through
    // oxOdbcReadType to give the SQL type. The name buffer is one byte short so it stays
    // nul-terminated.
    if (m_db && m_db->hasLooseColumnTypes()) {
        char typeName[128] = {};
        SQLSMALLINT length = 0;
        if (SQL_SUCCEEDED(SQLColAttributeA(m_stmt.get(), column, SQL_DESC_TYPE_NAME, typeName,
                                           sizeof(typeName) - 1, &length, nullptr)))
            info.m_nSQLType = oxOdbcReadType(info.m_nSQLType, OxText::fromUtf8(typeName), true);
    }
    return info;
}

// Plain next rows use SQLFetch; other directions need SQLFetchScroll. The method returns false
// past either end of the result.
bool OxOdbcStatement::fetchScroll(SQLSMALLINT orientation, SQLLEN offset) {
    requireAllocated();
    const SQLRETURN rc = orientation == SQL_FETCH_NEXT
                             ? SQLFetch(m_stmt.get())
                             : SQLFetchScroll(m_stmt.get(), orientation, offset);
    if (rc == SQL_NO_DATA)
        return false;
    check(rc);
    return true;
}

// Returns false for NULL. Otherwise data views m_buffer for a value read in one call, or m_long
// for one read in pieces. The view stays valid only until the next read on this statement. The
// driver ends character data with a terminator of 1 byte for SQL_C_CHAR and 2 bytes for
// SQL_C_WCHAR, and that room is left out of got.
bool OxOdbcStatement::readBytes(SQLUSMALLINT column, SQLSMALLINT cType, std::string_view& data) {
    requireAllocated();
    const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
    if (m_buffer.size() < kFirstBuffer)
        m_buffer.resize(kFirstBuffer);
    bool pieces = false;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(m_stmt.get(), column, cType, m_buffer.data(),
                                        static_cast<SQLLEN>(m_buffer.size()), &indicator);
        if (rc == SQL_NO_DATA) {
            // The last piece was read already; before any piece, the column itself was.
            if (!pieces)
                throw OxDBException(SQL_NO_DATA,
                                    oxFormat(L"Column %d of the row was read already", column));
            break;
        }
        check(rc);
        if (indicator == SQL_NULL_DATA)
            return false;
        const size_t room = m_buffer.size() - terminator;
        // For example, with a 1024-byte buffer and 3000 bytes of SQL_C_CHAR text, the first call
        // is truncated with indicator 3000, so 1023 bytes are kept. The next buffer is 3000 - 1023
        // + 1 = 1978 bytes. The second call reports the remaining 1977 bytes, which fit, giving
        // 3000 bytes in all.
        const bool whole = rc == SQL_SUCCESS ||
                           (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= room);
        const size_t got = whole ? std::min(static_cast<size_t>(indicator), room) : room;
        if (whole && !pieces) {
            data = std::string_view(m_buffer.data(), got);
            return true;
        }
        if (!pieces) {
            m_long.clear();
            pieces = true;
        }
        m_long.append(m_buffer.data(), got);
        if (whole)
            break;
        // Truncated: the next piece gets a buffer as large as what remains, when known.
        size_t next = indicator == SQL_NO_TOTAL ? m_buffer.size() * 2
                                                : static_cast<size_t>(indicator) - got + terminator;
        next = std::clamp(next, kFirstBuffer, kLargestPiece);
        if (next > m_buffer.size())
            m_buffer.resize(next + (next & 1));
    }
    data = pieces ? std::string_view(m_long) : std::string_view();
    return true;
}

// Fixed-size C types are read straight into the variant's field with buffer length 0, and a NULL
// indicator switches the kind to DBVT_NULL. Text and binary values go through readBytes. A C type
// outside the cases below throws.
void OxOdbcStatement::getData(SQLUSMALLINT column, SQLSMALLINT cType, OxDBVariant& out) {
    requireAllocated();
    SQLLEN indicator = 0;
    auto fixed = [&](void* target, OxDBVariant::Kind kind) {
        check(SQLGetData(m_stmt.get(), column, cType, target, 0, &indicator));
        out.m_dwType = indicator == SQL_NULL_DATA ? OxDBVariant::DBVT_NULL : kind;
    };
    switch (cType) {
        case SQL_C_BIT: {
            unsigned char v = 0;
            fixed(&v, OxDBVariant::DBVT_BOOL);
            out.m_boolVal = v > 0;
            return;
        }
        case SQL_C_UTINYINT:
            fixed(&out.m_chVal, OxDBVariant::DBVT_UCHAR);
            return;
        case SQL_C_SSHORT:
            fixed(&out.m_iVal, OxDBVariant::DBVT_SHORT);
            return;
        case SQL_C_SLONG:
            fixed(&out.m_lVal, OxDBVariant::DBVT_LONG);
            return;
        case SQL_C_SBIGINT:
            fixed(&out.m_llVal, OxDBVariant::DBVT_BIGINT);
            return;
        case SQL_C_FLOAT:
            fixed(&out.m_fltVal, OxDBVariant::DBVT_SINGLE);
            return;
        case SQL_C_DOUBLE:
            fixed(&out.m_dblVal, OxDBVariant::DBVT_DOUBLE);
            return;
        case SQL_C_TYPE_TIMESTAMP:
        case SQL_C_TIMESTAMP:
            fixed(&out.m_date, OxDBVariant::DBVT_DATE);
            return;
        case SQL_C_TYPE_TIME:
        case SQL_C_TIME: {
            // A time of day alone stands on the platform's day zero, 1899-12-30.
            SQL_TIME_STRUCT t{};
            fixed(&t, OxDBVariant::DBVT_DATE);
            out.m_date = SQL_TIMESTAMP_STRUCT{1899, 12, 30, t.hour, t.minute, t.second, 0};
            return;
        }
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
        case SQL_C_BINARY: {
            std::string_view data;
            if (!readBytes(column, cType, data)) {
                out.m_dwType = OxDBVariant::DBVT_NULL;
                return;
            }
            if (cType == SQL_C_BINARY) {
                out.m_binary.assign(data.begin(), data.end());
                out.m_dwType = OxDBVariant::DBVT_BINARY;
                return;
            }
            out.m_str.clear();
            if (cType == SQL_C_CHAR) {
                OxText::appendFromUtf8(out.m_str, data);
            } else {
                // The bytes are copied into 16-bit units; an odd trailing byte is dropped by the
                // division.
                std::u16string units(data.size() / 2, u'\0');
                std::memcpy(units.data(), data.data(), units.size() * 2);
                out.m_str = OxText::fromUtf16(units);
            }
            out.m_dwType = OxDBVariant::DBVT_STRING;
            return;
        }
        default:
            throw OxDBException(SQL_ERROR,
                                oxFormat(L"Column %d cannot be read as C type %d", column, cType));
    }
}
