#include "OxQelLib/foundation/OxQelDialect.h"

#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/core/OxText.h"

namespace OxQel {
namespace {
constexpr size_t npos = std::wstring_view::npos;

bool isSpace(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

size_t skipSpaces(std::wstring_view s, size_t i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

size_t skipDigits(std::wstring_view s, size_t i) {
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
}

// Finds one needle from ever later positions, each part of the text searched once: a text
// of many openings without a closing one is still read in linear time.
class Finder {
public:
    Finder(std::wstring_view text, std::wstring_view needle) : m_text(text), m_needle(needle) {}
    size_t from(size_t p) {
        if (p < m_searchedFrom || (m_found != npos && p > m_found)) {
            m_searchedFrom = p;
            m_found = m_text.find(m_needle, p);
        }
        return m_found;
    }

private:
    std::wstring_view m_text;
    std::wstring_view m_needle;
    size_t m_searchedFrom = npos;
    size_t m_found = npos;
};

// The end of a name quoted by quote from position open, a doubled quote standing for
// itself: the position of the closing quote, or npos.
size_t closingQuote(std::wstring_view s, size_t open, wchar_t quote) {
    for (size_t j = open + 1; j < s.size(); ++j) {
        if (s[j] != quote)
            continue;
        if (j + 1 < s.size() && s[j + 1] == quote)
            ++j;
        else
            return j;
    }
    return npos;
}

class Renderer {
public:
    Renderer(std::wstring_view text, const Dialect& dialect)
        : m_text(text),
          m_d(dialect),
          m_close2(text, L"[["),
          m_close3(text, L"[[["),
          m_bracket(text, L"]") {}

    std::wstring run() {
        m_out.reserve(m_text.size() + 16);
        size_t i = 0;
        while (i < m_text.size()) i = step(i);
        // A LIMIT after a line comment that ends the text would be part of it.
        if (m_endsInLineComment && hasLimits())
            m_out.push_back(L'\n');
        flushLimits(0);
        return std::move(m_out);
    }

private:
    // Renders the token at i; the position after it.
    size_t step(size_t i) {
        const wchar_t c = m_text[i];
        if (startsWith(i, L"]]")) {
            if (startsWith(i + 2, L"]")) {
                const size_t q = m_close3.from(i + 3);
                if (q != npos)
                    return literal(i + 3, q, m_d.wideLiteral, q + 3);
            }
            // A "]]]" without its "[[[" opens a literal whose text begins with "]".
            const size_t q = m_close2.from(i + 2);
            if (q != npos)
                return literal(i + 2, q, m_d.literal, q + 2);
        } else if (c == L'[') {
            const size_t q = m_bracket.from(i + 1);
            if (q != npos)
                return identifier(i + 1, q);
        } else if (m_d.engineQuote && c == m_d.engineQuote) {
            const size_t q = closingQuote(m_text, i, c);
            if (q != npos) {
                m_out.append(m_text.substr(i, q + 1 - i));
                return q + 1;
            }
        } else if (startsWith(i, L"--") || startsWith(i, L"/*")) {
            return comment(i);
        } else if (c == L'\'') {
            m_out.append(m_d.doubleApostrophes ? L"''" : L"'");
            return i + 1;
        } else if (m_d.topToLimit) {
            if (isSpace(c))
                return spaces(i);
            if (c == L'(') {
                ++m_depth;
            } else if (c == L')' && m_depth > 0) {
                flushLimits(m_depth);
                --m_depth;
            } else if (c == L';') {
                flushLimits(0);
                m_depth = 0;
            }
        }
        m_out.push_back(c);
        return i + 1;
    }

    bool startsWith(size_t i, std::wstring_view s) const {
        return m_text.substr(i < m_text.size() ? i : m_text.size(), s.size()) == s;
    }

    size_t literal(size_t begin, size_t end, const Dialect::Quotes& quotes, size_t next) {
        m_out.append(quotes.open);
        Util::appendDoubledApostrophes(m_out, m_text.substr(begin, end - begin));
        m_out.append(quotes.close);
        return next;
    }

    size_t identifier(size_t begin, size_t end) {
        const std::wstring_view name = m_text.substr(begin, end - begin);
        if (m_d.identifierOpen) {
            m_out += OxText::quoteIdentifier(name, m_d.identifierOpen, m_d.identifierClose);
        } else {
            m_out.push_back(L'[');
            m_out.append(name);
            m_out.push_back(L']');
        }
        return end + 1;
    }

    // Comments reach the engine as written, and no TOP is looked for in them.
    size_t comment(size_t i) {
        size_t end = m_text.size();
        if (m_text[i] == L'-') {
            const size_t newline = m_text.find(L'\n', i);
            m_endsInLineComment = newline == npos;
            if (newline != npos)
                end = newline;
        } else {
            const size_t close = m_text.find(L"*/", i + 2);
            if (close != npos)
                end = close + 2;
        }
        m_out.append(m_text.substr(i, end - i));
        return end;
    }

    // A run of white space, and the TOP clause it may begin:
    // (\s+(TOP)\s*(\((\d+)\)))|(\s+(TOP)\s+(\d+)), case-insensitive. The run is taken
    // whole, so a clause can only begin where a run begins.
    size_t spaces(size_t i) {
        const size_t top = skipSpaces(m_text, i);
        size_t end = npos;
        std::wstring_view digits;
        if (OxText::equalsNoCase(m_text.substr(top, 3), L"TOP")) {
            const size_t k = skipSpaces(m_text, top + 3);
            if (k < m_text.size() && m_text[k] == L'(') {
                const size_t d = skipDigits(m_text, k + 1);
                if (d > k + 1 && d < m_text.size() && m_text[d] == L')') {
                    end = d + 1;
                    digits = m_text.substr(k + 1, d - k - 1);
                }
            }
            if (end == npos && k > top + 3) {
                const size_t d = skipDigits(m_text, k);
                if (d > k) {
                    end = d;
                    digits = m_text.substr(k, d - k);
                }
            }
        }
        if (m_limits.size() <= m_depth)
            m_limits.resize(m_depth + 1);
        if (end == npos || !m_limits[m_depth].empty()) {
            m_out.append(m_text.substr(i, top - i));
            return top;
        }
        m_limits[m_depth] = digits;
        m_out.push_back(L' ');
        return end;
    }

    bool hasLimits() const {
        for (const auto& digits : m_limits)
            if (!digits.empty())
                return true;
        return false;
    }

    // Writes the LIMIT of every SELECT at depth or deeper, which ends here.
    void flushLimits(size_t depth) {
        for (size_t d = m_limits.size(); d-- > depth;) {
            if (m_limits[d].empty())
                continue;
            m_out.append(L" LIMIT ");
            m_out.append(m_limits[d]);
            m_limits[d] = {};
        }
    }

    std::wstring_view m_text;
    const Dialect& m_d;
    Finder m_close2;
    Finder m_close3;
    Finder m_bracket;
    std::wstring m_out;
    size_t m_depth = 0;
    bool m_endsInLineComment = false;
    std::vector<std::wstring_view> m_limits;  // the pending LIMIT count of each depth
};
}  // namespace

std::wstring Dialect::render(std::wstring_view text) const {
    if (dropTrailingSemicolon && !text.empty() && text.back() == L';')
        text.remove_suffix(1);
    return Renderer(text, *this).run();
}

// The in-place renderings of the engines' literal markers.
constexpr Dialect::Quotes kBlankQuoted{L" '", L"' "};
constexpr Dialect::Quotes kNational{L"N'", L"' "};
constexpr Dialect::Quotes kWideQuoted{L"  '", L"'  "};

const Dialect& Dialect::sqlite() {
    static const Dialect d{.literal = kBlankQuoted,
                           .wideLiteral = kWideQuoted,
                           .engineQuote = L'"',
                           .doubleApostrophes = true,
                           .topToLimit = true,
                           .dropTrailingSemicolon = true};
    return d;
}

const Dialect& Dialect::sqlServer() {
    static const Dialect d{.literal = kNational,
                           .wideLiteral = kWideQuoted,
                           .engineQuote = L'"',
                           .doubleApostrophes = true};
    return d;
}

const Dialect& Dialect::access() {
    // Double quotes delimit text there, not names.
    static const Dialect d{
        .literal = kBlankQuoted, .wideLiteral = kWideQuoted, .doubleApostrophes = true};
    return d;
}

Dialect Dialect::odbc(bool nationalLiterals, wchar_t identifierQuote) {
    return {.literal = nationalLiterals ? kNational : kBlankQuoted,
            .wideLiteral = kWideQuoted,
            .engineQuote = identifierQuote};
}

namespace {
// The rewriters that write names in the engine's own quotes and literals without blanks.
Dialect namesInQuotes(Dialect::Quotes literal, wchar_t quote) {
    return {.literal = literal,
            .wideLiteral = literal,
            .identifierOpen = quote,
            .identifierClose = quote,
            .engineQuote = quote};
}
}  // namespace

const Dialect& Dialect::postgreSql() {
    static const Dialect d = namesInQuotes({L"'", L"'"}, L'"');
    return d;
}

const Dialect& Dialect::mySql() {
    static const Dialect d = namesInQuotes({L"N'", L"'"}, L'`');
    return d;
}

std::wstring renderParameters(std::wstring_view text, Placeholders style,
                              std::vector<int>* numbers) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        size_t quoted = npos;  // the last position of a stretch copied as it is
        if (c == L'\'' || c == L'"' || c == L'`') {
            quoted = closingQuote(text, i, c);
        } else if (text.substr(i, 2) == L"--") {
            quoted = text.find(L'\n', i);
        } else if (text.substr(i, 2) == L"/*") {
            quoted = text.find(L"*/", i + 2);
            if (quoted != npos)
                ++quoted;
        } else if (c == L'[') {
            // A run of "[" opens no name: it closes a literal or a marker.
            quoted = i;
            while (quoted + 1 < text.size() && text[quoted + 1] == L'[') ++quoted;
            if (quoted == i)
                quoted = closingQuote(text, i, L']');
        } else if (text.substr(i, 3) == L"]]]") {
            const size_t d = skipDigits(text, i + 3);
            if (d > i + 3 && text.substr(d, 3) == L"[[[") {
                const std::wstring_view digits = text.substr(i + 3, d - i - 3);
                out.push_back(L'?');
                if (style == Placeholders::Numbered)
                    out.append(digits);
                if (numbers) {
                    int n = digits.size() > 9 ? -1 : 0;
                    for (size_t k = 0; n >= 0 && k < digits.size(); ++k)
                        n = n * 10 + (digits[k] - L'0');
                    numbers->push_back(n);
                }
                i = d + 3;
                continue;
            }
            out.push_back(c);
            ++i;
            continue;
        } else {
            out.push_back(c);
            ++i;
            continue;
        }
        // A quote or comment without its end leaves the rest of the text as it is.
        const size_t end = quoted == npos ? text.size() : quoted + 1;
        out.append(text.substr(i, end - i));
        i = end;
    }
    return out;
}
}  // namespace OxQel
