/*
 * Parses and writes the model's connection strings. The constructor walks "key=value" segments and
 * takes each value through readValue, so a ";" inside quotes or braces does not split it. set
 * keeps one pair per key, compared without case, in first-seen order, with later values
 * overwriting earlier ones. text writes the pairs back through quoted; braced and unbraced convert
 * values for ODBC strings.
 */
#include "platform/ado/OxAdoConnectionString.h"

#include "platform/core/OxText.h"

namespace {
bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring trimBlanks(const std::wstring& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Where a braced value that starts at pos ends: after its "}" ("}}" stands for one), or
// npos when it never closes.
size_t braceEnd(const std::wstring& text, size_t pos) {
    // For "{a}}b};x" from 0: the "}" at 2 is doubled and skipped, the "}" at 5 closes, so the
    // result is 6.
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] != L'}')
            continue;
        if (i + 1 < text.size() && text[i + 1] == L'}') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::wstring::npos;
}

// Reads a value from pos up to its ";" (or the end); quotes are removed, braces kept.
std::wstring readValue(const std::wstring& text, size_t& pos) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    std::wstring value;
    if (pos < text.size() && (text[pos] == L'"' || text[pos] == L'\'')) {
        const wchar_t quote = text[pos++];
        // An unclosed quote takes the rest of the text, ";" included.
        while (pos < text.size()) {
            if (text[pos] == quote) {
                if (pos + 1 < text.size() && text[pos + 1] == quote) {
                    value += quote;
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            value += text[pos++];
        }
        // Whatever follows the closing quote up to the separator is dropped.
        while (pos < text.size() && text[pos] != L';') ++pos;
        return value;
    }
    if (pos < text.size() && text[pos] == L'{') {
        const size_t start = pos;
        const size_t end = braceEnd(text, pos);
        // An unclosed brace also takes the rest of the text. Text after a closing brace, up to
        // ";", stays in the value.
        pos = end == std::wstring::npos ? text.size() : end;
        while (pos < text.size() && text[pos] != L';') ++pos;
        return trimBlanks(text.substr(start, pos - start));
    }
    // Plain values lose their outer blanks; blanks inside are kept.
    const size_t start = pos;
    while (pos < text.size() && text[pos] != L';') ++pos;
    return trimBlanks(text.substr(start, pos - start));
}

// Whether a value must be quoted to read back as itself.
bool needsQuotes(const std::wstring& value) {
    if (value.empty())
        return false;
    if (isBlank(value.front()) || isBlank(value.back()) || value.front() == L'"' ||
        value.front() == L'\'')
        return true;
    if (value.front() == L'{') {
        // A braced value reads whole when its brace closes and no ";" follows the close.
        const size_t end = braceEnd(value, 0);
        // "{a;b}" closes at 5 with no ";" after it, so it needs no quotes; "{a};b" does.
        return end == std::wstring::npos || value.find(L';', end) != std::wstring::npos;
    }
    // "=" in a plain value needs no quoting, because the key ends at the first "=".
    return value.find(L';') != std::wstring::npos;
}

}  // namespace

OxAdoConnectionString::OxAdoConnectionString(const std::wstring& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eq = text.find(L'=', pos);
        const size_t semi = text.find(L';', pos);
        // A segment with no "=" before the next ";", such as "x" in "x;a=1", is skipped; with
        // neither left, parsing stops.
        if (eq == std::wstring::npos || (semi != std::wstring::npos && semi < eq)) {
            // A segment without "=" carries nothing.
            if (semi == std::wstring::npos)
                break;
            pos = semi + 1;
            continue;
        }
        // Keys end at the first "=", so a key can never contain one.
        std::wstring key = trimBlanks(text.substr(pos, eq - pos));
        pos = eq + 1;
        std::wstring value = readValue(text, pos);
        // readValue stops on the ";" or at the end.
        if (pos < text.size())
            ++pos;  // the ";"
        // An empty key, as in "=v", is dropped.
        if (!key.empty())
            set(key, value);
    }
}

bool OxAdoConnectionString::has(const std::wstring& key) const {
    for (const auto& [k, v] : m_pairs)
        if (OxText::equalsNoCase(k, key))
            return true;
    return false;
}

std::wstring OxAdoConnectionString::get(const std::wstring& key) const {
    for (const auto& [k, v] : m_pairs)
        if (OxText::equalsNoCase(k, key))
            return v;
    return {};
}

void OxAdoConnectionString::set(const std::wstring& key, const std::wstring& value) {
    for (auto& [k, v] : m_pairs)
        if (OxText::equalsNoCase(k, key)) {
            v = value;
            return;
        }
    // A new key is appended with its own spelling; a repeated key keeps the first spelling and
    // position.
    m_pairs.emplace_back(key, value);
}

void OxAdoConnectionString::remove(const std::wstring& key) {
    // Removes every pair matching the key without case.
    std::erase_if(m_pairs, [&](const Pair& p) { return OxText::equalsNoCase(p.first, key); });
}

std::wstring OxAdoConnectionString::text() const {
    std::wstring out;
    // Each pair ends with ";", the last one too: "a=1;b=2;".
    for (const auto& [k, v] : m_pairs) out += k + L"=" + quoted(v) + L";";
    return out;
}

std::wstring OxAdoConnectionString::quoted(const std::wstring& value) {
    if (!needsQuotes(value))
        return value;
    // Uses '"' unless the value holds one, then "'"; only the chosen quote is doubled. For
    // example, a;b becomes "a;b".
    const wchar_t quote = value.find(L'"') == std::wstring::npos ? L'"' : L'\'';
    std::wstring out(1, quote);
    for (wchar_t c : value) {
        if (c == quote)
            out += quote;
        out += c;
    }
    return out + quote;
}

std::wstring OxAdoConnectionString::braced(const std::wstring& value) {
    // Values without ";{}=" and without outer blanks pass unchanged; others are wrapped with "}"
    // doubled, so a}b gives {a}}b}.
    const bool plain = value.find_first_of(L";{}=") == std::wstring::npos &&
                       (value.empty() || (!isBlank(value.front()) && !isBlank(value.back())));
    if (plain)
        return value;
    std::wstring out = L"{";
    for (wchar_t c : value) {
        out += c;
        if (c == L'}')
            out += L'}';
    }
    return out + L"}";
}

std::wstring OxAdoConnectionString::unbraced(const std::wstring& value) {
    // Only values whose first brace closes exactly at the end are unwrapped; "{a}x" is returned as
    // is.
    if (value.size() < 2 || value.front() != L'{' || braceEnd(value, 0) != value.size())
        return value;
    std::wstring out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        out += value[i];
        if (value[i] == L'}')
            ++i;  // "}}" stands for one brace
    }
    return out;
}

std::wstring OxAdoConnectionString::baseProviderName(const std::wstring& name) {
    std::wstring n = OxText::trim(name);
    const size_t dot = n.rfind(L'.');
    // The suffix is cut only when everything after the last dot is digits: "A.B" and "X." stay
    // whole.
    if (dot != std::wstring::npos && dot + 1 < n.size() &&
        n.find_first_not_of(L"0123456789", dot + 1) == std::wstring::npos)
        n.erase(dot);
    return n;
}
