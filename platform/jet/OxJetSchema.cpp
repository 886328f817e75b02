/*
 * Implements the lookups and checks declared with the schema records. It finds a table's column by
 * name without regard to case, and refuses names the engine would not accept. It also maps stored
 * type codes and object kinds to short English names, and type codes to their fixed stored widths.
 * Each function reads only its arguments and shares no state, so they may be called in any order;
 * column() is built on columnIndex() so the two always agree on which match wins.
 */
#include "platform/jet/OxJetSchema.h"

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetError.h"

// The returned pointer points into the columns vector, so it becomes invalid when that vector
// reallocates, for example after a push_back.
const OxJetColumn* OxJetTableDef::column(std::wstring_view name) const {
    const int at = columnIndex(name);
    return at < 0 ? nullptr : &columns[static_cast<size_t>(at)];
}

// A linear scan in stored order, so with names that differ only by case the earlier one wins:
// columns "ID" then "id" give 0 when asked for "Id".
int OxJetTableDef::columnIndex(std::wstring_view name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (OxText::equalsNoCase(columns[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// The checks run in this order, so an empty name reports emptiness before anything else; the 64
// limit counts wchar_t units, not characters.
void oxJetCheckName(const std::wstring& name, const wchar_t* what) {
    if (name.empty())
        throw OxJetError(oxFormat(L"a %s needs a name", what));
    if (name.size() > 64)
        throw OxJetError(oxFormat(L"the %s name %s is longer than 64 characters", what, name));
    // Only a leading space is refused here; trailing spaces pass, and a leading tab is caught by
    // the loop below as a control character.
    if (name.front() == L' ')
        throw OxJetError(oxFormat(L"the %s name \"%s\" begins with a space", what, name));
    // Every code unit below 0x20 counts as a control character; 0x7F and above are allowed.
    for (wchar_t c : name)
        if (c < 0x20 || c == L'.' || c == L'!' || c == L'`' || c == L'[' || c == L']')
            throw OxJetError(
                oxFormat(L"the %s name \"%s\" holds a character names may not hold (. ! ` [ ] or a "
                         L"control character)",
                         what, name));
}

// The cast accepts any byte, so a code outside the enumeration, such as 0x0D or 0x11, matches no
// case and falls through to "Unknown".
const wchar_t* oxJetTypeName(uint8_t type) {
    switch (static_cast<OxJetType>(type)) {
        case OxJetType::Boolean:
            return L"Yes/No";
        case OxJetType::Byte:
            return L"Byte";
        case OxJetType::Integer:
            return L"Integer";
        case OxJetType::Long:
            return L"Long Integer";
        case OxJetType::Currency:
            return L"Currency";
        case OxJetType::Single:
            return L"Single";
        case OxJetType::Double:
            return L"Double";
        case OxJetType::DateTime:
            return L"Date/Time";
        case OxJetType::Binary:
            return L"Binary";
        case OxJetType::Text:
            return L"Text";
        case OxJetType::OleObject:
            return L"OLE Object";
        case OxJetType::Memo:
            return L"Memo";
        case OxJetType::ReplicationId:
            return L"Replication ID";
        case OxJetType::Numeric:
            return L"Decimal";
        case OxJetType::Complex:
            return L"Complex";
        case OxJetType::BigInt:
            return L"Large Number";
        case OxJetType::DateTimeExtended:
            return L"Date/Time Extended";
    }
    return L"Unknown";
}

// A value outside the five kinds matches no case and gives the generic "object".
const wchar_t* oxJetObjectKindName(OxJetObjectKind kind) {
    switch (kind) {
        case OxJetObjectKind::Table:
            return L"table";
        case OxJetObjectKind::SystemTable:
            return L"system table";
        case OxJetObjectKind::Query:
            return L"query";
        case OxJetObjectKind::LinkedTable:
            return L"linked table";
        case OxJetObjectKind::LinkedOdbcTable:
            return L"linked ODBC table";
    }
    return L"object";
}

// Yes/No gives 0 because its value lives only in the null mask; Text, Memo, Binary, OLE, extended
// dates and unknown codes also give 0, while a Complex column keeps a 4-byte value in the row.
uint16_t oxJetFixedWidth(uint8_t type) {
    switch (static_cast<OxJetType>(type)) {
        case OxJetType::Byte:
            return 1;
        case OxJetType::Integer:
            return 2;
        case OxJetType::Long:
        case OxJetType::Single:
        case OxJetType::Complex:
            return 4;
        case OxJetType::Currency:
        case OxJetType::Double:
        case OxJetType::DateTime:
        case OxJetType::BigInt:
            return 8;
        case OxJetType::ReplicationId:
            return 16;
        case OxJetType::Numeric:
            return 17;
        default:
            return 0;
    }
}
