// Opens workbook rows through the base recordset after its constructor sets a keyset cursor with
// pessimistic locking. addNew and cancelUpdate act on the shared provider recordset, and fail
// through the guard when none is open.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelRecordsetADOExcel"
#include "OxQelLib/excel/OxQelRecordsetADOExcel.h"

#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/excel/OxQelConnectionADOExcel.h"
#include "platform/ado/OxAdoRecordset.h"

OX_IMPLEMENT_DYNAMIC(OxQelRecordsetADOExcel, OxQelRecordsetADO)

OxQelRecordsetADOExcel::OxQelRecordsetADOExcel() {
    // These take effect at the next openSQL; setForwardOnly still overrides them.
    setAdoCursorType(1);  // keyset
    setAdoLockType(2);    // pessimistic
}

OxObject* OxQelRecordsetADOExcel::clone() const {
    auto* copy = new OxQelRecordsetADOExcel();
    copy->copyFrom(*this);
    return copy;
}

bool OxQelRecordsetADOExcel::openSQL(OxQelConnectionADOExcel* connection,
                                     const std::wstring& statement) {
    // This overload only narrows the connection type; the base does the opening.
    return OxQelRecordsetADO::openSQL(connection, statement);
}

bool OxQelRecordsetADOExcel::addNew() {
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADOExcel::addNew", L"", [&] {
        const auto rs = getRecordsetPtr();
        if (!rs)
            throw OxComError(OxHr::E_POINTER);
        rs->addNew();
        return true;
    });
}

bool OxQelRecordsetADOExcel::cancelUpdate() {
    // A cancelled edit is discarded: writing it would store what the caller gave up.
    return OXQEL_ADO_GUARDED(m_connection, L"OxQelRecordsetADOExcel::cancelUpdate", L"", [&] {
        const auto rs = getRecordsetPtr();
        if (!rs)
            throw OxComError(OxHr::E_POINTER);
        rs->cancelUpdate();
        return true;
    });
}
