/*
 * Renders names and texts in T-SQL form for the SQL Server backend.
 */
#include "OxQelLib/sqlserver/OxQelSqlServerText.h"

#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/core/OxText.h"

namespace OxQel::SQLServer {
std::wstring quoteName(std::wstring_view name) {
    return OxText::quoteIdentifier(name, L'[', L']');
}

std::wstring literal(std::wstring_view text) {
    // Example: it's becomes N'it''s'.
    return L"N'" + Util::doubleApostrophes(text) + L"'";
}

}  // namespace OxQel::SQLServer
