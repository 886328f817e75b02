/*
 * Converts between variant values, the library's field types and the provider's type codes, and
 * writes column type text for the ADO, Access and SQLServer statement builders. The _variantTo
 * functions read a variant by its type tag; text goes through helpers that ignore the locale, and
 * the conversion to double accepts a comma as the decimal point. Values that do not fit are
 * clamped or zeroed. The Util wrappers reset the output and catch any exception, so a conversion
 * can simply be tried.
 */
#include "OxQelLib/foundation/OxQelConvert.h"

#include <charconv>
#include <cmath>
#include <cwctype>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace OxQel {
// Connection and command timeouts shared by the library; both hold 0 until something sets them.
int32_t _lConnectionTimeout = 0;
int32_t _lCommandTimeout = 0;

// Counts String, WString, Memo, Char and WChar only.
bool isStringType(FieldType type) {
    return type == String || type == WString || type == Memo || type == Char || type == WChar;
}

// String and Char share one code, as do Binary and Guid; a type not listed, Unknown included,
// answers 0.
int QelFieldTypeToADODBType(int qelType) {
    switch (qelType) {
        case Integer:
            return 3;
        case String:
        case Char:
            return 200;
        case WString:
            return 202;
        case Memo:
            return 201;
        case WMemo:
            return 203;
        case Double:
            return 5;
        case Date:
            return 7;
        case Bool:
            return 11;
        case Binary:
        case Guid:
            return 72;
        case WChar:
            return 130;
        default:
            return 0;
    }
}

// Many integer codes collapse into Integer. A round trip does not always return the same type:
// Char goes to 200 and back as String, Binary goes to 72 and back as Guid.
int ADODBTypeToQelFieldType(int adoType) {
    switch (adoType) {
        case 2:
        case 3:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 128:
        case 131:
        case 139:
        case 204:
        case 205:
        case -9999:
            return Integer;
        case 4:
        case 5:
        case 14:
            return Double;
        case 7:
        case 133:
        case 134:
        case 135:
            return Date;
        case 8:
        case 200:
            return String;
        case 11:
            return Bool;
        case 72:
            return Guid;
        case 129:
            return Char;
        case 130:
            return WChar;
        case 201:
            return Memo;
        case 202:
            return WString;
        case 203:
            return WMemo;
        default:
            return Unknown;
    }
}

namespace {
// The leading base-10 integer of a text (blanks and a sign allowed before it), 0 when
// there are no digits; saturates instead of overflowing.
long leadingInteger(std::wstring_view text) {
    // Trace for "  -42abc": the blanks are skipped, the sign is noted, v becomes 42 and reading
    // stops at 'a', so the answer is -42.
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    unsigned long long v = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + static_cast<unsigned>(text[i] - L'0');
        // Once raised, saturated stays set, so wraparound from later digits multiplying the capped
        // value cannot change the answer.
        if (v > static_cast<unsigned long long>(INT64_MAX))
            saturated = true, v = static_cast<unsigned long long>(INT64_MAX);
    }
    if (saturated)
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<long>(v) : static_cast<long>(v);
}

// The leading decimal number of a text with a point (strtod's reading without its
// locale or its hexadecimal and infinity forms); 0.0 when there is none.
double leadingReal(std::wstring_view text) {
    // Copies the accepted prefix into ASCII so from_chars, which ignores the locale, can read it.
    // For example, " -1.5e3x" becomes "-1.5e3", which gives -1500.
    std::string ascii;
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        ascii.push_back(static_cast<char>(text[i++]));
    bool digits = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, digits = true)
        ascii.push_back(static_cast<char>(text[i]));
    if (i < text.size() && text[i] == L'.') {
        ascii.push_back('.');
        for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, digits = true)
            ascii.push_back(static_cast<char>(text[i]));
    }
    // Text with no digits, such as "e5" or ".", answers 0.0 before any exponent is read.
    if (!digits)
        return 0.0;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        std::string exp = "e";
        size_t j = i + 1;
        if (j < text.size() && (text[j] == L'+' || text[j] == L'-'))
            exp.push_back(static_cast<char>(text[j++]));
        const size_t start = j;
        for (; j < text.size() && text[j] >= L'0' && text[j] <= L'9'; ++j)
            exp.push_back(static_cast<char>(text[j]));
        // An exponent is kept only when digits follow the e, so "2e" reads as 2.
        if (j > start)
            ascii += exp;
    }
    double v = 0.0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // A result out of range answers HUGE_VAL carrying the text's sign.
    if (res.ec == std::errc::result_out_of_range)
        return ascii[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return v;
}

// The decimal's full 96-bit mantissa (not only its low 32 bits), scaled.
double decimalToDouble(const OxDecimal& d) {
    // The mantissa is hi32 times 2^64 plus lo64. For example, lo64 12345 with scale 2 gives
    // 123.45; mantissas beyond 2^53 are rounded by the double.
    const double mantissa =
        static_cast<double>(d.hi32) * 18446744073709551616.0 + static_cast<double>(d.lo64);
    const double v = mantissa / std::pow(10.0, d.scale);
    return d.sign == OxDecimal::kNegative ? -v : v;
}
}  // namespace

void _variantToString(const OxVariant& value, std::wstring& out) {
    switch (value.vt()) {
        // Null and empty both give an empty text.
        case VT_NULL:
        case VT_EMPTY:
            out.clear();
            return;
        case VT_BSTR:
            out.assign(value.bstr());
            return;
        case VT_R4:
        case VT_R8:
            out = value.changedType(VT_BSTR).str();
            // Any comma the text conversion puts into a float becomes a point, so "1,5" comes out
            // as "1.5".
            for (auto& c : out)
                if (c == L',')
                    c = L'.';
            return;
        default:
            out = value.changedType(VT_BSTR).str();
            return;
    }
}

std::wstring _variantToString(const OxVariant& value) {
    std::wstring out;
    _variantToString(value, out);
    return out;
}

// Numbers are true when nonzero. Text is read by its leading integer, so "12abc" is true, while
// "0" and "yes" are false. Any other type is converted to a boolean and compared with
// VARIANT_TRUE.
void _variantToBool(const OxVariant& value, bool& out) {
    switch (value.vt()) {
        case VT_I2:
            out = value.iVal() != 0;
            return;
        case VT_BOOL:
            out = value.boolVal() != 0;
            return;
        case VT_I4:
            out = value.lVal() != 0;
            return;
        case VT_R4:
            out = value.fltVal() != 0.0f;
            return;
        case VT_R8:
            out = value.dblVal() != 0.0;
            return;
        case VT_BSTR:
            out = leadingInteger(value.bstr()) != 0;
            return;
        default:
            out = value.changedType(VT_BOOL).boolVal() == VARIANT_TRUE;
            return;
    }
}

void _variantToDouble(const OxVariant& value, double& out) {
    switch (value.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            out = 0.0;
            return;
        case VT_I2:
            out = value.iVal();
            return;
        case VT_BOOL:
            // A true VARIANT_BOOL holds -1, so true gives -1.0.
            out = value.boolVal();
            return;
        case VT_UI1:
            out = value.bVal();
            return;
        case VT_I4:
        case VT_INT:
            out = value.lVal();
            return;
        case VT_R4:
            out = value.fltVal();
            return;
        case VT_BSTR: {
            // Commas become points before reading, so "3,25" gives 3.25, while "1,234.5" becomes
            // "1.234.5" and gives 1.234.
            std::wstring text(value.bstr());
            for (auto& c : text)
                if (c == L',')
                    c = L'.';
            out = leadingReal(text);
            return;
        }
        case VT_DECIMAL:
            out = decimalToDouble(value.decVal());
            return;
        case VT_R8:
        // A date shares the double's storage, so its serial day number is read as it stands.
        case VT_DATE:
            out = value.dblVal();
            return;
        default: {
            // Other numbers by value (the raw eight bytes would be garbage for them).
            OxVariant r;
            // A failed conversion answers 0.0.
            out = OxHr::failed(value.tryChangeType(VT_R8, r)) ? 0.0 : r.dblVal();
            return;
        }
    }
}

void _variantToLong(const OxVariant& value, long& out) {
    switch (value.vt()) {
        case VT_EMPTY:
        case VT_NULL:
            out = 0;
            return;
        case VT_I2:
            out = value.iVal();
            return;
        case VT_BOOL:
            out = value.boolVal();
            return;
        case VT_R4:
            // Fractions are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
            out = static_cast<long>(std::trunc(static_cast<double>(value.fltVal())));
            return;
        case VT_R8:
        case VT_DATE: {
            const double d = std::trunc(value.dblVal());
            // The 9.2e18 bound stays below 2^63, so the cast is defined; NaN, infinities and
            // larger values give 0.
            out = std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<long>(d) : 0;
            return;
        }
        case VT_BSTR:
            out = leadingInteger(value.bstr());
            return;
        case VT_DECIMAL: {
            const OxDecimal d = value.decVal();
            const double v = std::trunc(decimalToDouble(d));
            // A decimal beyond the same bound gives 0.
            out = std::fabs(v) < 9.2e18 ? static_cast<long>(v) : 0;
            return;
        }
        case VT_I4:
        case VT_INT:
            out = value.lVal();
            return;
        case VT_UI4:
        case VT_UINT:
            out = value.ulVal();
            return;
        case VT_I8:
            out = value.llVal();
            return;
        case VT_UI8:
            out = static_cast<long>(value.ullVal());
            return;
        case VT_I1:
            out = value.cVal();
            return;
        case VT_UI1:
            out = value.bVal();
            return;
        case VT_UI2:
            out = value.uiVal();
            return;
        case VT_CY:
            // Currency is held scaled by 10000, so 12.3456 stored as 123456 gives 12.
            out = value.cyVal() / 10000;
            return;
        // Any other type gives 0, with no conversion attempted.
        default:
            out = 0;
            return;
    }
}

// Answers true on failure and false on success, with out left at 0 when it fails.
bool _variantToULong(const OxVariant& value, uint32_t& out) {
    out = 0;
    if (value.vt() == VT_BSTR) {
        const std::wstring_view text = value.bstr();
        size_t i = 0;
        while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
        // Only blanks and a '+' may precede the digits: "-5" has no digits after its start and
        // fails, and "4294967296" fails on overflow.
        if (i < text.size() && text[i] == L'+')
            ++i;
        const size_t start = i;
        uint64_t v = 0;
        for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
            v = v * 10 + static_cast<unsigned>(text[i] - L'0');
            if (v > UINT32_MAX)
                return true;  // does not fit: a failure, not a wrapped value
        }
        if (i == start)
            return true;
        out = static_cast<uint32_t>(v);
        return false;
    }
    if (value.vt() == VT_UI4) {
        out = value.ulVal();
        return false;
    }
    OxVariant r;
    if (OxHr::failed(value.tryChangeType(VT_UI4, r)))
        return true;
    out = r.ulVal();
    return false;
}

void _variantToDate(const OxVariant& value, OxDateTime& out) {
    // A null leaves out as the caller gave it, status included.
    if (value.vt() == VT_NULL)
        return;
    if (value.vt() == VT_DATE) {
        out = OxDateTime(value.date());
        out.setStatus(OxDateTime::valid);
    } else {
        OxVariant r;
        if (OxHr::failed(value.tryChangeType(VT_DATE, r))) {
            out.setStatus(OxDateTime::invalid);
        } else {
            out = OxDateTime(r.date());
            out.setStatus(OxDateTime::valid);
        }
    }
    // The text fallback runs only when neither the date nor the conversion gave a valid value.
    if (out.getStatus() == OxDateTime::valid)
        return;
    // 20201231 reads as 2020/12/31.
    std::wstring text = _variantToString(value);
    // The slash at 6 goes in first so that position 4 still counts from the original text:
    // "20201231" becomes "202012/31" and then "2020/12/31". The min keeps short texts from
    // inserting past their end.
    text.insert(std::min<size_t>(6, text.size()), L"/");
    text.insert(std::min<size_t>(4, text.size()), L"/");
    out.parseDateTime(text);
}

bool _checkACEDriverInstalled() {
    // Answers false on every call, without looking for anything.
    return false;
}

namespace ADO {
std::wstring getStrSQLFieldType(FieldType type, int size) {
    // Sized types embed the size, so String 50 gives "VARCHAR (50)". Bool, WMemo and unlisted
    // types give empty text here, which the Access and SQLServer versions replace where they
    // handle the type.
    switch (type) {
        case Integer:
            return L"INT";
        case String:
            return oxFormat(L"VARCHAR (%d)", size);
        case WString:
            return oxFormat(L"NVARCHAR (%d)", size);
        case Memo:
            return L"MEMO";
        case Double:
            return L"FLOAT";
        case Date:
            return L"DATETIME";
        case Binary:
        case Guid:
            return L"UNIQUEIDENTIFIER";
        case Char:
            return oxFormat(L"CHAR (%d)", size);
        case WChar:
            return oxFormat(L"NCHAR (%d)", size);
        default:
            return {};
    }
}
}  // namespace ADO

namespace Access {
std::wstring getStrSQLFieldType(FieldType type, int size) {
    return type == Bool ? L"BYTE" : ADO::getStrSQLFieldType(type, size);
}

// The default value is not used. The listed types get NOT NULL whatever canBeNull says, Date
// always gets NULL, and only Binary and Guid follow canBeNull. For example, String 20 gives
// "VARCHAR (20) NOT NULL".
std::wstring formatStrFieldType(FieldType type, int size, const std::wstring&, bool canBeNull) {
    std::wstring text = getStrSQLFieldType(type, size);
    switch (type) {
        case Integer:
        case String:
        case WString:
        case Memo:
        case Double:
        case Bool:
        case Char:
        case WChar:
            return text + L" NOT NULL";
        case Date:
            return text + L" NULL";
        case Binary:
        case Guid:
            return canBeNull ? text : text + L" NOT NULL";
        default:
            return text;
    }
}
}  // namespace Access

namespace SQLServer {
std::wstring getStrSQLFieldType(FieldType type, int size) {
    // The long texts have no type of that name on the server.
    switch (type) {
        case Bool:
            return L"BIT";
        case Memo:
            return L"VARCHAR (MAX)";
        case WMemo:
            return L"NVARCHAR (MAX)";
        default:
            return ADO::getStrSQLFieldType(type, size);
    }
}

std::wstring formatStrFieldConstraint(const std::wstring& table, const std::wstring& field) {
    // Table T and field F give CONSTRAINT [DF_T_F].
    return L"CONSTRAINT " + OxText::quoteIdentifier(L"DF_" + table + L"_" + field, L'[', L']');
}

std::wstring formatStrFieldType(const std::wstring& table, const std::wstring& field,
                                FieldType type, int size, const std::wstring& defaultValue,
                                bool canBeNull) {
    const std::wstring nullText = canBeNull ? L"" : L"NOT NULL";
    std::wstring defaultText = defaultValue;
    // A doubled double quote in the default becomes a doubled single quote.
    OxText::replaceAll(defaultText, L"\"\"", L"''");
    const std::wstring typeText = getStrSQLFieldType(type, size);
    switch (type) {
        case Integer:
        case String:
        case WString:
        case Memo:
        case WMemo:
        case Double:
        case Bool:
        case Char:
        case WChar:
            // Without a default there is no constraint to name ("DEFAULT" alone is no SQL).
            if (OxText::trim(defaultText).empty())
                return canBeNull ? typeText : typeText + L" " + nullText;
            // Example: String 10 in table T, field F, default 'x', not nullable, gives "VARCHAR
            // (10) NOT NULL CONSTRAINT [DF_T_F] DEFAULT 'x' ". When the column is nullable,
            // nullText is empty and leaves a double space.
            return oxFormat(L"%s %s %s DEFAULT %s ", typeText, nullText,
                            formatStrFieldConstraint(table, field), defaultText);
        case Date:
            return oxFormat(L"%s NULL", typeText);
        case Binary:
        case Guid:
            if (canBeNull)
                return typeText;
            // A required Binary or Guid column gets its value from NEWID() by default.
            return oxFormat(L"%s %s %s DEFAULT %s", typeText, L"NOT NULL",
                            formatStrFieldConstraint(table, field), L"NEWID()");
        default:
            return {};
    }
}
}  // namespace SQLServer

namespace Util {
namespace {
// Catches every exception type and answers false, so no conversion error escapes the noexcept
// wrappers.
template <class F>
bool guarded(F&& f) noexcept {
    try {
        f();
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace

bool tryVariantToString(const OxVariant& v, std::wstring& out) noexcept {
    // Each wrapper except the date one resets out first, so a failed conversion leaves a known
    // value; tryVariantToDate leaves out as the caller gave it.
    out.clear();
    return guarded([&] { _variantToString(v, out); });
}
bool tryVariantToBool(const OxVariant& v, bool& out) noexcept {
    out = false;
    return guarded([&] { _variantToBool(v, out); });
}
bool tryVariantToDate(const OxVariant& v, OxDateTime& out) noexcept {
    return guarded([&] { _variantToDate(v, out); });
}
bool tryVariantToDouble(const OxVariant& v, double& out) noexcept {
    out = 0.0;
    return guarded([&] { _variantToDouble(v, out); });
}
bool tryVariantToLong(const OxVariant& v, long& out) noexcept {
    out = 0;
    return guarded([&] { _variantToLong(v, out); });
}
}  // namespace Util
}  // namespace OxQel
