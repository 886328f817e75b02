/*
 * Turns variant values into ODBC parameter cells suited to the engine and column, and gathers rows
 * of cells into column-wise arrays that are bound and run in one call. OxQelODBCCell::of gives
 * each value a C type (64-bit integer, double, bit, timestamp, UTF-8 text or bytes) and returns
 * empty on success or the reason the value cannot be sent. appendCopyText writes a cell in
 * PostgreSQL's COPY text form instead. OxQelODBCParameterRows takes rows through fits and add
 * until a column's type would change or its buffers would pass 16 MiB; execute then packs and
 * binds every column and runs them, and clear readies the object for the next batch.
 */
#include "OxQelLib/odbc/OxQelODBCParameterRows.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "OxQelLib/foundation/OxQelConvert.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxOdbcColumnType.h"
#include "platform/odbc/OxOdbcStatement.h"

namespace {
// The buffers of one call stay below this; a longer value goes in a call of its own.
constexpr size_t kCallBytes = 16u << 20;
// Texts and byte strings longer than this are sent as long data types.
constexpr size_t kLongThreshold = 4000;
// 2 to the 63rd, exact as a double: the first whole value past INT64_MAX.
constexpr double kTwoTo63 = 9223372036854775808.0;

// True for every integer and boolean variant type; an unsigned 64-bit value above INT64_MAX is
// refused with false.
bool integerOf(const OxVariant& value, int64_t& out) {
    switch (value.vt()) {
        case VT_BOOL:
            // Any non-zero boolean becomes 1, so a true of -1 is sent as 1.
            out = value.boolVal() != 0 ? 1 : 0;
            return true;
        case VT_I1:
            out = value.cVal();
            return true;
        case VT_UI1:
            out = value.bVal();
            return true;
        case VT_I2:
            out = value.iVal();
            return true;
        case VT_UI2:
            out = value.uiVal();
            return true;
        case VT_I4:
        case VT_INT:
            out = value.lVal();
            return true;
        case VT_UI4:
        case VT_UINT:
            out = value.ulVal();
            return true;
        case VT_I8:
            out = value.llVal();
            return true;
        case VT_UI8:
            out = static_cast<int64_t>(value.ullVal());
            return value.ullVal() <= static_cast<uint64_t>(INT64_MAX);
        default:
            return false;
    }
}

// Decimal and currency go through tryVariantToDouble and can fail; other types are no reals here.
bool realOf(const OxVariant& value, double& out) {
    switch (value.vt()) {
        case VT_R4:
            out = value.fltVal();
            return true;
        case VT_R8:
            out = value.dblVal();
            return true;
        case VT_DECIMAL:
        case VT_CY:
            return OxQel::Util::tryVariantToDouble(value, out);
        default:
            return false;
    }
}

// A decimal's exact digits, for a column that keeps it as text: as a double it would lose
// digits beyond the fifteenth.
bool decimalTextOf(const OxVariant& value, std::wstring& out) {
    if ((value.vt() != VT_DECIMAL && value.vt() != VT_CY) ||
        !OxQel::Util::tryVariantToString(value, out))
        return false;
    // A comma as decimal separator is turned into a point, so "12,5" goes as "12.5".
    std::replace(out.begin(), out.end(), L',', L'.');
    return true;
}

bool wholeOf(double real, int64_t& out) {
    if (!(real >= -kTwoTo63 && real < kTwoTo63) || std::trunc(real) != real)
        return false;
    out = static_cast<int64_t>(real);
    return true;
}

// Four bytes per wide character is room for any UTF-8 sequence; the string is then cut to the
// length the encoder reports.
std::string utf8Kept(std::wstring_view text) {
    std::string bytes(text.size() * 4, '\0');
    bytes.resize(OxText::encodeUtf8(text, bytes.data(), OxText::Invalid::Keep));
    return bytes;
}

// The whole text must be the number: "12" passes, while "", " 12", "+12" and "12x" fail, as
// from_chars takes no blank or plus sign.
template <class Number>
bool parsed(std::wstring_view text, Number& out) {
    const std::string bytes = OxText::toUtf8(text);
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), out);
    return !bytes.empty() && error == std::errc() && end == bytes.data() + bytes.size();
}

template <class Number>
std::string numberText(Number value) {
    // Thirty-two characters hold any 64-bit integer and the shortest form of any double.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// The ODBC fraction counts nanoseconds; it is written as six digits of microseconds, and only when
// non-zero: 500000000 gives ".500000".
std::string timeText(const SQL_TIMESTAMP_STRUCT& ts) {
    char buffer[48];
    int n = std::snprintf(buffer, sizeof(buffer), "%04d-%02u-%02u %02u:%02u:%02u", ts.year,
                          ts.month, ts.day, ts.hour, ts.minute, ts.second);
    if (ts.fraction != 0)
        n += std::snprintf(buffer + n, sizeof(buffer) - static_cast<size_t>(n), ".%06u",
                           static_cast<unsigned>(ts.fraction / 1000));
    return std::string(buffer, static_cast<size_t>(n));
}

// False when the range runs past the text's end; a count of zero is true.
bool digitsAt(std::wstring_view t, size_t at, size_t count) {
    if (at + count > t.size())
        return false;
    for (size_t i = at; i < at + count; ++i)
        if (t[i] < L'0' || t[i] > L'9')
            return false;
    return true;
}

// A date and time written as every engine reads it alike: "yyyy-mm-dd", "hh:mm[:ss[.f]]"
// (on day zero) or both, separated by a blank or a T, with an optional Z. A zone offset or
// any other form would be read differently, or dropped, by a column without zones.
bool plainDateText(std::wstring_view t, std::wstring& out) {
    // A trailing Z, the mark of universal time, is dropped for columns without zones.
    if (!t.empty() && t.back() == L'Z')
        t.remove_suffix(1);
    // The size test comes before t[4] and t[7] are read, so a short text is never indexed past its
    // end.
    const bool hasDate = digitsAt(t, 0, 4) && t.size() >= 10 && t[4] == L'-' && digitsAt(t, 5, 2) &&
                         t[7] == L'-' && digitsAt(t, 8, 2);
    size_t at = hasDate ? 10 : 0;
    // A day alone is returned as written.
    if (hasDate && at == t.size()) {
        out = std::wstring(t);
        return true;
    }
    // After the day only a blank or a T may follow.
    if (hasDate && t[at] != L' ' && t[at] != L'T')
        return false;
    if (hasDate)
        ++at;
    // Hours and minutes are required: at + 5 within the text also makes t[at + 2] readable.
    if (!digitsAt(t, at, 2) || at + 5 > t.size() || t[at + 2] != L':' || !digitsAt(t, at + 3, 2))
        return false;
    size_t end = at + 5;
    if (end < t.size()) {
        if (t[end] != L':' || !digitsAt(t, end + 1, 2))
            return false;
        end += 3;
        if (end < t.size()) {
            // A fraction needs at least one digit after the point and may have any number of them.
            if (t[end] != L'.' || !digitsAt(t, end + 1, t.size() - end - 1) || end + 1 == t.size())
                return false;
            end = t.size();
        }
    }
    // A time without a day takes 1899-12-30, the day partOf reads as no day at all.
    std::wstring day = hasDate ? std::wstring(t.substr(0, 10)) : std::wstring(L"1899-12-30");
    std::wstring time(t.substr(at, end - at));
    // Only "24" followed by nothing but zeros, colons and points is taken: day d at 24:00:00
    // becomes day d + 1 at 00:00:00.
    if (time.compare(0, 2, L"24") == 0) {
        // The end of a day, which not every engine takes: the next day's midnight.
        if (time.find_first_not_of(L"0:.", 2) != std::wstring::npos)
            return false;
        const auto number = [&](size_t from, size_t count) {
            return std::stoi(day.substr(from, count));
        };
        // The next day is found through the serial day number, so month and year ends roll over;
        // timeText's first ten characters are that day.
        const SQL_TIMESTAMP_STRUCT next = OxOdbcTime::timestampOf(
            OxDateTime(number(0, 4), number(5, 2), number(8, 2)).serial() + 1);
        day = OxText::fromUtf8(timeText(next).substr(0, 10));
        time.replace(0, 2, L"00");
    }
    out = day + L" " + time;
    return true;
}

// The day or the time of day of a plain date text ("yyyy-mm-dd[ hh:mm...]") for a column
// that keeps only that part; empty with why when the text holds the other part too.
std::wstring partOf(const std::wstring& plain, OxQelFieldDef::DatePart part, std::wstring& why) {
    // plain always holds at least a ten-character day here. A column of days keeps it only when
    // the time is all zeros; a column of times only when the day is 1899-12-30.
    const std::wstring day = plain.substr(0, 10);
    const std::wstring time = plain.size() > 10 ? plain.substr(11) : L"00:00:00";
    if (part == OxQelFieldDef::DatePart::Day) {
        if (time.find_first_not_of(L"0:.") == std::wstring::npos)
            return day;
        why = L"a time of day in a column of days";
    } else {
        if (day == L"1899-12-30")
            return time;
        why = L"a day in a column of times of day";
    }
    return {};
}

// A number's digits written plainly ("-1234.50"), rounded half away from zero to scale
// digits after the point as the engines round (all kept when scale is negative); before
// counts the digits left before the point. False when the text is no number.
bool plainDecimal(std::string_view text, int scale, std::string& out, int& before) {
    // The exponent is bounded so that the zeros padded in stay at a few thousand.
    constexpr long kWidestExponent = 4000;
    size_t i = 0;
    // The sign is noted and stripped; only the digits are rounded, which makes the rounding half
    // away from zero.
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::string digits;
    long point = -1;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits += text[i];
        else if (text[i] == '.' && point < 0)
            point = static_cast<long>(digits.size());
        else
            break;
    }
    if (digits.empty())
        return false;
    if (point < 0)
        point = static_cast<long>(digits.size());
    // One plus sign after the e is skipped; a minus is taken only right after the e, so "e-3"
    // passes while "e+-3" and a bare "e" fail.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        long exponent = 0;
        const size_t from = i + 1 + (i + 1 < text.size() && text[i + 1] == '+');
        const auto [end, error] =
            std::from_chars(text.data() + from, text.data() + text.size(), exponent);
        if (from == text.size() || (text[from] == '-' && from != i + 1) || error != std::errc() ||
            end != text.data() + text.size() || std::labs(exponent) > kWidestExponent)
            return false;
        point += exponent;
        i = text.size();
    }
    if (i != text.size())
        return false;
    // A point left of every digit adds leading zeros: "5e-3" gives digits "005" with the point at
    // 0, then "0.005".
    if (point < 0) {
        digits.insert(0, static_cast<size_t>(-point), '0');
        point = 0;
    }
    // A point past the digits adds trailing zeros: "5e3" gives "5000".
    if (static_cast<size_t>(point) > digits.size())
        digits.append(static_cast<size_t>(point) - digits.size(), '0');
    std::string whole = digits.substr(0, static_cast<size_t>(point));
    std::string fraction = digits.substr(static_cast<size_t>(point));
    // Example at scale 2: "0.995" has fraction "995" and its third digit rounds up; "099" carries
    // to "100", so whole is "1", fraction "00", and the result is "1.00".
    if (scale >= 0) {
        const bool up = fraction.size() > static_cast<size_t>(scale) &&
                        fraction[static_cast<size_t>(scale)] >= '5';
        fraction.resize(static_cast<size_t>(scale), '0');
        std::string all = whole + fraction;
        // The carry runs from the last digit leftward; a carry past the first digit puts a new 1
        // in front.
        for (size_t k = all.size(); up; --k) {
            if (k == 0) {
                all.insert(0, 1, '1');
                break;
            }
            all[k - 1] = all[k - 1] == '9' ? '0' : static_cast<char>(all[k - 1] + 1);
            if (all[k - 1] != '0')
                break;
        }
        whole = all.substr(0, all.size() - fraction.size());
        fraction = all.substr(whole.size());
    }
    // Leading zeros of the whole part go, so before is 0 for "0.5".
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    // With a scale the fraction keeps exactly scale digits; without one its trailing zeros go, all
    // of them when it is all zeros.
    fraction.erase(scale >= 0 ? fraction.size() : fraction.find_last_not_of('0') + 1);
    before = static_cast<int>(whole.size());
    // Zero never gets a minus: "-0.001" at scale 2 becomes "0.00".
    const bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
    out = std::string(negative && !zero ? "-" : "") + (whole.empty() ? "0" : whole) +
          (fraction.empty() ? "" : "." + fraction);
    return true;
}

// Fixed C types take their own size in the packed buffer; text and bytes take the column's widest
// value.
size_t elementSize(SQLSMALLINT cType, size_t width) {
    switch (cType) {
        case SQL_C_SBIGINT:
            return sizeof(int64_t);
        case SQL_C_DOUBLE:
            return sizeof(double);
        case SQL_C_BIT:
            return 1;
        case SQL_C_TYPE_TIMESTAMP:
            return sizeof(SQL_TIMESTAMP_STRUCT);
        default:
            return width;
    }
}
}  // namespace

// Returns empty with the cell filled, or a reason for refusing the value; a null or empty variant
// gives a null cell and no reason.
std::wstring OxQelODBCCell::of(const OxVariant& value, OxQel::FieldType type,
                               const OxQelODBCServerDialect& dialect, OxQelODBCCell& cell,
                               const OxQelFieldDef* column) {
    const OxQelFieldDef::DatePart part =
        column ? column->getDatePart() : OxQelFieldDef::DatePart::DayAndTime;
    // Set first, so that a refused value leaves the cell null.
    cell.null = true;
    if (value.isNull() || value.isEmpty())
        return {};
    const auto set = [&cell](SQLSMALLINT cType) {
        cell.null = false;
        cell.cType = cType;
        return std::wstring();
    };
    const auto integer = [&](int64_t i) {
        cell.integer = i;
        return set(SQL_C_SBIGINT);
    };
    const auto real = [&](double d) {
        // NaN, infinities and negative zero go only to an engine that holds every double.
        if ((!std::isfinite(d) || (d == 0 && std::signbit(d))) && !dialect.holdsEveryDouble())
            return std::wstring(L"the engine has no infinite, undefined or negative zero reals");
        cell.real = d;
        return set(SQL_C_DOUBLE);
    };
    const auto text = [&](std::wstring_view t) {
        // UTF-16 surrogate code units are refused where the engine needs valid UTF-8 text.
        if (dialect.needsValidText() &&
            std::any_of(t.begin(), t.end(), [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }))
            return std::wstring(L"the text holds bytes that are no UTF-8");
        if (!dialect.holdsNul() && t.find(L'\0') != std::wstring_view::npos)
            return std::wstring(L"the engine's texts cannot hold a NUL character");
        cell.bytes = utf8Kept(t);
        return set(SQL_C_CHAR);
    };
    const auto bytes = [&](const void* data, size_t size) {
        cell.bytes.assign(static_cast<const char*>(data), size);
        return set(SQL_C_BINARY);
    };
    const auto time = [&](double serial) {
        cell.time = OxOdbcTime::timestampOf(serial);
        return set(SQL_C_TYPE_TIMESTAMP);
    };
    int64_t i = 0;
    double d = 0;
    const bool isText = value.vt() == VT_BSTR;
    // On PostgreSQL and MySQL the value is shaped to the column's type; other engines keep each
    // value's own kind.
    const bool typed = dialect.engine() == OxQelODBCServerDialect::Engine::PostgreSQL ||
                       dialect.engine() == OxQelODBCServerDialect::Engine::MySql;
    // SQLite alone keeps a decimal column's values as they come.
    const bool keepsDecimals = dialect.engine() != OxQelODBCServerDialect::Engine::SQLite;
    // A decimal column takes the number as digits: precision 5 and scale 2 turn 1234.5 into
    // "1234.50", which is refused because its 4 digits before the point exceed 3. An engine
    // without exact decimals for that size keeps every digit and skips that test. A value none of
    // the branches reads leaves number empty, which plainDecimal refuses.
    if (keepsDecimals && column && column->getNumericPrecision() > 0) {
        std::string number;
        if (integerOf(value, i))
            number = numberText(i);
        else if (std::wstring digits; decimalTextOf(value, digits))
            number = OxText::toUtf8(digits);
        else if (realOf(value, d) && std::isfinite(d))
            number = numberText(d);  // the shortest text that reads back as the double
        else if (isText)
            number = OxText::toUtf8(OxText::trim(value.bstr()));
        const int precision = column->getNumericPrecision();
        const int scale = column->getNumericScale();
        const bool exact = dialect.makesDecimal(precision, scale);
        int before = 0;
        if (!plainDecimal(number, exact ? scale : -1, cell.bytes, before))
            return L"not a number";
        if (exact && before > precision - scale)
            return L"more than " + std::to_wstring(precision - scale) + L" digits before the point";
        return set(SQL_C_CHAR);
    }
    // On a typed engine with a column of no type, decimals still go as their exact digits, and
    // bytes are refused.
    if (!typed || type == OxQel::Unknown) {
        // An engine of loose types keeps each value's own kind; so does a column of no type.
        if (integerOf(value, i))
            return integer(i);
        if (std::wstring digits; typed && decimalTextOf(value, digits))
            return text(digits);
        if (realOf(value, d))
            return real(d);
        if (value.vt() == VT_DATE)
            return time(value.date());
        if (value.isByteArray())
            return typed ? std::wstring(L"bytes in a column of no type")
                         : bytes(value.bytesData(), value.bytesSize());
        if (isText)
            return text(value.bstr());
        return L"a value of variant type " + std::to_wstring(value.vt());
    }
    switch (type) {
        case OxQel::Integer:
            // A double counts only when whole and within 64 bits, a text only when it is an exact
            // integer: 3.0 gives 3, "3.0" is refused.
            if (integerOf(value, i) || (realOf(value, d) && wholeOf(d, i)) ||
                (isText && parsed(value.bstr(), i)))
                return integer(i);
            return L"not a whole number of 64 bits";
        case OxQel::Double:
            // Integers are sent as integers, so large ones are not rounded through a double.
            if (integerOf(value, i))
                return integer(i);
            if (realOf(value, d) || (isText && parsed(value.bstr(), d)))
                return real(d);
            return L"not a number";
        case OxQel::Bool:
            // 0 and 1 go as bits; on an engine with integer booleans any value from -128 to 127
            // goes as an integer, so 2 is kept there and refused elsewhere.
            if (!(integerOf(value, i) || (realOf(value, d) && wholeOf(d, i)) ||
                  (isText && parsed(value.bstr(), i))))
                return L"not a truth value";
            if (i == 0 || i == 1) {
                cell.integer = i;
                return set(SQL_C_BIT);
            }
            if (dialect.hasIntegerBooleans() && i >= -128 && i <= 127)
                return integer(i);
            return L"a truth value is 0 or 1";
        case OxQel::Date: {
            std::wstring plain;
            // A date variant goes to a column of day and time as a timestamp; a column holding one
            // part gets text, cut by partOf.
            if (value.vt() == VT_DATE && part == OxQelFieldDef::DatePart::DayAndTime)
                return time(value.date());
            if (value.vt() == VT_DATE)
                plain = OxText::fromUtf8(timeText(OxOdbcTime::timestampOf(value.date())));
            else if (!isText || !plainDateText(value.bstr(), plain))
                return L"not a date and time without a zone";
            if (part == OxQelFieldDef::DatePart::DayAndTime)
                return text(plain);
            // A time alone goes as written: "24:00:00" is a time of day, not the next day.
            if (std::wstring_view alone = value.bstr();
                isText && part == OxQelFieldDef::DatePart::TimeOfDay && !digitsAt(alone, 0, 4))
                return text(alone.substr(0, alone.size() - (alone.back() == L'Z' ? 1 : 0)));
            std::wstring why;
            const std::wstring kept = partOf(plain, part, why);
            return why.empty() ? text(kept) : why;
        }
        case OxQel::Binary:
            if (value.isByteArray())
                return bytes(value.bytesData(), value.bytesSize());
            // A text goes into a byte column as its UTF-8 bytes.
            if (isText) {
                const std::string kept = utf8Kept(value.bstr());
                return bytes(kept.data(), kept.size());
            }
            return L"not bytes";
        // The other column types take text: numbers as their shortest digits, dates as timestamp
        // text; only bytes are refused.
        default:
            if (isText)
                return text(value.bstr());
            if (integerOf(value, i))
                return text(OxText::fromUtf8(numberText(i)));
            if (std::wstring digits; decimalTextOf(value, digits))
                return text(digits);
            if (realOf(value, d))
                return text(OxText::fromUtf8(numberText(d)));
            if (value.vt() == VT_DATE)
                return text(OxText::fromUtf8(timeText(OxOdbcTime::timestampOf(value.date()))));
            return L"bytes, not a text";
    }
}

// Writes one cell in PostgreSQL's COPY text form: \N for null, t and f for bits, NaN and the
// Infinity words for reals.
void OxQelODBCCell::appendCopyText(std::string& out) const {
    if (null) {
        out += "\\N";
        return;
    }
    switch (cType) {
        case SQL_C_SBIGINT:
            out += numberText(integer);
            return;
        case SQL_C_DOUBLE:
            if (std::isnan(real))
                out += "NaN";
            else if (std::isinf(real))
                out += real > 0 ? "Infinity" : "-Infinity";
            else
                out += numberText(real);  // the shortest text that reads back as the same double
            return;
        case SQL_C_BIT:
            out += integer != 0 ? 't' : 'f';
            return;
        case SQL_C_TYPE_TIMESTAMP:
            out += timeText(time);
            return;
        case SQL_C_BINARY: {
            static const char kHex[] = "0123456789abcdef";
            // The C++ literal writes two backslashes and x; COPY reads the pair as one backslash,
            // so the column receives "\x" followed by hex digits.
            out += "\\\\x";
            for (const char c : bytes) {
                const auto b = static_cast<unsigned char>(c);
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
            return;
        }
        default: {
            size_t from = 0;
            // Backslash, newline, carriage return and tab are escaped; the bytes between them are
            // copied in runs.
            for (size_t i = 0; i < bytes.size(); ++i) {
                const char* escape = nullptr;
                switch (bytes[i]) {
                    case '\\':
                        escape = "\\\\";
                        break;
                    case '\n':
                        escape = "\\n";
                        break;
                    case '\r':
                        escape = "\\r";
                        break;
                    case '\t':
                        escape = "\\t";
                        break;
                    default:
                        continue;
                }
                out.append(bytes, from, i - from);
                out += escape;
                from = i + 1;
            }
            out.append(bytes, from);
        }
    }
}

// The first row always fits, so a value over 16 MiB goes in a batch of its own. A null cell fits
// any column. Once a column has a type, a cell of another C type does not fit. Every row of a text
// or byte column takes the widest width, so with 167772 rows of 100 bytes one more row needs
// 16777300 bytes and does not fit.
bool OxQelODBCParameterRows::fits(const std::vector<const OxQelODBCCell*>& row) const {
    if (m_rows == 0)
        return true;
    for (size_t j = 0; j < m_columns.size(); ++j) {
        const Column& column = m_columns[j];
        const OxQelODBCCell& cell = *row[j];
        if (cell.null)
            continue;
        if (column.typed && column.cType != cell.cType)
            return false;
        if ((cell.cType == SQL_C_CHAR || cell.cType == SQL_C_BINARY) &&
            std::max(column.width, cell.bytes.size()) * (m_rows + 1) > kCallBytes)
            return false;
    }
    return true;
}

// The row holds one cell per column, and each cell is copied. A null cell sets no type, and a
// column's width only grows.
void OxQelODBCParameterRows::add(const std::vector<const OxQelODBCCell*>& row) {
    for (size_t j = 0; j < m_columns.size(); ++j) {
        Column& column = m_columns[j];
        const OxQelODBCCell& cell = *row[j];
        column.cells.push_back(cell);
        if (cell.null)
            continue;
        column.typed = true;
        column.cType = cell.cType;
        column.width = std::max(column.width, cell.bytes.size());
    }
    ++m_rows;
}

// The columns stay; the width goes back to 1, the smallest element, which is all a column of nulls
// needs.
void OxQelODBCParameterRows::clear() {
    for (Column& column : m_columns) {
        column.typed = false;
        column.cType = SQL_C_CHAR;
        column.cells.clear();
        column.width = 1;
    }
    m_rows = 0;
}

// A set holding row r alone (r below the row count), its column types taken from that row only.
OxQelODBCParameterRows OxQelODBCParameterRows::only(size_t r) const {
    OxQelODBCParameterRows one(m_columns.size());
    std::vector<const OxQelODBCCell*> row;
    for (const Column& column : m_columns) row.push_back(&column.cells[r]);
    one.add(row);
    return one;
}

void OxQelODBCParameterRows::execute(OxOdbcStatement& statement, size_t& failedRow,
                                     bool asValuesList) {
    // MariaDB's driver keeps the types of the previous binding: a column whose type changed
    // fails without a word unless the bindings start afresh.
    statement.clearParameters();
    for (size_t j = 0; j < m_columns.size(); ++j) {
        Column& column = m_columns[j];
        // Each column is packed into one buffer of equal elements; a null gets a zeroed element
        // and SQL_NULL_DATA, a text or byte value its length.
        const size_t size = elementSize(column.cType, column.width);
        column.packed.assign(size * m_rows, '\0');
        column.indicators.assign(m_rows, 0);
        for (size_t r = 0; r < m_rows; ++r) {
            const OxQelODBCCell& cell = column.cells[r];
            char* at = column.packed.data() + r * size;
            if (cell.null) {
                column.indicators[r] = SQL_NULL_DATA;
                continue;
            }
            switch (column.cType) {
                case SQL_C_SBIGINT:
                    std::memcpy(at, &cell.integer, size);
                    break;
                case SQL_C_DOUBLE:
                    std::memcpy(at, &cell.real, size);
                    break;
                case SQL_C_BIT:
                    *at = static_cast<char>(cell.integer);
                    break;
                case SQL_C_TYPE_TIMESTAMP:
                    std::memcpy(at, &cell.time, size);
                    break;
                default:
                    std::memcpy(at, cell.bytes.data(), cell.bytes.size());
                    column.indicators[r] = static_cast<SQLLEN>(cell.bytes.size());
            }
        }
        // Text and byte columns whose widest value passes 4000 bytes are bound as long types.
        const bool isLong = column.width > kLongThreshold;
        SQLSMALLINT sqlType = SQL_VARCHAR;
        // Fixed sizes: 19 digits for a 64-bit integer, 15 for a double, and 26 with 6 fraction
        // digits for "yyyy-mm-dd hh:mm:ss.ffffff".
        SQLULEN columnSize = column.width;
        SQLSMALLINT digits = 0;
        switch (column.cType) {
            case SQL_C_SBIGINT:
                sqlType = SQL_BIGINT;
                columnSize = 19;
                break;
            case SQL_C_DOUBLE:
                sqlType = SQL_DOUBLE;
                columnSize = 15;
                break;
            case SQL_C_BIT:
                sqlType = SQL_BIT;
                columnSize = 1;
                break;
            case SQL_C_TYPE_TIMESTAMP:
                sqlType = SQL_TYPE_TIMESTAMP;
                columnSize = 26;
                digits = 6;
                break;
            case SQL_C_BINARY:
                sqlType = isLong ? SQL_LONGVARBINARY : SQL_VARBINARY;
                break;
            default:
                sqlType = isLong ? SQL_LONGVARCHAR : SQL_VARCHAR;
        }
        if (!asValuesList) {
            // One array parameter per column; the length passed is one element's size.
            statement.bindParameterColumn(static_cast<SQLUSMALLINT>(j + 1), column.cType, sqlType,
                                          columnSize, digits, column.packed.data(),
                                          static_cast<SQLLEN>(size), column.indicators.data());
            continue;
        }
        // A values list has one marker per cell: with 3 columns, row 1's first column is parameter
        // 4.
        for (size_t r = 0; r < m_rows; ++r)
            statement.bindParameterColumn(static_cast<SQLUSMALLINT>(r * m_columns.size() + j + 1),
                                          column.cType, sqlType, columnSize, digits,
                                          column.packed.data() + r * size,
                                          static_cast<SQLLEN>(size), &column.indicators[r]);
    }
    SQLULEN failed = m_rows;
    try {
        // A values list runs as one set; otherwise every row is a set of its own.
        statement.executeSets(asValuesList ? 1 : m_rows, failed);
        failed = m_rows;
    } catch (...) {
        // A list of rows is one statement: its failure names none of them.
        failedRow = asValuesList ? m_rows : static_cast<size_t>(failed);
        throw;
    }
}
