#include "platform/ado/OxAdoOdbcTypes.h"

#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBVariant.h"

using namespace OxAdo;

namespace {
__extension__ using UInt128 = unsigned __int128;

// A decimal number written by a driver, read whatever the user's locale.
OxVariant decimalOf(const std::wstring& text) {
    const std::wstring t = OxText::trim(text);
    OxDecimal d;
    size_t i = 0;
    if (i < t.size() && (t[i] == L'-' || t[i] == L'+'))
        d.sign = t[i++] == L'-' ? OxDecimal::kNegative : 0;
    const UInt128 largest = (static_cast<UInt128>(1) << 96) - 1;
    UInt128 mantissa = 0;
    int scale = 0;
    bool point = false, digits = false;
    for (; i < t.size(); ++i) {
        const wchar_t c = t[i];
        if (c == L'.' && !point) {
            point = true;
            continue;
        }
        if (c < L'0' || c > L'9')
            break;
        digits = true;
        // Beyond 28 places or 96 bits the rest rounds away, as the platform's decimal does.
        if (mantissa > (largest - 9) / 10 || scale >= 28) {
            if (!point)
                return OxVariant(text);  // too large for a decimal: kept as text
            continue;
        }
        mantissa = mantissa * 10 + static_cast<unsigned>(c - L'0');
        if (point)
            ++scale;
    }
    if (!digits || i != t.size())
        return OxVariant(text);
    d.scale = static_cast<uint8_t>(scale);
    d.hi32 = static_cast<uint32_t>(mantissa >> 64);
    d.lo64 = static_cast<uint64_t>(mantissa);
    return OxVariant(d);
}

OxVariant guidOf(const std::wstring& text) {
    std::wstring g = OxText::toUpper(OxText::trim(text));
    if (!g.empty() && g.front() != L'{')
        g = L"{" + g + L"}";
    return OxVariant(g);
}
}  // namespace

namespace OxAdoOdbc {

int adoTypeOf(SQLSMALLINT sqlType) {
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
        case SQL_SMALLINT:
            return adSmallInt;
        case SQL_INTEGER:
            return adInteger;
        case SQL_REAL:
            return adSingle;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return adDouble;
        case SQL_BIT:
            return adBoolean;
        case SQL_TINYINT:
            return adUnsignedTinyInt;
        case SQL_BIGINT:
            return adBigInt;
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
    if (columnSize == 0 || columnSize > 0x7FFFFFFF)
        return 0x7FFFFFFF;  // a long value without a known bound
    return static_cast<long>(columnSize);
}

SQLSMALLINT cTypeOf(int type) {
    switch (type) {
        case adSmallInt:
            return SQL_C_SSHORT;
        case adInteger:
            return SQL_C_SLONG;
        case adBigInt:
            return SQL_C_SBIGINT;
        case adUnsignedTinyInt:
            return SQL_C_UTINYINT;
        case adSingle:
            return SQL_C_FLOAT;
        case adDouble:
            return SQL_C_DOUBLE;
        case adBoolean:
            return SQL_C_BIT;
        case adDBDate:
        case adDBTimeStamp:
            return SQL_C_TYPE_TIMESTAMP;
        case adDBTime:
            return SQL_C_TYPE_TIME;
        case adBinary:
        case adVarBinary:
        case adLongVarBinary:
            return SQL_C_BINARY;
        default:
            return SQL_C_CHAR;  // texts, numerics and GUIDs travel as (UTF-8) text
    }
}

OxVariant valueOf(const OxDBVariant& v, int type) {
    switch (v.m_dwType) {
        case OxDBVariant::DBVT_NULL:
            return OxVariant::null();
        case OxDBVariant::DBVT_BOOL:
            return OxVariant(v.m_boolVal);
        case OxDBVariant::DBVT_UCHAR:
            return OxVariant(static_cast<uint8_t>(v.m_chVal));
        case OxDBVariant::DBVT_SHORT:
            return OxVariant(static_cast<int16_t>(v.m_iVal));
        case OxDBVariant::DBVT_LONG:
            return OxVariant(static_cast<int32_t>(v.m_lVal));
        case OxDBVariant::DBVT_BIGINT:
            return OxVariant(static_cast<long long>(v.m_llVal));
        case OxDBVariant::DBVT_SINGLE:
            return OxVariant(v.m_fltVal);
        case OxDBVariant::DBVT_DOUBLE:
            return OxVariant(v.m_dblVal);
        case OxDBVariant::DBVT_DATE: {
            const SQL_TIMESTAMP_STRUCT& ts = v.m_date;
            OxDateTime d(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second);
            if (d.getStatus() != OxDateTime::valid)
                return OxVariant::null();
            return OxVariant::fromDate(d.serial() + ts.fraction / 1e9 / 86400.0);
        }
        case OxDBVariant::DBVT_BINARY:
            return OxVariant::fromBytes(v.m_binary);
        default:
            if (type == adNumeric)
                return decimalOf(v.m_str);
            if (type == adGUID)
                return guidOf(v.m_str);
            return OxVariant(v.m_str);
    }
}

}  // namespace OxAdoOdbc
