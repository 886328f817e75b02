/*
 * Installs into a SQLite connection the functions, aggregates and collation that let Jet SQL run
 * on the engine. registerAll registers an accent- and case-insensitive collation, every entry of
 * kScalars behind the common dispatch wrapper, and the aggregates for exact decimal Min and Max,
 * First, Last and the four variance forms; findFunction maps a Jet function name to its engine
 * name through kFunctions. Arguments cross into Jet values through variantOf, textOf, numberOf,
 * wholeOf and dateOf, and results go back through small helpers that tag dates with a subtype so
 * later functions can tell a date from a plain double. Jet run-time errors are thrown as
 * FunctionError and become engine errors in dispatch or in the aggregates' own catch blocks.
 */
#include "platform/ado/OxJetEngineFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "platform/core/OxUserLocale.h"
#include "platform/core/OxVariant.h"
#include "platform/jet/OxJetSchema.h"

namespace OxJetEngine {
namespace {
// Subtype tag on a REAL result that marks it as a date serial; isDate and variantOf read it back,
// and plain doubles carry none.
constexpr unsigned kDateSubtype = 'D';
// The longest text Space and String make: a statement must not exhaust the host's memory.
constexpr size_t kMaxMadeText = size_t{1} << 26;

// A Jet run-time error raised inside a function; the engine reports its text.
struct FunctionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void mismatch() {
    throw FunctionError("Data type mismatch in criteria expression.");
}
[[noreturn]] void invalidCall() {
    throw FunctionError("Invalid procedure call or argument.");
}
[[noreturn]] void overflow() {
    throw FunctionError("Overflow");
}
[[noreturn]] void divisionByZero() {
    throw FunctionError("Division by zero");
}
[[noreturn]] void invalidNull() {
    throw FunctionError("Invalid use of Null");
}

// Texts, letters and comparison.
wchar_t fold(wchar_t c) {
    return OxText::toLower(c);
}
// The base letter of an accented Latin letter (lower case), else the letter folded.
wchar_t baseLetter(wchar_t c) {
    // The first table is indexed by code point minus 0xC0 and the second by code point minus
    // 0x100; each entry is the letter compared in the first pass of collation.
    static const wchar_t kLatin1[] =
        L"aaaaaaaceeeeiiiidnooooo\x00D7ouuuuyts"
        L"aaaaaaaceeeeiiiidnooooo\x00F7ouuuuyty";
    static const wchar_t kExtendedA[] =
        L"aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkklllllllll"
        L"lnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    // ASCII letters are lowered directly; other ASCII characters stay as they are.
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xFF)
        return kLatin1[c - 0xC0];
    if (c >= 0x100 && c <= 0x17F)
        return kExtendedA[c - 0x100];
    // Anything outside the two tables only has its case folded, so it keeps its accents in both
    // passes.
    return fold(c);
}

// Code points of UTF-8 text, decoded as they are needed.
class Utf8Reader {
public:
    Utf8Reader(const unsigned char* p, size_t n) : m_p(p), m_end(p + n) {}
    bool done() const { return m_p >= m_end; }
    // The caller must check done first, since next reads one byte without a bounds test.
    wchar_t next() {
        const unsigned char c = *m_p++;
        if (c < 0x80)
            return c;
        // The lead byte gives the count of continuation bytes and the mask keeps its payload bits:
        // for 0xC3, extra is 1 and 0x3F >> 1 keeps the low five bits, so C3 A9 decodes as (0x03 <<
        // 6) | 0x29 = 0xE9.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t cp = c & (0x3F >> extra);
        // Decoding stops early at the end of input or at a byte that is not a continuation byte,
        // so a truncated sequence yields the bits read so far and never reads past the buffer.
        while (extra-- > 0 && m_p < m_end && (*m_p & 0xC0) == 0x80)
            cp = (cp << 6) | (*m_p++ & 0x3F);
        return static_cast<wchar_t>(cp);
    }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
};

// Registered as the engine collation; the lengths are byte counts of UTF-8 text. When every shared
// character matches in a pass, the shorter text sorts first, and 0 comes only from equality in
// both passes: resume and résumé tie in the first pass and differ at é in the second.
int collate(void*, int na, const void* a, int nb, const void* b) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    // Pass 1: base letters; pass 2: accents. Case never counts.
    for (int pass = 0; pass < 2; ++pass) {
        Utf8Reader ra(pa, static_cast<size_t>(na)), rb(pb, static_cast<size_t>(nb));
        while (!ra.done() && !rb.done()) {
            wchar_t ca = ra.next(), cb = rb.next();
            ca = pass == 0 ? baseLetter(ca) : fold(ca);
            cb = pass == 0 ? baseLetter(cb) : fold(cb);
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        if (!ra.done() || !rb.done())
            return ra.done() ? -1 : 1;
    }
    return 0;
}

// Values between the engine and the platform's variant.
OxVariant variantOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 i = sqlite3_value_int64(v);
            // Integers that fit 32 bits become a 32-bit variant, larger ones a 64-bit one.
            if (i >= INT32_MIN && i <= INT32_MAX)
                return OxVariant(static_cast<int32_t>(i));
            return OxVariant(static_cast<long long>(i));
        }
        case SQLITE_FLOAT:
            // Only a REAL carrying the date subtype becomes a date variant; an integer never does.
            if (sqlite3_value_subtype(v) == kDateSubtype)
                return OxVariant::fromDate(sqlite3_value_double(v));
            return OxVariant(sqlite3_value_double(v));
        case SQLITE_TEXT:
            return OxVariant(OxText::fromUtf8(
                std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                 static_cast<size_t>(sqlite3_value_bytes(v)))));
        case SQLITE_BLOB:
            return OxVariant::fromBytes(sqlite3_value_blob(v),
                                        static_cast<size_t>(sqlite3_value_bytes(v)));
        // NULL maps to the null variant.
        default:
            return OxVariant::null();
    }
}

void resultText(sqlite3_context* c, std::wstring_view text) {
    // SQLITE_TRANSIENT makes the engine copy the bytes, which is needed because utf8 is destroyed
    // on return.
    const std::string utf8 = OxText::toUtf8(text);
    sqlite3_result_text64(c, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void resultDate(sqlite3_context* c, double serial) {
    // A serial outside the platform's date range raises Overflow instead of becoming an untagged
    // number.
    if (!OxDateTime::isSerialInRange(serial))
        overflow();
    sqlite3_result_double(c, serial);
    sqlite3_result_subtype(c, kDateSubtype);
}
void resultInteger(sqlite3_context* c, double value, double lo, double hi) {
    // Written as a negated range test so that NaN also fails and raises Overflow.
    if (!(value >= lo && value <= hi))
        overflow();
    sqlite3_result_int64(c, static_cast<sqlite3_int64>(value));
}

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}
bool isDate(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_FLOAT && sqlite3_value_subtype(v) == kDateSubtype;
}

// Jet's text of a value: numbers as the platform writes them, dates in the user's form.
std::wstring textOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_TEXT:
            return OxText::fromUtf8(
                std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                 static_cast<size_t>(sqlite3_value_bytes(v))));
        case SQLITE_BLOB:
            // A blob has no text form here and raises a type mismatch.
            mismatch();
        default: {
            OxVariant t;
            // Integers and reals go through the variant's string conversion; a date-tagged real
            // becomes a date variant first and so converts as a date.
            if (OxHr::failed(variantOf(v).tryChangeType(VT_BSTR, t)))
                mismatch();
            return t.str();
        }
    }
}

double numberOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return sqlite3_value_double(v);
        // Text is converted to a double by the variant's conversion; text that does not convert is
        // a type mismatch.
        case SQLITE_TEXT: {
            OxVariant d;
            if (OxHr::failed(variantOf(v).tryChangeType(VT_R8, d)))
                mismatch();
            return d.dblVal();
        }
        // NULL and blobs end up here as a type mismatch; functions that want Null to pass through
        // check for it before calling.
        default:
            mismatch();
    }
}

// Banker's rounding to a whole number, as Jet rounds operands of \ and Mod and CInt.
double roundEven(double x) {
    const double r = std::nearbyint(x);  // the default mode rounds half to even
    return r;
}

int64_t wholeOf(sqlite3_value* v) {
    // Integers pass untouched; anything else is rounded half to even, so 2.5 gives 2 and 3.5 gives
    // 4.
    if (sqlite3_value_type(v) == SQLITE_INTEGER)
        return sqlite3_value_int64(v);
    const double d = roundEven(numberOf(v));
    // The bound sits just inside the int64_t range so the cast below stays defined; the negated
    // test also sends NaN to Overflow.
    if (!(d >= -9.2e18 && d <= 9.2e18))
        overflow();
    return static_cast<int64_t>(d);
}

double dateOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            // sqlite3_value_double converts an INTEGER too, so a whole number counts as a day
            // serial.
            const double d = sqlite3_value_double(v);
            if (!OxDateTime::isSerialInRange(d))
                mismatch();
            return d;
        }
        case SQLITE_TEXT: {
            double serial = 0;
            // Text is parsed by the platform's date parser; a text that does not parse is a type
            // mismatch.
            if (OxHr::failed(OxDateTime::parse(textOf(v), serial)))
                mismatch();
            return serial;
        }
        default:
            mismatch();
    }
}

OxDateTime dateTimeOf(sqlite3_value* v) {
    return OxDateTime(dateOf(v));
}

// The day count and the time of day of a serial (the time is positive before 1899-12-30).
void splitSerial(double serial, double& days, double& time) {
    // Example: -1.25 splits into days -1 and time 0.25, and joinSerial(-1, 0.25) rebuilds -1.25.
    days = std::trunc(serial);
    time = std::fabs(serial - days);
}
double joinSerial(double days, double time) {
    // A negative day count subtracts the time, undoing the absolute value taken in splitSerial.
    return days < 0 ? days - time : days + time;
}

bool textCompareArg(int argc, sqlite3_value** argv, int index, bool byDefault) {
    // A missing or Null compare argument keeps the default.
    if (argc <= index || isNull(argv[index]))
        return byDefault;
    const int64_t mode = wholeOf(argv[index]);
    if (mode != 0 && mode != 1 && mode != -1 && mode != 2)
        invalidCall();
    // 0 compares binary, 1 and 2 compare without case, and -1 takes the default; any other value
    // is an invalid call.
    return mode == 1 || (mode == -1 && byDefault) || mode == 2;
}

size_t findText(std::wstring_view text, std::wstring_view needle, size_t from, bool noCase) {
    // Binary comparison is an exact search; otherwise OxText searches without case.
    if (!noCase)
        return text.find(needle, from);
    return OxText::findNoCase(text, needle, from);
}

// The scalar functions. Each gets the arguments the renderer checked by count.
using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);

// Checks only the first n arguments, so a later optional argument needs its own handling, as
// fnLeft does for its count; the loop also stops at argc so a shorter call is not read past its
// end.
#define JET_NULL_IF_ANY_NULL(n)                   \
    for (int i_ = 0; i_ < (n) && i_ < argc; ++i_) \
        if (isNull(argv[i_])) {                   \
            sqlite3_result_null(c);               \
            return;                               \
        }

void fnDateTag(sqlite3_context* c, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    // Numbers are tagged as dates without a range check; text and other values pass through
    // untagged.
    if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
        sqlite3_result_double(c, sqlite3_value_double(v));
        sqlite3_result_subtype(c, kDateSubtype);
    } else {
        sqlite3_result_value(c, v);
    }
}

// A number's order key: zero 0x80; a positive number 0xC0, its exponent (biased, two
// bytes) and its digits without leading or trailing zeros; a negative one 0x40 and the same
// fields complemented, closed by 0xFF so that a longer magnitude sorts first.
// Empty for NULL.
std::string numberKeyOf(sqlite3_value* v) {
    std::string text;
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            // Integers use their exact decimal text, so digits beyond a double's precision
            // survive.
            text = std::to_string(sqlite3_value_int64(v));
            break;
        case SQLITE_FLOAT: {
            const double d = sqlite3_value_double(v);
            if (!std::isfinite(d))
                mismatch();
            char buf[40];
            // Fifteen significant digits are tried first so that a double such as 0.1 keys as 0.1;
            // only when that text does not read back as the same double are 17 digits used.
            std::snprintf(buf, sizeof buf, "%.15g", d);
            if (std::strtod(buf, nullptr) != d)
                std::snprintf(buf, sizeof buf, "%.17g", d);
            text = buf;
            break;
        }
        case SQLITE_TEXT:
            // Text is trimmed and keyed from its own digits, so a decimal longer than a double
            // holds keeps every digit.
            text = OxText::toUtf8(OxText::trim(textOf(v)));
            break;
        default:
            mismatch();
    }
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::string digits;
    long exponent = 0;  // of the first digit kept, as 0.d1d2... x 10^exponent
    bool point = false, any = false;
    // Example 012.50: the leading 0 before the point is skipped without moving the exponent, 1 and
    // 2 raise it to 2, the point stops raising it, and 5 and 0 are kept, giving digits 1250 and
    // exponent 2; the trailing zero is removed below. For 0.05 the zero after the point lowers the
    // exponent to -1 and the digits become 5.
    for (; i < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] == '.' && !point));
         ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        any = true;
        if (digits.empty() && text[i] == '0') {
            exponent -= point;
            continue;
        }
        digits += text[i];
        exponent += !point;
    }
    // An exponent is read only after at least one digit, and it must be a number within ±4000.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E') && any) {
        char* end = nullptr;
        const long e = std::strtol(text.c_str() + i + 1, &end, 10);
        if (end == text.c_str() + i + 1 || e < -4000 || e > 4000)
            mismatch();
        exponent += e;
        i = static_cast<size_t>(end - text.c_str());
    }
    // Text left unread, or no digit at all, is a type mismatch: 12abc and a lone point both fail.
    if (!any || i != text.size())
        mismatch();
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (!digits.empty() && (exponent < -4000 || exponent > 4000))
        overflow();  // far beyond any number type; the key's exponent holds 16 bits
    std::string key;
    if (digits.empty()) {
        key = "\x80";
    } else {
        // Biasing by 0x8000 makes exponents compare correctly as unsigned bytes: 12.5 keys as C0
        // 80 02 followed by the characters 1, 2 and 5, and zero as 80 alone, between every
        // negative and every positive key.
        const auto biased = static_cast<uint16_t>(exponent + 0x8000);
        key += negative ? '\x40' : '\xC0';
        key += static_cast<char>(negative ? ~(biased >> 8) : biased >> 8);
        key += static_cast<char>(negative ? ~biased : biased);
        // Complementing the exponent and digits reverses order among negatives: -20 has exponent 2
        // and -3 exponent 1, so their second exponent bytes are FD and FE and -20 sorts first.
        for (char d : digits) key += negative ? static_cast<char>(0xFF - d) : d;
        if (negative)
            key += '\xFF';
    }
    return key;
}

void fnNumberKey(sqlite3_context* c, int, sqlite3_value** argv) {
    // A NULL input gives an empty key, returned as SQL NULL; other keys go out as blobs, which the
    // engine compares bytewise.
    const std::string key = numberKeyOf(argv[0]);
    if (key.empty())
        sqlite3_result_null(c);
    else
        sqlite3_result_blob64(c, key.data(), key.size(), SQLITE_TRANSIENT);
}

// Operators.
void fnConcat(sqlite3_context* c, int argc, sqlite3_value** argv) {
    // The result is Null only when both operands are Null; a single Null contributes empty text,
    // so 'a' & Null is 'a'.
    if (isNull(argv[0]) && isNull(argv[1])) {
        sqlite3_result_null(c);
        return;
    }
    std::wstring out;
    for (int i = 0; i < argc; ++i) out += textOf(argv[i]);
    resultText(c, out);
}

void fnAdd(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    sqlite3_value* a = argv[0];
    sqlite3_value* b = argv[1];
    // Two texts are joined rather than added.
    if (sqlite3_value_type(a) == SQLITE_TEXT && sqlite3_value_type(b) == SQLITE_TEXT) {
        resultText(c, textOf(a) + textOf(b));
        return;
    }
    // Two integers stay integer unless the sum overflows 64 bits, in which case they are added as
    // doubles below.
    if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
        sqlite3_int64 r;
        if (!__builtin_add_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b), &r)) {
            sqlite3_result_int64(c, r);
            return;
        }
    }
    const double r = numberOf(a) + numberOf(b);
    // If either operand is a date the sum is a date, and leaving the date range raises Overflow: a
    // date plus 1 is the next day.
    if (isDate(a) || isDate(b))
        resultDate(c, r);
    else
        sqlite3_result_double(c, r);
}

void fnDivide(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    const double b = numberOf(argv[1]);
    const double a = numberOf(argv[0]);
    // 0 / 0 raises Overflow; any other number divided by 0 raises Division by zero.
    if (b == 0)
        a == 0 ? overflow() : divisionByZero();
    sqlite3_result_double(c, a / b);
}

void fnIntDivide(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    const int64_t b = wholeOf(argv[1]);
    const int64_t a = wholeOf(argv[0]);
    if (b == 0)
        divisionByZero();
    // INT64_MIN / -1 does not fit in int64_t, so it raises Overflow instead of reaching undefined
    // behaviour.
    if (a == INT64_MIN && b == -1)
        overflow();
    sqlite3_result_int64(c, a / b);
}

void fnMod(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    const int64_t b = wholeOf(argv[1]);
    const int64_t a = wholeOf(argv[0]);
    if (b == 0)
        divisionByZero();
    // A divisor of -1 always leaves 0, and answering directly avoids INT64_MIN % -1. C++ %
    // truncates toward zero, so the result takes the dividend's sign: -7 Mod 3 is -1. Operands
    // were rounded first, so 7.5 Mod 3 is 8 Mod 3 = 2.
    sqlite3_result_int64(c, b == -1 ? 0 : a % b);
}

void fnPower(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    const double a = numberOf(argv[0]);
    const double b = numberOf(argv[1]);
    // A negative base with a fractional exponent has no real result and is an invalid call.
    if (a < 0 && b != std::floor(b))
        invalidCall();
    const double r = std::pow(a, b);
    if (!std::isfinite(r))
        overflow();
    sqlite3_result_double(c, r);
}

void fnBitwise(sqlite3_context* c, int argc, sqlite3_value** argv, int op) {
    JET_NULL_IF_ANY_NULL(2);
    const int64_t a = wholeOf(argv[0]);
    const int64_t b = wholeOf(argv[1]);
    // op 0 is Xor, 1 is Eqv as the complement of Xor, 2 is Imp as (Not a) Or b; with True as -1
    // and False as 0, Imp(True, False) is 0 and Eqv(False, False) is -1.
    sqlite3_result_int64(c, op == 0 ? (a ^ b) : op == 1 ? ~(a ^ b) : (~a | b));
}
void fnXor(sqlite3_context* c, int argc, sqlite3_value** argv) {
    fnBitwise(c, argc, argv, 0);
}
void fnEqv(sqlite3_context* c, int argc, sqlite3_value** argv) {
    fnBitwise(c, argc, argv, 1);
}
void fnImp(sqlite3_context* c, int argc, sqlite3_value** argv) {
    fnBitwise(c, argc, argv, 2);
}
void fnNot(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    // Bitwise complement: Not 0 is -1 and Not -1 is 0.
    sqlite3_result_int64(c, ~wholeOf(argv[0]));
}

// Text functions.
void fnLen(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        // A blob's length counts two bytes per character, matching the UTF-16 bytes convertValue
        // stores for text in a binary column; an odd byte count rounds down.
        sqlite3_result_int64(c, sqlite3_value_bytes(argv[0]) / 2);
        return;
    }
    // Other values count the wchar_t units of their text.
    sqlite3_result_int64(c, static_cast<sqlite3_int64>(textOf(argv[0]).size()));
}

size_t countArg(sqlite3_value* v) {
    const int64_t n = wholeOf(v);
    // A negative count is an invalid call; a fractional one was already rounded half to even by
    // wholeOf.
    if (n < 0)
        invalidCall();
    return static_cast<size_t>(n);
}

void fnLeft(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    // A Null text gives Null, but a Null count raises Invalid use of Null.
    if (isNull(argv[1]))
        invalidNull();
    const size_t n = countArg(argv[1]);
    const std::wstring s = textOf(argv[0]);
    // substr clamps the count, so Left('abc', 10) is abc.
    resultText(c, std::wstring_view(s).substr(0, n));
}

void fnRight(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    if (isNull(argv[1]))
        invalidNull();
    const size_t n = countArg(argv[1]);
    const std::wstring s = textOf(argv[0]);
    // The last n characters are kept: Right('abcdef', 2) is ef, and a count past the length
    // returns the whole text.
    resultText(c, n >= s.size() ? std::wstring_view(s) : std::wstring_view(s).substr(s.size() - n));
}

void fnMid(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    if (isNull(argv[1]) || (argc > 2 && isNull(argv[2])))
        invalidNull();
    const int64_t start = wholeOf(argv[1]);
    // Positions count from 1; 0 or less is an invalid call.
    if (start < 1)
        invalidCall();
    const std::wstring s = textOf(argv[0]);
    const size_t from = static_cast<size_t>(start - 1);
    // A start past the end gives empty text; without a length the rest of the text is returned.
    if (from >= s.size()) {
        resultText(c, L"");
        return;
    }
    const size_t n = argc > 2 ? countArg(argv[2]) : std::wstring::npos;
    resultText(c, std::wstring_view(s).substr(from, n));
}

void fnInStr(sqlite3_context* c, int argc, sqlite3_value** argv) {
    // InStr([start,] text, part [, compare]): the start is there when a third argument is.
    int first = 0;
    size_t start = 1;
    if (argc >= 3) {
        if (isNull(argv[0]))
            invalidNull();
        const int64_t s = wholeOf(argv[0]);
        if (s < 1)
            invalidCall();
        start = static_cast<size_t>(s);
        first = 1;
    }
    // With a start, the text and the part are the second and third arguments; a Null in either
    // gives Null.
    if (isNull(argv[first]) || isNull(argv[first + 1])) {
        sqlite3_result_null(c);
        return;
    }
    // The compare mode is read only from a fourth argument and defaults to case-insensitive.
    const bool noCase = textCompareArg(argc, argv, 3, true);
    const std::wstring text = textOf(argv[first]);
    const std::wstring part = textOf(argv[first + 1]);
    // A start one past the end is still allowed, where only an empty part can be found.
    if (start > text.size() + 1) {
        sqlite3_result_int64(c, 0);
        return;
    }
    // An empty part is found at the start itself: InStr(3, 'abc', '') is 3.
    if (part.empty()) {
        sqlite3_result_int64(c, static_cast<sqlite3_int64>(start));
        return;
    }
    const size_t at = findText(text, part, start - 1, noCase);
    // Positions are 1-based: InStr('abcabc', 'c') is 3, and from start 4 it is 6.
    sqlite3_result_int64(c, at == std::wstring::npos ? 0 : static_cast<sqlite3_int64>(at + 1));
}

void fnUCase(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    resultText(c, OxText::toUpper(textOf(argv[0])));
}
void fnLCase(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    resultText(c, OxText::toLower(textOf(argv[0])));
}
void trimText(sqlite3_context* c, int argc, sqlite3_value** argv, bool left, bool right) {
    JET_NULL_IF_ANY_NULL(1);
    const std::wstring s = textOf(argv[0]);
    size_t b = 0, e = s.size();
    // Only spaces are trimmed; tabs and other blanks stay.
    if (left)
        while (b < e && s[b] == L' ') ++b;
    if (right)
        while (e > b && s[e - 1] == L' ') --e;
    resultText(c, std::wstring_view(s).substr(b, e - b));
}
void fnTrim(sqlite3_context* c, int argc, sqlite3_value** argv) {
    trimText(c, argc, argv, true, true);
}
void fnLTrim(sqlite3_context* c, int argc, sqlite3_value** argv) {
    trimText(c, argc, argv, true, false);
}
void fnRTrim(sqlite3_context* c, int argc, sqlite3_value** argv) {
    trimText(c, argc, argv, false, true);
}

void fnReplace(sqlite3_context* c, int argc, sqlite3_value** argv) {
    // Replace(text, find, with [, start [, count [, compare]]])
    if (isNull(argv[0])) {
        sqlite3_result_null(c);
        return;
    }
    // Unlike the text, a Null find, replacement, start, count or compare raises Invalid use of
    // Null.
    for (int i = 1; i < argc; ++i)
        if (isNull(argv[i]))
            invalidNull();
    const std::wstring text = textOf(argv[0]);
    const std::wstring find = textOf(argv[1]);
    const std::wstring with = textOf(argv[2]);
    int64_t start = argc > 3 ? wholeOf(argv[3]) : 1;
    int64_t count = argc > 4 ? wholeOf(argv[4]) : -1;
    // A count of -1 means every occurrence; the start must be 1 or more.
    if (start < 1 || count < -1)
        invalidCall();
    const bool noCase = textCompareArg(argc, argv, 5, false);
    // Like Jet, the result starts at the start position.
    if (static_cast<size_t>(start) > text.size()) {
        resultText(c, L"");
        return;
    }
    std::wstring out;
    // Scanning begins at the start position and the text before it is dropped: Replace('abcabc',
    // 'b', 'X', 3) gives caXc.
    size_t pos = static_cast<size_t>(start - 1);
    // An empty find replaces nothing; after each match the search resumes past it, so replacements
    // never overlap.
    while (count != 0 && !find.empty()) {
        const size_t at = findText(text, find, pos, noCase);
        if (at == std::wstring::npos)
            break;
        out.append(text, pos, at - pos);
        out += with;
        pos = at + find.size();
        if (count > 0)
            --count;
    }
    out.append(text, pos, std::wstring::npos);
    resultText(c, out);
}

void fnSpace(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const size_t n = countArg(argv[0]);
    // The length is bounded by kMaxMadeText before anything is allocated.
    if (n > kMaxMadeText)
        overflow();
    resultText(c, std::wstring(n, L' '));
}

void fnString(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    const size_t n = countArg(argv[0]);
    if (n > kMaxMadeText)
        overflow();
    wchar_t ch;
    // A text gives its first character; a number is a character code taken modulo 256, so 321
    // gives code 65 and -1 gives 255.
    if (sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
        const std::wstring s = textOf(argv[1]);
        if (s.empty())
            invalidCall();
        ch = s[0];
    } else {
        const int64_t code = wholeOf(argv[1]);
        ch = static_cast<wchar_t>(((code % 256) + 256) % 256);
    }
    resultText(c, std::wstring(n, ch));
}

void fnStrComp(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    const bool noCase = textCompareArg(argc, argv, 2, true);
    const std::wstring a = textOf(argv[0]);
    const std::wstring b = textOf(argv[1]);
    // Without case, compareText is used, which also sets accents aside in its first pass; the
    // result is normalised to -1, 0 or 1.
    const int r = noCase ? compareText(a, b) : a.compare(b);
    sqlite3_result_int(c, r < 0 ? -1 : r > 0 ? 1 : 0);
}

void fnStrReverse(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    std::wstring s = textOf(argv[0]);
    std::reverse(s.begin(), s.end());
    resultText(c, s);
}

void fnChr(sqlite3_context* c, int argc, sqlite3_value** argv) {
    // A Null argument raises an error instead of giving Null.
    if (isNull(argv[0]))
        invalidNull();
    (void)argc;
    const int64_t code = wholeOf(argv[0]);
    // Negative codes and codes above 0x10FFFF are invalid calls.
    if (code < 0 || code > 0x10FFFF)
        invalidCall();
    resultText(c, std::wstring(1, static_cast<wchar_t>(code)));
}

void fnAsc(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const std::wstring s = textOf(argv[0]);
    // Empty text has no first character and is an invalid call.
    if (s.empty())
        invalidCall();
    sqlite3_result_int64(c, static_cast<sqlite3_int64>(s[0]));
}

// Val reads the number at the start of a text, with a point as decimal separator in
// every locale, and skips blanks.
void fnVal(sqlite3_context* c, int argc, sqlite3_value** argv) {
    (void)argc;
    if (isNull(argv[0]))
        invalidNull();
    const std::wstring s = textOf(argv[0]);
    std::string digits;
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\n' || s[i] == L'\r'))
            ++i;
    };
    skip();
    // An &H prefix reads hexadecimal digits and keeps the low 32 bits as a signed value: &H1F
    // gives 31 and &HFFFFFFFF gives -1.
    if (i + 1 < s.size() && s[i] == L'&' && (s[i + 1] == L'H' || s[i + 1] == L'h')) {
        i += 2;
        int64_t v = 0;
        while (i < s.size() && std::iswxdigit(static_cast<wint_t>(s[i]))) {
            const wchar_t h = s[i++];
            v = v * 16 + (h <= L'9' ? h - L'0' : (h | 0x20) - L'a' + 10);
        }
        sqlite3_result_double(c, static_cast<double>(static_cast<int32_t>(v)));
        return;
    }
    if (i < s.size() && (s[i] == L'-' || s[i] == L'+'))
        digits += static_cast<char>(s[i++]);
    bool point = false, exponent = false;
    // Spaces and tabs inside the number are skipped, so 1 2 3 reads as 123; D counts as an
    // exponent letter like E, so 1d2 reads as 100. The first other character ends the number.
    for (; i < s.size(); ++i) {
        const wchar_t ch = s[i];
        if (ch == L' ' || ch == L'\t')
            continue;
        if (ch >= L'0' && ch <= L'9') {
            digits += static_cast<char>(ch);
        } else if (ch == L'.' && !point && !exponent) {
            point = true;
            digits += '.';
        } else if ((ch == L'e' || ch == L'E' || ch == L'd' || ch == L'D') && !exponent) {
            exponent = true;
            digits += 'e';
            if (i + 1 < s.size() && (s[i + 1] == L'-' || s[i + 1] == L'+'))
                digits += static_cast<char>(s[++i]);
        } else {
            break;
        }
    }
    char* end = nullptr;
    // strtod reads the longest valid prefix of the gathered text, so empty or sign-only text gives
    // 0; an infinite result such as 1e999 also gives 0.
    const double v = std::strtod(digits.c_str(), &end);
    sqlite3_result_double(c, std::isfinite(v) ? v : 0.0);
}

// Conversions.
void fnCStr(sqlite3_context* c, int argc, sqlite3_value** argv) {
    (void)argc;
    if (isNull(argv[0]))
        invalidNull();
    resultText(c, textOf(argv[0]));
}
void convertWhole(sqlite3_context* c, sqlite3_value* v, double lo, double hi) {
    if (isNull(v))
        invalidNull();
    // Rounding half to even comes before the range check: CInt(2.5) is 2, and CByte(255.5) becomes
    // 256 and raises Overflow.
    resultInteger(c, roundEven(numberOf(v)), lo, hi);
}
void fnCByte(sqlite3_context* c, int, sqlite3_value** argv) {
    convertWhole(c, argv[0], 0, 255);
}
void fnCInt(sqlite3_context* c, int, sqlite3_value** argv) {
    convertWhole(c, argv[0], -32768, 32767);
}
void fnCLng(sqlite3_context* c, int, sqlite3_value** argv) {
    convertWhole(c, argv[0], -2147483648.0, 2147483647.0);
}
void fnCDbl(sqlite3_context* c, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        invalidNull();
    sqlite3_result_double(c, numberOf(argv[0]));
}
void fnCSng(sqlite3_context* c, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        invalidNull();
    const double d = numberOf(argv[0]);
    if (std::fabs(d) > std::numeric_limits<float>::max())
        overflow();
    // Rounded through float to single precision, then stored as a double.
    sqlite3_result_double(c, static_cast<double>(static_cast<float>(d)));
}
void fnCCur(sqlite3_context* c, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        invalidNull();
    const double d = numberOf(argv[0]);
    // The limit is the currency range in whole units; the value is then kept to four decimal
    // places, rounding half to even.
    if (std::fabs(d) > 922337203685477.0)
        overflow();
    sqlite3_result_double(c, roundEven(d * 10000.0) / 10000.0);
}
void fnCDate(sqlite3_context* c, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        invalidNull();
    // Text is parsed as a date and a number must already be a valid serial; the result carries the
    // date tag.
    resultDate(c, dateOf(argv[0]));
}
void fnCBool(sqlite3_context* c, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        invalidNull();
    OxVariant b;
    if (OxHr::failed(variantOf(argv[0]).tryChangeType(VT_BOOL, b)))
        mismatch();
    // True is -1 and False 0, the same values convertValue stores for Boolean.
    sqlite3_result_int(c, b.boolVal() ? -1 : 0);
}
void fnCVar(sqlite3_context* c, int, sqlite3_value** argv) {
    sqlite3_result_value(c, argv[0]);
}
void fnIsNumeric(sqlite3_context* c, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    // Date-tagged reals are not numeric even though they are stored as numbers; text counts when
    // it converts to a double.
    bool ok = sqlite3_value_type(v) == SQLITE_INTEGER ||
              (sqlite3_value_type(v) == SQLITE_FLOAT && !isDate(v));
    if (sqlite3_value_type(v) == SQLITE_TEXT) {
        OxVariant d;
        ok = !OxHr::failed(variantOf(v).tryChangeType(VT_R8, d));
    }
    sqlite3_result_int(c, ok ? -1 : 0);
}
void fnIsDate(sqlite3_context* c, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    // Only date-tagged values and texts that parse as dates count; a plain number does not.
    bool ok = isDate(v);
    if (sqlite3_value_type(v) == SQLITE_TEXT) {
        double serial = 0;
        ok = !OxHr::failed(OxDateTime::parse(textOf(v), serial));
    }
    sqlite3_result_int(c, ok ? -1 : 0);
}
void fnHex(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const int64_t v = wholeOf(argv[0]);
    char buf[32];
    // Negatives that fit 32 bits print as 32-bit two's complement and larger ones as 64-bit:
    // Hex(-1) is FFFFFFFF and Hex(255) is FF.
    const uint64_t bits =
        v < 0 && v >= INT32_MIN ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(bits));
    resultText(c, OxText::fromUtf8(buf));
}
void fnStr(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    // Str writes a point in every locale and a blank where a positive number has no sign.
    const double d = numberOf(argv[0]);
    char buf[64];
    // Whole numbers below 10^15 print with neither exponent nor decimals, others with 15
    // significant digits: Str(5) is ' 5', Str(-5) is '-5'.
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", d);
    else
        std::snprintf(buf, sizeof buf, "%.15g", d);
    std::wstring s = OxText::fromUtf8(buf);
    resultText(c, d >= 0 ? L" " + s : s);
}

// Numbers.
void fnAbs(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    // INT64_MIN has no positive int64_t, so it takes the double path.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) != INT64_MIN)
        sqlite3_result_int64(c, std::llabs(sqlite3_value_int64(argv[0])));
    else
        sqlite3_result_double(c, std::fabs(numberOf(argv[0])));
}
void wholePart(sqlite3_context* c, int argc, sqlite3_value** argv, double (*f)(double)) {
    JET_NULL_IF_ANY_NULL(1);
    // Integers are already whole; other values are floored by Int or truncated by Fix: Int(-1.5)
    // is -2, Fix(-1.5) is -1. A date keeps its tag, so Int of a date-time gives its day.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        sqlite3_result_int64(c, sqlite3_value_int64(argv[0]));
        return;
    }
    const double r = f(numberOf(argv[0]));
    if (isDate(argv[0]))
        resultDate(c, r);
    else
        sqlite3_result_double(c, r);
}
void fnInt(sqlite3_context* c, int argc, sqlite3_value** argv) {
    wholePart(c, argc, argv, [](double d) { return std::floor(d); });
}
void fnFix(sqlite3_context* c, int argc, sqlite3_value** argv) {
    wholePart(c, argc, argv, [](double d) { return std::trunc(d); });
}
void fnRound(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const int64_t places = argc > 1 && !isNull(argv[1]) ? wholeOf(argv[1]) : 0;
    // More than 22 places, or a negative count, is an invalid call.
    if (places < 0 || places > 22)
        invalidCall();
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        sqlite3_result_int64(c, sqlite3_value_int64(argv[0]));
        return;
    }
    const double x = numberOf(argv[0]);
    const double scale = std::pow(10.0, static_cast<double>(places));
    // The scaled value is first cut to 15 significant digits, so that 2.675 reads as the
    // decimal it was written as, then rounded half to even.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x * scale);
    // 2.675 * 100 is 267.49999999999997 as a double; printed with 15 digits it reads 267.5, which
    // rounds to the even 268, giving 2.68. Halves go to even: Round(2.5) is 2.
    const double r = roundEven(std::strtod(buf, nullptr)) / scale;
    sqlite3_result_double(c, r);
}
void fnSgn(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const double d = numberOf(argv[0]);
    sqlite3_result_int(c, d > 0 ? 1 : d < 0 ? -1 : 0);
}
void fnSqr(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const double d = numberOf(argv[0]);
    // The square root of a negative number is an invalid call.
    if (d < 0)
        invalidCall();
    sqlite3_result_double(c, std::sqrt(d));
}
void mathOf(sqlite3_context* c, int argc, sqlite3_value** argv, double (*f)(double),
            bool positive) {
    JET_NULL_IF_ANY_NULL(1);
    const double d = numberOf(argv[0]);
    // Log needs a positive argument; any non-finite result, such as Exp(1000), raises Overflow.
    if (positive && d <= 0)
        invalidCall();
    const double r = f(d);
    if (!std::isfinite(r))
        overflow();
    sqlite3_result_double(c, r);
}
void fnExp(sqlite3_context* c, int argc, sqlite3_value** argv) {
    mathOf(
        c, argc, argv, [](double d) { return std::exp(d); }, false);
}
void fnLog(sqlite3_context* c, int argc, sqlite3_value** argv) {
    mathOf(
        c, argc, argv, [](double d) { return std::log(d); }, true);
}
void fnSin(sqlite3_context* c, int argc, sqlite3_value** argv) {
    mathOf(
        c, argc, argv, [](double d) { return std::sin(d); }, false);
}
void fnCos(sqlite3_context* c, int argc, sqlite3_value** argv) {
    mathOf(
        c, argc, argv, [](double d) { return std::cos(d); }, false);
}
void fnTan(sqlite3_context* c, int argc, sqlite3_value** argv) {
    mathOf(
        c, argc, argv, [](double d) { return std::tan(d); }, false);
}
void fnAtn(sqlite3_context* c, int argc, sqlite3_value** argv) {
    mathOf(
        c, argc, argv, [](double d) { return std::atan(d); }, false);
}

// Dates.
void fnNow(sqlite3_context* c, int, sqlite3_value**) {
    resultDate(c, OxDateTime::now().serial());
}
void fnDate(sqlite3_context* c, int, sqlite3_value**) {
    // Date floors the current serial to drop the time; Time keeps only the fraction, a time on day
    // 0.
    resultDate(c, std::floor(OxDateTime::now().serial()));
}
void fnTime(sqlite3_context* c, int, sqlite3_value**) {
    const double now = OxDateTime::now().serial();
    resultDate(c, now - std::floor(now));
}
void datePartOf(sqlite3_context* c, int argc, sqlite3_value** argv,
                int (OxDateTime::*part)() const) {
    JET_NULL_IF_ANY_NULL(1);
    // Calls the given OxDateTime getter on the argument read as a date; text is parsed first.
    sqlite3_result_int(c, (dateTimeOf(argv[0]).*part)());
}
void fnYear(sqlite3_context* c, int argc, sqlite3_value** argv) {
    datePartOf(c, argc, argv, &OxDateTime::getYear);
}
void fnMonth(sqlite3_context* c, int argc, sqlite3_value** argv) {
    datePartOf(c, argc, argv, &OxDateTime::getMonth);
}
void fnDay(sqlite3_context* c, int argc, sqlite3_value** argv) {
    datePartOf(c, argc, argv, &OxDateTime::getDay);
}
void fnHour(sqlite3_context* c, int argc, sqlite3_value** argv) {
    datePartOf(c, argc, argv, &OxDateTime::getHour);
}
void fnMinute(sqlite3_context* c, int argc, sqlite3_value** argv) {
    datePartOf(c, argc, argv, &OxDateTime::getMinute);
}
void fnSecond(sqlite3_context* c, int argc, sqlite3_value** argv) {
    datePartOf(c, argc, argv, &OxDateTime::getSecond);
}

int firstDayArg(int argc, sqlite3_value** argv, int index) {
    // A missing or Null first day is 1; 0 also maps to 1, and values outside 0..7 are invalid
    // calls.
    if (argc <= index || isNull(argv[index]))
        return 1;
    const int64_t d = wholeOf(argv[index]);
    if (d < 0 || d > 7)
        invalidCall();
    return d == 0 ? 1 : static_cast<int>(d);
}
int weekdayOf(const OxDateTime& d, int firstDay) {
    // Shifts the day of week so that firstDay becomes 1: a day whose getDayOfWeek is 2 gives 1
    // when firstDay is 2, and 2 when firstDay is 1.
    return ((d.getDayOfWeek() - firstDay + 7) % 7) + 1;
}
void fnWeekday(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    sqlite3_result_int(c, weekdayOf(dateTimeOf(argv[0]), firstDayArg(argc, argv, 1)));
}

// The serial of a day given by year, month (any whole number) and day (any offset).
double serialOfDay(int64_t year, int64_t month, double day) {
    if (std::llabs(year) > 100000 || std::llabs(month) > 1200000 || std::fabs(day) > 1e8)
        overflow();
    const int64_t months = year * 12 + (month - 1);
    // Floor division of the month count, so negative months borrow from earlier years: year 2024
    // with month 14 gives 2025-02, and a total of -1 months gives year -1, month 12.
    const int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const int64_t m = months - y * 12 + 1;
    OxDateTime first;
    // Years below 100 or above 9999 raise Overflow.
    if (y < 100 || y > 9999 || !first.setDate(static_cast<int>(y), static_cast<int>(m), 1))
        overflow();
    // The day is an offset from the first of the month: day 1 is the 1st, day 0 the last day of
    // the previous month, and day 32 runs into the next month.
    return first.serial() + day - 1;
}

void fnDateSerial(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(3);
    int64_t year = wholeOf(argv[0]);
    // Years 0 to 29 become 2000 to 2029 and 30 to 99 become 1930 to 1999.
    if (year >= 0 && year < 30)
        year += 2000;
    else if (year >= 30 && year < 100)
        year += 1900;
    resultDate(c, serialOfDay(year, wholeOf(argv[1]), static_cast<double>(wholeOf(argv[2]))));
}

void fnTimeSerial(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(3);
    const double seconds = static_cast<double>(wholeOf(argv[0])) * 3600 +
                           static_cast<double>(wholeOf(argv[1])) * 60 +
                           static_cast<double>(wholeOf(argv[2]));
    double serial = seconds / 86400.0;
    if (serial < 0) {
        // A negative time counts back from midnight of 1899-12-30.
        const double days = std::floor(serial);
        // TimeSerial(-1, 0, 0): -3600 seconds give -0.041666..., its floor is -1 and its fraction
        // 0.958333..., and joinSerial returns -1.958333...
        serial = joinSerial(days, serial - days);
    }
    resultDate(c, serial);
}

void fnDateValue(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    double days, time;
    // DateValue keeps the day count and drops the time; for a negative serial the day is truncated
    // toward zero.
    splitSerial(dateOf(argv[0]), days, time);
    resultDate(c, days);
}
void fnTimeValue(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    double days, time;
    splitSerial(dateOf(argv[0]), days, time);
    // TimeValue keeps only the fraction, a time on day 0.
    resultDate(c, time);
}

enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };
// Codes are matched after trimming and lowering: yyyy year, q quarter, m month, y day of year, d
// day, w weekday, ww week, h hour, n minute, s second; anything else is an invalid call.
Interval intervalOf(sqlite3_value* v) {
    const std::wstring s = OxText::toLower(OxText::trim(textOf(v)));
    if (s == L"yyyy")
        return Interval::Year;
    if (s == L"q")
        return Interval::Quarter;
    if (s == L"m")
        return Interval::Month;
    if (s == L"y")
        return Interval::DayOfYear;
    if (s == L"d")
        return Interval::Day;
    if (s == L"w")
        return Interval::Weekday;
    if (s == L"ww")
        return Interval::Week;
    if (s == L"h")
        return Interval::Hour;
    if (s == L"n")
        return Interval::Minute;
    if (s == L"s")
        return Interval::Second;
    invalidCall();
}

double addMonths(const OxDateTime& d, int64_t months) {
    double days, time;
    splitSerial(d.serial(), days, time);
    // Works in whole months counted from year 0, then clamps the day to the target month's length:
    // 2023-01-31 plus one month gives 2023-02-28, and 2024-01-31 gives 2024-02-29.
    const int64_t total = static_cast<int64_t>(d.getYear()) * 12 + (d.getMonth() - 1) + months;
    const int64_t y = total / 12;
    const int m = static_cast<int>(total % 12) + 1;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = kDays[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        last = 29;
    OxDateTime r;
    // A negative total is refused before y and m are used, together with years outside 100..9999.
    if (total < 0 || y < 100 || y > 9999 ||
        !r.setDate(static_cast<int>(y), m, std::min(d.getDay(), last)))
        invalidCall();
    // The original time of day is put back on the new date.
    return joinSerial(r.serial(), time);
}

void fnDateAdd(sqlite3_context* c, int argc, sqlite3_value** argv) {
    // A Null interval is an error, while a Null number or date gives Null.
    if (isNull(argv[0]))
        invalidNull();
    if (isNull(argv[1]) || isNull(argv[2])) {
        (void)argc;
        sqlite3_result_null(c);
        return;
    }
    const Interval interval = intervalOf(argv[0]);
    // The count is truncated toward zero, so adding 1.9 days adds one day.
    const double n = std::trunc(numberOf(argv[1]));
    if (std::fabs(n) > 1e9)
        overflow();
    const OxDateTime d = dateTimeOf(argv[2]);
    double serial = d.serial();
    double days, time;
    splitSerial(serial, days, time);
    auto addSeconds = [&](double seconds) {
        // Whole seconds from the date's start, so that times keep their exact second.
        const double total =
            std::round((serial < 0 ? days * 86400 - time * 86400 : days * 86400 + time * 86400)) +
            seconds;
        // Example for serial 1.5 plus one hour: the total is 86400 + 43200 + 3600 = 133200
        // seconds, newDays is 1 and rest 0.541666..., so the result is 1.541666...
        const double newDays = std::floor(total / 86400.0);
        const double rest = (total - newDays * 86400.0) / 86400.0;
        return newDays < 0 && rest > 0 ? joinSerial(newDays + 1, rest) : joinSerial(newDays, rest);
    };
    switch (interval) {
        case Interval::Year:
            serial = addMonths(d, static_cast<int64_t>(n) * 12);
            break;
        case Interval::Quarter:
            serial = addMonths(d, static_cast<int64_t>(n) * 3);
            break;
        case Interval::Month:
            serial = addMonths(d, static_cast<int64_t>(n));
            break;
        // y, d and w all add days here; only DateDiff and DatePart treat them differently.
        case Interval::DayOfYear:
        case Interval::Day:
        case Interval::Weekday:
            serial = addSeconds(n * 86400);
            break;
        case Interval::Week:
            serial = addSeconds(n * 7 * 86400);
            break;
        case Interval::Hour:
            serial = addSeconds(n * 3600);
            break;
        case Interval::Minute:
            serial = addSeconds(n * 60);
            break;
        case Interval::Second:
            serial = addSeconds(n);
            break;
    }
    resultDate(c, serial);
}

// Whole days, hours, ... since 1899-12-30 of a serial, as DateDiff counts boundaries.
int64_t unitsOf(double serial, double unitsPerDay) {
    // The 1e-7 absorbs floating error when a time lands just below a whole unit, such as 0.9999999
    // hours for one o'clock.
    double days, time;
    splitSerial(serial, days, time);
    const double within = std::floor(time * unitsPerDay + 1e-7);
    return static_cast<int64_t>(days * unitsPerDay + (serial < 0 ? -within : within));
}

void fnDateDiff(sqlite3_context* c, int argc, sqlite3_value** argv) {
    if (isNull(argv[0]))
        invalidNull();
    if (isNull(argv[1]) || isNull(argv[2])) {
        sqlite3_result_null(c);
        return;
    }
    const Interval interval = intervalOf(argv[0]);
    const OxDateTime a = dateTimeOf(argv[1]);
    const OxDateTime b = dateTimeOf(argv[2]);
    const int firstDay = firstDayArg(argc, argv, 3);
    int64_t r = 0;
    switch (interval) {
        case Interval::Year:
            // Year, quarter and month count calendar boundaries crossed, not elapsed time:
            // 2023-12-31 to 2024-01-01 is one year.
            r = b.getYear() - a.getYear();
            break;
        case Interval::Quarter:
            r = (b.getYear() * 4 + (b.getMonth() - 1) / 3) -
                (a.getYear() * 4 + (a.getMonth() - 1) / 3);
            break;
        case Interval::Month:
            r = (b.getYear() * 12 + b.getMonth()) - (a.getYear() * 12 + a.getMonth());
            break;
        case Interval::DayOfYear:
        case Interval::Day:
            r = unitsOf(b.serial(), 1) - unitsOf(a.serial(), 1);
            break;
        case Interval::Weekday:
            // w counts whole seven-day spans between the day counts, truncating toward zero.
            r = (unitsOf(b.serial(), 1) - unitsOf(a.serial(), 1)) / 7;
            break;
        case Interval::Week: {
            // Boundaries of weeks that start on the first day.
            auto weekStart = [&](const OxDateTime& d) {
                // Each date is moved back to the start of its week by firstDay, so the difference
                // counts week boundaries crossed.
                return unitsOf(d.serial(), 1) - (weekdayOf(d, firstDay) - 1);
            };
            r = (weekStart(b) - weekStart(a)) / 7;
            break;
        }
        case Interval::Hour:
            // Hours, minutes and seconds compare unit counts since day 0, so 10:59 to 11:00 is one
            // hour.
            r = unitsOf(b.serial(), 24) - unitsOf(a.serial(), 24);
            break;
        case Interval::Minute:
            r = unitsOf(b.serial(), 1440) - unitsOf(a.serial(), 1440);
            break;
        case Interval::Second:
            r = unitsOf(b.serial(), 86400) - unitsOf(a.serial(), 86400);
            break;
    }
    sqlite3_result_int64(c, r);
}

void fnDatePart(sqlite3_context* c, int argc, sqlite3_value** argv) {
    if (isNull(argv[0]))
        invalidNull();
    if (isNull(argv[1])) {
        sqlite3_result_null(c);
        return;
    }
    const Interval interval = intervalOf(argv[0]);
    const OxDateTime d = dateTimeOf(argv[1]);
    const int firstDay = firstDayArg(argc, argv, 2);
    int r = 0;
    switch (interval) {
        case Interval::Year:
            r = d.getYear();
            break;
        case Interval::Quarter:
            r = (d.getMonth() - 1) / 3 + 1;
            break;
        case Interval::Month:
            r = d.getMonth();
            break;
        case Interval::DayOfYear:
            r = d.getDayOfYear();
            break;
        case Interval::Day:
            r = d.getDay();
            break;
        case Interval::Weekday:
            r = weekdayOf(d, firstDay);
            break;
        case Interval::Week: {
            // The week of the year that holds 1 January is week 1.
            OxDateTime jan1(d.getYear(), 1, 1);
            // When weekdayOf(jan1, firstDay) is 5, day 4 of the year falls in week (3 + 4) / 7 + 1
            // = 2.
            r = (d.getDayOfYear() - 1 + (weekdayOf(jan1, firstDay) - 1)) / 7 + 1;
            break;
        }
        case Interval::Hour:
            r = d.getHour();
            break;
        case Interval::Minute:
            r = d.getMinute();
            break;
        case Interval::Second:
            r = d.getSecond();
            break;
    }
    sqlite3_result_int(c, r);
}

const wchar_t* const kMonthNames[] = {L"January",   L"February", L"March",    L"April",
                                      L"May",       L"June",     L"July",     L"August",
                                      L"September", L"October",  L"November", L"December"};
const wchar_t* const kDayNames[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                    L"Thursday", L"Friday", L"Saturday"};

void fnMonthName(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const int64_t m = wholeOf(argv[0]);
    if (m < 1 || m > 12)
        invalidCall();
    std::wstring name = kMonthNames[m - 1];
    // A nonzero second argument cuts the name to its first three letters.
    if (argc > 1 && !isNull(argv[1]) && numberOf(argv[1]) != 0)
        name.resize(3);
    resultText(c, name);
}
void fnWeekdayName(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(1);
    const int64_t d = wholeOf(argv[0]);
    if (d < 1 || d > 7)
        invalidCall();
    const int first = firstDayArg(argc, argv, 2);
    // The index shifts by the first day: day 1 with first day 2 picks kDayNames[1].
    std::wstring name = kDayNames[(d - 1 + first - 1) % 7];
    if (argc > 1 && !isNull(argv[1]) && numberOf(argv[1]) != 0)
        name.resize(3);
    resultText(c, name);
}

// Format: the named and custom forms for dates and numbers that queries use.
std::wstring pad2(int v) {
    wchar_t b[8];
    std::swprintf(b, 8, L"%02d", v);
    return b;
}

std::wstring formatDate(const OxDateTime& d, std::wstring_view fmt) {
    std::wstring out;
    size_t i = 0;
    bool afterHour = false;
    // An AM/PM or A/P anywhere in the form switches every hour field to the 12-hour clock.
    const bool twelve = OxText::findNoCase(fmt, L"AM/PM") != std::wstring::npos ||
                        OxText::findNoCase(fmt, L"A/P") != std::wstring::npos;
    // Counts repeats of one letter regardless of case, since | 0x20 lowers ASCII letters.
    auto run = [&](wchar_t ch) {
        size_t n = 0;
        while (i + n < fmt.size() && (fmt[i + n] | 0x20) == ch) ++n;
        return n;
    };
    while (i < fmt.size()) {
        const wchar_t ch = fmt[i];
        const wchar_t lower = static_cast<wchar_t>(ch | 0x20);
        // Quoted text is copied without the quotes; an unclosed quote copies the rest of the form.
        if (ch == L'"') {
            const size_t end = fmt.find(L'"', i + 1);
            out += fmt.substr(i + 1, (end == std::wstring_view::npos ? fmt.size() : end) - i - 1);
            i = end == std::wstring_view::npos ? fmt.size() : end + 1;
            continue;
        }
        if (ch == L'\\' && i + 1 < fmt.size()) {
            out += fmt[i + 1];
            i += 2;
            continue;
        }
        // The case of the marker's first letter picks the case written: AM/PM gives AM or PM,
        // am/pm gives am or pm.
        if (OxText::findNoCase(fmt.substr(i, 5), L"AM/PM") == 0) {
            const bool pm = d.getHour() >= 12;
            const bool upper = fmt[i] == L'A';
            out += upper ? (pm ? L"PM" : L"AM") : (pm ? L"pm" : L"am");
            i += 5;
            continue;
        }
        if (OxText::findNoCase(fmt.substr(i, 3), L"A/P") == 0) {
            const bool pm = d.getHour() >= 12;
            out += fmt[i] == L'A' ? (pm ? L"P" : L"A") : (pm ? L"p" : L"a");
            i += 3;
            continue;
        }
        if (lower == L'd') {
            const size_t n = run(L'd');
            i += n;
            // d gives the day, dd the padded day, ddd a three-letter name and more the full name;
            // a getDayOfWeek of 1 picks kDayNames[0].
            if (n == 1)
                out += std::to_wstring(d.getDay());
            else if (n == 2)
                out += pad2(d.getDay());
            else if (n == 3)
                out += std::wstring(kDayNames[d.getDayOfWeek() - 1]).substr(0, 3);
            else
                out += kDayNames[d.getDayOfWeek() - 1];
            afterHour = false;
            continue;
        }
        if (lower == L'm') {
            const size_t n = run(L'm');
            i += n;
            // m after an hour, with only colons and spaces between, is minutes: hh:mm shows
            // minutes while mm/dd shows the month. Three m give a short month name, four or more
            // the full name.
            if (afterHour && n <= 2) {
                out += n == 1 ? std::to_wstring(d.getMinute()) : pad2(d.getMinute());
            } else if (n == 1) {
                out += std::to_wstring(d.getMonth());
            } else if (n == 2) {
                out += pad2(d.getMonth());
            } else if (n == 3) {
                out += std::wstring(kMonthNames[d.getMonth() - 1]).substr(0, 3);
            } else {
                out += kMonthNames[d.getMonth() - 1];
            }
            afterHour = false;
            continue;
        }
        if (lower == L'y') {
            const size_t n = run(L'y');
            i += n;
            // y alone is the day of the year, yy or yyy the two-digit year, four or more the full
            // year.
            if (n == 1)
                out += std::to_wstring(d.getDayOfYear());
            else if (n <= 3)
                out += pad2(d.getYear() % 100);
            else
                out += std::to_wstring(d.getYear());
            continue;
        }
        if (lower == L'h') {
            const size_t n = run(L'h');
            i += n;
            int h = d.getHour();
            if (twelve)
                h = h % 12 == 0 ? 12 : h % 12;
            out += n == 1 ? std::to_wstring(h) : pad2(h);
            afterHour = true;
            continue;
        }
        if (lower == L'n') {
            const size_t n = run(L'n');
            i += n;
            out += n == 1 ? std::to_wstring(d.getMinute()) : pad2(d.getMinute());
            continue;
        }
        if (lower == L's') {
            const size_t n = run(L's');
            i += n;
            out += n == 1 ? std::to_wstring(d.getSecond()) : pad2(d.getSecond());
            afterHour = false;
            continue;
        }
        if (lower == L'q') {
            ++i;
            out += std::to_wstring((d.getMonth() - 1) / 3 + 1);
            continue;
        }
        if (lower == L'w') {
            const size_t n = run(L'w');
            i += n;
            // w is the day-of-week number; ww is the week of the year, with weeks starting on the
            // day getDayOfWeek numbers 1.
            if (n == 1) {
                out += std::to_wstring(d.getDayOfWeek());
            } else {
                OxDateTime jan1(d.getYear(), 1, 1);
                out += std::to_wstring((d.getDayOfYear() - 1 + (jan1.getDayOfWeek() - 1)) / 7 + 1);
            }
            continue;
        }
        if (ch == L'/') {
            // A slash becomes the user's date separator.
            out += OxUserLocale::current().dateSeparator;
            ++i;
            continue;
        }
        // Any other character ends the hour context, except colons and spaces, which keep it.
        if (ch != L':')
            afterHour = afterHour && ch == L' ';
        out += ch;
        ++i;
    }
    return out;
}

// A number by a custom form: 0 and # digits, a point, a comma for thousands, % and E+.
std::wstring formatNumber(double value, std::wstring_view section) {
    const OxUserLocale locale = OxUserLocale::current();
    size_t intZeros = 0, fracZeros = 0, fracHashes = 0;
    bool point = false, thousands = false, percent = false, scientific = false;
    std::wstring prefix, suffix;
    bool inDigits = false, afterDigits = false;
    // One pass reads the section: literals before the first placeholder go to the prefix and those
    // after it to the suffix, while the placeholders only set counts and flags.
    for (size_t i = 0; i < section.size(); ++i) {
        const wchar_t ch = section[i];
        if (ch == L'"') {
            const size_t end = section.find(L'"', i + 1);
            std::wstring_view lit = section.substr(
                i + 1, (end == std::wstring_view::npos ? section.size() : end) - i - 1);
            (afterDigits || inDigits ? suffix : prefix) += lit;
            i = end == std::wstring_view::npos ? section.size() : end;
            continue;
        }
        if (ch == L'\\' && i + 1 < section.size()) {
            (afterDigits || inDigits ? suffix : prefix) += section[++i];
            continue;
        }
        // E+ or E- after a digit placeholder switches to scientific form; the zeros after the sign
        // are consumed, and the exponent is always written with at least two digits.
        if ((ch == L'E' || ch == L'e') && i + 1 < section.size() &&
            (section[i + 1] == L'+' || section[i + 1] == L'-') && inDigits) {
            scientific = true;
            i += 1;
            while (i + 1 < section.size() && section[i + 1] == L'0') ++i;
            continue;
        }
        if (ch == L'0' || ch == L'#') {
            inDigits = true;
            if (point)
                (ch == L'0' ? fracZeros : fracHashes)++;
            else if (ch == L'0')
                ++intZeros;
            continue;
        }
        if (ch == L'.' && !point) {
            point = true;
            inDigits = true;
            continue;
        }
        // A comma among the integer placeholders turns on grouping; anywhere else it is a literal.
        if (ch == L',' && inDigits && !point) {
            thousands = true;
            continue;
        }
        // The percent sign multiplies by 100 and also stays in the text as a literal.
        if (ch == L'%')
            percent = true;
        if (inDigits) {
            afterDigits = true;
            inDigits = false;
        }
        (afterDigits ? suffix : prefix) += ch;
    }
    if (percent)
        value *= 100;
    const size_t places = fracZeros + fracHashes;
    std::wstring digits;
    int exponent = 0;
    // Example with 0.00E+00 and 12345: the exponent is 4 and the value 1.2345, written as
    // 1.23E+04.
    if (scientific && value != 0) {
        exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        value /= std::pow(10.0, exponent);
    }
    char buf[400];
    // Format rounds half away from zero.
    const double scale = std::pow(10.0, static_cast<double>(places));
    double rounded = std::round(std::fabs(value) * scale) / scale;
    // Example with #,##0.00 and 1234.5: the digits print as 1234.50, then become 1,234.50 with the
    // user's separators.
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(places), rounded);
    std::string s = buf;
    std::string intPart = s.substr(0, s.find('.'));
    // Trailing zeros beyond the count of 0 places are dropped below, so 0.## shows 1.5 for 1.5,
    // and 1 followed by the decimal separator for 1.
    std::string frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
    while (frac.size() > fracZeros && !frac.empty() && frac.back() == '0') frac.pop_back();
    // With no 0 in the integer part a zero integer is left out: #.00 shows 0.5 as the separator
    // followed by 50. Zeros then pad the integer part to the count of 0 placeholders, so 000 shows
    // 7 as 007.
    if (intPart == "0" && intZeros == 0)
        intPart.clear();
    while (intPart.size() < intZeros) intPart.insert(intPart.begin(), '0');
    std::wstring out;
    for (size_t i = 0; i < intPart.size(); ++i) {
        // A separator goes before each group of three digits from the right: 1234567 becomes
        // 1,234,567.
        if (thousands && i > 0 && (intPart.size() - i) % 3 == 0)
            out += locale.groupSeparator;
        out += static_cast<wchar_t>(intPart[i]);
    }
    if (!frac.empty() || (point && fracZeros > 0)) {
        out += locale.decimalSeparator;
        out += OxText::fromUtf8(frac);
    } else if (point && fracHashes > 0 && frac.empty()) {
        out += locale.decimalSeparator;
    }
    if (scientific) {
        out += exponent < 0 ? L"E-" : L"E+";
        out += pad2(std::abs(exponent));
    }
    // The sign comes from the value but is dropped when the shown value rounds to zero, so -0.001
    // in 0.00 shows 0.00.
    const bool negative = value < 0 && rounded != 0;
    return (negative ? L"-" : L"") + prefix + out + suffix;
}

// Splits a form at unquoted semicolons; a backslash escape is kept together with its character so
// the formatters still see it, and an escaped semicolon does not split. The result always has at
// least one section.
std::vector<std::wstring> sections(std::wstring_view fmt) {
    std::vector<std::wstring> out(1);
    bool quoted = false;
    for (size_t i = 0; i < fmt.size(); ++i) {
        const wchar_t ch = fmt[i];
        if (ch == L'"')
            quoted = !quoted;
        if (ch == L';' && !quoted) {
            out.emplace_back();
            continue;
        }
        if (ch == L'\\' && i + 1 < fmt.size()) {
            out.back() += ch;
            out.back() += fmt[++i];
            continue;
        }
        out.back() += ch;
    }
    return out;
}

// Any unquoted, unescaped 0 or # makes the form a number form at once; otherwise any date letter
// makes it a date form.
bool looksLikeDateFormat(std::wstring_view fmt) {
    bool quoted = false;
    bool dateLetters = false;
    for (size_t i = 0; i < fmt.size(); ++i) {
        const wchar_t ch = fmt[i];
        if (ch == L'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (ch == L'\\') {
            ++i;
            continue;
        }
        if (ch == L'0' || ch == L'#')
            return false;
        const wchar_t l = static_cast<wchar_t>(ch | 0x20);
        if (l == L'd' || l == L'm' || l == L'y' || l == L'h' || l == L'n' || l == L's' ||
            l == L'q' || l == L'w')
            dateLetters = true;
    }
    return dateLetters;
}

void fnFormat(sqlite3_context* c, int argc, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    const std::wstring fmt = argc > 1 && !isNull(argv[1]) ? textOf(argv[1]) : std::wstring();
    // A Null value takes the fourth section when there is one, else empty text.
    if (isNull(v)) {
        const auto parts = sections(fmt);
        if (parts.size() >= 4)
            resultText(c, parts[3]);
        else
            resultText(c, L"");
        return;
    }
    const std::wstring named = OxText::toLower(OxText::trim(fmt));
    // An empty or blank form gives the value's plain text.
    if (named.empty()) {
        resultText(c, textOf(v));
        return;
    }
    struct Named {
        const wchar_t* name;
        const wchar_t* form;
        bool date;
    };
    static const Named kNamed[] = {
        {L"long date", L"dddd, mmmm d, yyyy", true},
        {L"medium date", L"dd-mmm-yy", true},
        {L"long time", L"h:nn:ss AM/PM", true},
        {L"medium time", L"hh:nn AM/PM", true},
        {L"short time", L"hh:nn", true},
        {L"fixed", L"0.00", false},
        {L"standard", L"#,##0.00", false},
        {L"percent", L"0.00%", false},
        {L"scientific", L"0.00E+00", false},
    };
    // General date and short date use the platform's default date text; short date first drops the
    // time.
    if (named == L"general date" || named == L"short date") {
        OxDateTime d(dateOf(v));
        std::wstring text = d.format();
        if (named == L"short date") {
            double days, time;
            splitSerial(d.serial(), days, time);
            text = OxDateTime(days).format();
        }
        resultText(c, text);
        return;
    }
    if (named == L"general number") {
        OxVariant t;
        if (OxHr::failed(OxVariant(numberOf(v)).tryChangeType(VT_BSTR, t)))
            mismatch();
        resultText(c, t.str());
        return;
    }
    // Currency uses grouping and two places with no currency symbol.
    if (named == L"currency") {
        const double d = numberOf(v);
        resultText(c, formatNumber(d, L"#,##0.00"));
        return;
    }
    if (named == L"yes/no" || named == L"true/false" || named == L"on/off") {
        // Any nonzero number picks the true word.
        const bool b = numberOf(v) != 0;
        const wchar_t* const texts[3][2] = {{L"No", L"Yes"}, {L"False", L"True"}, {L"Off", L"On"}};
        const int k = named == L"yes/no" ? 0 : named == L"true/false" ? 1 : 2;
        resultText(c, texts[k][b ? 1 : 0]);
        return;
    }
    std::wstring form = fmt;
    bool dateForm = false;
    // A named form is replaced by its pattern and kind; an unknown name leaves the form as given,
    // which looksLikeDateFormat then classifies.
    for (const Named& n : kNamed)
        if (named == n.name) {
            form = n.form;
            dateForm = n.date;
        }
    if (form == fmt)
        dateForm = looksLikeDateFormat(fmt);
    // The forms > and < only change the case of the value's text.
    if (named == L">" || named == L"<") {
        const std::wstring s = textOf(v);
        resultText(c, named == L">" ? OxText::toUpper(s) : OxText::toLower(s));
        return;
    }
    if (dateForm) {
        resultText(c, formatDate(OxDateTime(dateOf(v)), form));
        return;
    }
    const double d = numberOf(v);
    const auto parts = sections(form);
    // A negative value uses the second section with its magnitude, so that section supplies any
    // sign; zero uses the third.
    if (d < 0 && parts.size() >= 2 && !parts[1].empty()) {
        std::wstring s = formatNumber(-d, parts[1]);
        resultText(c, s);
        return;
    }
    if (d == 0 && parts.size() >= 3 && !parts[2].empty()) {
        resultText(c, formatNumber(d, parts[2]));
        return;
    }
    // Everything else, including a negative value without a second section, goes through the first
    // section, where formatNumber adds the minus sign.
    resultText(c, formatNumber(d, parts[0]));
}

// LIKE with Jet's ANSI wildcards, overriding the engine's.
void fnLike(sqlite3_context* c, int argc, sqlite3_value** argv) {
    JET_NULL_IF_ANY_NULL(2);
    // The engine calls like(pattern, text).
    const bool match = likeMatch(textOf(argv[1]), textOf(argv[0]));
    sqlite3_result_int(c, match ? 1 : 0);
}

// Value conversion to a column's type before it is stored.
void convertValue(sqlite3_context* c, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    // The arguments are the value, the column's Jet type as an integer and the column's size.
    const auto type = static_cast<OxJetType>(sqlite3_value_int(argv[1]));
    if (isNull(v)) {
        // A Yes/No field stores No for Null.
        if (type == OxJetType::Boolean)
            sqlite3_result_int(c, 0);
        else
            sqlite3_result_null(c);
        return;
    }
    // The size limits Text in characters and Binary in bytes; zero or less means no limit.
    const int64_t size = sqlite3_value_int64(argv[2]);
    const int vt = sqlite3_value_type(v);
    switch (type) {
        case OxJetType::Boolean: {
            OxVariant b;
            // Text and numbers convert through the variant; true is stored as -1.
            if (OxHr::failed(variantOf(v).tryChangeType(VT_BOOL, b)))
                mismatch();
            sqlite3_result_int(c, b.boolVal() ? -1 : 0);
            return;
        }
        case OxJetType::Byte:
            // Whole-number types round half to even, then check the range: 2.5 stores 2 in an
            // Integer column, and 40000 raises Overflow.
            resultInteger(c, roundEven(numberOf(v)), 0, 255);
            return;
        case OxJetType::Integer:
            resultInteger(c, roundEven(numberOf(v)), -32768, 32767);
            return;
        case OxJetType::Long:
            resultInteger(c, roundEven(numberOf(v)), -2147483648.0, 2147483647.0);
            return;
        case OxJetType::BigInt:
            // BigInt keeps integers exactly; reals are rounded and bounded just inside the int64_t
            // range so the cast stays defined.
            if (vt == SQLITE_INTEGER) {
                sqlite3_result_int64(c, sqlite3_value_int64(v));
                return;
            }
            resultInteger(c, roundEven(numberOf(v)), -9.2233720368547748e18, 9.2233720368547748e18);
            return;
        case OxJetType::Currency: {
            const double d = numberOf(v);
            if (std::fabs(d) > 922337203685477.0)
                overflow();
            // Four decimal places, half to even: a value that scales to 12345.5 ten-thousandths is
            // stored as 1.2346.
            sqlite3_result_double(c, roundEven(d * 10000.0) / 10000.0);
            return;
        }
        case OxJetType::Single: {
            const double d = numberOf(v);
            if (std::fabs(d) > std::numeric_limits<float>::max())
                overflow();
            sqlite3_result_double(c, static_cast<double>(static_cast<float>(d)));
            return;
        }
        case OxJetType::Double:
            sqlite3_result_double(c, numberOf(v));
            return;
        case OxJetType::Numeric:
            // Decimals keep the value they are given: a number as a number, a text of
            // digits (beyond a double's precision) as those digits.
            if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) {
                sqlite3_result_value(c, v);
                return;
            }
            {
                const double d = numberOf(v);
                const std::wstring t = OxText::trim(textOf(v));
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.15g", d);
                // Text keeps its digits only when the double would lose them: 12345678901234567890
                // prints as 1.23456789012346e+19, differs and is stored as text, while 1.5 matches
                // and is stored as a number. Text with anything besides digits, minus signs and
                // points is stored as the double.
                if (OxText::fromUtf8(buf) == t ||
                    t.find_first_not_of(L"-0123456789.") != std::wstring::npos)
                    sqlite3_result_double(c, d);
                else
                    resultText(c, t);
            }
            return;
        case OxJetType::DateTime:
        case OxJetType::DateTimeExtended:
            // Text is parsed as a date, numbers are range checked, and the result carries the date
            // tag.
            resultDate(c, dateOf(v));
            return;
        case OxJetType::Text:
        case OxJetType::Memo: {
            // A blob cannot be stored as text and is a type mismatch.
            if (vt == SQLITE_BLOB)
                mismatch();
            const std::wstring t = textOf(v);
            // Length is counted in wchar_t units; Memo has no limit here.
            if (type == OxJetType::Text && size > 0 && static_cast<int64_t>(t.size()) > size)
                throw FunctionError(
                    "The field is too small to accept the amount of data you attempted to add. "
                    "Try inserting or pasting less data.");
            resultText(c, t);
            return;
        }
        case OxJetType::ReplicationId: {
            std::wstring t = OxText::trim(textOf(v));
            // Braces are added when missing, then the text must be 38 characters long; it is
            // stored upper-case.
            if (!t.empty() && t.front() != L'{')
                t = L"{" + t + L"}";
            if (t.size() != 38)
                mismatch();
            resultText(c, OxText::toUpper(t));
            return;
        }
        case OxJetType::Binary:
        case OxJetType::OleObject:
            if (vt == SQLITE_TEXT) {
                // Text stored in a binary column keeps its UTF-16 bytes, as Jet keeps them.
                const std::u16string u = OxText::toUtf16(textOf(v));
                // Two bytes per unit: 'abc' becomes a 6-byte blob.
                sqlite3_result_blob64(c, u.data(), u.size() * 2, SQLITE_TRANSIENT);
                return;
            }
            if (vt != SQLITE_BLOB)
                mismatch();
            // Only Binary columns enforce the size, in bytes; OleObject does not.
            if (type == OxJetType::Binary && size > 0 && sqlite3_value_bytes(v) > size)
                throw FunctionError(
                    "The field is too small to accept the amount of data you attempted to add. "
                    "Try inserting or pasting less data.");
            sqlite3_result_value(c, v);
            return;
        default:
            // Other types store the value as given.
            sqlite3_result_value(c, v);
            return;
    }
}

// The value of a refusal, short and on one line.
std::string shownValue(sqlite3_value* v) {
    constexpr size_t kShown = 80;
    switch (sqlite3_value_type(v)) {
        case SQLITE_BLOB:
            // A blob shows only its size.
            return std::to_string(sqlite3_value_bytes(v)) + " bytes";
        case SQLITE_TEXT: {
            std::wstring t = textOf(v);
            if (t.size() > kShown)
                t = t.substr(0, kShown) + L"...";
            // Control characters are replaced so the message stays on one line.
            for (wchar_t& ch : t)
                if (ch < 0x20)
                    ch = L'?';
            std::string shown = "'";
            shown += OxText::toUtf8(t);
            return shown + "'";
        }
        default:
            // Numbers show their Jet text; NULL shows as empty.
            return OxText::toUtf8(textOf(v));
    }
}

// jet_cv(value, type, size[, column]): with the column's name, a refusal names the column
// and the value after Jet's own message.
void fnConvert(sqlite3_context* c, int argc, sqlite3_value** argv) {
    try {
        convertValue(c, argv);
    } catch (const FunctionError& e) {
        // Without a column name the original error goes on unchanged.
        if (argc < 4)
            throw;
        const unsigned char* column = sqlite3_value_text(argv[3]);
        throw FunctionError(std::string(e.what()) + " (column " +
                            (column ? reinterpret_cast<const char*>(column) : "") + ", value " +
                            shownValue(argv[0]) + ")");
    }
}

// Aggregates.
struct FirstLast {
    // SQLite zero-fills the aggregate context when it first allocates it, so value starts null and
    // seen false.
    sqlite3_value* value;
    bool seen;
};
void firstStep(sqlite3_context* c, int, sqlite3_value** argv) {
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(c, sizeof(FirstLast)));
    if (!s)
        return sqlite3_result_error_nomem(c);
    // First keeps the first row's value, even a Null; later rows are ignored.
    if (!s->seen) {
        s->value = sqlite3_value_dup(argv[0]);
        s->seen = true;
    }
}
void lastStep(sqlite3_context* c, int, sqlite3_value** argv) {
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(c, sizeof(FirstLast)));
    if (!s)
        return sqlite3_result_error_nomem(c);
    // Last replaces the kept value on every row; freeing a null value does nothing.
    sqlite3_value_free(s->value);
    s->value = sqlite3_value_dup(argv[0]);
    s->seen = true;
}
void firstLastFinal(sqlite3_context* c) {
    auto* s = static_cast<FirstLast*>(sqlite3_aggregate_context(c, 0));
    if (!s || !s->value) {
        sqlite3_result_null(c);
        return;
    }
    sqlite3_result_value(c, s->value);
    // Freed here because the context memory is released without any destructor running.
    sqlite3_value_free(s->value);
    s->value = nullptr;
}

// Min and Max of decimals, by their exact value (see fnNumberKey).
// The extreme so far and its key, kept so that each row's key is made once.
struct Extreme {
    sqlite3_value* value;
    // Heap-allocated because the aggregate context is raw zero-filled memory where a std::string
    // cannot be placed directly; extremeFinal deletes it.
    std::string* key;
};
template <bool kMax>
void extremeStep(sqlite3_context* c, int, sqlite3_value** argv) {
    auto* s = static_cast<Extreme*>(sqlite3_aggregate_context(c, sizeof(Extreme)));
    if (!s)
        return sqlite3_result_error_nomem(c);
    try {
        std::string key = numberKeyOf(argv[0]);
        // Null values are skipped, so Min and Max ignore them.
        if (key.empty())
            return;
        if (s->key) {
            const int order = key.compare(*s->key);
            // A tie keeps the earlier row: Max replaces only on a strictly larger key and Min only
            // on a strictly smaller one.
            if (kMax ? order <= 0 : order >= 0)
                return;
            *s->key = std::move(key);
        } else {
            s->key = new std::string(std::move(key));
        }
    } catch (const FunctionError& e) {
        return sqlite3_result_error(c, e.what(), -1);
    } catch (const std::bad_alloc&) {
        return sqlite3_result_error_nomem(c);
    }
    // The row's own value is kept, not its key, so the result keeps the original type and digits.
    sqlite3_value_free(s->value);
    s->value = sqlite3_value_dup(argv[0]);
    if (!s->value)
        sqlite3_result_error_nomem(c);
}
void extremeFinal(sqlite3_context* c) {
    auto* s = static_cast<Extreme*>(sqlite3_aggregate_context(c, 0));
    if (!s || !s->value)
        sqlite3_result_null(c);
    else
        sqlite3_result_value(c, s->value);
    // Cleanup runs even when no row was seen.
    if (s) {
        sqlite3_value_free(s->value);
        delete s->key;
        s->value = nullptr;
        s->key = nullptr;
    }
}

struct Moments {
    // Welford's running mean and sum of squares.
    int64_t n;
    double mean;
    double m2;
};
void momentsStep(sqlite3_context* c, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        return;
    auto* s = static_cast<Moments*>(sqlite3_aggregate_context(c, sizeof(Moments)));
    if (!s)
        return sqlite3_result_error_nomem(c);
    // Text and integers are read as doubles by the engine's conversion.
    const double x = sqlite3_value_double(argv[0]);
    ++s->n;
    const double delta = x - s->mean;
    s->mean += delta / static_cast<double>(s->n);
    // Example 2 then 4: after 2, mean is 2 and m2 is 0; after 4, delta is 2, mean 3 and m2 2. The
    // sample variance is 2 / 1 = 2 and the population variance 2 / 2 = 1.
    s->m2 += delta * (x - s->mean);
}
void momentsFinal(sqlite3_context* c, bool sample, bool root) {
    auto* s = static_cast<Moments*>(sqlite3_aggregate_context(c, 0));
    // Sample forms need two values and population forms one; fewer give Null.
    const int64_t min = sample ? 2 : 1;
    if (!s || s->n < min) {
        sqlite3_result_null(c);
        return;
    }
    const double var = s->m2 / static_cast<double>(sample ? s->n - 1 : s->n);
    sqlite3_result_double(c, root ? std::sqrt(var) : var);
}
void stDevFinal(sqlite3_context* c) {
    momentsFinal(c, true, true);
}
void stDevPFinal(sqlite3_context* c) {
    momentsFinal(c, false, true);
}
void varFinal(sqlite3_context* c) {
    momentsFinal(c, true, false);
}
void varPFinal(sqlite3_context* c) {
    momentsFinal(c, false, false);
}

// Every scalar runs through this, so that Jet's errors reach the engine as its errors.
struct Scalar {
    const char* name;
    int args;  // -1: any count (the renderer checks it)
    Fn fn;
    bool deterministic;
};

void dispatch(sqlite3_context* c, int argc, sqlite3_value** argv) {
    // Each registration passes its Scalar as user data, so one wrapper serves every function.
    const auto* s = static_cast<const Scalar*>(sqlite3_user_data(c));
    // No exception may leave a callback into the engine's C code, so every kind is caught here and
    // reported as the statement's error.
    try {
        s->fn(c, argc, argv);
    } catch (const FunctionError& e) {
        sqlite3_result_error(c, e.what(), -1);
    } catch (const OxComError& e) {
        sqlite3_result_error(c, OxText::toUtf8(e.Description()).c_str(), -1);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(c);
    } catch (const std::exception& e) {
        sqlite3_result_error(c, e.what(), -1);
    }
}

// kConvert appears twice, for its three- and four-argument forms, and -1 entries take any count.
// Now, Date and Time read the clock and so are not marked deterministic; the like entry replaces
// the engine's own LIKE.
const Scalar kScalars[] = {
    {kDateTag, 1, fnDateTag, true},
    {kConvert, 3, fnConvert, true},
    {kConvert, 4, fnConvert, true},
    {"like", 2, fnLike, true},
    {kNumberKey, 1, fnNumberKey, true},
    {"jet_concat", 2, fnConcat, true},
    {"jet_add", 2, fnAdd, true},
    {"jet_div", 2, fnDivide, true},
    {"jet_idiv", 2, fnIntDivide, true},
    {"jet_mod", 2, fnMod, true},
    {"jet_pow", 2, fnPower, true},
    {"jet_xor", 2, fnXor, true},
    {"jet_eqv", 2, fnEqv, true},
    {"jet_imp", 2, fnImp, true},
    {"jet_not", 1, fnNot, true},
    {"jet_len", 1, fnLen, true},
    {"jet_left", 2, fnLeft, true},
    {"jet_right", 2, fnRight, true},
    {"jet_mid", -1, fnMid, true},
    {"jet_instr", -1, fnInStr, true},
    {"jet_ucase", 1, fnUCase, true},
    {"jet_lcase", 1, fnLCase, true},
    {"jet_trim", 1, fnTrim, true},
    {"jet_ltrim", 1, fnLTrim, true},
    {"jet_rtrim", 1, fnRTrim, true},
    {"jet_replace", -1, fnReplace, true},
    {"jet_space", 1, fnSpace, true},
    {"jet_string", 2, fnString, true},
    {"jet_strcomp", -1, fnStrComp, true},
    {"jet_strreverse", 1, fnStrReverse, true},
    {"jet_chr", 1, fnChr, true},
    {"jet_asc", 1, fnAsc, true},
    {"jet_val", 1, fnVal, true},
    {"jet_str", 1, fnStr, true},
    {"jet_hex", 1, fnHex, true},
    {"jet_cstr", 1, fnCStr, true},
    {"jet_cbyte", 1, fnCByte, true},
    {"jet_cint", 1, fnCInt, true},
    {"jet_clng", 1, fnCLng, true},
    {"jet_cdbl", 1, fnCDbl, true},
    {"jet_csng", 1, fnCSng, true},
    {"jet_ccur", 1, fnCCur, true},
    {"jet_cdate", 1, fnCDate, true},
    {"jet_cbool", 1, fnCBool, true},
    {"jet_cvar", 1, fnCVar, true},
    {"jet_isnumeric", 1, fnIsNumeric, true},
    {"jet_isdate", 1, fnIsDate, true},
    {"jet_abs", 1, fnAbs, true},
    {"jet_int", 1, fnInt, true},
    {"jet_fix", 1, fnFix, true},
    {"jet_round", -1, fnRound, true},
    {"jet_sgn", 1, fnSgn, true},
    {"jet_sqr", 1, fnSqr, true},
    {"jet_exp", 1, fnExp, true},
    {"jet_log", 1, fnLog, true},
    {"jet_sin", 1, fnSin, true},
    {"jet_cos", 1, fnCos, true},
    {"jet_tan", 1, fnTan, true},
    {"jet_atn", 1, fnAtn, true},
    {"jet_now", 0, fnNow, false},
    {"jet_date", 0, fnDate, false},
    {"jet_time", 0, fnTime, false},
    {"jet_year", 1, fnYear, true},
    {"jet_month", 1, fnMonth, true},
    {"jet_day", 1, fnDay, true},
    {"jet_hour", 1, fnHour, true},
    {"jet_minute", 1, fnMinute, true},
    {"jet_second", 1, fnSecond, true},
    {"jet_weekday", -1, fnWeekday, true},
    {"jet_dateadd", 3, fnDateAdd, true},
    {"jet_datediff", -1, fnDateDiff, true},
    {"jet_datepart", -1, fnDatePart, true},
    {"jet_dateserial", 3, fnDateSerial, true},
    {"jet_timeserial", 3, fnTimeSerial, true},
    {"jet_datevalue", 1, fnDateValue, true},
    {"jet_timevalue", 1, fnTimeValue, true},
    {"jet_monthname", -1, fnMonthName, true},
    {"jet_weekdayname", -1, fnWeekdayName, true},
    {"jet_format", -1, fnFormat, true},
};

constexpr uint8_t T(OxJetType t) {
    return static_cast<uint8_t>(t);
}

// Maps Jet names to engine function names; some Jet names share one engine function, such as Chr
// and ChrW, Asc and AscW, CDate and CVDate. Count, Sum, Avg, Min and Max map to the engine's
// built-in aggregates.
const FunctionInfo kFunctions[] = {
    // Aggregates.
    {L"Count", "count", 1, 1, T(OxJetType::Long), true},
    {L"Sum", "sum", 1, 1, kSameAsFirst, true},
    {L"Avg", "avg", 1, 1, T(OxJetType::Double), true},
    {L"Min", "min", 1, 1, kSameAsFirst, true},
    {L"Max", "max", 1, 1, kSameAsFirst, true},
    {L"First", "jet_first", 1, 1, kSameAsFirst, true},
    {L"Last", "jet_last", 1, 1, kSameAsFirst, true},
    {L"StDev", "jet_stdev", 1, 1, T(OxJetType::Double), true},
    {L"StDevP", "jet_stdevp", 1, 1, T(OxJetType::Double), true},
    {L"Var", "jet_var", 1, 1, T(OxJetType::Double), true},
    {L"VarP", "jet_varp", 1, 1, T(OxJetType::Double), true},
    // Text.
    {L"Len", "jet_len", 1, 1, T(OxJetType::Long), false},
    {L"Left", "jet_left", 2, 2, T(OxJetType::Text), false},
    {L"Right", "jet_right", 2, 2, T(OxJetType::Text), false},
    {L"Mid", "jet_mid", 2, 3, T(OxJetType::Text), false},
    {L"InStr", "jet_instr", 2, 4, T(OxJetType::Long), false},
    {L"UCase", "jet_ucase", 1, 1, T(OxJetType::Text), false},
    {L"LCase", "jet_lcase", 1, 1, T(OxJetType::Text), false},
    {L"Trim", "jet_trim", 1, 1, T(OxJetType::Text), false},
    {L"LTrim", "jet_ltrim", 1, 1, T(OxJetType::Text), false},
    {L"RTrim", "jet_rtrim", 1, 1, T(OxJetType::Text), false},
    {L"Replace", "jet_replace", 3, 6, T(OxJetType::Text), false},
    {L"Space", "jet_space", 1, 1, T(OxJetType::Text), false},
    {L"String", "jet_string", 2, 2, T(OxJetType::Text), false},
    {L"StrComp", "jet_strcomp", 2, 3, T(OxJetType::Integer), false},
    {L"StrReverse", "jet_strreverse", 1, 1, T(OxJetType::Text), false},
    {L"Chr", "jet_chr", 1, 1, T(OxJetType::Text), false},
    {L"ChrW", "jet_chr", 1, 1, T(OxJetType::Text), false},
    {L"Asc", "jet_asc", 1, 1, T(OxJetType::Integer), false},
    {L"AscW", "jet_asc", 1, 1, T(OxJetType::Integer), false},
    {L"Val", "jet_val", 1, 1, T(OxJetType::Double), false},
    {L"Str", "jet_str", 1, 1, T(OxJetType::Text), false},
    {L"Hex", "jet_hex", 1, 1, T(OxJetType::Text), false},
    {L"Format", "jet_format", 1, 2, T(OxJetType::Text), false},
    // Conversions.
    {L"CStr", "jet_cstr", 1, 1, T(OxJetType::Text), false},
    {L"CByte", "jet_cbyte", 1, 1, T(OxJetType::Byte), false},
    {L"CInt", "jet_cint", 1, 1, T(OxJetType::Integer), false},
    {L"CLng", "jet_clng", 1, 1, T(OxJetType::Long), false},
    {L"CDbl", "jet_cdbl", 1, 1, T(OxJetType::Double), false},
    {L"CSng", "jet_csng", 1, 1, T(OxJetType::Single), false},
    {L"CCur", "jet_ccur", 1, 1, T(OxJetType::Currency), false},
    {L"CDate", "jet_cdate", 1, 1, T(OxJetType::DateTime), false},
    {L"CVDate", "jet_cdate", 1, 1, T(OxJetType::DateTime), false},
    {L"CBool", "jet_cbool", 1, 1, T(OxJetType::Boolean), false},
    {L"CVar", "jet_cvar", 1, 1, kSameAsFirst, false},
    {L"IsNumeric", "jet_isnumeric", 1, 1, T(OxJetType::Boolean), false},
    {L"IsDate", "jet_isdate", 1, 1, T(OxJetType::Boolean), false},
    // Numbers.
    {L"Abs", "jet_abs", 1, 1, kSameAsFirst, false},
    {L"Int", "jet_int", 1, 1, kSameAsFirst, false},
    {L"Fix", "jet_fix", 1, 1, kSameAsFirst, false},
    {L"Round", "jet_round", 1, 2, kSameAsFirst, false},
    {L"Sgn", "jet_sgn", 1, 1, T(OxJetType::Integer), false},
    {L"Sqr", "jet_sqr", 1, 1, T(OxJetType::Double), false},
    {L"Exp", "jet_exp", 1, 1, T(OxJetType::Double), false},
    {L"Log", "jet_log", 1, 1, T(OxJetType::Double), false},
    {L"Sin", "jet_sin", 1, 1, T(OxJetType::Double), false},
    {L"Cos", "jet_cos", 1, 1, T(OxJetType::Double), false},
    {L"Tan", "jet_tan", 1, 1, T(OxJetType::Double), false},
    {L"Atn", "jet_atn", 1, 1, T(OxJetType::Double), false},
    // Dates.
    {L"Now", "jet_now", 0, 0, T(OxJetType::DateTime), false},
    {L"Date", "jet_date", 0, 0, T(OxJetType::DateTime), false},
    {L"Time", "jet_time", 0, 0, T(OxJetType::DateTime), false},
    {L"Year", "jet_year", 1, 1, T(OxJetType::Integer), false},
    {L"Month", "jet_month", 1, 1, T(OxJetType::Integer), false},
    {L"Day", "jet_day", 1, 1, T(OxJetType::Integer), false},
    {L"Hour", "jet_hour", 1, 1, T(OxJetType::Integer), false},
    {L"Minute", "jet_minute", 1, 1, T(OxJetType::Integer), false},
    {L"Second", "jet_second", 1, 1, T(OxJetType::Integer), false},
    {L"Weekday", "jet_weekday", 1, 2, T(OxJetType::Integer), false},
    {L"DateAdd", "jet_dateadd", 3, 3, T(OxJetType::DateTime), false},
    {L"DateDiff", "jet_datediff", 3, 5, T(OxJetType::Long), false},
    {L"DatePart", "jet_datepart", 2, 4, T(OxJetType::Integer), false},
    {L"DateSerial", "jet_dateserial", 3, 3, T(OxJetType::DateTime), false},
    {L"TimeSerial", "jet_timeserial", 3, 3, T(OxJetType::DateTime), false},
    {L"DateValue", "jet_datevalue", 1, 1, T(OxJetType::DateTime), false},
    {L"TimeValue", "jet_timevalue", 1, 1, T(OxJetType::DateTime), false},
    {L"MonthName", "jet_monthname", 1, 2, T(OxJetType::Text), false},
    {L"WeekdayName", "jet_weekdayname", 1, 3, T(OxJetType::Text), false},
};

bool registerScalar(sqlite3* db, const Scalar& s) {
    // SQLITE_SUBTYPE is set on every scalar because the functions read the date subtype of their
    // arguments; deterministic ones are also marked innocuous.
    int flags = SQLITE_UTF8 | SQLITE_SUBTYPE;
    if (s.deterministic)
        flags |= SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, s.name, s.args, flags, const_cast<Scalar*>(&s), dispatch,
                                      nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool registerAggregate(sqlite3* db, const char* name,
                       void (*step)(sqlite3_context*, int, sqlite3_value**),
                       void (*final)(sqlite3_context*)) {
    // Aggregates carry no user data; their state lives in the aggregate context.
    return sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      nullptr, step, final, nullptr) == SQLITE_OK;
}
}  // namespace

// Boolean counts as a number type here.
bool isNumberType(uint8_t jetType) {
    switch (static_cast<OxJetType>(jetType)) {
        case OxJetType::Boolean:
        case OxJetType::Byte:
        case OxJetType::Integer:
        case OxJetType::Long:
        case OxJetType::BigInt:
        case OxJetType::Currency:
        case OxJetType::Single:
        case OxJetType::Double:
        case OxJetType::Numeric:
            return true;
        default:
            return false;
    }
}

const FunctionInfo* findFunction(std::wstring_view name) {
    // A trailing $ is dropped, so Left$ finds Left; names compare without case.
    if (!name.empty() && name.back() == L'$')
        name.remove_suffix(1);
    for (const FunctionInfo& f : kFunctions)
        if (OxText::equalsNoCase(f.name, name))
            return &f;
    return nullptr;
}

bool registerAll(sqlite3* db) {
    // Registration stops at the first failure and returns false; anything registered before it
    // stays registered.
    if (sqlite3_create_collation(db, kCollation, SQLITE_UTF8, nullptr, collate) != SQLITE_OK)
        return false;
    for (const Scalar& s : kScalars)
        if (!registerScalar(db, s))
            return false;
    return registerAggregate(db, kNumberMin, extremeStep<false>, extremeFinal) &&
           registerAggregate(db, kNumberMax, extremeStep<true>, extremeFinal) &&
           registerAggregate(db, "jet_first", firstStep, firstLastFinal) &&
           registerAggregate(db, "jet_last", lastStep, firstLastFinal) &&
           registerAggregate(db, "jet_stdev", momentsStep, stDevFinal) &&
           registerAggregate(db, "jet_stdevp", momentsStep, stDevPFinal) &&
           registerAggregate(db, "jet_var", momentsStep, varFinal) &&
           registerAggregate(db, "jet_varp", momentsStep, varPFinal);
}

// Same two passes as collate but on wide text: base letters first, then folded case; at an equal
// prefix the shorter text is smaller.
int compareText(std::wstring_view a, std::wstring_view b) {
    for (int pass = 0; pass < 2; ++pass) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const wchar_t ca = pass == 0 ? baseLetter(a[i]) : fold(a[i]);
            const wchar_t cb = pass == 0 ? baseLetter(b[i]) : fold(b[i]);
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
    }
    return 0;
}

bool likeMatch(std::wstring_view text, std::wstring_view pattern) {
    // One element of the pattern at p: its length in the pattern and whether it matches ch.
    auto element = [&](size_t p, wchar_t ch, size_t& length) {
        // An underscore matches any one character.
        const wchar_t pc = pattern[p];
        if (pc == L'_') {
            length = 1;
            return true;
        }
        if (pc == L'[') {
            // The search for the closing bracket starts two past the opening one, so a set holds
            // at least one character and a closing bracket right after the opening one is a
            // member; an unclosed bracket is matched as a literal character.
            const size_t close = pattern.find(L']', p + 2);
            if (close != std::wstring_view::npos) {
                length = close - p + 1;
                size_t i = p + 1;
                bool negate = false;
                // A leading ! negates the set.
                if (pattern[i] == L'!') {
                    negate = true;
                    ++i;
                }
                const wchar_t f = fold(ch);
                bool in = false;
                for (; i < close; ++i) {
                    // Ranges compare folded characters, so [a-c] also matches B.
                    if (i + 2 < close && pattern[i + 1] == L'-') {
                        if (f >= fold(pattern[i]) && f <= fold(pattern[i + 2]))
                            in = true;
                        i += 2;
                    } else if (fold(pattern[i]) == f) {
                        in = true;
                    }
                }
                return in != negate;
            }
        }
        length = 1;
        // Literal characters compare without case.
        return fold(pc) == fold(ch);
    };
    // Greedy matching with one backtrack point at the last %: linear in practice, at most
    // text x pattern steps, no recursion.
    size_t t = 0, p = 0;
    size_t starP = std::wstring_view::npos, starT = 0;
    while (t < text.size()) {
        size_t length = 1;
        // A % records its position in the pattern and where in the text it began; a later %
        // replaces that point.
        if (p < pattern.size() && pattern[p] == L'%') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size() && element(p, text[t], length)) {
            p += length;
            ++t;
            continue;
        }
        // On a mismatch the last % absorbs one more text character and matching resumes after it:
        // for abc against a%c, c is tried against b, fails, backtracks, then matches.
        if (starP != std::wstring_view::npos) {
            p = starP;
            t = ++starT;
            continue;
        }
        return false;
    }
    while (p < pattern.size() && pattern[p] == L'%') ++p;
    // Once the text is used up only trailing % may remain, and the loop above skips them; any
    // other leftover pattern means no match.
    return p == pattern.size();
}
}  // namespace OxJetEngine
