// Copies a database from one connection to another, either as a whole file or table by table. run
// checks that both connections are open, then tries copyDatabaseAsFile when no tables are
// selected. Otherwise it loads the source's table list and column definitions into m_tables. It
// then hands each table to OxQelImportExportTable, either in turn on the calling thread or on a
// worker pool where each table gets its own new pair of connections. m_failure and m_notKept
// collect the outcome; run clears them first, and selectTables and allowMultiThread only take
// effect on a later run.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelImportExportDatabase"

#include "OxQelLib/transfer/OxQelImportExportDatabase.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

#include "OxClasses/OxPath.h"
#include "OxQelLib/foundation/OxQelGuard.h"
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
    // Walks up the class chain, so a subclass of a named backend also counts as a file database; a
    // null class gives false.
    for (; c; c = c->baseClass()) {
        const char* name = c->m_lpszClassName;
        if (!std::strcmp(name, "OxQelConnectionSQLite") ||
            !std::strcmp(name, "OxQelConnectionADOAccess") ||
            !std::strcmp(name, "OxQelConnectionADOExcel"))
            return true;
    }
    return false;
}

// What one table's copy gave: its result, its failure in words and what was not kept.
struct TableOutcome {
    // Stays NoError only when the table copied; failure is filled only otherwise.
    SQLError result = OxQel::NoError;
    std::wstring failure;
    std::vector<OxQelNotKept> notKept;
};

// Prefixes the copier's failure with the table, as "table Orders: ...", and takes its not-kept
// list whatever the result.
TableOutcome copyTable(OxQelIConnection& source, OxQelIConnection& destination,
                       const OxQelTableDef& table) {
    OxQelImportExportTable copier(source, destination, table);
    TableOutcome outcome;
    outcome.result = copier.run();
    if (outcome.result != OxQel::NoError)
        outcome.failure = L"table " + table.getTableName() + L": " + copier.getFailure();
    outcome.notKept = copier.getNotKept();
    return outcome;
}

// One table over its own pair of connections, on a worker thread. Whatever goes wrong
// becomes the table's result: nothing may escape a worker.
TableOutcome copyOnWorker(const std::shared_ptr<OxQelIConnection>& source,
                          const std::shared_ptr<OxQelIConnection>& destination,
                          const OxQelTableDef& table) {
    TableOutcome outcome;
    // createNewConnection may give null; with a source present the destination is the one named,
    // otherwise the source is named even when both are missing.
    if (!source || !destination) {
        outcome.result = OxQel::ErrorConnection;
        outcome.failure = L"table " + table.getTableName() + L": no second connection to the " +
                          (source ? L"destination" : L"source") + L" could be made";
        return outcome;
    }
    std::wstring caught;
    const bool copied = OxQel::guarded(
        OXQEL_SITE(L"OxQelImportExportDatabase::run"), OXQEL_PARAM(table.getTableName()),
        [&] { return caught = OxQel::Util::currentExceptionText(); },
        [&] {
            outcome = copyTable(*source, *destination, table);
            return true;
        });
    // When the body did not report success, outcome may still hold its defaults, so result and
    // failure are set from the caught text.
    if (!copied) {
        outcome.result = OxQel::ErrorUnknown;
        outcome.failure = L"table " + table.getTableName() + L": " + caught;
    }
    // These connections exist for this table alone and are closed after every copy past the null
    // check: passed, failed or thrown.
    source->closeDatabase();
    destination->closeDatabase();
    return outcome;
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
    // Cleared first so a repeated run cannot report the previous run's failure or losses.
    m_failure.clear();
    m_notKept.clear();
    // Threads or memory the copy could not get, or a host object that threw; the tables
    // already queued have ended when the pool went.
    return OxQel::guarded(
        OXQEL_SITE(L"OxQelImportExportDatabase::run"), L"",
        [&] { return m_failure = OxQel::Util::currentExceptionText(); },
        [&] {
            if (!isValid()) {
                m_failure = L"a connection is not open";
                return OxQel::ErrorConnection;
            }
            // ErrorUnspecified from copyDatabaseAsFile means the file route does not apply, and
            // the copy falls through to tables; any other result, success or not, ends the run.
            if (m_selectedTables.empty()) {
                const SQLError asFile = copyDatabaseAsFile();
                if (asFile != OxQel::ErrorUnspecified) {
                    if (asFile != OxQel::NoError)
                        m_failure = L"the database file could not be copied";
                    return asFile;
                }
            }
            // m_failure already holds the reason set by loadInputDatabaseDefinition or
            // keepSelectedTables.
            if (!loadInputDatabaseDefinition()) {
                return OxQel::ErrorUnknown;
            }
            // All three must hold: the caller's permission, a source readable from several threads
            // and a destination writable from several.
            if (m_multiThreadAllowed && m_source.canReadMultithread() &&
                m_destination.canWriteMultiThread())
                return runMultiThread();
            return runSingleThread();
        },
        OxQel::ErrorUnknown);
}

SQLError OxQelImportExportDatabase::copyDatabaseAsFile() {
    // ErrorUnspecified means "not applicable": both connections must have the very same runtime
    // class, and that class must be a file backend.
    if (m_source.GetRuntimeClass() != m_destination.GetRuntimeClass())
        return OxQel::ErrorUnspecified;
    if (!isFileDatabase(m_source.GetRuntimeClass()))
        return OxQel::ErrorUnspecified;
    const std::wstring sourcePath = m_source.getConnectionParameter().getDatabase();
    const std::wstring destinationPath = m_destination.getConnectionParameter().getDatabase();
    // Deleting the destination first would delete the source itself.
    if (sourcePath == destinationPath || OxPath::isSameFile(sourcePath, destinationPath))
        return OxQel::ErrorUnknown;
    // The destination is closed before its file is replaced, and it stays closed afterwards.
    m_destination.closeDatabase();
    // A SQLite source may hold committed data outside its main file, or change while it is
    // read: the engine's own backup gives a complete, consistent copy. Either way the
    // destination is replaced only by a finished copy.
    if (auto* sqlite = OxQelConnectionSQLite::cast(&m_source))
        return sqlite->backupDatabaseTo(destinationPath) ? OxQel::NoError : OxQel::ErrorUnknown;
    // Other file backends are copied with OxPath::copyFile; a false result becomes ErrorUnknown.
    return OxPath::copyFile(sourcePath, destinationPath, 0) ? OxQel::NoError : OxQel::ErrorUnknown;
}

bool OxQelImportExportDatabase::loadInputDatabaseDefinition() {
    if (!isValid())
        return false;
    // Cleared so a repeated run does not append to the previous list.
    m_tables.clear();
    // A source that cannot list its tables has not got none: copying nothing would pass
    // for a copy.
    if (!m_source.getTableDef(m_tables, OxQelTableDef::Table)) {
        m_failure = L"the source could not list its tables";
        return false;
    }
    // Narrowing first means only the selected tables have their columns read.
    if (!m_selectedTables.empty() && !keepSelectedTables())
        return false;
    // Fields are filled in place in m_tables; the first table whose columns cannot be read stops
    // the run.
    for (OxQelTableDef& table : m_tables)
        if (!m_source.getFieldDef(table.getTableName(), L"*", table.getFields())) {
            m_failure =
                L"the source could not describe the columns of table " + table.getTableName();
            return false;
        }
    return true;
}

bool OxQelImportExportDatabase::keepSelectedTables() {
    std::vector<OxQelTableDef> kept;
    // Example: selection {"b", "A", "B"} over source tables A, B and C gives kept = [B, A]. The
    // second "B" matches the kept B without regard to case.
    for (const std::wstring& name : m_selectedTables) {
        const auto has = [&](const OxQelTableDef& t) {
            return OxText::equalsNoCase(t.getTableName(), name);
        };
        if (std::any_of(kept.begin(), kept.end(), has))
            continue;  // named twice: copied once
        const auto found = std::find_if(m_tables.begin(), m_tables.end(), has);
        if (found == m_tables.end()) {
            m_failure = L"the source has no table " + name;
            OXQEL_REPORT(L"No such table in the source", L"OxQelImportExportDatabase::run", name);
            return false;
        }
        kept.push_back(*found);
    }
    m_tables = std::move(kept);
    return true;
}

// Copies in m_tables order over the caller's own connections. The first failing table stops the
// loop, so later tables are not tried. The reactor counts one step per table.
SQLError OxQelImportExportDatabase::runSingleThread() {
    if (m_reactor)
        m_reactor->setStepCount(static_cast<int>(m_tables.size()));
    for (const OxQelTableDef& table : m_tables) {
        TableOutcome outcome = copyTable(m_source, m_destination, table);
        if (outcome.result != OxQel::NoError) {
            m_failure = std::move(outcome.failure);
            return outcome.result;
        }
        m_notKept.insert(m_notKept.end(), outcome.notKept.begin(), outcome.notKept.end());
        if (m_reactor)
            m_reactor->advance(1);
    }
    return OxQel::NoError;
}

// Queues every table at once, each with its own new connection pair, so workers share no
// connection. Results are read in queue order, not in completion order: a failure in the third
// table is seen only after the first two have been awaited.
SQLError OxQelImportExportDatabase::runMultiThread() {
    OxQelWorkerPool pool(OxQelWorkerPool::hardwareThreads());
    if (m_reactor)
        m_reactor->setStepCount(static_cast<int>(m_tables.size()));
    std::vector<std::future<TableOutcome>> results;
    results.reserve(m_tables.size());
    for (const OxQelTableDef& table : m_tables) {
        std::shared_ptr<OxQelIConnection> source(m_source.createNewConnection());
        std::shared_ptr<OxQelIConnection> destination(m_destination.createNewConnection());
        // Captures the shared pointers and a copy of the table definition, so the task does not
        // depend on m_tables or the loop variable; the int argument is unused.
        results.push_back(pool.enqueue([source, destination, table](int) {
            return copyOnWorker(source, destination, table);
        }));
    }
    SQLError first = OxQel::NoError;
    for (auto& result : results) {
        TableOutcome outcome = result.get();
        // Holds the latest result; the break below leaves it holding the first failure in queue
        // order.
        first = outcome.result;
        m_notKept.insert(m_notKept.end(), outcome.notKept.begin(), outcome.notKept.end());
        if (m_reactor)
            m_reactor->advance(1);
        if (first != OxQel::NoError) {
            m_failure = std::move(outcome.failure);
            break;
        }
    }
    // Outcomes of tables after a failure are dropped unread, so their losses never reach
    // m_notKept.
    results.clear();
    pool.stop();
    return first;
}
