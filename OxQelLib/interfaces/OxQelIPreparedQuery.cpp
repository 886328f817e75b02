/*
 * Defaults for engines with no batching and no per-row error report: a batched row runs at once,
 * so there is no kept row to flush and no refused row to name.
 */
#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"

#include "OxQelLib/interfaces/OxQelIRecordset.h"

OX_IMPLEMENT_DYNAMIC(OxQelIPreparedQuery, OxObject)

OxObject* OxQelIPreparedQuery::clone() const {
    return nullptr;
}

bool OxQelIPreparedQuery::bindParameterFromRecordset(int index, OxQelIRecordset& source,
                                                     long column, OxQel::FieldType type) {
    return bindParameterVariant(index, source.getlFieldValue(column), type);
}

bool OxQelIPreparedQuery::executeBatched() {
    return executePreparedQuery();
}

bool OxQelIPreparedQuery::flushBatch() {
    return true;
}

long OxQelIPreparedQuery::refusedRow() const {
    return 0;
}
