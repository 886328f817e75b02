#include "OxQelLib/sqlserver/OxQelSqlServerText.h"

#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/core/OxText.h"

namespace OxQel::SQLServer {
std::wstring quoteName(std::wstring_view name) {
    return OxText::quoteIdentifier(name, L'[', L']');
}

std::wstring quoteNameList(std::wstring_view names) {
    if (OxText::trim(names) == L"*")
        return L"*";
    std::wstring list;
    size_t start = 0;
    while (start <= names.size()) {
        size_t comma = names.find(L',', start);
        if (comma == std::wstring_view::npos)
            comma = names.size();
        const std::wstring name = OxText::trim(names.substr(start, comma - start));
        if (!name.empty())
            list += (list.empty() ? L"" : L", ") + quoteName(name);
        start = comma + 1;
    }
    return list;
}

std::wstring literal(std::wstring_view text) {
    return L"N'" + Util::doubleApostrophes(text) + L"'";
}

std::wstring renderNeutralText(std::wstring text) {
    text = Util::doubleApostrophes(text);
    // Wide-text literals are national literals too: a plain one would lose every
    // character outside the database's code page.
    Util::renderMarkers(text, {L"N'", L"' ", L" N'", L"'  "});
    return text;
}
}  // namespace OxQel::SQLServer
