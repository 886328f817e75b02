// The platform's variant type change: which source converts to which target, and how.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/OxText.h"
#include "platform/core/OxUserLocale.h"
#include "platform/core/OxVariant.h"

namespace {
__extension__ typedef unsigned __int128 u128;

// A number read from a variant: exact integers stay integers, the rest is a double,
// decimals keep their 96-bit mantissa.
struct Number {
    // Kind selects which of the fields below holds the value: i for Int, u for UInt, r for Real,
    // and mant with scale and negative for Dec. A Dec value is mant divided by ten to the power
    // scale, with its sign kept apart so that a zero mantissa can still be tagged negative.
    enum Kind { Int, UInt, Real, Dec } kind = Int;
    int64_t i = 0;
    uint64_t u = 0;
    double r = 0;
    u128 mant = 0;
    int scale = 0;
    bool negative = false;

    double toDouble() const {
        switch (kind) {
            case Int:
                return static_cast<double>(i);
            case UInt:
                return static_cast<double>(u);
            case Real:
                return r;
            case Dec: {
                // Divides by a power of ten rather than multiplying by a negative one; scale is at
                // most 28 here, because fromDecimal and exactDecimal both reject anything larger.
                double v = static_cast<double>(mant) / std::pow(10.0, scale);
                return negative ? -v : v;
            }
        }
        return 0;
    }
};

// The largest mantissa a decimal holds. Every Dec Number and every OxDecimal produced below stays
// at or under it.
const u128 kMax96 = (static_cast<u128>(1) << 96) - 1;

// Carries a failure code out of any depth of the conversion helpers. The catch shown for it is in
// tryChangeType, which turns it back into a returned code.
struct Failure {
    OxHResult hr;
};

[[noreturn]] void fail(OxHResult hr) {
    throw Failure{hr};
}

// Exact in 128 bits for every scale used here, since 10^28 is below 2^96. A zero or negative n
// gives 1.
u128 pow10(int n) {
    u128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

Number fromDecimal(const OxDecimal& d) {
    Number n;
    n.kind = Number::Dec;
    n.mant = (static_cast<u128>(d.hi32) << 64) | d.lo64;
    n.scale = d.scale;
    n.negative = d.sign == OxDecimal::kNegative;
    if (n.scale > 28)
        fail(OxHr::DISP_E_OVERFLOW);
    return n;
}

// The digits of a mantissa ("123.45") with an exponent as a decimal, when it fits in 96
// bits with at most 28 digits after the point: read as a double, digits beyond the
// seventeenth would be lost.
bool exactDecimal(std::string_view mantissa, std::string_view exponent, bool negative, Number& n) {
    // The exponent is limited to plus or minus 60 before any digits are handled, so the zero
    // padding below stays bounded. A value outside that range, or an exponent that does not parse,
    // falls back to the double reading in parseNumber.
    long power = 0;
    if (!exponent.empty()) {
        if (exponent.front() == '+')
            exponent.remove_prefix(1);
        const auto r = std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
        if (r.ec != std::errc() || power < -60 || power > 60)
            return false;
    }
    std::string digits;
    // The scale starts as the negated exponent, and each digit after the point adds one. For
    // example, "123.45" with exponent 2 gives digits "12345" and scale -2 + 2 = 0, so the mantissa
    // is 12345.
    long scale = -power;
    bool fraction = false;
    for (const char c : mantissa) {
        if (c == '.')
            fraction = true;
        else {
            digits += c;
            scale += fraction ? 1 : 0;
        }
    }
    // Trailing zeros beyond 28 places carry no value and are dropped. Any other digit beyond 28
    // places makes the decimal reading fail instead of rounding.
    while (scale > 28 && !digits.empty() && digits.back() == '0') {
        digits.pop_back();
        --scale;
    }
    // A negative scale means the exponent moved the point right past the digits. Zeros are
    // appended so the integer is exact, for example "15" with scale -3 becomes "15000" with scale
    // 0.
    if (scale < 0) {
        digits.append(static_cast<size_t>(-scale), '0');
        scale = 0;
    }
    // Strips leading zeros so that the 29-digit limit counts only significant digits. An all-zero
    // string such as "0.00" becomes empty, which yields mantissa 0 and, through the check on
    // negative below, a positive zero.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (scale > 28 || digits.size() > 29)
        return false;
    u128 mant = 0;
    for (const char c : digits) mant = mant * 10 + static_cast<unsigned>(c - '0');
    if (mant > kMax96)
        return false;
    n.kind = Number::Dec;
    n.mant = mant;
    n.scale = static_cast<int>(scale);
    n.negative = negative && mant != 0;
    return true;
}

// Parses text the way the platform reads numbers for the user locale: blanks around,
// a sign, group separators in the integer part, the locale's decimal separator, an
// exponent. Anything else is a type mismatch. exact: the number is read as a decimal where
// one holds it, as the platform reads text into a decimal.
Number parseNumber(std::wstring_view text, bool exact = false) {
    // The separators come from the user locale at the time of the call, so the same text can parse
    // differently under another user setting.
    const OxUserLocale loc = OxUserLocale::current();
    std::wstring t = OxText::trim(text);
    std::string ascii;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == L'+' || t[i] == L'-'))
        negative = t[i++] == L'-';
    bool digits = false;
    bool point = false;
    // A group separator is skipped only after at least one digit and before the point; anywhere
    // else it ends the mantissa. An unconsumed character then fails the parse, so "1,2.3" is
    // accepted as 12.3 while ",5" is a mismatch.
    for (; i < t.size(); ++i) {
        const wchar_t c = t[i];
        if (c >= L'0' && c <= L'9') {
            ascii.push_back(static_cast<char>(c));
            digits = true;
        } else if (c == loc.decimalSeparator && !point) {
            ascii.push_back('.');
            point = true;
        } else if (c == loc.groupSeparator && !point && digits) {
            continue;
        } else {
            break;
        }
    }
    if (!digits)
        fail(OxHr::DISP_E_TYPEMISMATCH);
    // Records where the mantissa ends in ascii, because the exponent part is appended to the same
    // string and exactDecimal needs the two parts apart.
    const size_t mantissaEnd = ascii.size();
    bool exponent = false;
    if (i < t.size() && (t[i] == L'e' || t[i] == L'E')) {
        std::string e = "e";
        size_t j = i + 1;
        if (j < t.size() && (t[j] == L'+' || t[j] == L'-'))
            e.push_back(static_cast<char>(t[j++]));
        size_t start = j;
        while (j < t.size() && t[j] >= L'0' && t[j] <= L'9') e.push_back(static_cast<char>(t[j++]));
        if (j == start)
            fail(OxHr::DISP_E_TYPEMISMATCH);
        ascii += e;
        exponent = true;
        i = j;
    }
    // Any text left over, including a second decimal separator, is a type mismatch rather than a
    // partly read number.
    if (i != t.size())
        fail(OxHr::DISP_E_TYPEMISMATCH);

    Number n;
    if (exact &&
        exactDecimal(std::string_view(ascii).substr(0, mantissaEnd),
                     std::string_view(ascii).substr(std::min(mantissaEnd + 1, ascii.size())),
                     negative, n))
        return n;
    if (!point && !exponent) {
        // Whole numbers stay exact as far as 64 bits reach.
        uint64_t u = 0;
        // The digits carry no sign, so a negative value is read as its magnitude and negated
        // afterwards. Text too long for 64 bits falls through to the double path instead of
        // failing.
        const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), u);
        if (r.ec == std::errc() && r.ptr == ascii.data() + ascii.size()) {
            if (!negative) {
                // Both i and u are filled. Values above INT64_MAX are tagged UInt, so toInteger
                // checks them against the unsigned range.
                n.kind = u > static_cast<uint64_t>(INT64_MAX) ? Number::UInt : Number::Int;
                n.u = u;
                n.i = static_cast<int64_t>(u);
                return n;
            }
            // Accepts a magnitude up to 2^63 so that "-9223372036854775808" yields INT64_MIN.
            // Computing 0 - u in unsigned arithmetic avoids signed overflow.
            if (u <= static_cast<uint64_t>(INT64_MAX) + 1) {
                n.kind = Number::Int;
                n.i = static_cast<int64_t>(0 - u);
                return n;
            }
        }
    }
    double v = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // Overflow is checked before the general failure case, so "1e999" reports overflow rather than
    // a type mismatch.
    if (ec == std::errc::result_out_of_range || !std::isfinite(v))
        fail(OxHr::DISP_E_OVERFLOW);
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        fail(OxHr::DISP_E_TYPEMISMATCH);
    n.kind = Number::Real;
    n.r = negative ? -v : v;
    return n;
}

Number numberOf(const OxVariant& v) {
    Number n;
    switch (v.vt()) {
        case VT_EMPTY:
            return n;
        case VT_I1:
            n.i = v.cVal();
            return n;
        case VT_I2:
            n.i = v.iVal();
            return n;
        case VT_BOOL:
            // A variant true is stored as -1, so it becomes the integer -1.
            n.i = v.boolVal();
            return n;
        case VT_I4:
        case VT_INT:
            n.i = v.lVal();
            return n;
        case VT_I8:
            n.i = v.llVal();
            return n;
        case VT_UI1:
            n.i = v.bVal();
            return n;
        case VT_UI2:
            n.i = v.uiVal();
            return n;
        case VT_UI4:
        case VT_UINT:
            n.i = v.ulVal();
            return n;
        // Only VT_UI8 needs the UInt kind; every narrower unsigned value fits in i.
        case VT_UI8:
            n.kind = Number::UInt, n.u = v.ullVal();
            return n;
        case VT_R4:
            n.kind = Number::Real, n.r = v.fltVal();
            return n;
        case VT_R8:
        case VT_DATE:
            n.kind = Number::Real, n.r = v.dblVal();
            return n;
        // Currency is a 64-bit count of ten-thousandths, so it becomes a decimal with scale 4. The
        // magnitude is taken in unsigned arithmetic so that INT64_MIN converts without overflow.
        case VT_CY: {
            OxDecimal d;
            const int64_t cy = v.cyVal();
            d.scale = 4;
            d.sign = cy < 0 ? OxDecimal::kNegative : 0;
            d.lo64 = cy < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(cy)
                            : static_cast<uint64_t>(cy);
            return fromDecimal(d);
        }
        case VT_DECIMAL:
            return fromDecimal(v.decVal());
        case VT_BSTR:
            return parseNumber(v.bstr());
        default:
            fail(OxHr::DISP_E_TYPEMISMATCH);
    }
}

// Rounds to a whole number with ties to even, as the platform does, and checks range.
template <class T>
T toInteger(const Number& n) {
    using L = std::numeric_limits<T>;
    switch (n.kind) {
        case Number::Int:
            // The lower bound check also rejects negative values for unsigned T, because L::min()
            // is 0 there.
            if (n.i < static_cast<int64_t>(L::min()) ||
                (n.i > 0 && static_cast<uint64_t>(n.i) > static_cast<uint64_t>(L::max())))
                fail(OxHr::DISP_E_OVERFLOW);
            return static_cast<T>(n.i);
        case Number::UInt:
            if (n.u > static_cast<uint64_t>(L::max()))
                fail(OxHr::DISP_E_OVERFLOW);
            return static_cast<T>(n.u);
        case Number::Dec: {
            const u128 div = pow10(n.scale);
            u128 q = n.mant / div;
            const u128 r = n.mant % div;
            // Rounds half to even. For example, a mantissa of 25 at scale 1 gives q 2 and r 5; the
            // tie keeps the even 2. A mantissa of 35 gives q 3, which is odd, so it rises to 4.
            if (r * 2 > div || (r * 2 == div && (q & 1)))
                ++q;
            if (n.negative) {
                // A negative result may reach one past L::max() in magnitude, which is exactly
                // L::min() and is returned directly to avoid negating an out-of-range value. For
                // unsigned T, only a magnitude of zero is allowed.
                if (q > static_cast<u128>(static_cast<uint64_t>(L::max())) + 1 ||
                    (!L::is_signed && q != 0))
                    fail(OxHr::DISP_E_OVERFLOW);
                if (q > static_cast<u128>(static_cast<uint64_t>(L::max())))
                    return L::min();
                return static_cast<T>(-static_cast<int64_t>(q));
            }
            if (q > static_cast<u128>(static_cast<uint64_t>(L::max())))
                fail(OxHr::DISP_E_OVERFLOW);
            return static_cast<T>(q);
        }
        case Number::Real: {
            if (!std::isfinite(n.r))
                fail(OxHr::DISP_E_OVERFLOW);
            // nearbyint rounds in the current floating-point mode, which by default is ties to
            // even, matching the decimal branch.
            const double r = std::nearbyint(n.r);
            // L::max() + 1.0 is an exact power of two as a double even for 64-bit T. Comparing
            // with >= against it avoids the rounding that L::max() itself would suffer as a
            // double.
            if (r < static_cast<double>(L::min()) || r >= static_cast<double>(L::max()) + 1.0)
                fail(OxHr::DISP_E_OVERFLOW);
            return static_cast<T>(r);
        }
    }
    return 0;
}

OxDecimal toDecimal(const Number& n) {
    OxDecimal d;
    u128 mant = 0;
    switch (n.kind) {
        case Number::Int:
            d.sign = n.i < 0 ? OxDecimal::kNegative : 0;
            // The magnitude is computed as -(i + 1) + 1 so that INT64_MIN does not overflow on
            // negation.
            mant = n.i < 0 ? static_cast<u128>(-(n.i + 1)) + 1 : static_cast<u128>(n.i);
            break;
        case Number::UInt:
            mant = n.u;
            break;
        case Number::Dec:
            mant = n.mant;
            d.scale = static_cast<uint8_t>(n.scale);
            d.sign = n.negative ? OxDecimal::kNegative : 0;
            break;
        case Number::Real: {
            // Through the shortest text that reads back as the same double, as exact as
            // the double allows without inventing digits.
            if (!std::isfinite(n.r))
                fail(OxHr::DISP_E_OVERFLOW);
            char buf[64];
            // If the fixed-format digits of a very large double do not fit in 64 characters,
            // to_chars reports an error, and that error is treated as overflow.
            auto res =
                std::to_chars(buf, buf + sizeof buf, std::fabs(n.r), std::chars_format::fixed);
            if (res.ec != std::errc())
                fail(OxHr::DISP_E_OVERFLOW);
            int scale = -1;
            for (char* p = buf; p < res.ptr; ++p) {
                if (*p == '.') {
                    scale = 0;
                    continue;
                }
                // Stops adding digits once another one could exceed 96 bits. Before the point,
                // that means the integer part itself is too large; after it, the remaining digits
                // are dropped.
                if (mant > kMax96 / 10) {
                    if (scale < 0)
                        fail(OxHr::DISP_E_OVERFLOW);
                    break;  // digits beyond 96 bits are below the precision kept
                }
                mant = mant * 10 + static_cast<unsigned>(*p - '0');
                if (scale >= 0)
                    ++scale;
                // At most 28 digits after the point are kept, and anything beyond them is
                // truncated.
                if (scale == 28)
                    break;
            }
            d.scale = static_cast<uint8_t>(scale < 0 ? 0 : scale);
            // Is not marked negative when the mantissa is zero, so -0.0, or a value too small to
            // keep any digit, converts to a positive zero.
            d.sign = n.r < 0 && mant != 0 ? OxDecimal::kNegative : 0;
            break;
        }
    }
    if (mant > kMax96)
        fail(OxHr::DISP_E_OVERFLOW);
    d.hi32 = static_cast<uint32_t>(mant >> 64);
    d.lo64 = static_cast<uint64_t>(mant);
    return d;
}

std::wstring withLocaleSeparator(std::string ascii) {
    const wchar_t sep = OxUserLocale::current().decimalSeparator;
    std::wstring out;
    out.reserve(ascii.size());
    // The exponent marker is raised to 'E' in the same pass that swaps the point for the locale's
    // separator.
    for (char c : ascii) out.push_back(c == '.' ? sep : static_cast<wchar_t>(c == 'e' ? 'E' : c));
    return out;
}

// The platform writes doubles with 15 significant digits and floats with 7, as "%G".
std::wstring realToText(double v, int digits) {
    if (std::isnan(v))
        return L"NaN";
    if (std::isinf(v))
        return v < 0 ? L"-Infinity" : L"Infinity";
    char buf[64];
    // The general format with the given precision uses fixed or exponent notation as %G does, and
    // drops trailing zeros.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return withLocaleSeparator(std::string(buf, res.ptr));
}

std::wstring decimalToText(const Number& n) {
    std::string digits;
    u128 m = n.mant;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    // Pads with leading zeros so that at least one digit stays before the point. For example,
    // mantissa 5 at scale 3 becomes "0005" and then "0.005".
    if (static_cast<int>(digits.size()) <= n.scale)
        digits.insert(0, static_cast<size_t>(n.scale) - digits.size() + 1, '0');
    // Trailing zeros and a bare point are removed. For example, mantissa 0 at scale 2 becomes
    // "0.00" and ends as "0", which the sign check below keeps unsigned.
    if (n.scale > 0) {
        digits.insert(digits.size() - static_cast<size_t>(n.scale), 1, '.');
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.')
            digits.pop_back();
    }
    if (n.negative && digits != "0")
        digits.insert(0, 1, '-');
    return withLocaleSeparator(digits);
}

std::wstring toText(const OxVariant& v) {
    switch (v.vt()) {
        case VT_EMPTY:
            return {};
        case VT_BSTR:
            return v.str();
        case VT_BOOL:
            // True becomes "-1", which is the integer value a variant true stands for.
            return v.boolVal() ? L"-1" : L"0";
        case VT_R4:
            return realToText(v.fltVal(), 7);
        case VT_R8:
            return realToText(v.dblVal(), 15);
        case VT_DATE: {
            OxDateTime d(v.date());
            if (d.getStatus() != OxDateTime::valid)
                fail(OxHr::DISP_E_OVERFLOW);
            return d.format();
        }
        case VT_CY:
        case VT_DECIMAL:
            return decimalToText(numberOf(v));
        // Handled apart from the default branch, whose int64 path would overflow for values above
        // INT64_MAX.
        case VT_UI8:
            return std::to_wstring(v.ullVal());
        case VT_ARRAY | VT_UI1: {
            // The platform hands the bytes over as the text's UTF-16 code units.
            std::u16string units(v.bytesSize() / 2, u'\0');
            if (!units.empty())
                std::memcpy(units.data(), v.bytesData(), units.size() * 2);
            return OxText::fromUtf16(units);
        }
        case VT_NULL:
        case VT_ERROR:
            fail(OxHr::DISP_E_TYPEMISMATCH);
        default:
            // Every other numeric type is written as an integer through toInteger, so a type with
            // no number form fails as a mismatch in numberOf.
            return std::to_wstring(toInteger<int64_t>(numberOf(v)));
    }
}

bool textToBool(std::wstring_view text) {
    const std::wstring t = OxText::trim(text);
    if (OxText::equalsNoCase(t, L"true") || OxText::equalsNoCase(t, L"#true#"))
        return true;
    if (OxText::equalsNoCase(t, L"false") || OxText::equalsNoCase(t, L"#false#"))
        return false;
    // Any text other than the four names must parse as a number, and it is true when that number
    // is nonzero; text that is not a number fails as a mismatch.
    return parseNumber(t).toDouble() != 0.0;
}

double toDate(const OxVariant& v) {
    if (v.vt() == VT_BSTR) {
        double serial;
        const OxHResult hr = OxDateTime::parse(v.bstr(), serial);
        if (OxHr::failed(hr))
            fail(hr);
        return serial;
    }
    // Numbers are taken as serial dates directly, and the serial range is checked here rather than
    // left to the variant.
    const double d = numberOf(v).toDouble();
    if (!OxDateTime::isSerialInRange(d))
        fail(OxHr::DISP_E_OVERFLOW);
    return d;
}

OxVariant convert(const OxVariant& v, uint16_t vt) {
    const uint16_t src = v.vt();
    // A target equal to the source returns a copy without any validation.
    if (vt == src)
        return v;
    if (vt == VT_EMPTY)
        return OxVariant();
    // Null can only be produced from empty. Null and error sources convert to nothing except
    // empty, which is handled earlier.
    if (vt == VT_NULL) {
        if (src == VT_EMPTY)
            return OxVariant::null();
        fail(OxHr::DISP_E_TYPEMISMATCH);
    }
    if (src == VT_NULL || src == VT_ERROR || vt == VT_ERROR)
        fail(OxHr::DISP_E_TYPEMISMATCH);
    // A byte array converts only to text, by reading its bytes as UTF-16.
    if (src == (VT_ARRAY | VT_UI1) && vt != VT_BSTR)
        fail(OxHr::DISP_E_TYPEMISMATCH);
    switch (vt) {
        case VT_BSTR:
            return OxVariant(toText(v));
        case VT_BOOL:
            if (src == VT_BSTR)
                return OxVariant(textToBool(v.bstr()));
            return OxVariant(numberOf(v).toDouble() != 0.0);
        // I1, INT, UI2 and UINT travel in their wider neighbour's form; the caller sets the tag.
        case VT_I1:
            return OxVariant(static_cast<int32_t>(toInteger<int8_t>(numberOf(v))));
        case VT_I2:
            return OxVariant(toInteger<int16_t>(numberOf(v)));
        case VT_I4:
        case VT_INT:
            return OxVariant(toInteger<int32_t>(numberOf(v)));
        case VT_I8:
            return OxVariant(static_cast<long long>(toInteger<int64_t>(numberOf(v))));
        case VT_UI1:
            return OxVariant(toInteger<uint8_t>(numberOf(v)));
        case VT_UI2:
            return OxVariant(static_cast<uint32_t>(toInteger<uint16_t>(numberOf(v))));
        case VT_UI4:
        case VT_UINT:
            return OxVariant(toInteger<uint32_t>(numberOf(v)));
        case VT_UI8:
            return OxVariant(static_cast<unsigned long>(toInteger<uint64_t>(numberOf(v))));
        case VT_R4: {
            const double d = numberOf(v).toDouble();
            if (std::fabs(d) > std::numeric_limits<float>::max())
                fail(OxHr::DISP_E_OVERFLOW);
            return OxVariant(static_cast<float>(d));
        }
        case VT_R8:
            return OxVariant(numberOf(v).toDouble());
        case VT_DATE:
            return OxVariant::fromDate(toDate(v));
        case VT_CY: {
            Number n = numberOf(v);
            if (n.kind == Number::Dec) {
                // Rescale to four places exactly.
                Number scaled = n;
                // Scales up by multiplying when there are fewer than four places. With more than
                // four, the extra places become the scale left for toInteger to round. For
                // example, mantissa 123456 at scale 5 keeps scale 1, so 12345.6 rounds to 12346,
                // which is 1.2346 in currency units.
                if (n.scale < 4) {
                    scaled.mant = n.mant * pow10(4 - n.scale);
                    scaled.scale = 0;
                } else {
                    scaled.scale = n.scale - 4;
                }
                return OxVariant::fromCurrency(toInteger<int64_t>(scaled));
            }
            Number x;
            x.kind = Number::Real;
            x.r = n.toDouble() * 10000.0;
            // Integers small enough to multiply by 10000 without overflow are scaled exactly. All
            // others go through the double computed above and are rounded by toInteger.
            if (n.kind == Number::Int && n.i < INT64_MAX / 10000 && n.i > INT64_MIN / 10000)
                return OxVariant::fromCurrency(n.i * 10000);
            return OxVariant::fromCurrency(toInteger<int64_t>(x));
        }
        case VT_DECIMAL:
            // Text is parsed with exact set, so up to 29 significant digits survive instead of
            // passing through a double.
            return OxVariant(toDecimal(src == VT_BSTR ? parseNumber(v.bstr(), true) : numberOf(v)));
        case VT_ARRAY | VT_UI1: {
            if (src != VT_BSTR)
                fail(OxHr::DISP_E_TYPEMISMATCH);
            // The bytes are the UTF-16 code units of the text, mirroring how toText reads a byte
            // array back.
            const std::u16string units = OxText::toUtf16(v.bstr());
            return OxVariant::fromBytes(units.data(), units.size() * 2);
        }
        default:
            fail(OxHr::DISP_E_BADVARTYPE);
    }
}
}  // namespace

OxHResult OxVariant::tryChangeType(uint16_t vt, OxVariant& out) const noexcept {
    try {
        OxVariant r = convert(*this, vt);
        // convert returns the wider neighbour's variant for these four types, so the tag is set
        // here. out is assigned only on success.
        if ((vt == VT_UI2 || vt == VT_UINT) && r.m_vt == VT_UI4)
            r.m_vt = vt;
        if ((vt == VT_I1 || vt == VT_INT) && r.m_vt == VT_I4)
            r.m_vt = vt;
        out = std::move(r);
        return OxHr::S_OK;
    } catch (const Failure& f) {
        return f.hr;
    } catch (const std::bad_alloc&) {
        return OxHr::E_OUTOFMEMORY;
    }
}

// Because the conversion writes to a local, changeType assigns to this only after a successful
// conversion. On failure the error is thrown and the variant is left as it was.
OxVariant OxVariant::changedType(uint16_t vt) const {
    OxVariant out;
    const OxHResult hr = tryChangeType(vt, out);
    if (OxHr::failed(hr))
        throw OxComError(hr);
    return out;
}

void OxVariant::changeType(uint16_t vt) {
    *this = changedType(vt);
}
