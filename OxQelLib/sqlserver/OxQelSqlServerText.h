#pragma once

#include <string>
#include <string_view>

// How T-SQL writes names and texts: the one place the SQL Server backend quotes.
namespace OxQel::SQLServer {
// [name], "]" doubled: any name stays one name.
std::wstring quoteName(std::wstring_view name);
// N'text', apostrophes doubled: exactly the text, all of Unicode.
std::wstring literal(std::wstring_view text);
}  // namespace OxQel::SQLServer
