#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OxQelLib/ado/OxQelConnectionADO.h"

// The SQL Server backend: a connection through the data-access object model that speaks
// T-SQL. The providers and drivers its connection strings name reach the SQL Server ODBC
// driver installed here. It keeps the library's default constraints (DF_table_field)
// across renames and type changes, loads IN lists into temporary tables and installs the
// natural-sort function. Statements it builds quote every name; values from outside are
// written as N'' literals, never between the neutral text's markers.
class OX_EXPORT OxQelConnectionADOSqlServer : public OxQelConnectionADO {
    OX_DECLARE_DYNAMIC(OxQelConnectionADOSqlServer)
public:
    // The connection-string templates; each comment gives its placeholders in order.
    enum ConnectionStringType : int32_t {
        IntegratedNativeClient11 = 1,  // server
        NativeClient10 = 2,            // user, password, server
        DriverNativeClient10 = 3,      // server, user, password
        NativeClient = 4,              // user, password, server
        DriverNativeClient = 5,        // server, user, password
        OleDbPersist = 6,              // user, password, server
        IntegratedOleDb = 7,           // server
        DriverSqlServer = 8,           // server, user, password
        OleDb = 9,                     // user, password, server
        ChosenProvider = 10,           // OLE DB provider, user, password, server
        ChosenDriver = 11,             // ODBC driver, server, user, password
    };

    OxQelConnectionADOSqlServer();

    OxObject* clone() const override;

    // database, server, user, password. An empty server fails at once.
    bool openConnection(const std::wstring& database, const std::wstring& server,
                        const std::wstring& userId, const std::wstring& password) override;
    bool findDatabase(const std::wstring& database, const std::wstring& server,
                      const std::wstring& userId, const std::wstring& password) override;
    bool createDatabase(const std::wstring& database, const std::wstring& server,
                        const std::wstring& userId, const std::wstring& password) override;
    bool dropDatabase(const std::wstring& database, const std::wstring& server,
                      const std::wstring& userId, const std::wstring& password) override;

    bool createTable(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    bool renameTable(const std::wstring& oldName, const std::wstring& newName) override;
    bool createView(std::wstring viewName, std::wstring selectText) override;
    bool deleteView(std::wstring viewName) override;
    bool createField(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    bool deleteField(const std::wstring& table, const std::wstring& field) override;
    bool renameField(const std::wstring& table, const std::wstring& oldName,
                     const std::wstring& newName) override;
    // Text columns only; the column keeps its default and its NOT NULL.
    bool resizeFieldString(const std::wstring& table, const std::wstring& field,
                           long newSize) override;
    bool modifyFieldType(const std::wstring& table, const std::wstring& field,
                         const OxQelFieldDef& definition) override;
    bool createIndex(const std::wstring& indexName, bool isPrimaryKey, bool isUnique,
                     bool isClustered, const std::wstring& table,
                     const std::wstring& fieldList) override;
    bool deleteIndex(const std::wstring& indexName, bool isPrimaryKey,
                     const std::wstring& table) override;
    bool getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                     OxQelFieldDefArray& fields) override;
    // [name], "]" doubled.
    std::wstring quoteIdentifier(const std::wstring& name) override;
    OxQelIConnection* createNewConnection() override;
    OxQelIRecordset* createOxQelIRecordset() override;

    // One batch, by direct execution: the values into the local table #ids, then
    // head + " IN (SELECT val FROM [#ids])". The table stays until the next such batch.
    bool executeIn(const wchar_t* head, OxObject2Array& values, short propertyIndex,
                   OxQel::FieldType type, int size) override;
    // Global temporary tables: the name comes back with its "##".
    bool createTemporaryTableFromObjectArray(std::wstring& tableName, OxObject2Array& values,
                                             short propertyIndex, OxQel::FieldType type,
                                             int size) override;
    bool createTemporaryTableFromStringArray(std::wstring& tableName,
                                             OxArraySimple<StringCompare>& values,
                                             OxQel::FieldType type, int size) override;
    bool deleteTemporaryTable(const std::wstring& tableName) override;
    long getMaxInsertsAtOnce() override;
    bool canReadMultithread() override;
    bool canWriteMultiThread() override;
    bool createFunctionNaturalSort() override;
    std::wstring getNameFunctionNaturalSort() override;
    // A function of the dbo schema, named with or without "dbo.".
    bool existFunction(const std::wstring& functionName) override;
    std::wstring getStrDefaultValue(const std::wstring& table, const std::wstring& field) override;

    ConnectionStringType getConnectionStringType() const { return m_type; }
    // Stores the type and takes its template; a type without one keeps the template.
    void setConnectionStringType(ConnectionStringType type);
    // The template itself; its placeholders follow the current type's order.
    void setConnectionString(const std::wstring& connectionStringTemplate);
    const std::wstring& getConnectionString() const { return m_template; }
    void setOLEDBProvider(const std::wstring& provider) { m_oleDbProvider = provider; }
    const std::wstring& getOLEDBProvider() const { return m_oleDbProvider; }
    void setODBCDriver(const std::wstring& driver) { m_odbcDriver = driver; }
    const std::wstring& getODBCDriver() const { return m_odbcDriver; }
    // The string the next open sends for these four texts (password included: never log
    // it unmasked); empty for a type without a template.
    std::wstring formatConnectionString(const std::wstring& database, const std::wstring& server,
                                        const std::wstring& userId,
                                        const std::wstring& password) const;
    // Opens with a whole connection string as a person writes one, in either form
    // ("Server=host,1433;Database=db;UID=u;PWD=p" or "Provider=SQLOLEDB;Data Source=...").
    bool openConnectionString(const std::wstring& connectionString);

    // An Access file as a linked server.
    bool addLinkedServer(const std::wstring& dataSource, const std::wstring& linkedServerName);
    bool dropLinkedServer(const std::wstring& linkedServerName);

    // Neutral text between two values of a type: end marker, separator, begin marker.
    static std::wstring formatSeparator(const std::wstring& separator, OxQel::FieldType type);
    static std::wstring formatInsertIntoSeparator(const std::wstring& table, OxQel::FieldType type);
    // The T-SQL that (re)creates a temporary table with one column val and fills it with
    // the rows of values, written as T-SQL ("N'a'),(N'b'").
    std::wstring formatTemporaryTable(const std::wstring& table, OxQel::FieldType type,
                                      const std::wstring& values, int size);

    // The ODBC driver every SQL Server connection uses: this one when set, else the
    // environment variable OXQEL_MSSQL_DRIVER, else Microsoft's newest installed driver,
    // else "FreeTDS". An empty name goes back to that choice.
    static void _setInstalledDriver(const std::wstring& driver);
    static std::wstring _getInstalledDriver();

protected:
    // N'' literals for both markers, apostrophes doubled everywhere.
    const OxQel::Dialect& dialect() const override;
    // A new, unopened connection of this object's class.
    virtual OxQelConnectionADOSqlServer* getNewConnection() const;
    // Work on a second connection with this one's settings, opened on the server without a
    // database and closed again; false when it does not open.
    bool onSecondConnection(const std::wstring& server, const std::wstring& userId,
                            const std::wstring& password,
                            const std::function<bool(OxQelConnectionADOSqlServer&)>& work) const;

    // The library's default constraint of a column: added again from a definition, or
    // dropped (false when there was none to drop; that probe is not reported).
    bool addDefaultConstraint(const std::wstring& table, const std::wstring& field,
                              const OxQelFieldDef& definition);
    bool removeDefaultConstraint(const std::wstring& table, const std::wstring& field);
    // "t" and "#t" become "##t"; "##t" stays.
    static void _formatTemporaryTableName(std::wstring& tableName);

private:
    // getNewConnection with this object's template, provider, driver and type.
    std::unique_ptr<OxQelConnectionADOSqlServer> secondConnection() const;
    // "[field] TYPE ..." with the default rendered from neutral text.
    std::wstring columnDefinition(const std::wstring& table, const std::wstring& field,
                                  OxQel::FieldType type, int size, const std::wstring& defaultValue,
                                  bool canBeNull);
    template <class TextAt>
    std::wstring temporaryTableStatement(const std::wstring& table, OxQel::FieldType type, int size,
                                         size_t count, TextAt textAt);
    std::wstring dropTemporaryTable(const std::wstring& table) const;

    std::wstring m_template;
    std::wstring m_oleDbProvider = L"SQLNCLI11";
    std::wstring m_odbcDriver = L"{SQL Server Native Client 11.0}";
    ConnectionStringType m_type = ChosenProvider;
};
