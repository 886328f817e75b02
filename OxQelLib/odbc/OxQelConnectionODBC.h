#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OxQelLib/interfaces/OxQelIConnection.h"
#include "OxQelLib/odbc/OxQelODBCServerDialect.h"

class OxDatabase;
namespace OxQel {
struct ReportSite;
}

// The connection to any ODBC data source, Firebird included. The host string is an ODBC
// connection string; a non-empty database, user id and password replace its DATABASE, UID
// and PWD keys. It runs statements, lists tables and views and describes columns. Where the
// driver's engine is one whose types it knows (PostgreSQL, MariaDB and MySQL, SQLite) it
// also makes and drops tables, columns and indexes, and takes copies; prepared queries send
// rows in arrays where the driver takes them. Natural sort is not offered.
class OX_EXPORT OxQelConnectionODBC : public OxQelIConnection {
    OX_DECLARE_DYNAMIC(OxQelConnectionODBC)
public:
    OxQelConnectionODBC();
    ~OxQelConnectionODBC() override;
    // One owner per database object: a copy would be a second one.
    OxQelConnectionODBC(const OxQelConnectionODBC&) = delete;
    OxQelConnectionODBC& operator=(const OxQelConnectionODBC&) = delete;

    // A fresh, closed connection.
    OxObject* clone() const override;

    bool openConnection(const std::wstring& database, const std::wstring& host,
                        const std::wstring& userId, const std::wstring& password) override;
    bool closeDatabase() override;
    bool findDatabase(const std::wstring&, const std::wstring&, const std::wstring&,
                      const std::wstring&) override {
        return false;
    }
    bool createDatabase(const std::wstring&, const std::wstring&, const std::wstring&,
                        const std::wstring&) override {
        return false;
    }
    bool dropDatabase(const std::wstring&, const std::wstring&, const std::wstring&,
                      const std::wstring&) override {
        return false;
    }
    bool isOpen() override;
    bool execute(const std::wstring& statement) override;
    bool formatAndExecute(const std::wstring& statement) override;

    bool createTable(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    bool deleteTable(const std::wstring& table) override;
    bool renameTable(const std::wstring&, const std::wstring&) override { return false; }
    bool modifyTable(const std::wstring&, const OxQelFieldDefArray&) override { return false; }
    // Exact names; without case on SQLite.
    bool findTable(const std::wstring& table) override;
    bool createView(std::wstring, std::wstring) override { return false; }
    bool deleteView(std::wstring) override { return false; }
    bool createField(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    bool deleteField(const std::wstring& table, const std::wstring& field) override;
    bool renameField(const std::wstring&, const std::wstring&, const std::wstring&) override {
        return false;
    }
    bool resizeFieldString(const std::wstring&, const std::wstring&, long) override {
        return false;
    }
    bool modifyFieldType(const std::wstring&, const std::wstring&, const OxQelFieldDef&) override {
        return false;
    }
    // fieldList: names joined by ","; a primary key is added to the table (isClustered is
    // the engine's own choice).
    bool createIndex(const std::wstring& indexName, bool isPrimaryKey, bool isUnique,
                     bool isClustered, const std::wstring& table,
                     const std::wstring& fieldList) override;
    bool deleteIndex(const std::wstring& indexName, bool isPrimaryKey,
                     const std::wstring& table) override;
    bool findField(const std::wstring& table, const std::wstring& field) override;
    bool update() override { return true; }
    bool getTableDef(std::vector<OxQelTableDef>& tables, OxQelTableDef::TableType mask) override;
    bool getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                     OxQelFieldDefArray& fields) override;
    // The literal markers rewritten in place: N'' literals, or plain ones for a Firebird
    // driver and engines without national literals; apostrophes in a literal doubled,
    // the rest of the text as written.
    std::wstring formatBeforeExecute(const std::wstring& statement) override;
    // With the driver's identifier quote character; a driver without one gets the name as it is.
    std::wstring quoteIdentifier(const std::wstring& name) override;
    bool getIndexDef(const std::wstring&, std::vector<OxQelIndexDef>&) override { return false; }
    // The table in the engine's own types, its primary key and counters with it; refused
    // (false) on an engine whose types are not known.
    bool createTableFromSchema(const OxQelTableSchema& schema,
                               std::vector<std::wstring>& notKept) override;
    // On a table it made: the indexes, and counters set past the rows' values. A table that
    // was there is kept as it is.
    bool completeTableFromSchema(const OxQelTableSchema& schema, bool made,
                                 std::vector<std::wstring>& notKept) override;
    // On PostgreSQL, a loader by COPY through the server's own client library on a second
    // session to the same database as the same user; null elsewhere, or when that session
    // cannot be had (the copy then inserts through the driver).
    std::unique_ptr<OxQelITableLoader> createTableLoader(const OxQelTableSchema& schema) override;

    // The statement that makes the schema's table, or empty (reported) when the engine or a
    // name is refused; what it cannot hold is added to notKept.
    std::wstring makeTableStatement(const OxQelTableSchema& schema,
                                    std::vector<std::wstring>& notKept);
    // The statements that complete a table it made, after its rows.
    std::vector<std::wstring> completeTableStatements(const OxQelTableSchema& schema,
                                                      std::vector<std::wstring>& notKept);

    bool startTransaction() override;
    bool rollbackTransaction(bool unused) override;
    bool closeTransaction() override;
    bool isInTransaction() override { return m_inTransaction; }
    // The class of the driver's last failure (SQLSTATE): NoError when the last statement or
    // transaction call succeeded, ErrorUnknown without a database object.
    OxQel::SQLError getLastError() override;

    // Returned whether its open succeeded or not.
    OxQelIConnection* createNewConnection() override;
    OxQelIRecordset* createOxQelIRecordset() override;
    // Null without a database object.
    OxQelIPreparedQuery* createOxQelIPrepraredQuery() override;

    bool canReadMultithread() override { return false; }
    // Servers take one writer per connection (PostgreSQL, MariaDB); file engines one at a time.
    bool canWriteMultiThread() override;
    bool createFunctionNaturalSort() override { return true; }
    std::wstring getNameFunctionNaturalSort() override { return {}; }
    bool existFunction(const std::wstring&) override { return false; }
    OxConnectionParameter getConnectionParameter() override { return m_parameters; }

    // The driver named in the host string is a Firebird one.
    bool IsFireBirdDriver() const;
    // The database object (null until first needed); it stays owned by the connection.
    OxDatabase* getDatabaseObject() const { return m_database.get(); }
    // The types and statements of the engine behind the driver (learnt when it opens).
    const OxQelODBCServerDialect& serverDialect() const { return m_dialect; }

    // The connection string openConnection composes: the host's pairs with DATABASE, UID
    // and PWD set from the non-empty arguments, joined by ";" (drivers here read no key
    // after "; "). Values that would end early, or open a brace they do not close, are braced.
    static std::wstring _composeConnectString(const std::wstring& database,
                                              const std::wstring& host, const std::wstring& userId,
                                              const std::wstring& password);

private:
    OxDatabase* ensureDatabase();
    bool fillTableDefFirebird(std::vector<OxQelTableDef>& tables, OxQelTableDef::TableType mask);
    bool fillTableDefFromCatalog(std::vector<OxQelTableDef>& tables, OxQelTableDef::TableType mask);
    bool fillTableDefSQL2003Standard(std::vector<OxQelTableDef>& tables,
                                     OxQelTableDef::TableType mask);
    bool endTransaction(bool commit, const OxQel::ReportSite& site);
    // Reads from the open driver how its engine writes literals and names.
    void learnDialect();
    wchar_t identifierQuote() const;
    // Runs a statement that changes the schema; a table it makes in a transaction that the
    // engine cannot roll back is remembered, so that a rollback can drop it.
    bool changeSchema(const OxQel::ReportSite& site, const std::wstring& statement,
                      const std::wstring& madeTable = {});
    bool refuseUnknownEngine(const wchar_t* function);
    // Reports the first name the engine would not keep as it is; true when there is one.
    bool refuseNames(const wchar_t* function, const std::vector<std::wstring>& names);
    std::wstring columnDefinition(const std::wstring& field, OxQel::FieldType type, int size,
                                  const std::wstring& defaultValue, bool canBeNull) const;

    std::unique_ptr<OxDatabase> m_database;
    bool m_inTransaction = false;
    OxConnectionParameter m_parameters;
    bool m_nationalLiterals = true;
    std::wstring m_identifierQuote = L"\"";
    OxQelODBCServerDialect m_dialect;
    // Whether a rollback undoes CREATE TABLE (SQL_TC_ALL); MariaDB commits it at once.
    bool m_ddlInTransaction = false;
    std::vector<std::wstring> m_tablesMadeInTransaction;
};
