/*
 * Turns one value per table column into the bytes of a row, in the two-byte-count layout the
 * cursor decodes. normalize first converts each value to the kind its column stores, checking
 * range, scale, precision and length, and throws an OxJetError naming the column and the value
 * when it cannot. encode then fills the fixed area and the null mask, gathers variable values in
 * m_var, writes long values inline or passes them to the store callback, and appends the offsets,
 * the variable count and the mask. m_value, m_var and m_scratch are reused on every call.
 */
#include "platform/jet/OxJetRowEncoder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetError.h"

namespace {
// Set in the first header word, above the length, for a long value kept inline in the row.
constexpr uint32_t kLongInline = 0x80000000u;
// The largest long value length, the 30 bits of the header's length field.
constexpr uint32_t kMaxLongValue = 0x3FFFFFFF;

// Throws with the column's name and type and the value's text form, e.g. "column Qty (Byte): the
// value 300 is out of range".
[[noreturn]] void misfit(const OxJetColumn& c, const OxJetValue& v, const wchar_t* why) {
    throw OxJetError(oxFormat(L"column %s (%s): the value %s %s", c.name, oxJetTypeName(c.type),
                              v.toText(), why));
}

// True maps to -1, so a Yes/No written into a numeric column becomes -1. Currency, reals and
// decimals do not count as whole here, even when they hold an integer.
bool wholeNumber(const OxJetValue& v, int64_t& out) {
    switch (v.kind) {
        case OxJetValue::Boolean:
            out = v.boolean ? -1 : 0;
            return true;
        case OxJetValue::Byte:
            out = v.byte;
            return true;
        case OxJetValue::Integer:
            out = v.integer;
            return true;
        case OxJetValue::Long:
            out = v.longValue;
            return true;
        case OxJetValue::BigInt:
            out = v.bigInt;
            return true;
        default:
            return false;
    }
}

// Currency is stored in ten-thousandths, so 123456 becomes 12.3456. Decimal and Text are not
// accepted.
bool realNumber(const OxJetValue& v, double& out) {
    int64_t n = 0;
    if (wholeNumber(v, n)) {
        out = static_cast<double>(n);
        return true;
    }
    switch (v.kind) {
        case OxJetValue::Single:
            out = v.single;
            return true;
        case OxJetValue::Double:
        case OxJetValue::DateTime:
            out = v.real;
            return true;
        case OxJetValue::Currency:
            out = static_cast<double>(v.bigInt) / 10000.0;
            return true;
        default:
            return false;
    }
}

// Multiplies the 128-bit magnitude by 10; false on overflow.
bool timesTen(OxJetDecimal& d) {
    uint64_t carry = 0;
    // words[0] is the most significant word and words[3] the least, so the carry runs from
    // words[3] upward.
    for (int w = 3; w >= 0; --w) {
        const uint64_t cur = static_cast<uint64_t>(d.words[w]) * 10 + carry;
        d.words[w] = static_cast<uint32_t>(cur);
        carry = cur >> 32;
    }
    return carry == 0;
}

// Divides by 10 when nothing is lost.
bool exactTenth(OxJetDecimal& d) {
    // Works on a copy, so a value with a remainder is left untouched; the long division runs from
    // the most significant word. 120 becomes 12, while 125 leaves a rest of 5 and fails.
    OxJetDecimal q = d;
    uint64_t rest = 0;
    for (uint32_t& word : q.words) {
        const uint64_t cur = (rest << 32) | word;
        word = static_cast<uint32_t>(cur / 10);
        rest = cur % 10;
    }
    if (rest != 0)
        return false;
    d = q;
    return true;
}

void setKind(OxJetValue& v, OxJetValue::Kind kind) {
    v.kind = kind;
}

// A missing Yes/No is No; a carried column's missing value is NULL.
bool absent(const OxJetColumn& c, const OxJetValue& v) {
    // A carried-raw value counts as missing only in the shape the cursor gives an unsupported
    // column: Unsupported, boolean false, no bytes. A missing Yes/No leaves its mask bit clear,
    // which reads back as No.
    return v.isNull() ||
           (c.carriedRaw && v.kind == OxJetValue::Unsupported && !v.boolean && v.bytes.empty());
}
}  // namespace

// Converts v in place to the kind its column stores. A value already of that kind is kept as it
// is, except Numeric values, which are always rescaled and checked against the precision.
// Unsupported values are accepted only for carried-raw columns, and for fixed ones only at the
// column's exact width, since putFixed copies bytes.size() bytes into the slot.
void OxJetRowEncoder::normalize(const OxJetColumn& c, OxJetValue& v) {
    if (v.isNull())
        return;
    if (v.kind == OxJetValue::Unsupported) {
        if (!c.carriedRaw || (c.fixed && v.bytes.size() != c.length))
            misfit(c, v, L"is of a type that cannot be written");
        return;
    }
    int64_t n = 0;
    double r = 0;
    // Takes whole kinds directly, and real values only when integral and finite; the ±9.2e18 guard
    // keeps the cast inside int64. 3.0 into a Byte gives 3, 3.5 fails as no whole number, and 300
    // fails as out of range.
    auto intoRange = [&](int64_t low, int64_t high) {
        if (!wholeNumber(v, n)) {
            if (!realNumber(v, r) || r != std::trunc(r) || !std::isfinite(r))
                misfit(c, v, L"is no whole number");
            if (r < -9.2e18 || r > 9.2e18)
                misfit(c, v, L"is out of range");
            n = static_cast<int64_t>(r);
        }
        if (n < low || n > high)
            misfit(c, v, L"is out of range");
    };
    switch (static_cast<OxJetType>(c.type)) {
        case OxJetType::Boolean:
            if (v.kind != OxJetValue::Boolean) {
                // The full int64 range lets any whole value through, and any nonzero one becomes
                // Yes; 0.5 still fails as no whole number.
                intoRange(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
                v.boolean = n != 0;
                setKind(v, OxJetValue::Boolean);
            }
            return;
        case OxJetType::Byte:
            if (v.kind != OxJetValue::Byte) {
                intoRange(0, 255);
                v.byte = static_cast<uint8_t>(n);
                setKind(v, OxJetValue::Byte);
            }
            return;
        case OxJetType::Integer:
            if (v.kind != OxJetValue::Integer) {
                intoRange(INT16_MIN, INT16_MAX);
                v.integer = static_cast<int16_t>(n);
                setKind(v, OxJetValue::Integer);
            }
            return;
        case OxJetType::Long:
            if (v.kind != OxJetValue::Long) {
                intoRange(INT32_MIN, INT32_MAX);
                v.longValue = static_cast<int32_t>(n);
                setKind(v, OxJetValue::Long);
            }
            return;
        case OxJetType::BigInt:
            if (v.kind != OxJetValue::BigInt) {
                intoRange(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
                v.bigInt = n;
                setKind(v, OxJetValue::BigInt);
            }
            return;
        case OxJetType::Currency:
            if (v.kind == OxJetValue::Currency)
                return;
            if (wholeNumber(v, n)) {
                // Guards n * 10000 against overflow; 5 becomes 50000.
                if (n > INT64_MAX / 10000 || n < INT64_MIN / 10000)
                    misfit(c, v, L"is out of range");
                v.bigInt = n * 10000;
            } else if (realNumber(v, r) && std::isfinite(r) && std::fabs(r) < 9.2e14) {
                v.bigInt = static_cast<int64_t>(std::llround(r * 10000.0));
            } else {
                misfit(c, v, L"is no amount of money");
            }
            setKind(v, OxJetValue::Currency);
            return;
        case OxJetType::Single:
            if (v.kind != OxJetValue::Single) {
                if (!realNumber(v, r))
                    misfit(c, v, L"is no number");
                v.single = static_cast<float>(r);
                setKind(v, OxJetValue::Single);
            }
            return;
        case OxJetType::Double:
            if (v.kind != OxJetValue::Double) {
                if (!realNumber(v, r))
                    misfit(c, v, L"is no number");
                v.real = r;
                setKind(v, OxJetValue::Double);
            }
            return;
        case OxJetType::DateTime:
            if (v.kind != OxJetValue::DateTime) {
                // Any number is taken unchanged as the stored date value.
                if (!realNumber(v, r))
                    misfit(c, v, L"is no date");
                v.real = r;
                setKind(v, OxJetValue::DateTime);
            }
            return;
        case OxJetType::ReplicationId:
            if (v.kind != OxJetValue::Guid)
                misfit(c, v, L"is no GUID");
            return;
        case OxJetType::Numeric: {
            OxJetDecimal d;
            if (v.kind == OxJetValue::Decimal) {
                d = v.decimal;
            } else if (wholeNumber(v, n)) {
                // The magnitude is taken in unsigned arithmetic, so INT64_MIN converts without
                // overflow; it fills the two low words.
                const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
                d.words[2] = static_cast<uint32_t>(m >> 32);
                d.words[3] = static_cast<uint32_t>(m);
                d.negative = n < 0;
            } else if (v.kind == OxJetValue::Currency) {
                const uint64_t m =
                    v.bigInt < 0 ? 0 - static_cast<uint64_t>(v.bigInt) : uint64_t(v.bigInt);
                d.words[2] = static_cast<uint32_t>(m >> 32);
                d.words[3] = static_cast<uint32_t>(m);
                d.negative = v.bigInt < 0;
                // Currency keeps four decimals, so its ten-thousandths count becomes a scale-4
                // magnitude.
                d.scale = 4;
            } else {
                misfit(c, v, L"is no exact number (give decimals as decimals)");
            }
            // Rescales to the column's scale: 12 at scale 0 in a scale-2 column becomes 1200.
            // Going the other way, decimals are dropped only when they are zeros.
            while (d.scale < c.scale) {
                if (!timesTen(d))
                    misfit(c, v, L"is out of range");
                ++d.scale;
            }
            while (d.scale > c.scale) {
                if (!exactTenth(d))
                    misfit(c, v, L"has more decimals than the column keeps");
                --d.scale;
            }
            // At most `precision` digits: the magnitude stays below 10^precision.
            OxJetDecimal limit;
            // Builds 10^precision by repeated timesTen: precision 5 gives 100000, so 99999 passes
            // and 100000 fails. The comparison runs word by word from the most significant.
            limit.words[3] = 1;
            for (int i = 0; i < c.precision; ++i) timesTen(limit);
            bool below = false;
            for (int w = 0; w < 4; ++w)
                if (d.words[w] != limit.words[w]) {
                    below = d.words[w] < limit.words[w];
                    break;
                }
            if (!below)
                misfit(c, v, L"has more digits than the column's precision");
            v.decimal = d;
            setKind(v, OxJetValue::Decimal);
            return;
        }
        case OxJetType::Text:
        case OxJetType::Memo:
            if (v.kind != OxJetValue::Text) {
                if (v.kind == OxJetValue::Binary)
                    misfit(c, v, L"is binary, not text");
                // Any other kind is stored as its toText form.
                const std::wstring text = v.toText();
                v.text = text;
                setKind(v, OxJetValue::Text);
            }
            return;
        case OxJetType::Binary:
        case OxJetType::OleObject:
            if (v.kind != OxJetValue::Binary)
                misfit(c, v, L"is not binary");
            return;
        default:
            misfit(c, v, L"is of a type that cannot be written");
    }
}

// A single character outside 1..255 forces UTF-16 for the whole text. "abc" compressed takes 5
// bytes against 6 in UTF-16; at two characters both take 4 bytes. Length is counted in UTF-16
// units, so a character beyond the BMP counts twice.
void OxJetRowEncoder::encodeText(std::wstring_view text, bool compress, std::vector<uint8_t>& out) {
    out.clear();
    const std::u16string u = OxText::toUtf16(text);
    // One byte a character after the FF FE mark: worth it from three characters on.
    bool fits = compress && u.size() >= 3;
    for (char16_t c : u) fits = fits && c > 0 && c < 0x100;
    if (fits) {
        out.reserve(u.size() + 2);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t c : u) out.push_back(static_cast<uint8_t>(c));
        return;
    }
    out.resize(u.size() * 2);
    for (size_t i = 0; i < u.size(); ++i) OxJetBytes::put16(&out[2 * i], u[i]);
}

// Writes one fixed-width value at p, which must have room for the type's width. Boolean and
// unlisted types write nothing. A carried-raw value is copied byte for byte.
void OxJetRowEncoder::putFixed(const OxJetColumn& c, const OxJetValue& v, uint8_t* p) {
    if (v.kind == OxJetValue::Unsupported) {
        std::memcpy(p, v.bytes.data(), v.bytes.size());
        return;
    }
    switch (static_cast<OxJetType>(c.type)) {
        case OxJetType::Byte:
            p[0] = v.byte;
            break;
        case OxJetType::Integer:
            OxJetBytes::put16(p, static_cast<uint16_t>(v.integer));
            break;
        case OxJetType::Long:
            OxJetBytes::put32(p, static_cast<uint32_t>(v.longValue));
            break;
        case OxJetType::Single:
            std::memcpy(p, &v.single, 4);
            break;
        case OxJetType::Currency:
        case OxJetType::BigInt:
            OxJetBytes::put64(p, static_cast<uint64_t>(v.bigInt));
            break;
        case OxJetType::Double:
        case OxJetType::DateTime:
            std::memcpy(p, &v.real, 8);
            break;
        case OxJetType::ReplicationId:
            std::memcpy(p, v.guid, 16);
            break;
        case OxJetType::Numeric:
            p[0] = v.decimal.negative ? 0x80 : 0x00;
            for (int w = 0; w < 4; ++w) OxJetBytes::put32(p + 1 + 4 * w, v.decimal.words[w]);
            break;
        default:
            break;
    }
}

// values must hold one entry per table column, in table order. A nonzero columnsInRow rebuilds a
// row as it was written with fewer columns; 0 uses the plan's full slot count. row is rebuilt on
// each call; any value that does not fit, or a row over kMaxRow, throws OxJetError.
void OxJetRowEncoder::encode(const std::vector<OxJetValue>& values, std::vector<uint8_t>& row,
                             const LongStore& store, uint16_t columnsInRow) {
    const OxJetTableDef& def = m_plan.def;
    if (values.size() != def.columns.size())
        throw OxJetError(oxFormat(L"table %s: a row of %u values for %u columns", def.name,
                                  values.size(), def.columns.size()));
    const size_t numCols = columnsInRow ? columnsInRow : m_plan.columnSlots;
    // 10 columns give a 2-byte mask.
    const size_t maskSize = (numCols + 7) / 8;
    // A row written before columns were added holds the columns it had then.
    uint16_t varColumns = 0;
    // varColumns is one past the highest varIndex among variable columns present in the row, so
    // slots left by deleted columns still get an offset.
    for (const OxJetColumn& c : def.columns)
        if (!c.fixed && c.number < numCols)
            varColumns = std::max<uint16_t>(varColumns, static_cast<uint16_t>(c.varIndex + 1));
    // The column count plus a zeroed fixed area; the fixed slots of absent columns stay zero.
    row.assign(2 + m_plan.fixedSize, 0);
    OxJetBytes::put16(row.data(), static_cast<uint16_t>(numCols));
    std::vector<uint8_t> mask(maskSize, 0);
    std::vector<uint32_t> offsets(varColumns + 1u, 0);
    m_var.clear();
    // Maps each variable slot to its column's index; -1 marks a slot with no column.
    std::vector<int> varOf(varColumns, -1);
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (!def.columns[i].fixed && def.columns[i].number < numCols)
            varOf[def.columns[i].varIndex] = static_cast<int>(i);

    for (size_t i = 0; i < def.columns.size(); ++i) {
        const OxJetColumn& c = def.columns[i];
        if (!c.fixed || c.number >= numCols)
            continue;
        // An absent value leaves the mask bit clear, which reads back as Null.
        if (absent(c, values[i]))
            continue;
        // normalize works on the m_value copy, so the caller's values stay unchanged.
        m_value = values[i];
        normalize(c, m_value);
        const OxJetValue* v = &m_value;
        // A Yes/No value is the mask bit itself; nothing goes into the fixed area.
        if (c.type == uint8_t(OxJetType::Boolean)) {
            if (v->boolean)
                mask[c.number / 8] |= static_cast<uint8_t>(1u << (c.number % 8));
            continue;
        }
        // Column 10 sets bit 2 of mask byte 1.
        mask[c.number / 8] |= static_cast<uint8_t>(1u << (c.number % 8));
        putFixed(c, *v, row.data() + 2 + c.fixedOffset);
    }

    for (uint16_t slot = 0; slot < varColumns; ++slot) {
        // Each slot's start is recorded before its value is appended, counted from the row start.
        // An absent or deleted slot gets the same offset as the next slot, which reads as zero
        // length.
        offsets[slot] = static_cast<uint32_t>(row.size() + m_var.size());
        if (varOf[slot] < 0)
            continue;  // the slot of a deleted column
        const size_t i = static_cast<size_t>(varOf[slot]);
        const OxJetColumn& c = def.columns[i];
        if (absent(c, values[i]))
            continue;
        m_value = values[i];
        normalize(c, m_value);
        mask[c.number / 8] |= static_cast<uint8_t>(1u << (c.number % 8));
        if (c.carriedRaw) {
            m_var.insert(m_var.end(), m_value.bytes.begin(), m_value.bytes.end());
            continue;
        }
        switch (static_cast<OxJetType>(c.type)) {
            case OxJetType::Text: {
                // The limit is counted in UTF-16 units against the column's size in characters.
                if (OxText::toUtf16(m_value.text).size() > c.size)
                    misfit(c, m_value, oxFormat(L"is longer than %u characters", c.size).c_str());
                encodeText(m_value.text, c.compressedUnicode, m_scratch);
                m_var.insert(m_var.end(), m_scratch.begin(), m_scratch.end());
                break;
            }
            case OxJetType::Binary:
                if (m_value.bytes.size() > c.size)
                    misfit(c, m_value, oxFormat(L"is longer than %u bytes", c.size).c_str());
                m_var.insert(m_var.end(), m_value.bytes.begin(), m_value.bytes.end());
                break;
            case OxJetType::Memo:
            case OxJetType::OleObject: {
                // The engine compresses a memo, whatever the column says, when it stays in
                // the row.
                if (c.type == uint8_t(OxJetType::Memo))
                    encodeText(m_value.text, m_value.text.size() * 2 <= kMaxInlineLong, m_scratch);
                else
                    m_scratch = m_value.bytes;
                if (m_scratch.size() > kMaxLongValue)
                    misfit(c, m_value, L"is longer than a long value can be (1 GB)");
                uint8_t header[kLongHeader] = {};
                // Up to kMaxInlineLong bytes go inline, behind a header holding the length and the
                // inline flag. Larger values go to store with the column index; store fills
                // header, and the row keeps only the header.
                if (m_scratch.size() <= kMaxInlineLong) {
                    OxJetBytes::put32(header,
                                      static_cast<uint32_t>(m_scratch.size()) | kLongInline);
                    m_var.insert(m_var.end(), header, header + kLongHeader);
                    m_var.insert(m_var.end(), m_scratch.begin(), m_scratch.end());
                } else {
                    store(i, m_scratch, header);
                    m_var.insert(m_var.end(), header, header + kLongHeader);
                }
                break;
            }
            default: {
                // A fixed-width type kept among the variable columns (some engine tables).
                const size_t at = m_var.size();
                // Room for the type's width is made first, then filled in place by putFixed.
                m_var.resize(at + oxJetFixedWidth(c.type));
                putFixed(c, m_value, m_var.data() + at);
                break;
            }
        }
    }
    // Rows of tables without variable columns get no offsets and no count, which is how the cursor
    // reads them.
    if (m_plan.varColumns) {
        // The end offset, after the last variable value, bounds the final column.
        offsets[varColumns] = static_cast<uint32_t>(row.size() + m_var.size());
        row.insert(row.end(), m_var.begin(), m_var.end());
        // Offsets are appended from the last down to 0, so offset 0 ends up just before the count,
        // where the cursor reads it first.
        for (size_t k = varColumns + 1u; k-- > 0;) {
            uint8_t b[2];
            OxJetBytes::put16(b, static_cast<uint16_t>(offsets[k]));
            row.insert(row.end(), b, b + 2);
        }
        uint8_t b[2];
        OxJetBytes::put16(b, varColumns);
        row.insert(row.end(), b, b + 2);
    }
    row.insert(row.end(), mask.begin(), mask.end());
    // Checked on the finished row, which includes the offsets and the mask.
    if (row.size() > kMaxRow)
        throw OxJetError(
            oxFormat(L"table %s: a row of %u bytes; a row holds at most %u (store "
                     L"long texts in Memo columns)",
                     def.name, row.size(), kMaxRow));
}
