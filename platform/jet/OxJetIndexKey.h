#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/jet/OxJetSchema.h"
#include "platform/jet/OxJetValue.h"

// The bytes an index keeps for a row: per key column a flag byte (present or NULL, in the
// column's direction) and the value in an order-preserving form: big-endian numbers with
// the sign flipped, text as sort codes. Descending columns keep every byte inverted.
class OxJetIndexKey {
public:
    static bool indexable(uint8_t type);

    // Appends one column's part of the key. Throws OxJetError for a text holding a character
    // whose sort code is not known (see appendText) or a value that does not fit the column.
    static void append(std::vector<uint8_t>& key, const OxJetColumn& column,
                       const OxJetValue& value, bool descending);

    // The "General Legacy" sort codes of a text (trailing blanks do not count), ended by
    // 0x01, the accent codes, then the characters the order passes over with their places,
    // and 0x00. Only characters whose codes were read from keys the engine stored are known:
    // printable ASCII but the apostrophe, U+00A5, the letters U+00C0..U+00FF and, passed
    // over, the hyphen and U+0002, U+0003, U+0005, U+001D (not among accented letters).
    // Answers false, appending nothing, when the text holds another character; unknown is
    // its position.
    static bool appendText(std::vector<uint8_t>& key, std::wstring_view text, size_t& unknown);

    // The longest key computed here: the engine keeps keys this long whole (a Text(255)
    // key in an engine-made file); whether it cuts longer ones is not known.
    static constexpr size_t kMaxKey = 685;
};
