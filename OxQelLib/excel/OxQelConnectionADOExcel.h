#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OxQelLib/ado/OxQelConnectionADO.h"

class OxAdoxTable;

// A workbook (.xls, .xlsx) as a database whose tables are its sheets, through the file
// provider. A workbook holds no indexes, views or column sizes: those operations answer
// without doing anything. A new sheet is built in three steps, as the table copy makes
// one: createTable starts a pending table with its first column, createField adds columns
// and update appends it to the workbook.
class OX_EXPORT OxQelConnectionADOExcel : public OxQelConnectionADO {
    OX_DECLARE_DYNAMIC(OxQelConnectionADOExcel)
public:
    OxQelConnectionADOExcel();
    ~OxQelConnectionADOExcel() override;

    // Shares the other connection's live connection and its pending table.
    void copyFrom(const OxObject& other) override;
    OxObject* clone() const override;

    // The workbook's path, host, user, password. A workbook this process may not write (a
    // read-only file, one another program holds) is refused.
    bool openConnection(const std::wstring& database, const std::wstring& host,
                        const std::wstring& userId, const std::wstring& password) override;
    bool findDatabase(const std::wstring& database, const std::wstring& host,
                      const std::wstring& userId, const std::wstring& password) override;
    // A workbook comes into being with its first sheet: nothing to do.
    bool createDatabase(const std::wstring& database, const std::wstring& host,
                        const std::wstring& userId, const std::wstring& password) override;
    bool dropDatabase(const std::wstring& database, const std::wstring& host,
                      const std::wstring& userId, const std::wstring& password) override;

    // Starts the pending table: every column nullable, 255 wide; size, default and
    // nullability are not used. An existing table of that name is dropped first.
    bool createTable(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    // Drops the table of exactly that name; answers false also after dropping it.
    bool deleteTable(const std::wstring& table) override;
    bool createView(std::wstring viewName, std::wstring selectText) override;
    bool deleteView(std::wstring viewName) override;
    // Adds a column to the pending table; true also when there is none.
    bool createField(const std::wstring& table, const std::wstring& field, OxQel::FieldType type,
                     int size, const std::wstring& defaultValue, bool canBeNull) override;
    bool createIndex(const std::wstring& indexName, bool isPrimaryKey, bool isUnique,
                     bool isClustered, const std::wstring& table,
                     const std::wstring& fieldList) override;
    bool deleteIndex(const std::wstring& indexName, bool isPrimaryKey,
                     const std::wstring& table) override;
    // Appends the pending table to the workbook; fails without one or when it was
    // appended already.
    bool update() override;
    // Sheets and defined names; a sheet's "NAME$" entry is left out, and a sheet without a
    // defined name of its own is listed under its plain name.
    bool getTableDef(std::vector<OxQelTableDef>& tables, OxQelTableDef::TableType mask) override;
    bool getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                     OxQelFieldDefArray& fields) override;

    // The copy's sheet fails when the workbook refuses it; what a sheet cannot hold (sizes,
    // defaults, required columns, keys, indexes) is listed as not kept.
    bool createTableFromSchema(const OxQelTableSchema& schema,
                               std::vector<std::wstring>& notKept) override;
    bool completeTableFromSchema(const OxQelTableSchema& schema, bool made,
                                 std::vector<std::wstring>& notKept) override;

    OxQelIConnection* createNewConnection() override;
    OxQelIRecordset* createOxQelIRecordset() override;
    bool readsDateTextBeforeBinding() const override { return true; }
    bool canReadMultithread() override;
    bool canWriteMultiThread() override;
    bool createFunctionNaturalSort() override;
    std::wstring getNameFunctionNaturalSort() override;
    bool existFunction(const std::wstring& functionName) override;

    // The first bytes of the workbook formats, for the host.
    static const uint8_t _mExcelFileSignatureV1[8];
    static const uint8_t _mExcelFileSignatureV2[8];
    static const uint8_t _mExcelFileSignatureV3[8];
    static const uint8_t _mExcelFileSignatureV4[8];
    static const uint8_t _mExcelFileSignatureV5[8];
    static const uint8_t _mExcelFileSignatureV6[8];
    static const uint8_t _mExcelFileSignatureV7[8];

protected:
    const OxQel::Dialect& dialect() const override;
    // Opens the connection string; unlike the base's open, a failure leaves the objects
    // as they are.
    bool openAccessConn(const std::wstring& connectionString, const std::wstring& userId,
                        const std::wstring& password);

private:
    std::shared_ptr<OxAdoxTable> m_pendingTable;
};
