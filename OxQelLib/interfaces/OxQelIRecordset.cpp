#include "OxQelLib/interfaces/OxQelIRecordset.h"

#include "OxQelLib/foundation/OxQelConvert.h"

OX_IMPLEMENT_DYNAMIC(OxQelIRecordset, OxObject)
OX_IMPLEMENT_DYNAMIC(OxQelIEditRecordset, OxQelIRecordset)

long OxQelIRecordset::getRecordsAffected() {
    return -1;
}

bool OxQelIRecordset::setForwardOnly(bool) {
    return false;
}

bool OxQelIRecordset::hasFailed() {
    return false;
}

std::wstring OxQelIRecordset::getlFieldString(long index) {
    std::wstring text;
    return getField(index, text) ? text : std::wstring();
}

std::wstring OxQelIRecordset::getszFieldString(const std::wstring& name) {
    std::wstring text;
    return getField(name, text) ? text : std::wstring();
}

std::wstring OxQelIRecordset::getvarFieldString(const OxVariant& column) {
    std::wstring text;
    OxQel::Util::tryVariantToString(getvarFieldValue(column), text);
    return text;
}

bool OxQelIEditRecordset::setField(long index, const OxVariant& value) {
    return setlFieldValue(index, value);
}
bool OxQelIEditRecordset::setField(long index, const std::wstring& value) {
    return setlFieldValue(index, OxVariant(value));
}
bool OxQelIEditRecordset::setField(long index, double value) {
    return setlFieldValue(index, OxVariant(value));
}
bool OxQelIEditRecordset::setField(long index, long value) {
    return setlFieldValue(index, OxVariant::fromInteger(value));
}
bool OxQelIEditRecordset::setField(long index, int value) {
    return setlFieldValue(index, OxVariant(static_cast<int32_t>(value)));
}
bool OxQelIEditRecordset::setField(const std::wstring& name, const OxVariant& value) {
    return setszFieldValue(name, value);
}
bool OxQelIEditRecordset::setField(const std::wstring& name, const std::wstring& value) {
    return setszFieldValue(name, OxVariant(value));
}
bool OxQelIEditRecordset::setField(const std::wstring& name, double value) {
    return setszFieldValue(name, OxVariant(value));
}
bool OxQelIEditRecordset::setField(const std::wstring& name, long value) {
    return setszFieldValue(name, OxVariant::fromInteger(value));
}
bool OxQelIEditRecordset::setField(const std::wstring& name, int value) {
    return setszFieldValue(name, OxVariant(static_cast<int32_t>(value)));
}
