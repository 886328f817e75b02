/*
 * A recordset with no rows and no columns: every read answers as the end of an empty result, and
 * every move, write or row change is refused. It stands in where a real backend's recordset would
 * be, and the interface's default overloads (getField, getlFieldString, setField), which the
 * interface builds on these overrides, then report failure or empty values too. Counts and sizes
 * answer -1 rather than 0, and setSort alone reports success.
 */
#pragma once

#include "OxQelLib/interfaces/OxQelIRecordset.h"

// The null backend's recordset: always empty, refuses every change.
class OX_EXPORT OxQelRecordsetDefault : public OxQelIEditRecordset {
    OX_DECLARE_DYNAMIC(OxQelRecordsetDefault)
public:
    OxObject* clone() const override;

    bool openSQL(OxQelIConnection*, const std::wstring&) override { return false; }
    void close() override {}
    // EOF is true from the start, so a loop of the form while (!getEOF()) never enters its body,
    // as the table listings in the ODBC connection are written.
    bool getEOF() override { return true; }
    bool getBOF() override { return false; }
    long getRecordCount() override { return -1; }
    bool move(long) override { return false; }
    bool moveFirst() override { return false; }
    bool movePrevious() override { return false; }
    bool moveNext() override { return false; }
    bool moveLast() override { return false; }
    OxVariant getlFieldValue(long) override { return {}; }
    OxVariant getszFieldValue(const std::wstring&) override { return {}; }
    OxVariant getvarFieldValue(const OxVariant&) override { return {}; }
    bool getFieldDef(const OxVariant&, OxQelFieldDef&) override { return false; }
    bool getFieldDef(const std::wstring&, OxQelFieldDef&) override { return false; }
    bool getFieldDef(long, OxQelFieldDef&) override { return false; }
    bool getFieldDef(OxQelFieldDefArray&) override { return false; }
    // -1 rather than 0, which sets this recordset apart from an opened result that has no columns.
    long getFieldCount() override { return -1; }
    std::wstring getFieldName(long) override { return {}; }
    OxQel::FieldType getFieldType(long) override { return OxQel::Unknown; }
    OxQel::FieldType getFieldType(const std::wstring&) override { return OxQel::Unknown; }
    OxQel::FieldType getFieldType(const OxVariant&) override { return OxQel::Unknown; }
    int getFieldSize(long) override { return -1; }
    int getFieldSize(const std::wstring&) override { return -1; }
    int getFieldSize(const OxVariant&) override { return -1; }
    // No column exists, so none reports NULL; the value reads above still give empty variants.
    bool isFieldNull(long) override { return false; }
    bool isFieldNull(const std::wstring&) override { return false; }
    bool isFieldNull(const OxVariant&) override { return false; }
    bool setOptimize(const OxVariant&, bool) override { return false; }
    bool setFilter(const OxVariant&) override { return false; }
    // The one call that succeeds: there are no rows to order, so any order already holds.
    bool setSort(const std::wstring&) override { return true; }

    bool setlFieldValue(long, const OxVariant&) override { return false; }
    bool setszFieldValue(const std::wstring&, const OxVariant&) override { return false; }
    bool setvarFieldValue(const OxVariant&, const OxVariant&) override { return false; }
    bool addNew() override { return false; }
    bool remove() override { return false; }
    bool update() override { return false; }
    bool cancelUpdate() override { return false; }
    bool updateBatch() override { return false; }
    bool cancelBatch() override { return false; }
};
