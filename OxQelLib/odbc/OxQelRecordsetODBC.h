#pragma once

#include <memory>
#include <string>

#include "OxQelLib/interfaces/OxQelIRecordset.h"

class OxDatabase;
class OxDBVariant;
class OxOdbcRecordset;
struct OxOdbcColumnType;
struct OxOdbcFieldInfo;

// The read-only recordset of the ODBC backend, on the database object of an
// OxQelConnectionODBC. Filter and sort apply from the next openSQL on.
class OX_EXPORT OxQelRecordsetODBC : public OxQelIRecordset {
    OX_DECLARE_DYNAMIC(OxQelRecordsetODBC)
public:
    using OxQelIRecordset::getFieldDef;
    using OxQelIRecordset::getFieldSize;
    using OxQelIRecordset::getFieldType;
    using OxQelIRecordset::isFieldNull;

    // The database object may be null: openSQL then takes the connection's.
    explicit OxQelRecordsetODBC(OxDatabase* database = nullptr);
    ~OxQelRecordsetODBC() override;
    OxQelRecordsetODBC(const OxQelRecordsetODBC&) = delete;
    OxQelRecordsetODBC& operator=(const OxQelRecordsetODBC&) = delete;

    // A new recordset without a database object.
    OxObject* clone() const override;

    bool openSQL(OxQelIConnection* connection, const std::wstring& statement) override;
    void close() override;
    bool getEOF() override;
    bool getBOF() override;
    long getRecordCount() override;
    long getRecordsAffected() override;
    // True after a fetch the driver failed: the end the recordset then stands at is none.
    bool hasFailed() override;
    bool move(long rows) override;
    bool moveFirst() override;
    bool movePrevious() override;
    bool moveNext() override;
    bool moveLast() override;

    using OxQelIRecordset::getField;
    // The driver's own text of the value (a date as the engine writes it, bytes in hex);
    // the other typed reads convert the variant.
    bool getField(long index, std::wstring& value) override;
    OxVariant getlFieldValue(long index) override;
    OxVariant getszFieldValue(const std::wstring& name) override;
    OxVariant getvarFieldValue(const OxVariant& column) override;
    std::wstring getvarFieldString(const OxVariant& column) override;

    bool getFieldDef(const OxVariant& column, OxQelFieldDef& definition) override;
    bool getFieldDef(const std::wstring& name, OxQelFieldDef& definition) override;
    bool getFieldDef(long index, OxQelFieldDef& definition) override;
    bool getFieldDef(OxQelFieldDefArray& definitions) override;
    long getFieldCount() override;
    std::wstring getFieldName(long index) override;
    OxQel::FieldType getFieldType(long index) override;
    OxQel::FieldType getFieldType(const std::wstring& name) override;
    OxQel::FieldType getFieldType(const OxVariant& column) override;
    int getFieldSize(long index) override;
    int getFieldSize(const std::wstring& name) override;
    int getFieldSize(const OxVariant& column) override;
    // True when the current value is SQL NULL.
    bool isFieldNull(long index) override;
    bool isFieldNull(const std::wstring& name) override;
    bool isFieldNull(const OxVariant& column) override;

    bool setOptimize(const OxVariant&, bool) override { return false; }
    bool setFilter(const OxVariant& filter) override;
    bool setSort(const std::wstring& sort) override;

private:
    // The value as the one ODBC type map makes it (NULL as VT_NULL).
    static OxVariant _getVariant(const OxDBVariant& value, const OxOdbcColumnType& type);
    static void _getFieldDef(const OxOdbcFieldInfo& info, OxQelFieldDef& definition);

    long indexOf(const std::wstring& name) const;
    long findFieldIndex(const std::wstring& name) override;

    std::unique_ptr<OxOdbcRecordset> m_recordset;
};
