/*
 * Helpers for copying a table schema. They find the indexes missing on a destination and flag
 * decimals wider than a double holds exactly. They recognise the standard time defaults and
 * describe an index whose expression key or condition only an engine of its own kind can take.
 */
#include "OxQelLib/schema/OxQelTableSchema.h"

#include <algorithm>

#include "platform/core/OxText.h"

namespace OxQel::Util {
std::vector<const OxQelIndexDef*> indexesToMake(const OxQelTableSchema& schema,
                                                const std::vector<OxQelIndexDef>& existing) {
    // Compares by name only, case-insensitively. The pointers point into schema.indexes and stay
    // valid only while it is unchanged.
    std::vector<const OxQelIndexDef*> missing;
    for (const OxQelIndexDef& index : schema.indexes)
        if (std::none_of(existing.begin(), existing.end(), [&](const OxQelIndexDef& e) {
                return OxText::equalsNoCase(e.getIndexName(), index.getIndexName());
            }))
            missing.push_back(&index);
    return missing;
}

bool isDecimalBeyondReals(const OxQelFieldDef& field) {
    constexpr int kExactDigits = 15;
    // Example: NUMERIC(18,4) with type Unknown gives true. With a number type, or with a precision
    // of 15 or less, it gives false.
    return field.getNumericPrecision() > kExactDigits && field.getFieldType() == OxQel::Unknown;
}

bool isStandardTimeDefault(const std::wstring& value) {
    // Example: "  current_date " trims and upper-cases to CURRENT_DATE and gives true.
    const std::wstring v = OxText::toUpper(OxText::trim(value));
    return v == L"CURRENT_TIMESTAMP" || v == L"CURRENT_DATE" || v == L"CURRENT_TIME";
}

std::wstring engineOnlyIndexPart(const OxQelIndexDef& index) {
    // The expression check comes first, so a partial index with an expression key is reported only
    // for its expression. An index with neither gives an empty string.
    if (index.hasExpression())
        return L"index " + index.getIndexName() + L" (a key is an expression)";
    if (!index.getFilter().empty())
        return L"index " + index.getIndexName() + L" (partial: WHERE " + index.getFilter() + L")";
    return {};
}
}  // namespace OxQel::Util
