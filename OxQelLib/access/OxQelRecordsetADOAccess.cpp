/*
 * Gives the Access recordset a keyset cursor and pessimistic locks, and clones by copying state
 * into a new instance.
 */
#include "OxQelLib/access/OxQelRecordsetADOAccess.h"

OX_IMPLEMENT_DYNAMIC(OxQelRecordsetADOAccess, OxQelRecordsetADO)

OxQelRecordsetADOAccess::OxQelRecordsetADOAccess() {
    setAdoCursorType(1);  // keyset
    setAdoLockType(2);    // pessimistic
}

OxObject* OxQelRecordsetADOAccess::clone() const {
    auto* copy = new OxQelRecordsetADOAccess();
    copy->copyFrom(*this);
    return copy;
}
