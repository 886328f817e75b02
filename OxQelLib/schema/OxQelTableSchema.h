#pragma once

#include <string>
#include <vector>

#include "OxQelLib/schema/OxQelIndexDef.h"
#include "OxQelLib/schema/OxQelTableDef.h"

// A table as fully as its engine describes it, for a copy that makes it again elsewhere:
// the columns (with the primary key, counters, collations and defaults), the indexes but
// the primary key's, what the model has no place for, and the engine's own statements,
// which a destination of the same engine runs instead of building from the model.
struct OX_EXPORT OxQelTableSchema {
    OxQelTableDef table;
    std::vector<OxQelIndexDef> indexes;
    // What the model cannot hold (checks, foreign keys, triggers), in words such as
    // "CHECK (qty >= 0)": a destination that does not run the engine's own statements
    // reports each of them as not kept.
    std::vector<std::wstring> otherElements;

    // The engine that wrote the statements below ("SQLite"); empty when there are none.
    std::wstring engine;
    // Makes the table with its constraints, before the rows.
    std::wstring createStatement;
    // Triggers and counters, after the rows, on a table the copy made.
    std::vector<std::wstring> finishStatements;
};

namespace OxQel::Util {
// The schema's indexes that none of the existing ones names (names compared without case).
OX_EXPORT std::vector<const OxQelIndexDef*> indexesToMake(
    const OxQelTableSchema& schema, const std::vector<OxQelIndexDef>& existing);
// A default every engine takes as it is written: CURRENT_TIMESTAMP, CURRENT_DATE or
// CURRENT_TIME, in any case.
OX_EXPORT bool isStandardTimeDefault(const std::wstring& value);
// What of an index only its own engine can read (an expression, a condition), in words;
// empty when another engine can make it from its columns.
OX_EXPORT std::wstring engineOnlyIndexPart(const OxQelIndexDef& index);
// A decimal column that an engine of numeric affinity (SQLite) cannot declare as one without
// losing digits: wider than the 15 a double gives back as written, with values that come as
// their digits (no type of its source's own). Such a column is made without a type.
OX_EXPORT bool isDecimalBeyondReals(const OxQelFieldDef& field);
}  // namespace OxQel::Util
