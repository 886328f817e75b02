/*
 * Builds index entry keys whose byte-by-byte order is the rows' index order: each column adds a
 * flag byte, then its value as big-endian integers with the sign bit flipped, floats with the sign
 * or every bit flipped, GUID bytes reordered, binary padded to eight bytes, or text as sort codes
 * from kAscii and kLatin1 through appendText. append picks the form from the column's type and
 * first checks the value's kind, throwing OxJetError on a mismatch. A descending column inverts
 * every byte it added. appendText takes the key back to where it started when it meets a character
 * it has no code for.
 */
#include "platform/jet/OxJetIndexKey.h"

#include <algorithm>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetError.h"

namespace {
// The flag of a present value. Ascending, NULL's 0x00 sorts before 0x7F; descending, the inverted
// flags are 0xFF and 0x80, so NULL sorts after every value.
constexpr uint8_t kPresentAscending = 0x7F;
constexpr uint8_t kNullAscending = 0x00;
constexpr uint8_t kEndText = 0x01;
constexpr uint8_t kEndExtra = 0x00;
// The accent code of a character with no accent; appendText leaves trailing ones off.
constexpr uint8_t kNoExtra = 0x02;
// The only sort order, with sortVersion 0, that append writes text keys for.
constexpr uint16_t kGeneral = 0x0409;

// Sort codes in the "General Legacy" order, read from keys the engine stored: one or two
// bytes in the key's first part, and an accent code in its second part (0x02: none).
// U+0020..U+007E: {0, 0} marks the apostrophe and the hyphen, which the order passes over
// (see passedOver).
struct Code {
    // extra defaults to kNoExtra, so a table entry given two values carries no accent.
    uint8_t first, second, extra = kNoExtra;
};
// Indexed by the character minus 0x20. A nonzero second is written right after first, as a second
// byte of the code's first part.
constexpr Code kAscii[95] = {
    {0x07, 0},    {0x09, 0},    {0x0A, 0},    {0x0C, 0},   {0x0E, 0}, {0x10, 0}, {0x12, 0},
    {0, 0},       {0x14, 0},    {0x16, 0},    {0x18, 0},   {0x2C, 0}, {0x1A, 0}, {0, 0},
    {0x1C, 0},    {0x1E, 0},    {0x36, 0},    {0x38, 0},   {0x3A, 0}, {0x3C, 0}, {0x3E, 0},
    {0x40, 0},    {0x42, 0},    {0x44, 0},    {0x46, 0},   {0x48, 0}, {0x20, 0}, {0x22, 0},
    {0x2E, 0},    {0x30, 0},    {0x32, 0},    {0x24, 0},   {0x26, 0}, {0x4A, 0}, {0x4C, 0},
    {0x4D, 0},    {0x4F, 0},    {0x51, 0},    {0x53, 0},   {0x55, 0}, {0x57, 0}, {0x59, 0},
    {0x5B, 0},    {0x5C, 0},    {0x5E, 0},    {0x60, 0},   {0x62, 0}, {0x64, 0}, {0x66, 0},
    {0x68, 0},    {0x69, 0},    {0x6B, 0},    {0x6D, 0},   {0x6F, 0}, {0x71, 0}, {0x73, 0},
    {0x75, 0},    {0x76, 0},    {0x78, 0},    {0x27, 0},   {0x29, 0}, {0x2A, 0}, {0x2B, 0x02},
    {0x2B, 0x03}, {0x2B, 0x07}, {0x4A, 0},    {0x4C, 0},   {0x4D, 0}, {0x4F, 0}, {0x51, 0},
    {0x53, 0},    {0x55, 0},    {0x57, 0},    {0x59, 0},   {0x5B, 0}, {0x5C, 0}, {0x5E, 0},
    {0x60, 0},    {0x62, 0},    {0x64, 0},    {0x66, 0},   {0x68, 0}, {0x69, 0}, {0x6B, 0},
    {0x6D, 0},    {0x6F, 0},    {0x71, 0},    {0x73, 0},   {0x75, 0}, {0x76, 0}, {0x78, 0},
    {0x2B, 0x09}, {0x2B, 0x0B}, {0x2B, 0x0D}, {0x2B, 0x0F}};

// U+00C0..U+00FF: letters with accents keep the base letter's code and an accent code.
constexpr Code kLatin1[64] = {
    {0x4A, 0x00, 0x0F}, {0x4A, 0x00, 0x0E}, {0x4A, 0x00, 0x12}, {0x4A, 0x00, 0x19},
    {0x4A, 0x00, 0x13}, {0x4A, 0x00, 0x1A}, {0x4A, 0x51, 0x02}, {0x4D, 0x00, 0x1C},
    {0x51, 0x00, 0x0F}, {0x51, 0x00, 0x0E}, {0x51, 0x00, 0x12}, {0x51, 0x00, 0x13},
    {0x59, 0x00, 0x0F}, {0x59, 0x00, 0x0E}, {0x59, 0x00, 0x12}, {0x59, 0x00, 0x13},
    {0x4F, 0x00, 0x68}, {0x62, 0x00, 0x19}, {0x64, 0x00, 0x0F}, {0x64, 0x00, 0x0E},
    {0x64, 0x00, 0x12}, {0x64, 0x00, 0x19}, {0x64, 0x00, 0x13}, {0x33, 0x09, 0x02},
    {0x64, 0x00, 0x21}, {0x6F, 0x00, 0x0F}, {0x6F, 0x00, 0x0E}, {0x6F, 0x00, 0x12},
    {0x6F, 0x00, 0x13}, {0x76, 0x00, 0x0E}, {0x6D, 0x57, 0x02}, {0x6B, 0x6B, 0x02},
    {0x4A, 0x00, 0x0F}, {0x4A, 0x00, 0x0E}, {0x4A, 0x00, 0x12}, {0x4A, 0x00, 0x19},
    {0x4A, 0x00, 0x13}, {0x4A, 0x00, 0x1A}, {0x4A, 0x51, 0x02}, {0x4D, 0x00, 0x1C},
    {0x51, 0x00, 0x0F}, {0x51, 0x00, 0x0E}, {0x51, 0x00, 0x12}, {0x51, 0x00, 0x13},
    {0x59, 0x00, 0x0F}, {0x59, 0x00, 0x0E}, {0x59, 0x00, 0x12}, {0x59, 0x00, 0x13},
    {0x4F, 0x00, 0x68}, {0x62, 0x00, 0x19}, {0x64, 0x00, 0x0F}, {0x64, 0x00, 0x0E},
    {0x64, 0x00, 0x12}, {0x64, 0x00, 0x19}, {0x64, 0x00, 0x13}, {0x33, 0x0A, 0x02},
    {0x64, 0x00, 0x21}, {0x6F, 0x00, 0x0F}, {0x6F, 0x00, 0x0E}, {0x6F, 0x00, 0x12},
    {0x6F, 0x00, 0x13}, {0x76, 0x00, 0x0E}, {0x6D, 0x57, 0x02}, {0x76, 0x00, 0x13}};

// Characters the order passes over in the text: each is noted after the accent codes with
// its place (the characters kept before it) and a code of its own. Only those met in keys
// computed here equal to the engine's; the apostrophe (0x80) and the other control
// characters appear only beside characters of unknown order.
uint8_t passedOver(wchar_t c) {
    // A nonzero answer keeps the character out of the sort codes; 0 sends it to the tables.
    switch (c) {
        case 0x02:
            return 0x04;
        case 0x03:
            return 0x05;
        case 0x05:
            return 0x07;
        case 0x1D:
            return 0x1A;
        case L'-':
            return 0x82;
        default:
            return 0;
    }
}
// The byte between a passed-over character's two place bytes and its code.
constexpr uint8_t kPassedOver = 0x06;

// b holds 8 bytes, so width must not exceed 8.
void appendBE(std::vector<uint8_t>& key, uint64_t v, int width) {
    uint8_t b[8];
    OxJetBytes::putBE(b, v, width);
    key.insert(key.end(), b, b + width);
}

// Signed integers sort as unsigned once the sign bit is flipped.
void appendSigned(std::vector<uint8_t>& key, int64_t v, int width) {
    // For width 2 and v = -1: (0xFFFF & mask) ^ 0x8000 = 0x7FFF, while v = 0 gives 0x8000, so -1
    // sorts first. The mask drops the sign-extended high bits of a narrow negative value; width 8
    // has its own case because shifting 1ull by 64 is undefined.
    const uint64_t sign = 1ull << (8 * width - 1);
    const uint64_t mask = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
    appendBE(key, (static_cast<uint64_t>(v) & mask) ^ sign, width);
}

// Floating point: positive values flip the sign bit, negative ones every bit.
void appendReal(std::vector<uint8_t>& key, uint64_t bits, int width) {
    const uint64_t sign = 1ull << (8 * width - 1);
    const uint64_t mask = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
    // For width 4: 1.0f (0x3F800000) becomes 0xBF800000 and -1.0f (0xBF800000) becomes 0x407FFFFF;
    // inverting negatives makes larger magnitudes sort lower.
    appendBE(key, (bits & sign) ? (~bits & mask) : (bits ^ sign), width);
}

[[noreturn]] void wrongKind(const OxJetColumn& c) {
    throw OxJetError(oxFormat(L"column %s: the value does not fit its type for the index", c.name));
}
}  // namespace

bool OxJetIndexKey::indexable(uint8_t type) {
    switch (static_cast<OxJetType>(type)) {
        case OxJetType::Byte:
        case OxJetType::Integer:
        case OxJetType::Long:
        case OxJetType::Currency:
        case OxJetType::Single:
        case OxJetType::Double:
        case OxJetType::DateTime:
        case OxJetType::Text:
        case OxJetType::ReplicationId:
        case OxJetType::BigInt:
            return true;
        default:
            return false;
    }
}

bool OxJetIndexKey::appendText(std::vector<uint8_t>& key, std::wstring_view text, size_t& unknown) {
    // Trailing blanks are cut first, so "ab " and "ab" get the same key.
    size_t end = text.size();
    while (end > 0 && text[end - 1] == L' ') --end;
    // Where this text's bytes begin, so a failure can take them back off.
    const size_t start = key.size();
    std::vector<uint8_t> extras, passed;
    // lastExtra counts the accent codes up to the last one other than kNoExtra; firstPassed stays
    // end while no character is passed over.
    size_t lastExtra = 0, firstPassed = end;
    for (size_t i = 0; i < end; ++i) {
        const wchar_t c = text[i];
        if (const uint8_t code = passedOver(c)) {
            // The place counts the characters kept before this one: in "a-b" the hyphen has one
            // before it, so 0x8000 + 4 + 7 = 0x800B, and it adds 0x80 0x0B 0x06 0x82.
            const auto place = static_cast<uint16_t>(0x8000 + 4 * extras.size() + 7);
            passed.insert(passed.end(), {static_cast<uint8_t>(place >> 8),
                                         static_cast<uint8_t>(place), kPassedOver, code});
            firstPassed = std::min(firstPassed, i);
            continue;
        }
        // The hyphen never gets here; any character outside these ranges, and the table's {0, 0}
        // entries such as the apostrophe, come out with first 0.
        const Code code = c >= 0x20 && c < 0x7F    ? kAscii[c - 0x20]
                          : c == 0xA5              ? Code{0x34, 0xA9}
                          : c >= 0xC0 && c <= 0xFF ? kLatin1[c - 0xC0]
                                                   : Code{0, 0};
        if (code.first == 0) {
            // Takes back whatever this call appended, leaving key as it was on entry.
            key.resize(start);
            unknown = i;
            return false;
        }
        key.push_back(code.first);
        if (code.second)
            key.push_back(code.second);
        // One accent code per kept character, in text order.
        extras.push_back(code.extra);
        if (code.extra != kNoExtra)
            lastExtra = extras.size();
    }
    // No stored key shows where passed-over characters go among accent codes.
    if (!passed.empty() && lastExtra != 0) {
        key.resize(start);
        unknown = firstPassed;
        return false;
    }
    // For "a-b" the key grows by the codes of a and b, 0x01, 0x01 0x01 0x01, 0x80 0x0B 0x06 0x82,
    // and 0x00.
    key.push_back(kEndText);
    // Only the accent codes up to the last real one go out: for "éa" just é's code is written and
    // a's trailing kNoExtra is left off; a text with no accents writes none.
    key.insert(key.end(), extras.begin(), extras.begin() + static_cast<std::ptrdiff_t>(lastExtra));
    if (!passed.empty()) {
        // Three 0x01 bytes part the accent codes from the passed-over entries, and are written
        // only when some character was passed over.
        key.insert(key.end(), {kEndText, kEndText, kEndText});
        key.insert(key.end(), passed.begin(), passed.end());
    }
    key.push_back(kEndExtra);
    return true;
}

void OxJetIndexKey::append(std::vector<uint8_t>& key, const OxJetColumn& c, const OxJetValue& v,
                           bool descending) {
    // start lies before the flag byte, so a descending column inverts the flag too.
    const size_t start = key.size();
    if (v.isNull()) {
        // NULL adds only its flag, inverted here because this return skips the inversion at the
        // end.
        key.push_back(descending ? static_cast<uint8_t>(~kNullAscending) : kNullAscending);
        return;
    }
    key.push_back(kPresentAscending);
    switch (static_cast<OxJetType>(c.type)) {
        case OxJetType::Byte:
            if (v.kind != OxJetValue::Byte)
                wrongKind(c);
            key.push_back(v.byte);
            break;
        case OxJetType::Integer:
            if (v.kind != OxJetValue::Integer)
                wrongKind(c);
            appendSigned(key, v.integer, 2);
            break;
        case OxJetType::Long:
            if (v.kind != OxJetValue::Long)
                wrongKind(c);
            appendSigned(key, v.longValue, 4);
            break;
        case OxJetType::Currency:
        case OxJetType::BigInt:
            // Either kind is accepted for either type; both are keyed from bigInt.
            if (v.kind != OxJetValue::Currency && v.kind != OxJetValue::BigInt)
                wrongKind(c);
            appendSigned(key, v.bigInt, 8);
            break;
        case OxJetType::Single: {
            if (v.kind != OxJetValue::Single)
                wrongKind(c);
            uint32_t bits;
            // The float's bit pattern, which appendReal orders.
            std::memcpy(&bits, &v.single, 4);
            appendReal(key, bits, 4);
            break;
        }
        case OxJetType::Double:
        case OxJetType::DateTime: {
            // DateTime is keyed from the same double field as Double.
            if (v.kind != OxJetValue::Double && v.kind != OxJetValue::DateTime)
                wrongKind(c);
            uint64_t bits;
            std::memcpy(&bits, &v.real, 8);
            appendReal(key, bits, 8);
            break;
        }
        case OxJetType::ReplicationId: {
            if (v.kind != OxJetValue::Guid)
                wrongKind(c);
            // The first three groups are stored little-endian; the key reads them in order.
            static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
            for (int i : order) key.push_back(v.guid[i]);
            break;
        }
        case OxJetType::Text: {
            if (v.kind != OxJetValue::Text)
                wrongKind(c);
            if (c.sortVersion != 0 || c.sortOrder != kGeneral)
                throw OxJetError(
                    oxFormat(L"column %s: text keys are written in the \"General "
                             L"Legacy\" order only",
                             c.name));
            size_t at = 0;
            // On failure appendText has appended nothing and at is the unknown character's index,
            // shown in the message as its code point.
            if (!appendText(key, v.text, at))
                throw OxJetError(oxFormat(
                    L"column %s: the text \"%s\" holds U+%04X, whose place in the index order "
                    L"is not known here; an index over it cannot be written",
                    c.name, v.text, static_cast<unsigned>(v.text[at])));
            break;
        }
        case OxJetType::Complex:
            // The value's id, as the engine keys a Long.
            if (v.kind != OxJetValue::Unsupported || v.bytes.size() != 4)
                wrongKind(c);
            // The four bytes are read as a 32-bit id and keyed like a Long.
            appendSigned(key, static_cast<int32_t>(OxJetBytes::u32(v.bytes.data())), 4);
            break;
        case OxJetType::Binary: {
            if (v.kind != OxJetValue::Binary)
                wrongKind(c);
            // The engine's keys of values up to 8 bytes: the bytes padded with zeros to 8,
            // then their count. Longer values continue in further segments whose form was
            // never seen in an engine-made file: refused, not guessed.
            constexpr size_t kSegment = 8;
            if (v.bytes.size() > kSegment)
                throw OxJetError(
                    oxFormat(L"column %s: binary keys longer than %u bytes are not "
                             L"known here; an index over them cannot be written",
                             c.name, kSegment));
            // For 3 bytes: the bytes, five zeros, then 0x03, nine bytes after the flag; the count
            // tells apart values that differ only by trailing zeros.
            key.insert(key.end(), v.bytes.begin(), v.bytes.end());
            key.insert(key.end(), kSegment - v.bytes.size(), 0);
            key.push_back(static_cast<uint8_t>(v.bytes.size()));
            break;
        }
        default:
            throw OxJetError(oxFormat(L"column %s: %s columns cannot be indexed", c.name,
                                      oxJetTypeName(c.type)));
    }
    // Inverting every byte from start, flag included, reverses this column's part of the order.
    if (descending)
        for (size_t i = start; i < key.size(); ++i) key[i] = static_cast<uint8_t>(~key[i]);
}
