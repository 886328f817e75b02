/*
 * Splits a Jet SQL statement into tokens in one left-to-right pass. Each branch of the loop in
 * tokenize recognises one token kind by its first character, appends it with the offset where it
 * began, and moves i past it. Text it cannot place throws OxJetSqlError naming the 1-based
 * character. The result always ends with an End token at offset sql.size(), which lets the parser
 * look ahead without bounds checks.
 */
#include "platform/ado/OxJetSqlLexer.h"

#include <cwctype>

#include "platform/core/OxText.h"

namespace {
// Any character above 0x7F starts a name, so letters beyond ASCII need no table. Digits and $ may
// only follow the first character, which keeps Left$ one name.
bool isNameStart(wchar_t c) {
    return c == L'_' || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c > 0x7F;
}
bool isNamePart(wchar_t c) {
    return isNameStart(c) || (c >= L'0' && c <= L'9') || c == L'$';
}
bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool isSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v' ||
           c == 0xA0;
}

// Offsets are 0-based and the message counts from 1, so a fault at offset 0 reads "character 1".
[[noreturn]] void fail(const std::wstring& what, size_t offset) {
    throw OxJetSqlError(L"Syntax error: " + what + L" at character " + std::to_wstring(offset + 1) +
                        L".");
}
}  // namespace

// m_message is declared before m_what, so it is already filled when m_what is built from it.
// what() needs this UTF-8 copy because it must return char text.
OxJetSqlError::OxJetSqlError(std::wstring message)
    : m_message(std::move(message)), m_what(OxText::toUtf8(m_message)) {}

// Only plain names qualify, so [Select] in brackets is never taken as a keyword.
bool OxJetSqlToken::isKeyword(std::wstring_view keyword) const {
    return kind == Name && OxText::equalsNoCase(text, keyword);
}

std::vector<OxJetSqlToken> OxJetSqlLexer::tokenize(std::wstring_view sql) {
    std::vector<OxJetSqlToken> out;
    size_t i = 0;
    const size_t n = sql.size();
    auto push = [&](OxJetSqlToken::Kind kind, std::wstring text, size_t at) {
        out.push_back({kind, std::move(text), at});
    };
    while (i < n) {
        const wchar_t c = sql[i];
        const size_t start = i;
        // NUL characters are skipped like spaces.
        if (isSpace(c) || c == 0) {
            ++i;
            continue;
        }
        if (isNameStart(c)) {
            while (i < n && isNamePart(sql[i])) ++i;
            push(OxJetSqlToken::Name, std::wstring(sql.substr(start, i - start)), start);
            continue;
        }
        // A bracketed or backquoted name has no escape. It ends at the first closing character,
        // and its text is everything between.
        if (c == L'[' || c == L'`') {
            const wchar_t close = c == L'[' ? L']' : L'`';
            const size_t end = sql.find(close, i + 1);
            if (end == std::wstring_view::npos)
                fail(c == L'[' ? L"a name without its closing ]" : L"a name without its closing `",
                     start);
            push(OxJetSqlToken::QuotedName, std::wstring(sql.substr(i + 1, end - i - 1)), start);
            i = end + 1;
            continue;
        }
        // A doubled quote of the same kind stands for one quote, so 'it''s' gives it's. The other
        // quote kind is ordinary text inside.
        if (c == L'\'' || c == L'"') {
            std::wstring text;
            ++i;
            for (;;) {
                if (i >= n)
                    fail(L"a text without its closing quote", start);
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        text += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += sql[i++];
            }
            push(OxJetSqlToken::Text, std::move(text), start);
            continue;
        }
        // The text between the # marks stays raw; the parser turns it into a serial.
        if (c == L'#') {
            const size_t end = sql.find(L'#', i + 1);
            if (end == std::wstring_view::npos)
                fail(L"a date without its closing #", start);
            push(OxJetSqlToken::Date, std::wstring(sql.substr(i + 1, end - i - 1)), start);
            i = end + 1;
            continue;
        }
        // A leading '.' starts a number only before a digit, so t.c keeps its dot as a symbol. The
        // exponent is taken only when digits follow it: 1.5e+3 is one token, while in 2E the E is
        // left over and fails as a letter after a number.
        if (isDigit(c) || (c == L'.' && i + 1 < n && isDigit(sql[i + 1]))) {
            while (i < n && isDigit(sql[i])) ++i;
            if (i < n && sql[i] == L'.') {
                ++i;
                while (i < n && isDigit(sql[i])) ++i;
            }
            if (i < n && (sql[i] == L'e' || sql[i] == L'E')) {
                size_t j = i + 1;
                if (j < n && (sql[j] == L'+' || sql[j] == L'-'))
                    ++j;
                if (j < n && isDigit(sql[j])) {
                    while (j < n && isDigit(sql[j])) ++j;
                    i = j;
                }
            }
            if (i < n && isNameStart(sql[i]))
                fail(L"a number followed by a letter", start);
            push(OxJetSqlToken::Number, std::wstring(sql.substr(start, i - start)), start);
            continue;
        }
        // &H and &O need at least one digit and no name character after them. Otherwise nothing is
        // consumed and & falls through as the concatenation symbol, so &Hx lexes as & and then the
        // name Hx. The token keeps its prefix, as in &H1F.
        if (c == L'&' && i + 1 < n &&
            (sql[i + 1] == L'H' || sql[i + 1] == L'h' || sql[i + 1] == L'O' ||
             sql[i + 1] == L'o')) {
            const bool hex = sql[i + 1] == L'H' || sql[i + 1] == L'h';
            size_t j = i + 2;
            while (j < n && (hex ? std::iswxdigit(static_cast<wint_t>(sql[j])) != 0
                                 : (sql[j] >= L'0' && sql[j] <= L'7')))
                ++j;
            if (j > i + 2 && (j >= n || !isNamePart(sql[j]))) {
                push(OxJetSqlToken::Number, std::wstring(sql.substr(start, j - start)), start);
                i = j;
                continue;
            }
        }
        if (c == L'?') {
            push(OxJetSqlToken::Parameter, L"?", start);
            ++i;
            continue;
        }
        // Two-character operators are tried first so that <= is not split into < and =.
        static const wchar_t* const kTwo[] = {L"<>", L"<=", L">="};
        bool two = false;
        for (const wchar_t* s : kTwo)
            if (i + 1 < n && sql[i] == s[0] && sql[i + 1] == s[1]) {
                push(OxJetSqlToken::Symbol, std::wstring(s, 2), start);
                i += 2;
                two = true;
                break;
            }
        if (two)
            continue;
        if (std::wstring_view(L"()+-*/\\^&=<>,.;!:").find(c) != std::wstring_view::npos) {
            push(OxJetSqlToken::Symbol, std::wstring(1, c), start);
            ++i;
            continue;
        }
        fail(L"the character '" + std::wstring(1, c) + L"'", start);
    }
    // The closing End token sits one past the last character, so an error at the end reports the
    // statement's length plus one.
    out.push_back({OxJetSqlToken::End, {}, n});
    return out;
}
