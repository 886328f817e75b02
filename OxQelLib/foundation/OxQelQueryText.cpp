/*
 * Renders the library's neutral statement text for PostgreSQL and MySQL through their Dialect
 * objects, gives the literal delimiters of a field type, and doubles apostrophes for literals. The
 * MySQL path adds one pass over the rendered text that tracks whether it is inside a literal and
 * inside a FROM clause, rewriting characters as it copies them.
 */
#include "OxQelLib/foundation/OxQelQueryText.h"

#include "OxQelLib/foundation/OxQelDialect.h"
#include "platform/core/OxText.h"

namespace OxQel {
// Text column types get the narrow literal delimiters and wide ones the triple form; any other
// type gets an empty string, so it has no delimiter.
std::wstring getQueryCharacterBegin(const FieldType& type) {
    switch (type) {
        case String:
        case Memo:
        case Guid:
        case Char:
            return L"]]";
        case WString:
        case WMemo:
        case WChar:
            return L"]]]";
        default:
            return {};
    }
}

std::wstring getQueryCharacterEnd(const FieldType& type) {
    switch (type) {
        case String:
        case Memo:
        case Guid:
        case Char:
            return L"[[";
        case WString:
        case WMemo:
        case WChar:
            return L"[[[";
        default:
            return {};
    }
}

std::wstring formatExprForPostGre(const std::wstring& text) {
    return Dialect::postgreSql().render(text);
}

namespace {
bool matchesNoCase(const std::wstring& s, size_t i, std::wstring_view word) {
    return i + word.size() <= s.size() &&
           OxText::equalsNoCase(std::wstring_view(s).substr(i, word.size()), word);
}
}  // namespace

std::wstring formatExprForMySQL(const std::wstring& text) {
    std::wstring s = Dialect::mySql().render(text);

    std::wstring r;
    r.reserve(s.size() + 8);
    bool outsideLiteral = true;
    bool inFrom = false;
    int depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c == L'\'') {
            outsideLiteral = !outsideLiteral;
        } else if (outsideLiteral) {
            c = OxText::toLower(c);
        } else if (c == L'\\') {
            r.push_back(L'\\');
        }
        // Keywords are recognised inside literals too: the rewriter knows no better.
        if (matchesNoCase(s, i, L"FROM ")) {
            inFrom = true;
            depth = 0;
        }
        if (matchesNoCase(s, i, L"WHERE ") || matchesNoCase(s, i, L"GROUP ") ||
            matchesNoCase(s, i, L"ORDER ") || matchesNoCase(s, i, L"UNION ") ||
            matchesNoCase(s, i, L"HAVING ") || matchesNoCase(s, i, L"SELECT "))
            inFrom = false;
        if (!inFrom) {
            r.push_back(c);
            continue;
        }
        // Blanks the A and S ahead in s, so the alias follows its table with no AS.
        if (matchesNoCase(s, i, L" AS "))
            s[i + 1] = s[i + 2] = L' ';
        // Inside FROM, opening parentheses are dropped and counted, and a closing one is dropped
        // while the count is above zero, so "from (a join b on x)" becomes "from a join b on x".
        // An unmatched one ends the clause and is kept.
        if (c == L'(') {
            ++depth;
        } else if (c == L')') {
            if (depth >= 1) {
                --depth;
            } else {
                inFrom = false;
                r.push_back(c);
            }
        } else {
            r.push_back(c);
        }
    }
    return r;
}

namespace Util {
// Only the third character is checked; the caller has already found "]]" at p. With "]]]1[[[" and
// p 0, text[2] is ']' and the answer is true.
bool haveTripleBrace(const std::wstring& text, int p) {
    return p >= 0 && static_cast<size_t>(p) + 2 < text.size() &&
           text[static_cast<size_t>(p) + 2] == L']';
}

void appendDoubledApostrophes(std::wstring& out, std::wstring_view text) {
    for (wchar_t c : text) {
        out.push_back(c);
        if (c == L'\'')
            out.push_back(L'\'');
    }
}

std::wstring doubleApostrophes(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    appendDoubledApostrophes(out, text);
    return out;
}
}  // namespace Util
}  // namespace OxQel
