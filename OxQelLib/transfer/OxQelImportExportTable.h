#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OxQelLib/interfaces/OxQelIConnection.h"
#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxQelLib/schema/OxQelTableDef.h"
#include "OxQelLib/schema/OxQelTableSchema.h"

// A schema element of a copied table that the destination could not hold.
struct OX_EXPORT OxQelNotKept {
    std::wstring table;
    std::wstring element;
};

// Copies one table between any two connections: its structure as the source describes it
// (when the destination lacks the table), every row through one prepared insert, then the
// indexes the destination lacks, all in one transaction on the destination. Between two
// engines of one kind the table is made by the source's own statements; otherwise with
// what the destination can hold, and what it cannot is listed. The connections and the
// definition are referenced, not owned, and must outlive the copier.
class OX_EXPORT OxQelImportExportTable {
public:
    OxQelImportExportTable(OxQelIConnection& source, OxQelIConnection& destination,
                           const OxQelTableDef& table);

    bool isValid();
    OxQel::SQLError run();

    // After a failed run: which side failed and what, in words; empty after a success.
    const std::wstring& getFailure() const { return m_failure; }
    // After a run: the elements of the table the destination could not hold.
    const std::vector<OxQelNotKept>& getNotKept() const { return m_notKept; }

private:
    OxQel::SQLError copyTableStructure();
    OxQel::SQLError copyAllRows();
    OxQel::SQLError recreateIndexes();
    std::shared_ptr<OxQelIPreparedQuery> createInsertPreparedQuery();
    // The row's values bound; the column whose value could not be, -1 when all were.
    long bindPreparedQueryParameter(OxQelIRecordset& recordset, OxQelIPreparedQuery& query);
    // Why the row failed: the column and its value, cut and without control characters.
    std::wstring refusedValue(OxQelIRecordset& recordset, long column, long row) const;

    // Whether the source and the destination are one database (one connection, or one file).
    bool sameDatabase();
    // The source's description, narrowed to the columns of the given definition.
    bool readSchema();
    // Reports a failure of the copy and answers its result.
    OxQel::SQLError fail(OxQel::SQLError result, const std::wstring& what);
    void noteNotKept(const std::vector<std::wstring>& elements);

    OxQelIConnection& m_source;
    OxQelIConnection& m_destination;
    const OxQelTableDef& m_table;
    OxQelTableSchema m_schema;
    bool m_made = false;
    std::wstring m_failure;
    std::vector<OxQelNotKept> m_notKept;
};
