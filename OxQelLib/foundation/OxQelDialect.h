#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OxQelLib/foundation/OxQelGlobal.h"

namespace OxQel {
// How one engine writes what the library's neutral statement text marks, and the renderer
// that rewrites a neutral text by it.
//
// The text is read as tokens, never searched and replaced as a whole: a literal runs from
// "]]" (wide text: "]]]") to the first "[[" ("[[["); an identifier from "[" to the next
// "]"; a name in the engine's own identifier quotes to its closing quote. Nothing inside a
// token is rewritten but a literal's apostrophes, which are always doubled. A literal
// cannot hold its own closing marker: values from outside go through prepared parameters.
struct OX_EXPORT Dialect {
    // The texts that stand for a pair of literal markers. Where each has the length of its
    // marker, the markers are rewritten in place and the text keeps its length.
    struct Quotes {
        std::wstring_view open;
        std::wstring_view close;
    };

    Quotes literal;      // "]]" ... "[["
    Quotes wideLiteral;  // "]]]" ... "[[["
    // [name] becomes the name between these, the closing one doubled inside; 0 keeps the
    // brackets as written.
    wchar_t identifierOpen = 0;
    wchar_t identifierClose = 0;
    // The engine's own identifier quote: a name quoted so reaches the engine untouched,
    // so that names quoted by the connection's quoteIdentifier may stand in neutral text.
    wchar_t engineQuote = 0;
    // Apostrophes outside literals and identifiers doubled too (the host then writes every
    // literal with the markers), or left as the host's own SQL.
    bool doubleApostrophes = false;
    // "TOP n" or "TOP(n)" after white space becomes "LIMIT n" at the end of its SELECT:
    // before the parenthesis that closes a sub-select, the semicolon that ends the
    // statement, or the end of the text. One per SELECT; a second one stays as written.
    bool topToLimit = false;
    // One semicolon that ends the text is dropped.
    bool dropTrailingSemicolon = false;

    std::wstring render(std::wstring_view text) const;

    // The engines of the library's backends and of its two text rewriters.
    static const Dialect& sqlite();
    static const Dialect& sqlServer();
    // Access files and Excel workbooks.
    static const Dialect& access();
    // An ODBC source: N'' literals, or plain ones for engines that have no national
    // literals (SQLite, Firebird); names in the driver's identifier quote.
    static Dialect odbc(bool nationalLiterals, wchar_t identifierQuote);
    static const Dialect& postgreSql();
    static const Dialect& mySql();
};

// The placeholders a prepared statement's engine takes for "]]]n[[[".
enum class Placeholders {
    Positional,  // "?": the n-th placeholder takes the n-th parameter
    Numbered,    // "?n": the parameter numbered n
};

// Every parameter marker of a prepared statement, "]]]" + digits + "[[[" and nothing else,
// rewritten as the engine's placeholder; nothing else changes. Markers inside the engine's
// quotes ('literal', "name", `name`, [name]) are text, not parameters. numbers, when given,
// receives each marker's number in text order (-1 for one too large for an int).
OX_EXPORT std::wstring renderParameters(std::wstring_view text, Placeholders style,
                                        std::vector<int>* numbers = nullptr);
}  // namespace OxQel
