#include "platform/odbc/OxOdbcColumnType.h"

#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBVariant.h"
#include "platform/odbc/OxOdbcStatement.h"

namespace {
__extension__ using UInt128 = unsigned __int128;

constexpr long long kMicrosPerDay = 86400LL * 1000000;
// Within this many days of day zero a double gives microseconds back, beyond milliseconds.
constexpr double kMicrosecondDays = 65536.0;

// A 64-bit integer in its one decimal form (no sign but "-", no leading zeros): other
// forms stay text, so that "007" or "+1" in a loosely typed column keep their spelling.
bool parseInteger(std::string_view t, int64_t& out) {
    if (t.empty() || t == "-0")
        return false;
    const size_t digits = t.front() == '-' ? 1 : 0;
    if (t.size() > digits + 1 && t[digits] == '0')
        return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool digitsAt(std::string_view t, size_t at, size_t count, int& out) {
    if (at + count > t.size())
        return false;
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        out = out * 10 + (t[i] - '0');
    }
    return true;
}

// hh:mm:ss[.f] at t[at..], to the end; nanoseconds of up to nine fraction digits.
bool parseTime(std::string_view t, size_t at, SQL_TIMESTAMP_STRUCT& ts) {
    int h = 0, mi = 0, s = 0;
    if (!digitsAt(t, at, 2, h) || t.size() < at + 8 || t[at + 2] != ':' ||
        !digitsAt(t, at + 3, 2, mi) || t[at + 5] != ':' || !digitsAt(t, at + 6, 2, s) || h > 23 ||
        mi > 59 || s > 59)
        return false;
    ts.hour = static_cast<SQLUSMALLINT>(h);
    ts.minute = static_cast<SQLUSMALLINT>(mi);
    ts.second = static_cast<SQLUSMALLINT>(s);
    ts.fraction = 0;
    size_t i = at + 8;
    if (i == t.size())
        return true;
    if (t[i] != '.' || t.size() == i + 1 || t.size() > i + 10)
        return false;
    unsigned scale = 1000000000;
    for (++i; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        scale /= 10;
        ts.fraction += static_cast<SQLUINTEGER>(t[i] - '0') * scale;
    }
    return true;
}

// yyyy-mm-dd, optionally followed by " " and a time.
bool parseDateTime(std::string_view t, SQL_TIMESTAMP_STRUCT& ts) {
    int y = 0, mo = 0, d = 0;
    if (t.size() < 10 || !digitsAt(t, 0, 4, y) || t[4] != '-' || !digitsAt(t, 5, 2, mo) ||
        t[7] != '-' || !digitsAt(t, 8, 2, d))
        return false;
    ts = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y),
                              static_cast<SQLUSMALLINT>(mo),
                              static_cast<SQLUSMALLINT>(d),
                              0,
                              0,
                              0,
                              0};
    return t.size() == 10 || (t[10] == ' ' && parseTime(t, 11, ts));
}

// A decimal number as the variant's decimal when every digit fits, else its text.
// Trailing fraction zeros are kept as far as the scale allows (12.30 stays 12.30).
OxVariant decimalOf(const std::wstring& text) {
    OxDecimal d;
    size_t i = 0;
    if (i < text.size() && text[i] == L'-') {
        d.sign = OxDecimal::kNegative;
        ++i;
    }
    const UInt128 largest = (static_cast<UInt128>(1) << 96) - 1;
    UInt128 mantissa = 0;
    int scale = 0;
    bool point = false, digits = false;
    size_t zeros = 0;  // fraction zeros not taken yet
    const auto take = [&](unsigned digit) {
        if (mantissa > (largest - digit) / 10 || (point && scale >= 28))
            return false;
        mantissa = mantissa * 10 + digit;
        scale += point ? 1 : 0;
        return true;
    };
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'.' && !point) {
            point = true;
            continue;
        }
        if (c < L'0' || c > L'9')
            return OxVariant(text);
        digits = true;
        if (point && c == L'0') {
            ++zeros;
            continue;
        }
        for (; zeros > 0; --zeros)
            if (!take(0))
                return OxVariant(text);
        if (!take(static_cast<unsigned>(c - L'0')))
            return OxVariant(text);
    }
    if (!digits)
        return OxVariant(text);
    // Zeros at the end that no longer fit change nothing of the value.
    for (; zeros > 0 && take(0); --zeros) {
    }
    d.scale = static_cast<uint8_t>(scale);
    d.hi32 = static_cast<uint32_t>(mantissa >> 64);
    d.lo64 = static_cast<uint64_t>(mantissa);
    return OxVariant(d);
}

OxVariant integerOf(int64_t v, uint16_t width) {
    if (width == VT_UI1 && v >= 0 && v <= 0xFF)
        return OxVariant(static_cast<uint8_t>(v));
    if ((width == VT_UI1 || width == VT_I2) && v >= INT16_MIN && v <= INT16_MAX)
        return OxVariant(static_cast<int16_t>(v));
    if (width != VT_I8 && v >= INT32_MIN && v <= INT32_MAX)
        return OxVariant(static_cast<int32_t>(v));
    return OxVariant(static_cast<long long>(v));
}

void setText(OxDBVariant& value, std::string_view bytes, OxText::Invalid invalid) {
    value.m_str.resize(bytes.size());
    value.m_str.resize(OxText::decodeUtf8(bytes, value.m_str.data(), invalid));
    value.m_dwType = OxDBVariant::DBVT_STRING;
}
}  // namespace

namespace OxOdbcTime {
bool serialOf(const SQL_TIMESTAMP_STRUCT& ts, double& serial) {
    const OxDateTime day(ts.year, ts.month, ts.day);
    if (day.getStatus() != OxDateTime::valid || ts.hour > 23 || ts.minute > 59 || ts.second > 59 ||
        ts.fraction > 999999999)
        return false;
    // What timestampOf gives back: microseconds near day zero, milliseconds beyond (a
    // double's last bit is below half of either there).
    const bool nearDayZero = std::fabs(day.serial()) < kMicrosecondDays;
    if (ts.fraction % (nearDayZero ? 1000 : 1000000) != 0)
        return false;
    const long long micros =
        ((ts.hour * 60LL + ts.minute) * 60 + ts.second) * 1000000 + ts.fraction / 1000;
    const double time = static_cast<double>(micros) / static_cast<double>(kMicrosPerDay);
    // Negative day counts keep a positive time of day.
    serial = day.serial() >= 0 ? day.serial() + time : day.serial() - time;
    return true;
}

SQL_TIMESTAMP_STRUCT timestampOf(double serial) {
    const long long unit = std::fabs(serial) < kMicrosecondDays ? 1 : 1000;
    double day = std::trunc(serial);
    long long micros =
        std::llround(std::fabs(serial - day) * static_cast<double>(kMicrosPerDay / unit)) * unit;
    if (micros >= kMicrosPerDay) {  // rounding reached the next midnight
        micros -= kMicrosPerDay;
        day += serial < 0 ? -1 : 1;
    }
    const OxDateTime d(day);
    const long long seconds = micros / 1000000;
    return SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d.getYear()),
                                static_cast<SQLUSMALLINT>(d.getMonth()),
                                static_cast<SQLUSMALLINT>(d.getDay()),
                                static_cast<SQLUSMALLINT>(seconds / 3600),
                                static_cast<SQLUSMALLINT>(seconds / 60 % 60),
                                static_cast<SQLUSMALLINT>(seconds % 60),
                                static_cast<SQLUINTEGER>(micros % 1000000 * 1000)};
}
}  // namespace OxOdbcTime

namespace {
OxOdbcColumnType::Carrier carrierOf(SQLSMALLINT sqlType) {
    using T = OxOdbcColumnType;
    switch (sqlType) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return T::Integer;
        case SQL_BIT:
            return T::Bit;
        case SQL_REAL:
            return T::Single;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return T::Double;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return T::Decimal;
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
            return T::DateTime;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
            return T::WideText;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return T::Binary;
        default:
            // Text, GUIDs, intervals and whatever else a driver has of its own.
            return T::Text;
    }
}

uint16_t widthOf(SQLSMALLINT sqlType, bool isUnsigned) {
    switch (sqlType) {
        case SQL_TINYINT:
            return isUnsigned ? VT_UI1 : VT_I2;
        case SQL_SMALLINT:
            return isUnsigned ? VT_I4 : VT_I2;
        case SQL_INTEGER:
            return isUnsigned ? VT_I8 : VT_I4;
        case SQL_BIT:
            return VT_I4;  // the width of a loose column's values other than 0 and 1
        default:
            return VT_I8;
    }
}

bool isTime(SQLSMALLINT sqlType) {
    return sqlType == SQL_TIME || sqlType == SQL_TYPE_TIME;
}

// The driver's text of the value when the variant's date cannot hold it.
void settleDate(OxDBVariant& value, SQLSMALLINT sqlType) {
    double serial = 0;
    if (value.m_dwType != OxDBVariant::DBVT_DATE || OxOdbcTime::serialOf(value.m_date, serial))
        return;
    std::wstring text;
    value.appendText(text, sqlType);
    value.m_str = std::move(text);
    value.m_dwType = OxDBVariant::DBVT_STRING;
}

SQLSMALLINT binaryCType(OxOdbcColumnType::Carrier carrier) {
    switch (carrier) {
        case OxOdbcColumnType::Integer:
            return SQL_C_SBIGINT;
        case OxOdbcColumnType::Bit:
            return SQL_C_BIT;
        case OxOdbcColumnType::Single:
            return SQL_C_FLOAT;
        case OxOdbcColumnType::Double:
            return SQL_C_DOUBLE;
        case OxOdbcColumnType::DateTime:
            return SQL_C_TYPE_TIMESTAMP;
        case OxOdbcColumnType::WideText:
            return SQL_C_WCHAR;
        case OxOdbcColumnType::Binary:
            return SQL_C_BINARY;
        default:
            return SQL_C_CHAR;
    }
}

// A real in the one form from_chars reads whole; other texts stay text, NaN too: no engine
// keeps it as a number (SQLite stores it as NULL), so it was a text.
bool parseReal(std::string_view t, double& out) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size() && !std::isnan(out);
}

// A real as the engine writes it ("%!.15g": 0.5, 1.0e+20, -Inf): a text that reads as a
// number in another form (7, 007.5, 1e5) is a text a column without a type kept.
bool isEngineRealText(std::string_view t) {
    size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
    if (t.substr(i) == "Inf")
        return true;
    const size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start || (t[start] == '0' && i - start > 1) || i == t.size() || t[i] != '.')
        return false;
    const size_t fraction = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == fraction)
        return false;
    if (i == t.size())
        return true;
    if (t[i] != 'e' || t.size() < i + 4 || (t[i + 1] != '+' && t[i + 1] != '-'))
        return false;
    for (i += 2; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return false;
    return true;
}

bool isNumberCarrier(OxOdbcColumnType::Carrier carrier) {
    switch (carrier) {
        case OxOdbcColumnType::Integer:
        case OxOdbcColumnType::Bit:
        case OxOdbcColumnType::Single:
        case OxOdbcColumnType::Double:
        case OxOdbcColumnType::Decimal:
            return true;
        default:
            return false;
    }
}
}  // namespace

OxOdbcColumnType OxOdbcColumnType::of(SQLSMALLINT sqlType, bool isUnsigned, bool looseTypes) {
    OxOdbcColumnType t;
    t.carrier = carrierOf(sqlType);
    t.width = widthOf(sqlType, isUnsigned);
    t.sqlType = sqlType;
    t.loose = looseTypes;
    switch (t.carrier) {
        case Integer:
            t.asText = looseTypes || (sqlType == SQL_BIGINT && isUnsigned);
            break;
        case Bit:
        case Single:
        case Double:
            t.asText = looseTypes;
            break;
        case DateTime:
            t.asText = looseTypes || isTime(sqlType);
            break;
        case WideText:
        case Binary:
            t.asText = false;
            break;
        default:
            t.asText = true;
    }
    return t;
}

void OxOdbcColumnType::fetch(OxOdbcStatement& statement, SQLUSMALLINT column,
                             OxDBVariant& value) const {
    if (!asText) {
        statement.getData(column, binaryCType(carrier), value);
        if (carrier == DateTime)
            settleDate(value, sqlType);
        return;
    }
    std::string_view bytes;
    if (!statement.readBytes(column, SQL_C_CHAR, bytes)) {
        value.m_dwType = OxDBVariant::DBVT_NULL;
        return;
    }
    // A loose engine's number column gives integers and reals as they are held; a typed
    // engine's integers come as text only when they are too wide, and its decimals stay
    // text for the decimal variant.
    const bool number = isNumberCarrier(carrier) && (loose || carrier == Integer || carrier == Bit);
    if (number && parseInteger(bytes, value.m_llVal)) {
        const bool bit = carrier == Bit && (value.m_llVal == 0 || value.m_llVal == 1);
        if (bit)
            value.m_boolVal = value.m_llVal == 1;
        value.m_dwType = bit ? OxDBVariant::DBVT_BOOL : OxDBVariant::DBVT_BIGINT;
        return;
    }
    if (number && loose && isEngineRealText(bytes) && parseReal(bytes, value.m_dblVal)) {
        value.m_dwType = OxDBVariant::DBVT_DOUBLE;
        return;
    }
    switch (carrier) {
        case DateTime: {
            // Any of the three forms in any of the three types: loosely typed engines
            // store what they are given (a time bound as a timestamp on day zero, say).
            SQL_TIMESTAMP_STRUCT ts{1899, 12, 30, 0, 0, 0, 0};
            double serial = 0;
            if ((parseTime(bytes, 0, ts) || parseDateTime(bytes, ts)) &&
                OxOdbcTime::serialOf(ts, serial)) {
                value.m_date = ts;
                value.m_dwType = OxDBVariant::DBVT_DATE;
                return;
            }
            break;
        }
        default:
            break;
    }
    setText(value, bytes, loose ? OxText::Invalid::Keep : OxText::Invalid::Replace);
}

SQLSMALLINT oxOdbcReadType(SQLSMALLINT sqlType, std::wstring_view typeName, bool looseTypes) {
    if (!looseTypes)
        return sqlType;
    const std::wstring name = OxText::toUpper(OxText::trim(typeName));
    return name.rfind(L"NUMERIC", 0) == 0 || name.rfind(L"DECIMAL", 0) == 0 ? SQL_NUMERIC : sqlType;
}

OxVariant OxOdbcColumnType::variantOf(const OxDBVariant& value) const {
    switch (value.m_dwType) {
        case OxDBVariant::DBVT_NULL:
            return OxVariant::null();
        case OxDBVariant::DBVT_BOOL:
            return OxVariant(value.m_boolVal);
        case OxDBVariant::DBVT_UCHAR:
            return OxVariant(static_cast<uint8_t>(value.m_chVal));
        case OxDBVariant::DBVT_SHORT:
            return OxVariant(static_cast<int16_t>(value.m_iVal));
        case OxDBVariant::DBVT_LONG:
            return OxVariant(value.m_lVal);
        case OxDBVariant::DBVT_BIGINT:
            return integerOf(value.m_llVal, width);
        case OxDBVariant::DBVT_SINGLE:
            return OxVariant(value.m_fltVal);
        case OxDBVariant::DBVT_DOUBLE:
            return OxVariant(value.m_dblVal);
        case OxDBVariant::DBVT_DATE: {
            double serial = 0;
            if (OxOdbcTime::serialOf(value.m_date, serial))
                return OxVariant::fromDate(serial);
            std::wstring text;
            value.appendText(text, SQL_TYPE_TIMESTAMP);
            return OxVariant(text);
        }
        case OxDBVariant::DBVT_BINARY:
            return OxVariant::fromBytes(value.m_binary);
        case OxDBVariant::DBVT_STRING:
        case OxDBVariant::DBVT_ASTRING:
        case OxDBVariant::DBVT_WSTRING:
            return carrier == Decimal ? decimalOf(value.m_str) : OxVariant(value.m_str);
    }
    return OxVariant::null();
}
