#pragma once

#include <string>
#include <vector>

#include "OxQelLib/interfaces/OxQelIConnection.h"
#include "OxQelLib/schema/OxQelTableDef.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "OxQelLib/transfer/OxQelProgressReactor.h"

// Copies a whole database between two connections: as a file when both are files of the
// same engine, otherwise table by table (each table its own transaction), on a pool of
// worker threads when the source can be read and the destination written from several
// threads at once. The connections and the reactor are not owned.
class OX_EXPORT OxQelImportExportDatabase {
public:
    OxQelImportExportDatabase(OxQelIConnection& source, OxQelIConnection& destination,
                              OxQelProgressReactor* reactor);

    bool isValid();
    OxQel::SQLError run();

    // Copies only these tables, in this order, always table by table (never as a file);
    // run fails when the source lacks one of them. Names are compared without regard to
    // case; an empty list selects every table.
    void selectTables(std::vector<std::wstring> names);
    // False keeps every table on the calling thread, whatever the connections allow.
    void allowMultiThread(bool allowed);

    // After a failed run: what failed, in words (the table first when a table failed).
    const std::wstring& getFailure() const { return m_failure; }
    // After a run: the elements of the copied tables the destination could not hold.
    const std::vector<OxQelNotKept>& getNotKept() const { return m_notKept; }

private:
    OxQel::SQLError copyDatabaseAsFile();
    OxQel::SQLError runSingleThread();
    OxQel::SQLError runMultiThread();
    bool loadInputDatabaseDefinition();
    // Narrows the source's tables to the selection, in its order; false when one is missing.
    bool keepSelectedTables();

    OxQelIConnection& m_source;
    OxQelIConnection& m_destination;
    std::vector<OxQelTableDef> m_tables;
    OxQelProgressReactor* m_reactor;
    std::vector<std::wstring> m_selectedTables;
    bool m_multiThreadAllowed = true;
    std::wstring m_failure;
    std::vector<OxQelNotKept> m_notKept;
};
