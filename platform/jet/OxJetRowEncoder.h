#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/jet/OxJetTableDefWriter.h"
#include "platform/jet/OxJetValue.h"

// Turns values into the bytes of a stored row: the column count, the fixed part, the
// variable part with its offsets (last first), their count and the null mask; Yes/No
// values live in the mask alone.
class OxJetRowEncoder {
public:
    static constexpr size_t kMaxRow = 4060;
    static constexpr size_t kLongHeader = 12;
    static constexpr size_t kMaxInlineLong = 64;  // longer Memo/OLE values leave the row

    // Stores a long value outside the row and fills its 12-byte header (length, kind and
    // where it went).
    using LongStore = std::function<void(size_t column, const std::vector<uint8_t>& data,
                                         uint8_t header[kLongHeader])>;

    explicit OxJetRowEncoder(const OxJetTablePlan& plan) : m_plan(plan) {}

    // values holds one value per column of the plan, in order; a value's kind must suit its
    // column (see normalize). Throws OxJetError for a value that does not fit or a row
    // larger than the format allows. columnsInRow, when set, encodes the row as one written
    // before the later columns were added (only the columns numbered below it).
    void encode(const std::vector<OxJetValue>& values, std::vector<uint8_t>& row,
                const LongStore& store, uint16_t columnsInRow = 0);

    // Brings a value to the kind its column keeps (whole numbers between integer types and
    // into floating, currency and decimal columns; dates from numbers); throws OxJetError
    // when it cannot without loss.
    static void normalize(const OxJetColumn& column, OxJetValue& value);

    // Text as Jet 4 and later keep it: UTF-16LE, or one byte per character after FF FE
    // when every character fits a byte, it saves room and compress allows it.
    static void encodeText(std::wstring_view text, bool compress, std::vector<uint8_t>& out);

private:
    static void putFixed(const OxJetColumn& c, const OxJetValue& v, uint8_t* out);

    const OxJetTablePlan& m_plan;
    std::vector<uint8_t> m_var;
    std::vector<uint8_t> m_scratch;
    OxJetValue m_value;
};
