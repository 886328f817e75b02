/*
 * Wraps a SQLite connection so that one shared Script can inject failures, strip schema
 * statements, route tables through the interface's generic schema path, break reads and count
 * overlapping write transactions. Every connection that createNewConnection makes shares the same
 * Script, so its counters and thread set cover all of them. RecordingReactor keeps the progress
 * calls it gets and whether they all came from the thread that built it. tablesSql writes the SQL
 * that fills a test database.
 */
#include "TransferTestSupport.h"

#include <stdexcept>

namespace OxTransferTest {
OX_IMPLEMENT_DYNAMIC(ScriptedSQLite, OxQelConnectionSQLite)

bool ScriptedSQLite::execute(const std::wstring& statement) {
    // Scripted failures are checked first, so a refused BEGIN never reaches the counting below and
    // inFlight stays unchanged.
    if ((m_script->failBegin && statement == L"BEGIN TRANSACTION") ||
        (m_script->failCommit && statement == L"END TRANSACTION"))
        return false;
    if (!m_script->writeMultiThread)
        return OxQelConnectionSQLite::execute(statement);
    if (statement == L"BEGIN TRANSACTION") {
        {
            // Connections on different threads share this set, hence the lock.
            std::lock_guard lock(m_script->threadsMutex);
            m_script->writerThreads.insert(std::this_thread::get_id());
        }
        const int now = ++m_script->inFlight;
        int seen = m_script->mostInFlight;
        // Raises mostInFlight to now only if now is larger: a failed exchange reloads seen, so the
        // loop stops once any thread has stored as much or more. Example: now 2 and seen 1 stores
        // 2; if 3 was stored meanwhile, seen becomes 3 and the loop ends.
        while (now > seen && !m_script->mostInFlight.compare_exchange_weak(seen, now)) {
        }
        // The count was raised before this call, so a transaction still waiting for the write lock
        // already counts as in flight.
        const bool ok = OxQelConnectionSQLite::execute(L"BEGIN IMMEDIATE TRANSACTION");
        // Undone on failure, because no END or ROLLBACK will follow to lower it.
        if (!ok)
            --m_script->inFlight;
        return ok;
    }
    const bool ends = statement == L"END TRANSACTION" || statement == L"ROLLBACK TRANSACTION";
    const bool ok = OxQelConnectionSQLite::execute(statement);
    // Only a successful END or ROLLBACK lowers the count; a failed one leaves the transaction
    // counted.
    if (ends && ok)
        --m_script->inFlight;
    return ok;
}

bool ScriptedSQLite::getTableSchema(const std::wstring& table, OxQelTableSchema& schema) {
    if (!OxQelConnectionSQLite::getTableSchema(table, schema))
        return false;
    // Clearing the engine and every statement leaves only the model, so the destination has to
    // build the table from it.
    if (m_script->foreignSchema) {
        schema.engine.clear();
        schema.createStatement.clear();
        schema.finishStatements.clear();
        for (OxQelIndexDef& index : schema.indexes) index.setStatement(L"");
    }
    return true;
}

bool ScriptedSQLite::createTableFromSchema(const OxQelTableSchema& schema,
                                           std::vector<std::wstring>& notKept) {
    if (m_script->refuseCreateTable.count(schema.table.getTableName()))
        return false;
    // Calls the interface's own implementation, skipping SQLite's.
    if (m_script->genericSchema)
        return OxQelIConnection::createTableFromSchema(schema, notKept);
    return OxQelConnectionSQLite::createTableFromSchema(schema, notKept);
}

bool ScriptedSQLite::completeTableFromSchema(const OxQelTableSchema& schema, bool made,
                                             std::vector<std::wstring>& notKept) {
    if (m_script->genericSchema)
        return OxQelIConnection::completeTableFromSchema(schema, made, notKept);
    return OxQelConnectionSQLite::completeTableFromSchema(schema, made, notKept);
}

OxQelIRecordset* ScriptedSQLite::createOxQelIRecordset() {
    // Each recordset gets its own move counter, so every read breaks at the same row.
    if (m_script->breakReadAfter > 0)
        return new BreakingRecordset(m_script->breakReadAfter);
    return OxQelConnectionSQLite::createOxQelIRecordset();
}

bool ScriptedSQLite::getIndexDef(const std::wstring& table, std::vector<OxQelIndexDef>& indexes) {
    if (m_script->throwOnIndexesOf.count(table))
        throw std::runtime_error("scripted failure");
    if (m_script->failIndexesOf.count(table))
        return false;
    return OxQelConnectionSQLite::getIndexDef(table, indexes);
}

OxQelIConnection* ScriptedSQLite::createNewConnection() {
    // The counter is shared by every connection, so call numbers run 1, 2, … across all of them; a
    // setting of 0 never matches.
    const int call = ++m_script->newConnections;
    if (call == m_script->nullConnectionAt)
        return nullptr;
    if (call == m_script->throwingConnectionAt)
        throw std::runtime_error("scripted failure");
    auto* c = new ScriptedSQLite(m_script);
    const OxConnectionParameter p = getConnectionParameter();
    c->openConnection(p.getDatabase(), p.getHost(), p.getUserId(), p.getPassword());
    return c;
}

void RecordingReactor::setStepCount(int steps) {
    stepCounts.push_back(steps);
    // Once any call comes from another thread, the flag stays false.
    onlyFromCaller = onlyFromCaller && std::this_thread::get_id() == m_caller;
}

void RecordingReactor::advance(int steps) {
    advances += steps;
    onlyFromCaller = onlyFromCaller && std::this_thread::get_id() == m_caller;
}

std::string tablesSql(int tables, int rows) {
    std::string sql = "PRAGMA journal_mode=WAL;";
    for (int t = 0; t < tables; ++t) {
        const std::string name = "t" + std::to_string(t);
        sql += "CREATE TABLE " + name +
               " (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INT, price REAL, data BLOB);";
        sql += "CREATE INDEX ix_" + name + " ON " + name + " (name);";
        // The recursive CTE yields i from 1 to rows, and still gives one row when rows is 0. In
        // table t1, row 3 gets qty 6 and price 0.75.
        sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(rows) + ") INSERT INTO " + name + " SELECT i, 'row ' || i, i * " +
               std::to_string(t + 1) + ", i / 4.0, randomblob(8) FROM n;";
    }
    return sql;
}
}  // namespace OxTransferTest
