#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/OxJetSchema.h"

// The stored properties of an object and of its columns (Required, DefaultValue, Format,
// ...): a names block, then one block of values per object, each value as text.
class OxJetPropertyBlob {
public:
    using Stored = OxJetStoredProperty;
    struct Block {
        std::wstring objectName;  // empty or the object's own name for the object itself
        bool isColumn = false;
        OxJetProperties values;
        std::vector<Stored> stored;  // the same, as stored
    };

    // Throws OxJetError on a malformed blob. jet3 blobs keep names and text in the code page.
    static std::vector<Block> parse(const std::vector<uint8_t>& blob, bool jet3, uint16_t codePage);

    // The blob of Jet 4 and later for the blocks' stored properties (their values lists
    // are not read); empty when no block holds a property.
    static std::vector<uint8_t> build(const std::vector<Block>& blocks);

    // A property as the engine keeps it from its text: Yes/No properties as Boolean,
    // DecimalPlaces as Byte, expressions as Memo, the rest as Text.
    static Stored fromText(const std::wstring& name, const std::wstring& value);
};
