// Binds values to one compiled SQLite statement and runs it again and again. prepareQuery turns
// the placeholder markers into numbered parameters and compiles the text on the connection's
// current engine handle. It also sizes one byte buffer and one UTF-16 buffer for each parameter.
// Every bind first checks isValid, which fails once the statement is finalized or the connection
// holds another handle. Variant binding asks the helpers in the anonymous namespace whether
// converting to the column's type would alter the value, and binds the value as its own kind when
// it would. executePreparedQuery steps and resets so the statement can be bound and run again, and
// deletePreparedQuery finalizes it.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelPreparedQuerySQLite"

#include "OxQelLib/sqlite/OxQelPreparedQuerySQLite.h"

#include <sqlite3.h>

#include <cmath>
#include <cwctype>
#include <string_view>

#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelDialect.h"
#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"
#include "OxQelLib/sqlite/OxQelSQLiteStatement.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxOdbcColumnType.h"

OX_IMPLEMENT_DYNAMIC(OxQelPreparedQuerySQLite, OxQelIPreparedQuery)

namespace {
// Reads blanks, a sign and digits from text[i]; answers how many digits it read.
size_t skipSignedDigits(std::wstring_view text, size_t& i) {
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        ++i;
    const size_t start = i;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') ++i;
    // A sign with no digits after it yields zero here, which both callers reject.
    return i - start;
}

// True when only white space remains from i to the end, so trailing blanks are allowed; an index
// at or past the end answers true.
bool onlyBlanksFrom(std::wstring_view text, size_t i) {
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    return i == text.size();
}

// A text that is one integer and nothing else (18 digits at most, so that it fits).
bool isWholeInteger(std::wstring_view text) {
    size_t i = 0;
    const size_t digits = skipSignedDigits(text, i);
    // Example: " -42 " reads 2 digits with only blanks after them, so it passes; "12a" stops at
    // 'a' and fails onlyBlanksFrom; "+" reads no digits.
    return digits > 0 && digits <= 18 && onlyBlanksFrom(text, i);
}

// A text that is one decimal number and nothing else, with a point or a comma.
bool isWholeReal(std::wstring_view text) {
    size_t i = 0;
    size_t digits = skipSignedDigits(text, i);
    // Digits after the point are added to the integer digits, so ".5" and "5." both pass the digit
    // check below.
    if (i < text.size() && (text[i] == L'.' || text[i] == L','))
        for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) ++digits;
    if (digits == 0)
        return false;
    // An exponent needs at least one digit: "1e" and "1e+" are rejected, while "1,5e3" is
    // accepted.
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        size_t e = i + 1;
        if (e < text.size() && (text[e] == L'+' || text[e] == L'-'))
            ++e;
        const size_t start = e;
        while (e < text.size() && text[e] >= L'0' && text[e] <= L'9') ++e;
        if (e == start)
            return false;
        i = e;
    }
    return onlyBlanksFrom(text, i);
}

// The engine keeps whatever a column is given. A value that the column's type would
// change (a text that is no number, a fraction in an integer column, a number or a text in
// a date or boolean column, a number in a text column) is bound as itself, so that nothing
// is lost; the column's own affinity still turns "12" into 12. Only what the engine has no
// kind for (dates, booleans, currency) is converted by the type.
bool integerWouldChange(const OxVariant& value) {
    switch (value.vt()) {
        case VT_BSTR:
            return !isWholeInteger(value.bstr());
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DECIMAL: {
            // Currency and decimals with a fraction too (an Access Decimal the type map
            // calls a whole number).
            double d = 0;
            OxQel::_variantToDouble(value, d);
            // A whole double inside the 64-bit integer range binds as an integer without change:
            // 3.0 stays, but 3.5 or 1e19 counts as a change.
            return !(std::trunc(d) == d && std::fabs(d) < 9.2e18);
        }
        default:
            return false;
    }
}

bool isNumber(const OxVariant& value) {
    return oxSQLiteIsInteger(value.vt()) || oxSQLiteIsReal(value.vt());
}

// A date as the engine's date functions read it: the time alone on day zero (a time of
// day, as the platform writes it), the date alone at midnight, both otherwise; seconds
// with the fraction the value holds, no trailing zeros. Empty when the value is no date.
std::wstring isoText(double serial) {
    // Out-of-range serials give the empty text, which the caller takes as no date and then falls
    // back to binding by type.
    if (!OxDateTime::isSerialInRange(serial))
        return {};
    const SQL_TIMESTAMP_STRUCT t = OxOdbcTime::timestampOf(serial);
    std::wstring time = oxFormat(L"%02d:%02d:%02d", t.hour, t.minute, t.second);
    if (t.fraction != 0) {
        // The fraction is in billionths. Divided to microseconds and stripped of trailing zeros,
        // 250000000 becomes ".25"; parts below a microsecond are dropped.
        std::wstring fraction = oxFormat(L".%06d", t.fraction / 1000);
        fraction.erase(fraction.find_last_not_of(L'0') + 1);
        time += fraction;
    }
    // A serial whose whole part is 0 is a time of day, so only the time text is returned.
    if (std::trunc(serial) == 0)
        return time;
    const std::wstring date = oxFormat(L"%04d-%02d-%02d", t.year, t.month, t.day);
    // Midnight on a real day gives the date alone, in the YYYY-MM-DD form.
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.fraction == 0)
        return date;
    return date + L" " + time;
}

// Decides for each target type whether the converted value would lose or alter something; true
// sends the value to bindByOwnType instead.
bool typeWouldChange(const OxVariant& value, OxQel::FieldType type) {
    switch (type) {
        case OxQel::Integer:
            return integerWouldChange(value);
        case OxQel::Double:
            // An integer beyond 2^53 has no double of its own.
            return (value.vt() == VT_BSTR && !isWholeReal(value.bstr())) ||
                   oxSQLiteIsInteger(value.vt());
        case OxQel::Date:
        case OxQel::Bool:
            return value.vt() == VT_BSTR || isNumber(value);
        default:
            // Text and other types: only numbers would change, because they would become text.
            return isNumber(value);
    }
}
}  // namespace

OxQelPreparedQuerySQLite::~OxQelPreparedQuerySQLite() = default;

// Only an open SQLite connection is accepted, and on refusal the previous connection is kept. A
// statement already compiled stays tied to its old handle, and isValid decides whether it may
// still run.
bool OxQelPreparedQuerySQLite::setConnection(OxQelIConnection* connection) {
    OxQelConnectionSQLite* sqlite = OxQelConnectionSQLite::cast(connection);
    if (!sqlite || !sqlite->isOpen())
        return false;
    m_connection = sqlite;
    return true;
}

std::wstring OxQelPreparedQuerySQLite::formatParametersInQuery(const std::wstring& statement) {
    return OXQEL_GUARDED(L"OxQelPreparedQuerySQLite::formatParametersInQuery", L"", [&] {
        return OxQel::renderParameters(statement, OxQel::Placeholders::Numbered);
    });
}

bool OxQelPreparedQuerySQLite::prepareQuery(const std::wstring& statement) {
    // A previous statement is finalized first; if that fails, the new text is not compiled.
    if (m_statement && !deletePreparedQuery())
        return false;
    if (!m_connection || !m_connection->getHandle())
        return false;
    return OXQEL_GUARDED(L"OxQelPreparedQuerySQLite::prepareQuery", L"", [&] {
        sqlite3* db = m_connection->getHandle();
        // Markers are rendered to ?n before the UTF-8 conversion, so the engine sees numbered
        // parameters.
        const std::string sql = OxText::toUtf8(formatParametersInQuery(statement));
        const int rc = m_statement.prepare(db, sql);
        if (rc != SQLITE_OK) {
            OXQEL_REPORT(OxQelSQLiteStatement::message(rc),
                         L"OxQelPreparedQuerySQLite::prepareQuery",
                         oxFormat(L"%s\n%s", statement, OxQelSQLiteStatement::errorMessage(db)));
            return false;
        }
        // This state is set only after a successful compile.
        m_notPrepared = 0;
        m_compiledOn = db;
        m_parameterCount = getNumberOfParamInPreparedStatement();
        m_utf16 = m_connection->isUtf16();
        const size_t count =
            static_cast<size_t>(std::max(0, getNumberOfParamInPreparedStatement()));
        // One slot per parameter plus slot 0, so a parameter index addresses its buffer directly;
        // a statement with no parameters gets one unused slot.
        m_bytes.assign(count + 1, std::string());
        m_units.assign(count + 1, std::u16string());
        return true;
    });
}

bool OxQelPreparedQuerySQLite::isValid() const {
    // Comparing the connection's current handle with the one used to compile catches a connection
    // that was closed and reopened, so the old statement is never run on the new handle.
    return m_connection && m_connection->isOpen() && m_statement && m_notPrepared != 1 &&
           m_connection->getHandle() == m_compiledOn;
}

int OxQelPreparedQuerySQLite::getNumberOfParamInPreparedStatement() const {
    return m_statement ? sqlite3_bind_parameter_count(m_statement.get()) : -1;
}

bool OxQelPreparedQuerySQLite::verifyBindIndex(int index) const {
    // Parameters are 1-based as in SQLite. With no compiled statement the count is -1, so every
    // index fails.
    return index >= 1 && index <= m_parameterCount;
}

std::wstring OxQelPreparedQuerySQLite::convertDateToString(const OxDateTime& date) const {
    return date.getStatus() == OxDateTime::valid ? date.format(L"%Y%m%d %H:%M:%S ")
                                                 : std::wstring();
}

template <class T>
bool OxQelPreparedQuerySQLite::checkBind(int rc, const wchar_t* format, int index, const T& value) {
    if (rc == SQLITE_OK)
        return true;
    // The value is formatted only for the report: binding stays cheap.
    OXQEL_REPORT(OxQelSQLiteStatement::message(rc), L"OxQelPreparedQuerySQLite::bindParameter",
                 oxFormat(L"%s\n%s", oxFormat(format, index, value),
                          OxQelSQLiteStatement::errorMessage(m_compiledOn)));
    return false;
}

bool OxQelPreparedQuerySQLite::bindText(int index, std::wstring_view text) {
    if (!isValid() || !verifyBindIndex(index))
        return false;
    const auto slot = static_cast<size_t>(index);
    int rc;
    // In the database's own encoding the engine stores the text without converting it;
    // what a recordset read losslessly goes back as it was.
    if (m_utf16) {
        // The buffers only grow: a text bound row after row costs no allocation.
        std::u16string& units = m_units[slot];
        // Two UTF-16 units per input character leaves room for a surrogate pair; the buffer is
        // never shrunk.
        if (units.size() < text.size() * 2)
            units.resize(text.size() * 2);
        const size_t length = OxText::encodeUtf16(text, units.data(), OxText::Invalid::Keep);
        // SQLITE_STATIC makes the engine read the buffer in place. The slot must therefore stay as
        // it is until this parameter is bound again or the statement is recompiled, which is why
        // each parameter has its own slot. The length is given in bytes.
        rc = sqlite3_bind_text16(m_statement.get(), index, units.data(),
                                 static_cast<int>(length * 2), SQLITE_STATIC);
    } else {
        std::string& bytes = m_bytes[slot];
        // Four bytes per input character covers the longest UTF-8 output. Only the encoded length
        // reaches the engine, so older bytes past it are ignored.
        if (bytes.size() < text.size() * 4)
            bytes.resize(text.size() * 4);
        const size_t length = OxText::encodeUtf8(text, bytes.data(), OxText::Invalid::Keep);
        rc = sqlite3_bind_text(m_statement.get(), index, bytes.data(), static_cast<int>(length),
                               SQLITE_STATIC);
    }
    return checkBind(rc, L"index: %d val: %s", index, text);
}

bool OxQelPreparedQuerySQLite::bindBytes(int index, const void* data, size_t size) {
    if (!isValid() || !verifyBindIndex(index))
        return false;
    std::string& bytes = m_bytes[static_cast<size_t>(index)];
    // The blob is copied into the parameter's slot, the same slot a text for this index uses, so
    // the caller's data need not outlive the call; a later bind of the same index replaces it.
    bytes.assign(static_cast<const char*>(data), size);
    return checkBind(
        sqlite3_bind_blob64(m_statement.get(), index, bytes.data(), bytes.size(), SQLITE_STATIC),
        L"index: %d val: %d bytes", index, size);
}

bool OxQelPreparedQuerySQLite::bindNull(int index) {
    if (!isValid() || !verifyBindIndex(index))
        return false;
    return checkBind(sqlite3_bind_null(m_statement.get(), index), L"index: %d val: %s", index,
                     L"NULL");
}

bool OxQelPreparedQuerySQLite::bindParameter(int index, const std::wstring& value) {
    // The choice between UTF-8 and UTF-16 follows the connection encoding recorded at prepare
    // time.
    return OXQEL_GUARDED(L"OxQelPreparedQuerySQLite::bindParameter", L"",
                         [&] { return bindText(index, value); });
}

bool OxQelPreparedQuerySQLite::bindParameter(int index, long value) {
    return bindInteger(index, value);
}

bool OxQelPreparedQuerySQLite::bindInteger(int index, long value) {
    if (!isValid() || !verifyBindIndex(index))
        return false;
    return checkBind(sqlite3_bind_int64(m_statement.get(), index, value), L"index: %d val: %d",
                     index, value);
}

bool OxQelPreparedQuerySQLite::bindParameter(int index, double value) {
    return bindReal(index, value);
}

bool OxQelPreparedQuerySQLite::bindReal(int index, double value) {
    if (!isValid() || !verifyBindIndex(index))
        return false;
    return checkBind(sqlite3_bind_double(m_statement.get(), index, value), L"index: %d val: %f",
                     index, value);
}

bool OxQelPreparedQuerySQLite::bindParameter(int index, bool value) {
    // Booleans are stored as the integers 1 and 0.
    return bindParameter(index, static_cast<long>(value ? 1 : 0));
}

bool OxQelPreparedQuerySQLite::bindParameter(int index, const OxDateTime& value) {
    return OXQEL_GUARDED(L"OxQelPreparedQuerySQLite::bindParameter", L"",
                         [&] { return bindParameter(index, convertDateToString(value)); });
}

bool OxQelPreparedQuerySQLite::bindByOwnType(int index, const OxVariant& value) {
    // Checked in this order: integer kinds, then real kinds, then the other variant kinds; a VT_R4
    // is widened to double.
    if (oxSQLiteIsInteger(value.vt())) {
        long v = 0;
        OxQel::_variantToLong(value, v);
        return bindInteger(index, v);
    }
    if (oxSQLiteIsReal(value.vt()))
        return bindReal(index, value.vt() == VT_R4 ? double(value.fltVal()) : value.dblVal());
    switch (value.vt()) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_ERROR:
            // Empty, null and error variants all bind NULL.
            return bindNull(index);
        case VT_BOOL:
            return bindParameter(index, value.boolVal() != 0);
        case VT_CY:
        case VT_DECIMAL: {
            double v = 0;
            OxQel::_variantToDouble(value, v);
            // Currency and decimals become doubles, because the engine has no fixed-point kind.
            return bindParameter(index, v);
        }
        case VT_DATE:
            // Dates go through the OxDateTime overload and so become its fixed text form.
            return bindParameter(index, OxDateTime(value.date()));
        case VT_BSTR:
            return bindText(index, value.bstr());
        default:
            // Any other kind is bound as its string conversion.
            return bindText(index, OxQel::_variantToString(value));
    }
}

bool OxQelPreparedQuerySQLite::bindParameterVariant(int index, const OxVariant& value,
                                                    OxQel::FieldType type) {
    return OXQEL_GUARDED(L"OxQelPreparedQuerySQLite::bindParameterVariant", L"", [&] {
        // Types outside the enumeration's range are refused before anything is bound.
        if (type < OxQel::Unknown || type > OxQel::WChar)
            return false;
        // A missing value stays missing and binary data stays binary, whatever the type.
        if (value.isNull())
            return bindNull(index);
        if (value.isByteArray())
            return bindBytes(index, value.bytesData(), value.bytesSize());
        // Example: an Integer column given the text "12.5" fails isWholeInteger, so the text is
        // bound as it stands; given the double 3.0 it passes and binds the integer 3.
        if (type == OxQel::Unknown || typeWouldChange(value, type))
            return bindByOwnType(index, value);
        switch (type) {
            case OxQel::Integer: {
                long v = 0;
                OxQel::_variantToLong(value, v);
                return bindInteger(index, v);
            }
            case OxQel::Double: {
                double v = 0;
                OxQel::_variantToDouble(value, v);
                return bindReal(index, v);
            }
            case OxQel::Date: {
                OxDateTime v;
                // The value here is neither text nor number, because typeWouldChange sends those
                // to bindByOwnType.
                OxQel::_variantToDate(value, v);
                return bindParameter(index, v);
            }
            case OxQel::Bool: {
                bool v = false;
                OxQel::_variantToBool(value, v);
                return bindParameter(index, v);
            }
            default:
                // A string variant goes as it is, and anything else goes through string
                // conversion.
                if (value.vt() == VT_BSTR)
                    return bindText(index, value.bstr());
                return bindText(index, OxQel::_variantToString(value));
        }
    });
}

bool OxQelPreparedQuerySQLite::bindParameterFromRecordset(int index, OxQelIRecordset& source,
                                                          long column, OxQel::FieldType type) {
    return OXQEL_GUARDED(L"OxQelPreparedQuerySQLite::bindParameterFromRecordset", L"", [&] {
        if (!isValid() || !verifyBindIndex(index))
            return false;
        // A SQLite source in this database's encoding: its value, bytes and all.
        int rc = SQLITE_OK;
        // bindCurrentValue answers false for another backend, another encoding, no current row or
        // a bad column, and the generic path below then runs. When it answers true, rc holds the
        // engine's bind result.
        if (const auto* sqlite = OxQelRecordsetSQLite::cast(&source);
            sqlite && sqlite->bindCurrentValue(column, m_statement.get(), index, m_utf16, rc))
            return checkBind(rc, L"index: %d column: %d", index, column);
        const OxVariant value = source.getlFieldValue(column);
        if (value.vt() == VT_DATE)
            if (const std::wstring text = isoText(value.date()); !text.empty())
                return bindText(index, text);
        return bindParameterVariant(index, value, type);
    });
}

bool OxQelPreparedQuerySQLite::executePreparedQuery() {
    if (!m_statement || m_notPrepared == 1 || !isValid())
        return false;
    // Only SQLITE_DONE or SQLITE_OK counts as success; a step that yields a row is reported as a
    // failure.
    int rc = m_statement.step();
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc),
                     L"OxQelPreparedQuerySQLite::executePreparedQuery",
                     oxFormat(L"%s\n%s", L"Impossible to execute query",
                              OxQelSQLiteStatement::errorMessage(m_compiledOn)));
        // Back to its base state, so that it holds no lock and can run again.
        m_statement.reset();
        return false;
    }
    // A reset keeps the bindings, so a parameter that is not bound again runs with its previous
    // value.
    rc = m_statement.reset();
    if (rc != SQLITE_OK) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc),
                     L"OxQelPreparedQuerySQLite::executePreparedQuery",
                     oxFormat(L"%s\n%s", L"Impossible to reset prepared statement to base state",
                              OxQelSQLiteStatement::errorMessage(m_compiledOn)));
        return false;
    }
    return true;
}

bool OxQelPreparedQuerySQLite::deletePreparedQuery() {
    // The statement is marked unprepared and the count cleared even when finalizing reports an
    // error, so binds fail until prepareQuery succeeds.
    const int rc = m_statement.finalize();
    m_notPrepared = 1;
    m_parameterCount = -1;
    if (rc != SQLITE_OK) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc),
                     L"OxQelPreparedQuerySQLite::deletePreparedQuery",
                     oxFormat(L"%s\n%s", L"Error during delete prepared statement",
                              OxQelSQLiteStatement::errorMessage(m_compiledOn)));
        return false;
    }
    return true;
}
