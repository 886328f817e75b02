#pragma once

#include <sql.h>

#include <cstdint>
#include <string_view>

#include "platform/core/OxVariant.h"
#include "platform/odbc/OxOdbcFieldInfo.h"

class OxDBVariant;
class OxOdbcStatement;

// How a result column travels from the driver: the one decision, for the ODBC recordset
// and the ADO provider's rows alike, of how a column is fetched and which variant its value
// becomes. Values keep everything the variant types can hold exactly; what they cannot
// hold arrives as the driver's text instead of a changed value:
// - NULL is VT_NULL.
// - Exact integers of every width are read as 64 bits, whatever the driver says of their
//   size (SQLite columns hold 64 bits whatever they are called), and become the variant
//   of the column's own width (VT_UI1 unsigned tiny, VT_I2 tiny and small, VT_I4 integer,
//   VT_I8 big) when they fit it, a wider one when they do not. Bits are VT_BOOL.
// - Reals are VT_R4 and VT_R8.
// - Decimals are VT_DECIMAL when every digit fits (28 places, 96 bits), else their text.
// - Dates, times and timestamps are VT_DATE (a time alone on day zero: a time of day) when
//   the driver's standard text (yyyy-mm-dd, hh:mm:ss.fffffffff or both) gives a date
//   between the years 100 and 9999 that the day count gives back exactly. A double holds about 15.9
//   significant digits: microseconds within 2^16 days of 1899-12-30 (1720 to 2079),
//   milliseconds over the whole range. Anything else (nanoseconds, microseconds outside
//   those years, other years, zones, forms of the driver's own, texts that are no dates)
//   arrives as its text.
// - Texts arrive whole (the driver's length, not a terminator); binary data as bytes.
// Engines whose columns hold any value whatever their type (SQLite: a text in an INTEGER
// column, 2 in a BOOLEAN one) are read as the driver's text, which is then taken as the
// column's type says where it is exactly that (the driver's own conversions would turn
// what does not fit into NULL or 1); a text that is not stays text. Their numeric columns
// give integers and reals as the engine holds them (an integer in a NUMERIC column stays
// one), a text that is no number (NaN) as text, and their texts keep bytes that are no
// UTF-8 (OxText::Invalid::Keep), so that they are written back as they were. Typed engines are read
// as binary values, which is cheaper there; their times and unsigned 64-bit integers only
// come as text (a time's structure has no fraction of a second).
struct OxOdbcColumnType {
    enum Carrier : uint8_t {
        Integer,
        Bit,
        Single,
        Double,
        Decimal,
        DateTime,
        Text,
        WideText,
        Binary
    };

    Carrier carrier = Text;
    // For integers: the variant type of the column's own width.
    uint16_t width = VT_I8;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    // Read as the driver's text, not as a binary value.
    bool asText = true;
    // Of an engine whose columns hold any value.
    bool loose = false;

    // The travel of a described column: isUnsigned as the driver says (SQL_DESC_UNSIGNED),
    // looseTypes for engines whose columns hold any value.
    static OxOdbcColumnType of(SQLSMALLINT sqlType, bool isUnsigned, bool looseTypes);
    static OxOdbcColumnType of(const OxOdbcFieldInfo& info, bool isUnsigned, bool looseTypes) {
        return of(info.m_nSQLType, isUnsigned, looseTypes);
    }

    // Reads the column of the statement's current row (once per row on most drivers).
    void fetch(OxOdbcStatement& statement, SQLUSMALLINT column, OxDBVariant& value) const;
    // The variant of a value fetched so.
    OxVariant variantOf(const OxDBVariant& value) const;
};

// The SQL type to read a described column by: the driver's, except where a loosely typed
// engine's driver describes a declared NUMERIC or DECIMAL column (typeName: the column's
// SQL_DESC_TYPE_NAME) as a real or a text: such a column holds integers, reals and texts.
SQLSMALLINT oxOdbcReadType(SQLSMALLINT sqlType, std::wstring_view typeName, bool looseTypes);

namespace OxOdbcTime {
// The day count of a date and time; false when the variant's date cannot hold it exactly
// (a year out of range, or a fraction finer than timestampOf gives back).
bool serialOf(const SQL_TIMESTAMP_STRUCT& ts, double& serial);
// The date and time of a day count: to the microsecond within 2^16 days of day zero, to
// the millisecond beyond (what the double holds there).
SQL_TIMESTAMP_STRUCT timestampOf(double serial);
}  // namespace OxOdbcTime
