#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/OxFileEngine.h"
#include "platform/ado/OxFileSource.h"
#include "platform/ado/OxJetSqlRenderer.h"
#include "platform/core/OxVariant.h"

class OxFileStore;

// A table, view or link of a store's catalog, as the engine's catalog tables keep it.
struct OxFileTable {
    std::wstring name;
    std::wstring kind =
        L"TABLE";             // TABLE, VIEW, LINK, SYSTEM TABLE, ACCESS TABLE, PROCEDURE, RANGE
    long source = -1;         // the source whose rows it still is, -1 once in the engine
    bool changed = false;     // written since the file was read
    std::wstring definition;  // views and procedures: the Jet SQL
    std::wstring description;
    std::wstring linkSource, linkConnect, linkRemote;
    std::wstring place;  // where the store kind keeps the table in the file (its own format)
    std::vector<OxFileColumn> columns;
    std::vector<OxFileIndex> indexes;

    bool isView() const { return kind == L"VIEW"; }
    const OxFileColumn* column(const std::wstring& name) const;
};

// The catalog and schema changes of a store, on one engine connection (so that a
// connection's transaction covers its DDL). Implements the renderer's catalog. Every change
// runs in a savepoint: it happens whole or not at all.
class OxFileSchema : public OxJetSqlCatalog {
public:
    // registered: the count of sources the connection can read, kept up when a range is
    // named (null for a connection that names none).
    OxFileSchema(OxFileStore& store, OxFileEngine::Connection& db, size_t* registered = nullptr);

    // The engine's catalog tables, in a new store.
    static void createCatalog(OxFileEngine::Connection& db);

    // Reading.
    std::vector<OxFileTable> tables();  // names, kinds and places, in catalog order
    // The whole entry (columns, indexes), or null.
    const OxFileTable* table(const std::wstring& name);
    const Table* findTable(const std::wstring& name) override;
    // The catalog's table of a result column's engine table (a source module's or its own).
    const OxFileTable* tableOfEngineName(const std::wstring& engineTable);

    // Entries a store adds when it reads its file (no engine objects beyond the view).
    void addSourceTable(const OxFileTable& table, size_t source);
    void addEntry(const OxFileTable& table);
    // A saved query of the file as a view: its Jet SQL and the engine SQL it became.
    void addView(const std::wstring& name, const std::wstring& jetSql,
                 const std::wstring& engineSql);
    // The place of a query the file keeps but this provider cannot run.
    static constexpr const wchar_t* kNotRunnable = L"(not runnable)";
    void setCounter(const std::wstring& table, const std::wstring& column, int64_t next);

    // Changes of the schema.
    void createTable(OxFileTable table);
    void dropTable(const std::wstring& name);
    void renameTable(const std::wstring& from, const std::wstring& to);
    void addColumn(const std::wstring& table, OxFileColumn column);
    void dropColumn(const std::wstring& table, const std::wstring& column);
    void alterColumn(const std::wstring& table, OxFileColumn column);
    void renameColumn(const std::wstring& table, const std::wstring& from, const std::wstring& to);
    void setDefault(const std::wstring& table, const std::wstring& column,
                    const std::optional<std::wstring>& jetExpression);
    void setColumnProperty(const std::wstring& table, const std::wstring& column,
                           const std::wstring& property, const OxVariant& value);
    void createIndex(const std::wstring& table, OxFileIndex index);
    void dropIndex(const std::wstring& table, const std::wstring& index);
    void createView(const std::wstring& name, const std::wstring& jetSelect);
    void dropView(const std::wstring& name);
    void setPlace(const std::wstring& table, const std::wstring& place);
    void markChanged(const std::wstring& table);

    // The file's rows copied into an engine table, before the first change of a table.
    void materialize(const std::wstring& name);
    // The automatic number of the row last inserted into the table.
    OxVariant lastInserted(const std::wstring& table, const std::wstring& column);

    // Drops the cached catalog (after a rollback, or another connection's change).
    void invalidate();

private:
    void refreshIfStale();
    OxFileTable readTable(OxFileEngine::Statement& row);
    void loadDetails(OxFileTable& t);
    void writeEntry(const OxFileTable& t);
    void writeColumns(const OxFileTable& t);
    void writeIndexes(const OxFileTable& t);
    void deleteEntry(const std::wstring& name);
    // The engine table of a table, its indexes and its counters' triggers.
    void createEngineTable(const OxFileTable& t, const std::wstring& engineName);
    void createEngineIndexes(const OxFileTable& t);
    void createTriggers(const OxFileTable& t);
    void dropTriggers(const std::wstring& table);
    // Builds the table anew with other columns, copying the values of those it keeps
    // (keep[i]: the old column whose values new column i takes, or empty).
    void rebuild(const OxFileTable& before, OxFileTable after,
                 const std::vector<std::wstring>& keep);
    OxFileTable requireTable(const std::wstring& name, bool engineTable);
    void changed();

    OxFileStore& m_store;
    OxFileEngine::Connection& m_db;
    size_t* m_registered;
    uint64_t m_version = 0;
    std::map<std::wstring, std::unique_ptr<OxFileTable>> m_tables;  // by lower-case name
    std::map<std::wstring, std::unique_ptr<Table>> m_rendered;
};
