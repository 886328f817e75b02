#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelImportExportDatabase"

#include "OxQelLib/transfer/OxQelImportExportDatabase.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

#include "OxClasses/OxPath.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "OxQelLib/transfer/OxQelWorkerPool.h"
#include "platform/core/OxText.h"

using OxQel::SQLError;

namespace {
// The backends whose database is one file. They are named, not linked: the copy must not
// pull in every backend to ask what a connection is.
bool isFileDatabase(const OxRuntimeClass* c) {
    for (; c; c = c->baseClass()) {
        const char* name = c->m_lpszClassName;
        if (!std::strcmp(name, "OxQelConnectionSQLite") ||
            !std::strcmp(name, "OxQelConnectionADOAccess") ||
            !std::strcmp(name, "OxQelConnectionADOExcel"))
            return true;
    }
    return false;
}

// One table over its own pair of connections, on a worker thread. Whatever goes wrong
// becomes the table's result: nothing may escape a worker.
SQLError copyOnWorker(const std::shared_ptr<OxQelIConnection>& source,
                      const std::shared_ptr<OxQelIConnection>& destination,
                      const OxQelTableDef& table) {
    if (!source || !destination)
        return OxQel::ErrorConnection;
    SQLError result;
    try {
        result = OxQelImportExportTable(*source, *destination, table).run();
    } catch (...) {
        OXQEL_REPORT(OxQel::Util::currentExceptionText(), L"OxQelImportExportDatabase::run",
                     table.getTableName());
        result = OxQel::ErrorUnknown;
    }
    source->closeDatabase();
    destination->closeDatabase();
    return result;
}
}  // namespace

OxQelImportExportDatabase::OxQelImportExportDatabase(OxQelIConnection& source,
                                                     OxQelIConnection& destination,
                                                     OxQelProgressReactor* reactor)
    : m_source(source), m_destination(destination), m_reactor(reactor) {}

bool OxQelImportExportDatabase::isValid() {
    return m_source.isOpen() && m_destination.isOpen();
}

void OxQelImportExportDatabase::selectTables(std::vector<std::wstring> names) {
    m_selectedTables = std::move(names);
}

void OxQelImportExportDatabase::allowMultiThread(bool allowed) {
    m_multiThreadAllowed = allowed;
}

SQLError OxQelImportExportDatabase::run() {
    try {
        if (!isValid())
            return OxQel::ErrorConnection;
        if (m_selectedTables.empty()) {
            const SQLError asFile = copyDatabaseAsFile();
            if (asFile != OxQel::ErrorUnspecified)
                return asFile;
        }
        if (!loadInputDatabaseDefinition())
            return OxQel::ErrorUnknown;
        if (m_multiThreadAllowed && m_source.canReadMultithread() &&
            m_destination.canWriteMultiThread())
            return runMultiThread();
        return runSingleThread();
    } catch (...) {
        // Threads or memory the copy could not get, or a host object that threw; the
        // tables already queued have ended when the pool went.
        OXQEL_REPORT(OxQel::Util::currentExceptionText(), L"OxQelImportExportDatabase::run", L"");
        return OxQel::ErrorUnknown;
    }
}

SQLError OxQelImportExportDatabase::copyDatabaseAsFile() {
    if (m_source.GetRuntimeClass() != m_destination.GetRuntimeClass())
        return OxQel::ErrorUnspecified;
    if (!isFileDatabase(m_source.GetRuntimeClass()))
        return OxQel::ErrorUnspecified;
    const std::wstring sourcePath = m_source.getConnectionParameter().getDatabase();
    const std::wstring destinationPath = m_destination.getConnectionParameter().getDatabase();
    // Deleting the destination first would delete the source itself.
    if (sourcePath == destinationPath || OxPath::isSameFile(sourcePath, destinationPath))
        return OxQel::ErrorUnknown;
    m_destination.closeDatabase();
    // A SQLite source may hold committed data outside its main file, or change while it is
    // read: the engine's own backup gives a complete, consistent copy. Either way the
    // destination is replaced only by a finished copy.
    if (auto* sqlite = OxQelConnectionSQLite::cast(&m_source))
        return sqlite->backupDatabaseTo(destinationPath) ? OxQel::NoError : OxQel::ErrorUnknown;
    return OxPath::copyFile(sourcePath, destinationPath, 0) ? OxQel::NoError : OxQel::ErrorUnknown;
}

bool OxQelImportExportDatabase::loadInputDatabaseDefinition() {
    if (!isValid())
        return false;
    m_tables.clear();
    // A source that cannot list its tables has not got none: copying nothing would pass
    // for a copy.
    if (!m_source.getTableDef(m_tables, OxQelTableDef::Table))
        return false;
    if (!m_selectedTables.empty() && !keepSelectedTables())
        return false;
    for (OxQelTableDef& table : m_tables)
        if (!m_source.getFieldDef(table.getTableName(), L"*", table.getFields()))
            return false;
    return true;
}

bool OxQelImportExportDatabase::keepSelectedTables() {
    std::vector<OxQelTableDef> kept;
    for (const std::wstring& name : m_selectedTables) {
        const auto has = [&](const OxQelTableDef& t) {
            return OxText::equalsNoCase(t.getTableName(), name);
        };
        if (std::any_of(kept.begin(), kept.end(), has))
            continue;  // named twice: copied once
        const auto found = std::find_if(m_tables.begin(), m_tables.end(), has);
        if (found == m_tables.end()) {
            OXQEL_REPORT(L"No such table in the source", L"OxQelImportExportDatabase::run", name);
            return false;
        }
        kept.push_back(*found);
    }
    m_tables = std::move(kept);
    return true;
}

SQLError OxQelImportExportDatabase::runSingleThread() {
    if (m_reactor)
        m_reactor->setStepCount(static_cast<int>(m_tables.size()));
    for (const OxQelTableDef& table : m_tables) {
        const SQLError result = OxQelImportExportTable(m_source, m_destination, table).run();
        if (result != OxQel::NoError)
            return result;
        if (m_reactor)
            m_reactor->advance(1);
    }
    return OxQel::NoError;
}

SQLError OxQelImportExportDatabase::runMultiThread() {
    OxQelWorkerPool pool(OxQelWorkerPool::hardwareThreads());
    if (m_reactor)
        m_reactor->setStepCount(static_cast<int>(m_tables.size()));
    std::vector<std::future<SQLError>> results;
    results.reserve(m_tables.size());
    for (const OxQelTableDef& table : m_tables) {
        std::shared_ptr<OxQelIConnection> source(m_source.createNewConnection());
        std::shared_ptr<OxQelIConnection> destination(m_destination.createNewConnection());
        results.push_back(pool.enqueue([source, destination, table](int) {
            return copyOnWorker(source, destination, table);
        }));
    }
    SQLError first = OxQel::NoError;
    for (auto& result : results) {
        first = result.get();
        if (m_reactor)
            m_reactor->advance(1);
        if (first != OxQel::NoError)
            break;
    }
    results.clear();
    pool.stop();
    return first;
}
