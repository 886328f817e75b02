#include "OxqelStatements.h"

#include <cwctype>

#include "platform/core/OxText.h"

namespace {
bool isWordChar(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) || c == L'_';
}

// Follows one statement's words far enough to know whether it creates a trigger, whose
// body holds semicolons up to its END.
class TriggerWatch {
public:
    void word(std::wstring_view w) {
        if (m_count < 4)
            m_first[m_count] = OxText::toUpper(std::wstring(w));
        ++m_count;
        m_last = OxText::toUpper(std::wstring(w));
    }
    bool semicolonEnds() const { return !createsTrigger() || m_last == L"END"; }
    void reset() { *this = TriggerWatch(); }

private:
    bool createsTrigger() const {
        if (m_count < 2 || m_first[0] != L"CREATE")
            return false;
        const bool temp = m_first[1] == L"TEMP" || m_first[1] == L"TEMPORARY";
        return m_first[temp ? 2 : 1] == L"TRIGGER";
    }
    std::wstring m_first[4];
    std::wstring m_last;
    int m_count = 0;
};
}  // namespace

std::vector<std::wstring> oxqelSplitStatements(std::wstring_view s) {
    std::vector<std::wstring> statements;
    TriggerWatch trigger;
    size_t start = 0;
    bool content = false;  // anything but blanks and comments since start
    const auto finish = [&](size_t end) {
        if (content)
            statements.emplace_back(OxText::trim(std::wstring(s.substr(start, end - start))));
        start = end + 1;
        content = false;
        trigger.reset();
    };
    // The position after the closing text, or the end of the script when it never comes.
    const auto skipPast = [&](size_t from, std::wstring_view close) {
        const size_t at = s.find(close, from);
        return at == std::wstring_view::npos ? s.size() : at + close.size();
    };
    size_t i = 0;
    while (i < s.size()) {
        const wchar_t c = s[i];
        if (s.substr(i, 2) == L"--") {
            i = skipPast(i + 2, L"\n");
        } else if (s.substr(i, 2) == L"/*") {
            i = skipPast(i + 2, L"*/");
        } else if (s.substr(i, 3) == L"]]]") {
            content = true;
            i = skipPast(i + 3, L"[[[");
        } else if (s.substr(i, 2) == L"]]") {
            content = true;
            i = skipPast(i + 2, L"[[");
        } else if (c == L'[') {
            content = true;
            i = skipPast(i + 1, L"]");
        } else if (c == L'\'' || c == L'"' || c == L'`') {
            // A doubled quote inside is two literals back to back: the scan stays right.
            content = true;
            i = skipPast(i + 1, std::wstring_view(&s[i], 1));
        } else if (c == L';') {
            if (trigger.semicolonEnds())
                finish(i);
            ++i;
        } else if (isWordChar(c)) {
            content = true;
            size_t end = i;
            while (end < s.size() && isWordChar(s[end])) ++end;
            trigger.word(s.substr(i, end - i));
            i = end;
        } else {
            content = content || !std::iswspace(static_cast<wint_t>(c));
            ++i;
        }
    }
    finish(s.size());
    return statements;
}
