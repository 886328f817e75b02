#include "platform/core/OxText.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool isScalar(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// C.UTF-8 is built into glibc and maps case for all of Unicode; it is opened once and
// used explicitly, so the host's setlocale never changes our results.
locale_t caseLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}
}  // namespace

namespace OxText {
// The conversions write through a pointer into room made first: pushing one unit at a
// time cost more than the conversion itself. Buffers that are reused keep their room, so
// a conversion per row allocates nothing.
//
// Keeping is for text that goes back into a store that keeps any bytes: an undecodable
// UTF-8 byte b becomes U+DC00 + b and a lone UTF-16 surrogate stays itself, and both are
// written back as they came. Valid text never decodes to a lone surrogate, so nothing
// valid changes meaning.

// One character of any value.
template <bool Keep>
char* encodeUtf8One(char32_t c, char* o) {
    if (c < 0x80) {
        *o++ = static_cast<char>(c);
        return o;
    }
    if (!isScalar(c)) {
        if (Keep && c >= 0xDC80 && c <= 0xDCFF) {
            *o++ = static_cast<char>(c - 0xDC00);
            return o;
        }
        c = kReplacement;
    }
    if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (c >> 18));
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
    return o;
}

#if defined(__SSE2__)
// Four characters below U+D800 (every living script but a few symbols) side by side: each
// lane computes its one to three bytes without a branch, so texts that switch width at
// every word cost no mispredictions. The lanes are stored four bytes each, one after the
// other, inside the room of four bytes per character the caller made. Null, and nothing
// written, when one of the four is another character.
inline char* encodeUtf8Block(const wchar_t* p, char* o) {
    static_assert(sizeof(wchar_t) == 4);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i other = _mm_or_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(0xD7FF)),
                                       _mm_cmplt_epi32(c, _mm_setzero_si128()));
    if (_mm_movemask_epi8(other) != 0)
        return nullptr;
    const __m128i wide = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F));
    const int twoOrMore = _mm_movemask_ps(_mm_castsi128_ps(wide));
    if (twoOrMore == 0) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, c), c);
        const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(o, &four, 4);
        return o + 4;
    }
    const __m128i wider = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
    const int three = _mm_movemask_ps(_mm_castsi128_ps(wider));
    const __m128i low6 = _mm_set1_epi32(0x3F), continuation = _mm_set1_epi32(0x80);
    const __m128i last = _mm_or_si128(_mm_and_si128(c, low6), continuation);
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 6), low6), continuation);
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0xC0)),
                                     _mm_slli_epi32(last, 8));
    const __m128i threeBytes =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 12), _mm_set1_epi32(0xE0)),
                     _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
    __m128i lanes = _mm_or_si128(_mm_and_si128(wide, two), _mm_andnot_si128(wide, c));
    lanes = _mm_or_si128(_mm_and_si128(wider, threeBytes), _mm_andnot_si128(wider, lanes));
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), lanes);
    for (int i = 0; i < 4; ++i) {
        std::memcpy(o, &words[i], 4);  // the bytes in memory order: x86 is little-endian
        o += 1 + ((twoOrMore >> i) & 1) + ((three >> i) & 1);
    }
    return o;
}
#endif

template <bool Keep>
size_t encodeUtf8As(std::wstring_view text, char* out) {
    char* o = out;
    const wchar_t* p = text.data();
    const wchar_t* const end = p + text.size();
#if defined(__SSE2__)
    while (end - p >= 4) {
        if (char* next = encodeUtf8Block(p, o)) {
            o = next;
            p += 4;
        } else {
            o = encodeUtf8One<Keep>(static_cast<char32_t>(*p++), o);
        }
    }
#endif
    while (p < end) o = encodeUtf8One<Keep>(static_cast<char32_t>(*p++), o);
    return static_cast<size_t>(o - out);
}

template <bool Keep>
size_t decodeUtf8As(std::string_view text, wchar_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    wchar_t* o = out;
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            *o++ = static_cast<wchar_t>(b);
            ++p;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        }
        const unsigned char* q = p + 1;
        int i = 0;
        for (; i < extra && q < end && (*q & 0xC0) == 0x80; ++i, ++q) c = (c << 6) | (*q & 0x3F);
        if (extra == 0 || i < extra || c < min || !isScalar(c)) {
            if (Keep) {
                // Byte by byte: the bytes after the first may start a character of their own.
                *o++ = static_cast<wchar_t>(0xDC00 + b);
                ++p;
                continue;
            }
            // A broken sequence costs one replacement character and resumes at the next
            // byte that could start a character.
            *o++ = static_cast<wchar_t>(kReplacement);
            p = (i == 0) ? p + 1 : q;
            continue;
        }
        *o++ = static_cast<wchar_t>(c);
        p = q;
    }
    return static_cast<size_t>(o - out);
}

template <bool Keep>
size_t encodeUtf16As(std::wstring_view text, char16_t* out) {
    char16_t* o = out;
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (!isScalar(c) && !(Keep && c >= 0xD800 && c <= 0xDFFF))
            c = kReplacement;
        if (c < 0x10000) {
            *o++ = static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return static_cast<size_t>(o - out);
}

template <bool Keep>
size_t decodeUtf16As(std::u16string_view text, wchar_t* out) {
    wchar_t* o = out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (!Keep && c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        *o++ = static_cast<wchar_t>(c);
    }
    return static_cast<size_t>(o - out);
}

size_t encodeUtf8(std::wstring_view text, char* out, Invalid invalid) {
    return invalid == Invalid::Keep ? encodeUtf8As<true>(text, out)
                                    : encodeUtf8As<false>(text, out);
}
size_t decodeUtf8(std::string_view text, wchar_t* out, Invalid invalid) {
    return invalid == Invalid::Keep ? decodeUtf8As<true>(text, out)
                                    : decodeUtf8As<false>(text, out);
}
size_t encodeUtf16(std::wstring_view text, char16_t* out, Invalid invalid) {
    return invalid == Invalid::Keep ? encodeUtf16As<true>(text, out)
                                    : encodeUtf16As<false>(text, out);
}
size_t decodeUtf16(std::u16string_view text, wchar_t* out, Invalid invalid) {
    return invalid == Invalid::Keep ? decodeUtf16As<true>(text, out)
                                    : decodeUtf16As<false>(text, out);
}

namespace {
// Appends through one of the conversions above: room for the longest result, then the
// string trimmed to what was written.
template <class Out, class In, class Convert>
void appendConverted(Out& out, In text, size_t unitsPerUnit, Convert convert) {
    const size_t start = out.size();
    out.resize(start + text.size() * unitsPerUnit);
    out.resize(start + convert(text, out.data() + start));
}

// A string returned to keep gives back the room its conversion did not use.
template <class S>
S trimmed(S s) {
    if (s.capacity() > 2 * s.size() + 64)
        s.shrink_to_fit();
    return s;
}
}  // namespace

void appendUtf8(std::string& out, std::wstring_view text) {
    appendConverted(out, text, 4, encodeUtf8As<false>);
}

std::string toUtf8(std::wstring_view text) {
    std::string out;
    appendUtf8(out, text);
    return trimmed(std::move(out));
}

void appendFromUtf8(std::wstring& out, std::string_view text) {
    appendConverted(out, text, 1, decodeUtf8As<false>);
}

std::wstring fromUtf8(std::string_view text) {
    std::wstring out;
    appendFromUtf8(out, text);
    return trimmed(std::move(out));
}

void appendUtf16(std::u16string& out, std::wstring_view text) {
    appendConverted(out, text, 2, encodeUtf16As<false>);
}

std::u16string toUtf16(std::wstring_view text) {
    std::u16string out;
    appendUtf16(out, text);
    return trimmed(std::move(out));
}

void appendFromUtf16(std::wstring& out, std::u16string_view text) {
    appendConverted(out, text, 1, decodeUtf16As<false>);
}

std::wstring fromUtf16(std::u16string_view text) {
    std::wstring out;
    appendFromUtf16(out, text);
    return trimmed(std::move(out));
}

wchar_t toUpper(wchar_t c) {
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? c - 32 : c;
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), caseLocale()));
}

wchar_t toLower(wchar_t c) {
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? c + 32 : c;
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), caseLocale()));
}

std::wstring toUpper(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = toUpper(c);
    return out;
}

std::wstring toLower(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = toLower(c);
    return out;
}

int compareNoCase(std::wstring_view a, std::wstring_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t x = toLower(a[i]);
        const wchar_t y = toLower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equalsNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

size_t findNoCase(std::wstring_view text, std::wstring_view needle, size_t from) {
    if (needle.size() > text.size())
        return std::wstring_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && toLower(text[i + k]) == toLower(needle[k])) ++k;
        if (k == needle.size())
            return i;
    }
    return std::wstring_view::npos;
}

void replaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    if (from.empty())
        return;
    std::wstring out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::wstring::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    if (pos == 0)
        return;
    out.append(text, pos, std::wstring::npos);
    text = std::move(out);
}

std::wstring trim(std::wstring_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && iswspace_l(static_cast<wint_t>(text[b]), caseLocale())) ++b;
    while (e > b && iswspace_l(static_cast<wint_t>(text[e - 1]), caseLocale())) --e;
    return std::wstring(text.substr(b, e - b));
}
std::wstring quoteIdentifier(std::wstring_view name, wchar_t open, wchar_t close) {
    std::wstring out;
    out.reserve(name.size() + 2);
    out.push_back(open);
    for (wchar_t c : name) {
        out.push_back(c);
        if (c == close)
            out.push_back(close);
    }
    out.push_back(close);
    return out;
}
}  // namespace OxText
