#pragma once

#include <string>

#include "OxQelLib/ado/OxQelConnectionADO.h"

// The Access backend: an Access file (.mdb, .accdb) through the file provider, speaking Jet
// SQL. It creates and deletes database files, adds columns with the properties the engine
// needs for text, changes a column's type by copying it, and attaches tables of another
// Access file or of an ODBC source. Statements it builds quote every name; defaults and
// views are the host's neutral text.
class OX_EXPORT OxQelConnectionADOAccess : public OxQelConnectionADO {
    OX_DECLARE_DYNAMIC(OxQelConnectionADOAccess)
public:
    // The first bytes of the two file kinds, for the host: 00 01 00 00, the format's name,
    // a zero byte.
    static const unsigned char _mJetSignature[20];
    static const unsigned char _mAceSignature[20];

    OxQelConnectionADOAccess();

    OxObject* clone() const override;

    // database: the file's path; the host is stored (and its DRIVER= taken) but unused.
    bool openConnection(const std::wstring& database, const std::wstring& host,
                        const std::wstring& userId, const std::wstring& password) override;
    // Whether a file of that path exists.
    bool findDatabase(const std::wstring& database, const std::wstring& host,
                      const std::wstring& userId, const std::wstring& password) override;
    // A new empty file, .accdb or .mdb by the name; not opened.
    bool createDatabase(const std::wstring& database, const std::wstring& host,
                        const std::wstring& userId, const std::wstring& password) override;
    bool dropDatabase(const std::wstring& database, const std::wstring& host,
                      const std::wstring& userId, const std::wstring& password) override;

    bool createTable(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    // selectText is neutral text; the name is the view's own.
    bool createView(std::wstring viewName, std::wstring selectText) override;
    bool deleteView(std::wstring viewName) override;
    // defaultValue is neutral text (a literal between the markers, a number, an expression).
    bool createField(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    // Both copy the column into a new one of the new type and drop the old one, in one
    // transaction (the caller's, when one is open): a failed step leaves the column as it was.
    bool resizeFieldString(const std::wstring& table, const std::wstring& field,
                           long newSize) override;
    bool modifyFieldType(const std::wstring& table, const std::wstring& field,
                         const OxQelFieldDef& definition) override;
    // isClustered means nothing to this engine.
    bool createIndex(const std::wstring& indexName, bool isPrimaryKey, bool isUnique,
                     bool isClustered, const std::wstring& table,
                     const std::wstring& fieldList) override;
    bool deleteIndex(const std::wstring& indexName, bool isPrimaryKey,
                     const std::wstring& table) override;
    bool getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                     OxQelFieldDefArray& fields) override;
    // As the interface describes a table, but a Decimal column with a scale is a Double:
    // the shared type map makes it a whole number, and a copy would cut its fractions.
    bool getTableSchema(const std::wstring& table, OxQelTableSchema& schema) override;
    OxQelIConnection* createNewConnection() override;
    OxQelIRecordset* createOxQelIRecordset() override;
    bool readsDateTextBeforeBinding() const override { return true; }
    bool canReadMultithread() override;
    bool canWriteMultiThread() override;
    // There is no natural-sort function in this engine: it answers true and does nothing.
    bool createFunctionNaturalSort() override;
    std::wstring getNameFunctionNaturalSort() override;
    bool existFunction(const std::wstring& functionName) override;

    static bool _isAccessFile(const std::wstring& path);
    // Opens a whole connection string (which may name a database password).
    bool openAccessConn(const std::wstring& connectionString, const std::wstring& userId,
                        const std::wstring& password);

    // Links under localTable, replacing a link of that name; a local table of that name is
    // never replaced (false).
    bool attachAccessTable(const std::wstring& dataSource, const std::wstring& remoteTable,
                           const std::wstring& localTable);
    bool attachMySQLTable(const std::wstring& driver, const std::wstring& server,
                          const std::wstring& userId, const std::wstring& password,
                          const std::wstring& database, const std::wstring& remoteTable,
                          const std::wstring& localTable);
    // database also qualifies the remote table (database.table).
    bool attachOracleTable(const std::wstring& driver, const std::wstring& server,
                           const std::wstring& userId, const std::wstring& password,
                           const std::wstring& database, const std::wstring& remoteTable,
                           const std::wstring& localTable);
    // Always on port 5432.
    bool attachPostGreSQLTable(const std::wstring& driver, const std::wstring& server,
                               const std::wstring& userId, const std::wstring& password,
                               const std::wstring& database, const std::wstring& remoteTable,
                               const std::wstring& localTable);
    // Tried twice; the first failure is not reported.
    bool attachSQLServerTable(const std::wstring& driver, const std::wstring& server,
                              const std::wstring& userId, const std::wstring& password,
                              const std::wstring& database, const std::wstring& remoteTable,
                              const std::wstring& localTable);

protected:
    const OxQel::Dialect& dialect() const override;
    // The provider string may hold a password: it reaches no report.
    bool createAttachedTable(const std::wstring& dataSource, const std::wstring& providerString,
                             const std::wstring& remoteTable, const std::wstring& localTable);
    // True when no table of that name is left: a link is deleted, a local table refused.
    bool removeAttachedTable(const std::wstring& localTable);

private:
    bool attach(const std::wstring& dataSource, const std::wstring& providerString,
                const std::wstring& remoteTable, const std::wstring& localTable);
    // The column copied under its own name with the new type, in a transaction.
    bool copyColumn(const std::wstring& table, const std::wstring& field,
                    const OxQelFieldDef& definition);
    bool createWideTextField(const std::wstring& table, const std::wstring& field, int size,
                             const std::wstring& defaultValue);
    void allowZeroLength(const std::wstring& table, const std::wstring& field);
};
