/*
 * Implements the copying and lookups of OxQelFieldDefArray. Copies take the elements and the own
 * mask but never the mask pointer. Name lookups are case-insensitive and return the first match.
 * The primary key is rebuilt from each column's key position.
 */
#include "OxQelLib/schema/OxQelFieldDefArray.h"

#include <algorithm>

#include "platform/core/OxText.h"

OxQelFieldDefArray::OxQelFieldDefArray(const OxQelFieldDefArray& other)
    : std::vector<OxQelFieldDef>(other) {
    std::copy(std::begin(other.m_ownMask), std::end(other.m_ownMask), m_ownMask);
}

OxQelFieldDefArray& OxQelFieldDefArray::operator=(const OxQelFieldDefArray& other) {
    if (this != &other) {
        std::vector<OxQelFieldDef>::operator=(other);
        std::copy(std::begin(other.m_ownMask), std::end(other.m_ownMask), m_ownMask);
        // The pointer is not copied: it may point at other's own mask, which lives only as long as
        // other.
        m_propertiesToGet = nullptr;
    }
    return *this;
}

int OxQelFieldDefArray::getIndex(const std::wstring& name) const {
    for (size_t i = 0; i < size(); ++i)
        if (OxText::equalsNoCase((*this)[i].getRefFieldName(), name))
            return static_cast<int>(i);
    return -1;
}

OxQelFieldDef OxQelFieldDefArray::getByFieldName(const std::wstring& name) const {
    const int i = getIndex(name);
    return i < 0 ? OxQelFieldDef() : (*this)[static_cast<size_t>(i)];
}

std::vector<const OxQelFieldDef*> OxQelFieldDefArray::getPrimaryKey() const {
    std::vector<const OxQelFieldDef*> key;
    for (const OxQelFieldDef& f : *this)
        if (f.getPrimaryKeyPosition() > 0)
            key.push_back(&f);
    // Example: key positions 2 and 1 come out in order 1 then 2. std::sort is not stable, so
    // columns with equal positions come out in no set order.
    std::sort(key.begin(), key.end(), [](const OxQelFieldDef* a, const OxQelFieldDef* b) {
        return a->getPrimaryKeyPosition() < b->getPrimaryKeyPosition();
    });
    return key;
}
