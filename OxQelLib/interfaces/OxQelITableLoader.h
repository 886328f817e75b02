#pragma once

#include <string>
#include <vector>

#include "OxQelLib/foundation/OxQelGlobal.h"
#include "OxQelLib/schema/OxQelFieldDefArray.h"

class OxQelIRecordset;

// Makes and fills one new table by the engine's own bulk path, faster than prepared inserts,
// in a transaction of its own: nothing of the table is seen before finish succeeds, and a
// loader dropped before then leaves nothing behind. No operation throws.
class OX_EXPORT OxQelITableLoader {
public:
    virtual ~OxQelITableLoader() = default;

    // Makes the table of the schema the connection gave it; what the engine cannot hold of
    // it is added to notKept, as createTableFromSchema does.
    virtual bool makeTable(std::vector<std::wstring>& notKept) = 0;
    // The source's current row, its k-th column into the table's k-th column (the fields
    // give their types). On a value the engine cannot hold, refusedColumn is its column and
    // the answer false; a refusal of the engine itself may come from a later call.
    virtual bool addRow(OxQelIRecordset& source, const OxQelFieldDefArray& fields,
                        long& refusedColumn) = 0;
    // Sends what is kept, completes the table (indexes, counters) and commits.
    virtual bool finish(std::vector<std::wstring>& notKept) = 0;
    // Why the last call failed, in the engine's words; empty after a success.
    virtual const std::wstring& failure() const = 0;
    // The row the engine refused, counted from 1 in the order of addRow; 0 when it named none.
    virtual long refusedRow() const = 0;

protected:
    OxQelITableLoader() = default;
};
