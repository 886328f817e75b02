#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OxQelLib/interfaces/OxQelIConnection.h"
#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxQelLib/schema/OxQelTableDef.h"
#include "OxQelLib/schema/OxQelTableSchema.h"
#include "OxQelLib/transfer/OxQelProgressReactor.h"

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

    // Changes the source's description before the table is made (a column's type), for
    // callers that convert as well as copy. Set before run.
    void setSchemaChange(std::function<void(OxQelTableSchema&)> change);
    // Told the rows written, on the calling thread; not owned. Set before run.
    void setProgressReactor(OxQelProgressReactor* reactor) { m_reactor = reactor; }
    // A value the destination refuses is written as NULL and listed among what was not kept,
    // instead of failing the table. Only for destinations where a refused statement leaves
    // the transaction usable (files), and rows are then sent one at a time. Set before run.
    void setAcceptLosses(bool accept) { m_acceptLosses = accept; }

    // After a failed run: which side failed and what, in words; empty after a success.
    const std::wstring& getFailure() const { return m_failure; }
    // After a run: the elements of the table the destination could not hold.
    const std::vector<OxQelNotKept>& getNotKept() const { return m_notKept; }

private:
    OxQel::SQLError copyTableStructure();
    OxQel::SQLError copyAllRows();
    OxQel::SQLError recreateIndexes();
    std::shared_ptr<OxQelIPreparedQuery> createInsertPreparedQuery();
    // The row's values bound, NULL for the columns in nulls; the column whose value could
    // not be bound, -1 when all were.
    long bindPreparedQueryParameter(OxQelIRecordset& recordset, OxQelIPreparedQuery& query,
                                    const std::vector<long>& nulls = {});
    // Binds and inserts the current row, writing NULL for the values the destination refuses
    // when losses are accepted; the columns so written are added to nulls. False when the
    // row cannot be inserted; refusedColumn is then the column refused at binding, or -1.
    bool insertRow(OxQelIRecordset& recordset, OxQelIPreparedQuery& insert,
                   std::vector<long>& nulls, long& refusedColumn);
    // The columns copied: the caller's definition, else the source's description.
    const OxQelFieldDefArray& copiedFields() const;
    // The column's value in the current row as a message shows it: cut, without control
    // characters.
    std::wstring shownValue(OxQelIRecordset& recordset, long column) const;
    // Why the row failed: the column and its value.
    std::wstring refusedValue(OxQelIRecordset& recordset, long column, long row) const;

    // Whether the source and the destination are one database (one connection, or one file).
    bool sameDatabase();
    // ": " and the loader's reason for its last failure, or empty.
    std::wstring loaderReason() const;
    // The row the engine named as refused (by the loader, else the insert), with the
    // loader's reason; otherwise where it named none.
    std::wstring refusedRows(const OxQelIPreparedQuery* insert,
                             const std::wstring& otherwise) const;
    // The source's description, narrowed to the columns of the given definition.
    bool readSchema();
    // Reports a failure of the copy and answers its result.
    OxQel::SQLError fail(OxQel::SQLError result, const std::wstring& what);
    void noteNotKept(const std::vector<std::wstring>& elements);

    OxQelIConnection& m_source;
    OxQelIConnection& m_destination;
    const OxQelTableDef& m_table;
    OxQelTableSchema m_schema;
    std::function<void(OxQelTableSchema&)> m_schemaChange;
    OxQelProgressReactor* m_reactor = nullptr;
    bool m_made = false;
    // Whether a made table may be filled by the destination's bulk loader, and the loader.
    bool m_mayLoad = false;
    std::unique_ptr<OxQelITableLoader> m_loader;
    bool m_acceptLosses = false;
    long m_losses = 0;
    std::wstring m_failure;
    std::vector<OxQelNotKept> m_notKept;
};
