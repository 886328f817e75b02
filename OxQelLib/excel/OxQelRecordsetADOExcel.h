#pragma once

#include <string>

#include "OxQelLib/ado/OxQelRecordsetADO.h"

class OxQelConnectionADOExcel;

// The recordset of the workbook backend: a keyset cursor with pessimistic locking, rows
// added and edited through the provider's recordset.
class OX_EXPORT OxQelRecordsetADOExcel : public OxQelRecordsetADO {
    OX_DECLARE_DYNAMIC(OxQelRecordsetADOExcel)
public:
    OxQelRecordsetADOExcel();

    OxObject* clone() const override;

    using OxQelRecordsetADO::openSQL;
    using OxQelRecordsetADO::setField;
    bool setField(const std::wstring& name, double value) override;
    // A value beyond 32 bits is written whole, never cut.
    bool setField(const std::wstring& name, long value) override;
    bool setField(const std::wstring& name, const std::wstring& value) override;
    bool addNew() override;
    // Discards the row being edited.
    bool cancelUpdate() override;

    virtual bool openSQL(OxQelConnectionADOExcel* connection, const std::wstring& statement);

private:
    bool setNamed(const wchar_t* function, const std::wstring& name, const OxVariant& value);
};
