#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The tokens of Jet SQL: names (plain, [bracketed] or `quoted`), 'texts' and "texts" (a
// quote doubled inside), numbers (also &H hexadecimal and &O octal), #dates#, the
// parameter mark ? and the operators. Jet SQL has no comments. Tokenizing never fails
// silently: an unterminated text, name or date, or a character Jet does not know, throws
// OxJetSqlError with its position.
struct OxJetSqlToken {
    enum Kind { End, Name, QuotedName, Text, Number, Date, Parameter, Symbol };
    Kind kind = End;
    std::wstring text;  // the name, the text without quotes, the date between #, the symbol
    size_t offset = 0;  // in the statement

    bool isSymbol(std::wstring_view s) const { return kind == Symbol && text == s; }
    // A plain (unquoted) name equal to the keyword, without case.
    bool isKeyword(std::wstring_view keyword) const;
    bool isName() const { return kind == Name || kind == QuotedName; }
};

class OxJetSqlError : public std::exception {
public:
    explicit OxJetSqlError(std::wstring message);
    const std::wstring& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::wstring m_message;
    std::string m_what;
};

class OxJetSqlLexer {
public:
    // The tokens of the statement, ending with one End token.
    static std::vector<OxJetSqlToken> tokenize(std::wstring_view sql);
};
