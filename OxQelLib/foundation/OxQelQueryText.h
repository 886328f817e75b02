#pragma once

#include <string>
#include <string_view>

#include "OxQelLib/foundation/OxQelGlobal.h"

// The library's neutral statement text: identifiers in [brackets], string literals
// between "]]" and "[[" (wide-text columns: "]]]" and "[[["), and prepared-statement
// parameters written "]]]n[[[". OxQel::Dialect renders it for an engine.
namespace OxQel {
OX_EXPORT std::wstring getQueryCharacterBegin(const FieldType& type);
OX_EXPORT std::wstring getQueryCharacterEnd(const FieldType& type);

// For MySQL: backquoted identifiers, N'' literals, lower case outside literals,
// backslashes in literals doubled, and the parentheses of a FROM clause (the nesting of
// joins) removed. Written for join nesting: a sub-select inside a FROM clause loses its
// opening parenthesis.
OX_EXPORT std::wstring formatExprForMySQL(const std::wstring& text);
// For PostgreSQL: "identifiers" and 'literals'.
OX_EXPORT std::wstring formatExprForPostGre(const std::wstring& text);

namespace Util {
// True when the "]]" found at position p is the start of "]]]".
OX_EXPORT bool haveTripleBrace(const std::wstring& text, int p);

// Every apostrophe doubled: how a text is written inside a SQL literal. The one escaping
// of literals; identifiers are quoted by the connection's quoteIdentifier.
OX_EXPORT std::wstring doubleApostrophes(std::wstring_view text);
OX_EXPORT void appendDoubledApostrophes(std::wstring& out, std::wstring_view text);
}  // namespace Util
}  // namespace OxQel
