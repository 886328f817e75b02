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
    bool addNew() override;
    // Discards the row being edited.
    bool cancelUpdate() override;

    virtual bool openSQL(OxQelConnectionADOExcel* connection, const std::wstring& statement);
};
