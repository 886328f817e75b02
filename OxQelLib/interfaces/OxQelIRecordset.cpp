/*
 * Typed reads and writes of the recordset interfaces, built on each backend's untyped
 * getlFieldValue, setlFieldValue and setszFieldValue. Every typed read goes through readField. A
 * read by name first finds the column's index, so a missing name fails like an index out of range.
 * The string getters turn a failed read into an empty string.
 */
#include "OxQelLib/interfaces/OxQelIRecordset.h"

#include "OxQelLib/foundation/OxQelConvert.h"
#include "platform/core/OxText.h"

OX_IMPLEMENT_DYNAMIC(OxQelIRecordset, OxObject)
OX_IMPLEMENT_DYNAMIC(OxQelIEditRecordset, OxQelIRecordset)

long OxQelIRecordset::getRecordsAffected() {
    // -1: the count is unknown unless a backend reports it.
    return -1;
}

// False: a backend without a forward-only mode refuses the request.
bool OxQelIRecordset::setForwardOnly(bool) {
    return false;
}

bool OxQelIRecordset::hasFailed() {
    return false;
}

namespace {
// The one rule of the typed reads: an empty variant (no row, no such column) and a NULL are no
// value and answer false, so that a caller tells them from 0 and ''; a read that answers false
// still gives the empty or zero value, for callers that never look at the answer. Anything else
// converts by the library's rules.
template <class T, class Convert>
bool readField(OxQelIRecordset& recordset, long index, T& value, Convert convert) {
    value = T{};
    // This also catches the -1 that findFieldIndex gives for a name not found.
    if (index < 0 || index >= recordset.getFieldCount())
        return false;
    const OxVariant cell = recordset.getlFieldValue(index);
    T converted{};
    // converted is copied to value only on success, so a failed conversion still leaves the zero
    // value.
    if (cell.isEmpty() || cell.isNull() || !convert(cell, converted))
        return false;
    value = converted;
    return true;
}
}  // namespace

bool OxQelIRecordset::getField(long index, std::wstring& value) {
    return readField(*this, index, value, OxQel::Util::tryVariantToString);
}
bool OxQelIRecordset::getField(long index, double& value) {
    return readField(*this, index, value, OxQel::Util::tryVariantToDouble);
}
bool OxQelIRecordset::getField(long index, long& value) {
    return readField(*this, index, value, OxQel::Util::tryVariantToLong);
}
bool OxQelIRecordset::getField(long index, bool& value) {
    return readField(*this, index, value, OxQel::Util::tryVariantToBool);
}
bool OxQelIRecordset::getField(const std::wstring& name, std::wstring& value) {
    return getField(findFieldIndex(name), value);
}
bool OxQelIRecordset::getField(const std::wstring& name, double& value) {
    return getField(findFieldIndex(name), value);
}
bool OxQelIRecordset::getField(const std::wstring& name, long& value) {
    return getField(findFieldIndex(name), value);
}
bool OxQelIRecordset::getField(const std::wstring& name, bool& value) {
    return getField(findFieldIndex(name), value);
}

// The match ignores case, and with two columns of the same name the first wins.
long OxQelIRecordset::findFieldIndex(const std::wstring& name) {
    const long count = getFieldCount();
    for (long i = 0; i < count; ++i)
        if (OxText::equalsNoCase(getFieldName(i), name))
            return i;
    return -1;
}

std::wstring OxQelIRecordset::getlFieldString(long index) {
    std::wstring text;
    return getField(index, text) ? text : std::wstring();
}

std::wstring OxQelIRecordset::getszFieldString(const std::wstring& name) {
    std::wstring text;
    return getField(name, text) ? text : std::wstring();
}

// Unlike the other getters, this converts the variant as read, without the empty or NULL check of
// readField.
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
// A long is wrapped by OxVariant::fromInteger and an int becomes a 32-bit variant. Having the int
// overload keeps an int argument from being ambiguous between long and double.
bool OxQelIEditRecordset::setField(long index, long value) {
    return setlFieldValue(index, OxVariant::fromInteger(value));
}
bool OxQelIEditRecordset::setField(long index, int value) {
    return setlFieldValue(index, OxVariant(static_cast<int32_t>(value)));
}
// By name, the write goes to the backend's setszFieldValue, with no lookup through findFieldIndex.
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
