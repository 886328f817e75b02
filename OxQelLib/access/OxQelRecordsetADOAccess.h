#pragma once

#include "OxQelLib/ado/OxQelRecordsetADO.h"

// The recordset of the Access backend: a keyset cursor with pessimistic locking, edited
// through the provider's recordset.
class OX_EXPORT OxQelRecordsetADOAccess : public OxQelRecordsetADO {
    OX_DECLARE_DYNAMIC(OxQelRecordsetADOAccess)
public:
    OxQelRecordsetADOAccess();
    OxObject* clone() const override;
};
