#pragma once

#include <string>
#include <string_view>

// How T-SQL writes names and texts: the one place the SQL Server backend quotes.
namespace OxQel::SQLServer {
// [name], "]" doubled: any name stays one name.
std::wstring quoteName(std::wstring_view name);
// Names joined by "," (blanks around each ignored), each quoted, joined by ", "; "*" stays.
// For the lead: OxQelIConnection::quoteIdentifierList does this on the dialect branch.
std::wstring quoteNameList(std::wstring_view names);
// N'text', apostrophes doubled: exactly the text, all of Unicode.
std::wstring literal(std::wstring_view text);
// The library's neutral text as T-SQL: apostrophes doubled, literal markers turned into
// N'' literals in place (the text keeps its length).
// For the lead: a dialect description for the shared renderer once it lands on main.
std::wstring renderNeutralText(std::wstring text);
}  // namespace OxQel::SQLServer
