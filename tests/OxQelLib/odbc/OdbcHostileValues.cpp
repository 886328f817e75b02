/*
 * Builds, for the SQLite driver or for PostgreSQL, a list of columns, each with its SQL type, one
 * literal per row and the variant that row must be read back as. The constructor fills the list
 * through add; create then makes and fills the table, select gives the query whose recordset
 * expectRows walks. expectRows checks each cell with sameValue, which demands the same variant
 * type first and then a type-specific equality. The helpers in the unnamed namespace build
 * expected values and render them for failure messages.
 */
#include "OxQelLib/odbc/OdbcHostileValues.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"

namespace OdbcTest {
namespace {
// A 128-bit integer holds a decimal's whole mantissa (hi32 above lo64), so it can be divided or
// built by tens without splitting it.
__extension__ using UInt128 = unsigned __int128;

// Row 3 of every column but id expects this value.
const OxVariant kNull = OxVariant::null();

OxVariant text(const wchar_t* t) {
    return OxVariant(t);
}

OxVariant bytes(std::vector<uint8_t> b) {
    return OxVariant::fromBytes(b);
}

// A value of exactly this variant type.
template <class T>
OxVariant as(T v) {
    return OxVariant(v);
}

// A decimal with trailing zeros of its fraction removed: 12.30 and 12.3 are one value.
OxDecimal normal(OxDecimal d) {
    // Trailing zeros are stripped while scale allows: 12.30 is mantissa 1230 at scale 2, which
    // becomes 123 at scale 1.
    UInt128 m = (static_cast<UInt128>(d.hi32) << 64) | d.lo64;
    while (d.scale > 0 && m % 10 == 0) {
        m /= 10;
        --d.scale;
    }
    d.hi32 = static_cast<uint32_t>(m >> 64);
    d.lo64 = static_cast<uint64_t>(m);
    // A zero mantissa loses its sign too, so a negative zero equals zero.
    if (m == 0)
        d.sign = 0;
    return d;
}

// Microseconds since day zero, as the day count gives them back.
long long microsOf(double serial) {
    // The whole days are truncated toward zero and the fraction's magnitude is rounded to
    // microseconds, then the time is added for positive serials and subtracted for negative ones.
    // For example, -1.25 gives -86400000000 - 21600000000 = -108000000000 us.
    const double day = std::trunc(serial);
    const long long time = std::llround(std::fabs(serial - day) * 86400e6);
    return static_cast<long long>(day) * 86400000000LL + (serial < 0 ? -time : time);
}

// Renders a value for failure messages; 17 significant digits tell any two doubles apart.
std::string show(const OxVariant& v) {
    if (v.isNull())
        return "NULL";
    if (v.isByteArray())
        return "bytes[" + std::to_string(v.bytesSize()) + "]";
    if (v.vt() == VT_DATE)
        return "date " + std::to_string(microsOf(v.date())) + " us";
    if (v.vt() == VT_R8) {
        char buffer[40];
        std::snprintf(buffer, sizeof(buffer), "%.17g", v.dblVal());
        return std::string("double ") + buffer;
    }
    // Any other type is shown as text when it converts, else by its variant type alone.
    OxVariant s;
    if (OxHr::failed(v.tryChangeType(VT_BSTR, s)))
        return "vt " + std::to_string(v.vt());
    return "vt " + std::to_string(v.vt()) + " " + OxText::toUtf8(s.bstr());
}
}  // namespace

OxVariant date(int year, int month, int day, int hour, int minute, int second, int micros) {
    // Before day zero the time is subtracted, matching how microsOf reads negative serials back.
    const double days = OxDateTime(year, month, day).serial();
    const double time = ((hour * 60 + minute) * 60 + second + micros / 1e6) / 86400.0;
    return OxVariant::fromDate(days >= 0 ? days + time : days - time);
}

OxVariant timeOfDay(int hour, int minute, int second, int micros) {
    // Every time of day is pinned to 1899-12-30.
    return date(1899, 12, 30, hour, minute, second, micros);
}

OxVariant decimal(const std::string& digits, int scale, bool negative) {
    UInt128 m = 0;
    // Expects decimal digits only, and the value must fit the 96 bits that hi32 and lo64 keep.
    for (char c : digits) m = m * 10 + static_cast<unsigned>(c - '0');
    OxDecimal d;
    d.scale = static_cast<uint8_t>(scale);
    d.sign = negative ? OxDecimal::kNegative : 0;
    d.hi32 = static_cast<uint32_t>(m >> 64);
    d.lo64 = static_cast<uint64_t>(m);
    return OxVariant(d);
}

testing::AssertionResult sameValue(const OxVariant& got, const OxVariant& want) {
    // A different variant type fails even when the values would convert equal.
    bool same = got.vt() == want.vt();
    if (same) {
        switch (want.vt()) {
            case VT_NULL:
                break;
            case VT_R8:
                // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
                same =
                    std::bit_cast<uint64_t>(got.dblVal()) == std::bit_cast<uint64_t>(want.dblVal());
                break;
            case VT_R4:
                same =
                    std::bit_cast<uint32_t>(got.fltVal()) == std::bit_cast<uint32_t>(want.fltVal());
                break;
            case VT_DATE:
                // Dates match when they round to the same microsecond, so floating noise in the
                // serial does not count.
                same = microsOf(got.date()) == microsOf(want.date());
                break;
            case VT_DECIMAL:
                // Both sides are normalised, so 12.3 read back against an expected 12.30 passes.
                same = normal(got.decVal()) == normal(want.decVal());
                break;
            case VT_BSTR:
                same = got.bstr() == want.bstr();
                break;
            case VT_ARRAY | VT_UI1:
                same = got.bytes() == want.bytes();
                break;
            default:  // integers and booleans
                // The types already match, so widening to 64 bits only compares the value.
                same = got.changedType(VT_I8).llVal() == want.changedType(VT_I8).llVal();
        }
    }
    if (same)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

void HostileValues::add(const wchar_t* name, const wchar_t* type,
                        std::vector<std::wstring> literals, std::vector<OxVariant> expected) {
    // create and expectRows take the row count from the first column, so every column must have
    // exactly that many literals and expected values.
    m_columns.push_back({name, type, std::move(literals), std::move(expected)});
}

// Column order here is the order of CREATE, INSERT and SELECT, and the index expectRows reads by.
HostileValues::HostileValues(bool postgres) : m_postgres(postgres) {
    // Rows 1, 2 and 4 hold values, row 3 NULL in every column but id.
    add(L"id", L"INTEGER", {L"1", L"2", L"3", L"4"},
        {as<int32_t>(1), as<int32_t>(2), as<int32_t>(3), as<int32_t>(4)});
    add(L"big", L"BIGINT",
        {L"9223372036854775807", L"-9223372036854775808", L"NULL", L"2147483648"},
        {as<long long>(INT64_MAX), as<long long>(INT64_MIN), kNull, as<long long>(2147483648LL)});
    if (postgres) {
        // Shown from PostgreSQL as ti, with its 300 within SMALLINT range.
        add(L"i", L"INTEGER", {L"2147483647", L"-2147483648", L"NULL", L"0"},
            {as<int32_t>(INT32_MAX), as<int32_t>(INT32_MIN), kNull, as<int32_t>(0)});
        add(L"si", L"SMALLINT", {L"-32768", L"32767", L"NULL", L"-1"},
            {as<int16_t>(-32768), as<int16_t>(32767), kNull, as<int16_t>(-1)});
        add(L"ti", L"SMALLINT", {L"-5", L"127", L"NULL", L"300"},
            {as<int16_t>(-5), as<int16_t>(127), kNull, as<int16_t>(300)});
        // Row 2 expects -0.0 bit for bit, so a positive zero fails.
        add(L"d", L"DOUBLE PRECISION", {L"1e308", L"'-0'", L"NULL", L"0.30000000000000004"},
            {as<double>(1e308), as<double>(-0.0), kNull, as<double>(0.1 + 0.2)});
        // PostgreSQL REAL must arrive as a single-precision float, while SQLite's REAL arrives as
        // a double.
        add(L"r", L"REAL", {L"1.5", L"-2.25", L"NULL", L"0.5"},
            {OxVariant(1.5f), OxVariant(-2.25f), kNull, OxVariant(0.5f)});
    } else {
        // SQLite holds 64 bits in any integer column; the driver still calls it INTEGER.
        add(L"i", L"INTEGER", {L"9223372036854775807", L"2147483648", L"NULL", L"-2147483648"},
            {as<long long>(INT64_MAX), as<long long>(2147483648LL), kNull, as<int32_t>(INT32_MIN)});
        // One column may expect different variant types per row: 70000 arrives as a 32-bit integer
        // and the limits as 16-bit.
        add(L"si", L"SMALLINT", {L"-32768", L"32767", L"NULL", L"70000"},
            {as<int16_t>(-32768), as<int16_t>(32767), kNull, as<int32_t>(70000)});
        add(L"ti", L"TINYINT", {L"-5", L"127", L"NULL", L"300"},
            {as<int16_t>(-5), as<int16_t>(127), kNull, as<int16_t>(300)});
        // SQLite keeps no negative zero; its driver gives reals with 15 digits.
        add(L"d", L"DOUBLE", {L"1e308", L"-0.0", L"NULL", L"0.1"},
            {as<double>(1e308), as<double>(0.0), kNull, as<double>(0.1)});
        add(L"r", L"REAL", {L"1.5", L"-2.25", L"NULL", L"0.5"},
            {as<double>(1.5), as<double>(-2.25), kNull, as<double>(0.5)});
    }
    // Row 4 is the text NULL, which must not be read as a SQL NULL; row 1 is empty text, which
    // must not either.
    add(L"s", L"TEXT", {L"''", L"'it''s \u00e9\u20ac\U0001F600'", L"NULL", L"'NULL'"},
        {text(L""), text(L"it's \u00e9\u20ac\U0001F600"), kNull, text(L"NULL")});
    if (postgres)
        add(L"b", L"BYTEA",
            {L"decode('000100', 'hex')", L"decode('', 'hex')", L"NULL", L"decode('ff00ff', 'hex')"},
            {bytes({0, 1, 0}), bytes({}), kNull, bytes({0xFF, 0, 0xFF})});
    else
        add(L"b", L"BLOB", {L"X'000100'", L"X''", L"NULL", L"X'FF00FF'"},
            {bytes({0, 1, 0}), bytes({}), kNull, bytes({0xFF, 0, 0xFF})});
    // Microseconds survive near day zero (1850 lies before it); far from it, and with a zone
    // the variant cannot keep, the driver's text arrives.
    add(L"ts", L"TIMESTAMP",
        {L"'2021-01-01 10:11:12.123456'", L"'1850-06-07 01:02:03.5'", L"NULL",
         postgres ? L"'2500-01-01 00:00:00.123456'" : L"'2021-01-01T10:00:00+02:00'"},
        {date(2021, 1, 1, 10, 11, 12, 123456), date(1850, 6, 7, 1, 2, 3, 500000), kNull,
         text(postgres ? L"2500-01-01 00:00:00.123456" : L"2021-01-01T10:00:00+02:00")});
    // With the session in UTC, 10:00 at +02 arrives as 08:00 and midnight at -05 as 05:00.
    if (postgres)
        add(L"tz", L"TIMESTAMPTZ",
            {L"'2021-01-01 10:00:00.25+02'", L"'2021-06-01 00:00:00-05'", L"NULL",
             L"'1999-12-31 23:59:59.999999+00'"},
            {date(2021, 1, 1, 8, 0, 0, 250000), date(2021, 6, 1, 5), kNull,
             date(1999, 12, 31, 23, 59, 59, 999999)});
    add(L"tm", L"TIME", {L"'13:14:15.123456'", L"'23:59:59'", L"NULL", L"'00:00:00'"},
        {timeOfDay(13, 14, 15, 123456), timeOfDay(23, 59, 59), kNull, timeOfDay(0, 0, 0)});
    // Year 50 is expected as the driver's text, not as a date.
    add(L"dt", L"DATE", {L"'2021-02-03'", L"'0050-01-01'", L"NULL", L"'9999-12-31'"},
        {date(2021, 2, 3), text(L"0050-01-01"), kNull, date(9999, 12, 31)});
    // On SQLite a stored 2 is no boolean and arrives as a 32-bit integer.
    add(L"bo", L"BOOLEAN",
        {postgres ? L"TRUE" : L"1", postgres ? L"FALSE" : L"0", L"NULL", postgres ? L"TRUE" : L"2"},
        {as<bool>(true), as<bool>(false), kNull, postgres ? as<bool>(true) : as<int32_t>(2)});
    if (postgres) {
        // Thirty digits do not fit the decimal's mantissa, so row 1 is expected as text.
        add(L"n", L"NUMERIC(30,0)",
            {L"123456789012345678901234567890", L"-79228162514264337593543950335", L"NULL", L"0"},
            {text(L"123456789012345678901234567890"),
             decimal("79228162514264337593543950335", 0, true), kNull, decimal("0", 0)});
        add(L"n2", L"NUMERIC(30,28)",
            {L"1.0000000000000000000000000001", L"12.3", L"NULL", L"-0.5"},
            {decimal("10000000000000000000000000001", 28), decimal("123", 1), kNull,
             decimal("5", 1, true)});
    } else {
        // SQLite has no exact numerics: a NUMERIC column holds integers, reals (which the
        // driver gives with 15 digits) and texts that are no numbers, and each arrives so.
        add(L"n", L"NUMERIC(30,0)",
            {L"123456789012345678901234567890", L"-79228162514264337593543950335", L"NULL", L"0"},
            {as<double>(1.23456789012346e29), as<double>(-7.92281625142643e28), kNull,
             as<long long>(0)});
        // Texts that are no numbers stay text, while '1.5' arrives as a double.
        add(L"nn", L"DECIMAL", {L"'NaN'", L"'1.5'", L"NULL", L"'12abc'"},
            {text(L"NaN"), as<double>(1.5), kNull, text(L"12abc")});
        // A text that is no UTF-8 arrives as its bytes, to go back as they were.
        add(L"bad", L"TEXT",
            {L"CAST(X'61FF62' AS TEXT)", L"'ok'", L"NULL", L"CAST(X'E4B8' AS TEXT)"},
            {text(L"a\xDCFF"
                  L"b"),
             text(L"ok"), kNull, text(L"\xDCE4\xDCB8")});
    }
}

void HostileValues::create(OxQelIConnection& c, const std::wstring& table) const {
    // The column list for every INSERT is gathered alongside the CREATE statement.
    std::wstring create = L"CREATE TABLE " + table + L" (";
    std::wstring names;
    for (const Column& col : m_columns) {
        create += (names.empty() ? L"" : L", ") + col.name + L" " + col.type;
        names += (names.empty() ? L"" : L", ") + col.name;
    }
    // A failed assertion returns from this function, so no rows are inserted into a table that was
    // not made.
    ASSERT_TRUE(c.execute(create + L")")) << OxText::toUtf8(create);
    if (m_postgres) {
        // Set after CREATE and before any reads, so zoned timestamps come back in UTC as the
        // expectations assume.
        ASSERT_TRUE(c.execute(L"SET TIME ZONE 'UTC'"));
    }
    // Each INSERT takes the literal of this row from every column.
    for (size_t row = 0; row < m_columns.front().literals.size(); ++row) {
        std::wstring values;
        for (const Column& col : m_columns)
            values += (values.empty() ? L"" : L", ") + col.literals[row];
        const std::wstring insert =
            L"INSERT INTO " + table + L" (" + names + L") VALUES (" + values + L")";
        ASSERT_TRUE(c.execute(insert)) << OxText::toUtf8(insert);
    }
}

std::wstring HostileValues::select(const std::wstring& table) const {
    std::wstring names;
    for (const Column& col : m_columns) names += (names.empty() ? L"" : L", ") + col.name;
    // Ordering by id puts rows 1 to 4 in the order of the expected values.
    return L"SELECT " + names + L" FROM " + table + L" ORDER BY id";
}

void HostileValues::expectRows(OxQelIRecordset& rs) const {
    // A wrong column count stops the check before any cell is indexed.
    ASSERT_EQ(rs.getFieldCount(), static_cast<long>(m_columns.size()));
    size_t row = 0;
    for (; !rs.getEOF(); ++row) {
        // Checked before indexing expected, so an extra row fails rather than reading past the
        // vector.
        ASSERT_LT(row, m_columns.front().expected.size()) << "more rows than were written";
        for (size_t c = 0; c < m_columns.size(); ++c) {
            const OxVariant& want = m_columns[c].expected[row];
            const long index = static_cast<long>(c);
            EXPECT_TRUE(sameValue(rs.getlFieldValue(index), want))
                << OxText::toUtf8(m_columns[c].name) << " in row " << row + 1;
            // The null flag is checked apart from the value, so a reader that flags NULL but
            // returns a value fails.
            EXPECT_EQ(rs.isFieldNull(index), want.isNull())
                << OxText::toUtf8(m_columns[c].name) << " in row " << row + 1;
        }
        // A failed move aborts the walk rather than looping on the same row.
        ASSERT_TRUE(rs.moveNext());
    }
    // Catches a recordset that ends before all expected rows were read.
    EXPECT_EQ(row, m_columns.front().expected.size());
}
}  // namespace OdbcTest
