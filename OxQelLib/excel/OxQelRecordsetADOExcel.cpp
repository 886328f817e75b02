#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelRecordsetADOExcel"
#include "OxQelLib/excel/OxQelRecordsetADOExcel.h"

#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/excel/OxQelConnectionADOExcel.h"
#include "platform/ado/OxAdoRecordset.h"

OX_IMPLEMENT_DYNAMIC(OxQelRecordsetADOExcel, OxQelRecordsetADO)

OxQelRecordsetADOExcel::OxQelRecordsetADOExcel() {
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
    return OxQelRecordsetADO::openSQL(connection, statement);
}

bool OxQelRecordsetADOExcel::setNamed(const wchar_t* function, const std::wstring& name,
                                      const OxVariant& value) {
    return OXQEL_ADO_GUARDED(m_connection, function, L"", [&] {
        const auto rs = getRecordsetPtr();
        if (!rs)
            throw OxComError(OxHr::E_POINTER);
        rs->fields().item(name)->setValue(value);
        return true;
    });
}

bool OxQelRecordsetADOExcel::setField(const std::wstring& name, double value) {
    return setNamed(L"OxQelRecordsetADOExcel::setField", name, OxVariant(value));
}

bool OxQelRecordsetADOExcel::setField(const std::wstring& name, long value) {
    return setNamed(L"OxQelRecordsetADOExcel::setField", name, OxVariant::fromInteger(value));
}

bool OxQelRecordsetADOExcel::setField(const std::wstring& name, const std::wstring& value) {
    return setNamed(L"OxQelRecordsetADOExcel::setField", name, OxVariant(value));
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
