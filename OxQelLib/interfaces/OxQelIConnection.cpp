#include "OxQelLib/interfaces/OxQelIConnection.h"

#include "platform/core/OxText.h"

OX_IMPLEMENT_DYNAMIC(OxQelIConnection, OxObject)

OxObject* OxQelIConnection::clone() const {
    return nullptr;
}

bool OxQelIConnection::formatAndExecute(const std::wstring& statement) {
    return execute(formatBeforeExecute(statement));
}

bool OxQelIConnection::executeIn(const wchar_t*, OxObject2Array&, short, OxQel::FieldType, int) {
    return false;
}

bool OxQelIConnection::createTemporaryTableFromObjectArray(std::wstring&, OxObject2Array&, short,
                                                           OxQel::FieldType, int) {
    return false;
}

bool OxQelIConnection::createTemporaryTableFromStringArray(std::wstring&,
                                                           OxArraySimple<StringCompare>&,
                                                           OxQel::FieldType, int) {
    return false;
}

bool OxQelIConnection::deleteTemporaryTable(const std::wstring&) {
    return false;
}

long OxQelIConnection::getMaxInsertsAtOnce() {
    return 1;
}

std::wstring OxQelIConnection::quoteIdentifier(const std::wstring& name) {
    return OxText::quoteIdentifier(name, L'"', L'"');
}

std::wstring OxQelIConnection::quoteIdentifierList(const std::wstring& names) {
    std::wstring list;
    size_t start = 0;
    while (start <= names.size()) {
        size_t comma = names.find(L',', start);
        if (comma == std::wstring::npos)
            comma = names.size();
        const std::wstring name =
            OxText::trim(std::wstring_view(names).substr(start, comma - start));
        if (!name.empty())
            list += (list.empty() ? L"" : L", ") + quoteIdentifier(name);
        start = comma + 1;
    }
    return list;
}
