/*
 * Maps ODBC column descriptions onto the model: a data type from the SQL type and the column's
 * fetch map, a defined size from that data type, and a field value from a fetched one. adoTypeOf
 * runs first for each column, and its result feeds both definedSizeOf and valueOf.
 */
#include "platform/ado/OxAdoOdbcTypes.h"

#include "platform/core/OxText.h"
#include "platform/odbc/OxDBVariant.h"

using namespace OxAdo;

namespace {
// The model's form of a GUID: upper case, in braces.
OxVariant guidOf(const std::wstring& text) {
    // Trimmed and upper-cased, then wrapped in braces unless it already opens with one, so ab-cd
    // gives {AB-CD}. Empty text stays empty.
    std::wstring g = OxText::toUpper(OxText::trim(text));
    if (!g.empty() && g.front() != L'{')
        g = L"{" + g + L"}";
    return OxVariant(g);
}
}  // namespace

namespace OxAdoOdbc {

int adoTypeOf(SQLSMALLINT sqlType, const OxOdbcColumnType& travel) {
    // For integer carriers the map's width decides alone, whatever the SQL type. A width of VT_I4
    // gives adInteger, and any width not listed gives adBigInt.
    if (travel.carrier == OxOdbcColumnType::Integer) {
        switch (travel.width) {
            case VT_UI1:
                return adUnsignedTinyInt;
            case VT_I2:
                return adSmallInt;
            case VT_I4:
                return adInteger;
            default:
                return adBigInt;
        }
    }
    switch (sqlType) {
        case SQL_CHAR:
            return adChar;
        case SQL_VARCHAR:
            return adVarChar;
        case SQL_LONGVARCHAR:
            return adLongVarChar;
        case SQL_WCHAR:
            return adWChar;
        case SQL_WVARCHAR:
            return adVarWChar;
        case SQL_WLONGVARCHAR:
            return adLongVarWChar;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return adNumeric;
        case SQL_REAL:
            return adSingle;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return adDouble;
        case SQL_BIT:
            return adBoolean;
        case SQL_BINARY:
            return adBinary;
        case SQL_VARBINARY:
            return adVarBinary;
        case SQL_LONGVARBINARY:
            return adLongVarBinary;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return adDBDate;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return adDBTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return adDBTimeStamp;
        case SQL_GUID:
            return adGUID;
        default:
            // A type of the driver's own is read as its text.
            return adVarChar;
    }
}

long definedSizeOf(int type, SQLULEN columnSize) {
    // Fixed-size types give their storage size, whatever the column size.
    switch (type) {
        case adSmallInt:
            return 2;
        case adInteger:
        case adSingle:
            return 4;
        case adBigInt:
        case adDouble:
        case adCurrency:
        case adDate:
            return 8;
        case adUnsignedTinyInt:
            return 1;
        case adBoolean:
            return 2;
        case adNumeric:
            return 19;
        case adDBDate:
            return 6;
        case adDBTime:
            return 6;
        case adDBTimeStamp:
            return 16;
        case adGUID:
            return 16;
        default:
            break;
    }
    // Texts and binaries give the column size, so VARCHAR(50) gives 50. A size of 0, or one too
    // large for a long, gives 0x7FFFFFFF.
    if (columnSize == 0 || columnSize > 0x7FFFFFFF)
        return 0x7FFFFFFF;  // a long value without a known bound
    return static_cast<long>(columnSize);
}

OxVariant valueOf(const OxDBVariant& v, const OxOdbcColumnType& travel, int type) {
    // Only a GUID column read as text is reformatted. All other values, including GUIDs not read
    // as text, come from the map.
    if (type == adGUID && v.isText())
        return guidOf(v.m_str);
    return travel.variantOf(v);
}

}  // namespace OxAdoOdbc
