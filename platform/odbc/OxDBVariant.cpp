/*
 * Appends an ODBC variant's value to a caller's wide string, picking the form by the variant's
 * kind and, for dates, by the column's SQL type. Numbers go through std::to_chars into a narrow
 * buffer that is widened as it is appended. Dates and times are built from fixed-width,
 * zero-padded digit groups, and binary data becomes two hex digits per byte.
 */
#include "platform/odbc/OxDBVariant.h"

#include <charconv>

static_assert(sizeof(SQL_TIMESTAMP_STRUCT) <= 16, "the date stays in the variant's union");

namespace {
template <class T>
void appendNumber(std::wstring& out, T value) {
    char buffer[64];
    // With no format given, to_chars writes integers in decimal and floats in their shortest
    // round-trip form; 64 characters cover every type passed here.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

// Writes exactly width digits, padded with leading zeros, so 7 at width 2 gives "07"; digits above
// width are dropped, and width may be at most 12.
void appendDigits(std::wstring& out, unsigned value, int width) {
    wchar_t digits[12];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<size_t>(width));
}
}  // namespace

void OxDBVariant::appendText(std::wstring& out, SQLSMALLINT sqlType) const {
    switch (m_dwType) {
        case DBVT_NULL:
            return;
        case DBVT_BOOL:
            out += m_boolVal ? L'1' : L'0';
            return;
        case DBVT_UCHAR:
            appendNumber(out, static_cast<unsigned>(m_chVal));
            return;
        case DBVT_SHORT:
            appendNumber(out, m_iVal);
            return;
        case DBVT_LONG:
            appendNumber(out, m_lVal);
            return;
        case DBVT_BIGINT:
            appendNumber(out, m_llVal);
            return;
        case DBVT_SINGLE:
            appendNumber(out, m_fltVal);
            return;
        case DBVT_DOUBLE:
            appendNumber(out, m_dblVal);
            return;
        case DBVT_DATE: {
            // A time type skips the date part; a date type skips the time part only when it is
            // exactly midnight with no fraction.
            const bool timeOnly = sqlType == SQL_TYPE_TIME || sqlType == SQL_TIME;
            // A date column may hold a time of day too (SQLite's do): it is shown then.
            const bool dateOnly = (sqlType == SQL_TYPE_DATE || sqlType == SQL_DATE) &&
                                  m_date.hour == 0 && m_date.minute == 0 && m_date.second == 0 &&
                                  m_date.fraction == 0;
            if (!timeOnly) {
                // The sign is written separately and the year as its absolute value, so -44 gives
                // "-0044".
                if (m_date.year < 0)
                    out += L'-';
                appendDigits(
                    out, static_cast<unsigned>(m_date.year < 0 ? -m_date.year : m_date.year), 4);
                out += L'-';
                appendDigits(out, m_date.month, 2);
                out += L'-';
                appendDigits(out, m_date.day, 2);
            }
            if (dateOnly)
                return;
            if (!timeOnly)
                out += L' ';
            appendDigits(out, m_date.hour, 2);
            out += L':';
            appendDigits(out, m_date.minute, 2);
            out += L':';
            appendDigits(out, m_date.second, 2);
            if (m_date.fraction != 0) {
                // Nanoseconds, without the trailing zeros.
                unsigned fraction = m_date.fraction;
                int width = 9;
                // This loop ends because the fraction is nonzero. For example, 120000 becomes 12
                // at width 5, which appends ".00012", the same 120000 ns.
                while (fraction % 10 == 0) {
                    fraction /= 10;
                    --width;
                }
                out += L'.';
                appendDigits(out, fraction, width);
            }
            return;
        }
        case DBVT_STRING:
        case DBVT_ASTRING:
        case DBVT_WSTRING:
            out += m_str;
            return;
        case DBVT_BINARY: {
            static const wchar_t hex[] = L"0123456789ABCDEF";
            // Reserving two characters per byte avoids repeated growth of the string.
            out.reserve(out.size() + m_binary.size() * 2);
            for (uint8_t b : m_binary) {
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            return;
        }
    }
}
