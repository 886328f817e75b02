// Reads a SQLite table's schema from the catalogue and its own CREATE text, and makes a table and
// its indexes from a schema that may come from another engine. A small tokenizer splits the
// engine's SQL into words, quoted names, literals and punctuation. Helpers walk those tokens to
// find CHECK constraints, WITHOUT ROWID, an index's WHERE condition and numeric type arguments.
// read fills field and index definitions through the connection and keeps the CREATE text;
// readOtherElements lists what a column list cannot carry and queues trigger and sequence
// statements. create reruns a same-engine statement or builds one from the fields, reporting what
// it drops in notKept, and complete adds the missing indexes and the finishing statements.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelSQLiteSchema"

#include "OxQelLib/sqlite/OxQelSQLiteSchema.h"

#include <algorithm>
#include <map>

#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelSQLiteStatement.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace {
// SQLite's SQL cut into what the schema reader looks at: words, quoted names, literals
// and single punctuation characters; blanks and comments are left out.
struct Token {
    // begin and end are offsets into the tokenized text, end one past the last character, so a
    // quoted token's text includes its quotes.
    enum Kind { Word, Quoted, Literal, Punct } kind;
    size_t begin;
    size_t end;
};

// Any character from 0x80 up counts as part of a word, so non-ASCII names come out as single
// words.
bool isWordChar(wchar_t c) {
    return c == L'_' || c == L'$' || (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') ||
           (c >= L'A' && c <= L'Z') || c >= 0x80;
}

std::vector<Token> tokenize(std::wstring_view sql) {
    std::vector<Token> tokens;
    const size_t n = sql.size();
    size_t i = 0;
    while (i < n) {
        const wchar_t c = sql[i];
        const wchar_t next = i + 1 < n ? sql[i + 1] : L'\0';
        // Spaces and every control character are blanks.
        if (c <= L' ') {
            ++i;
        } else if (c == L'-' && next == L'-') {
            // A line comment without a newline, like an unclosed block comment below, runs to the
            // end of the text.
            const size_t eol = sql.find(L'\n', i);
            i = eol == std::wstring_view::npos ? n : eol + 1;
        } else if (c == L'/' && next == L'*') {
            const size_t close = sql.find(L"*/", i + 2);
            i = close == std::wstring_view::npos ? n : close + 2;
        } else if (c == L'\'' || c == L'"' || c == L'`' || c == L'[') {
            const wchar_t close = c == L'[' ? L']' : c;
            const size_t start = i++;
            while (i < n) {
                // For example, 'it''s' stays one literal token from its first apostrophe to its
                // last. An unclosed quote runs to the end of the text and still yields a token.
                if (sql[i++] != close)
                    continue;
                // A doubled quote stays inside; brackets know no doubling.
                if (close == L']' || i >= n || sql[i] != close)
                    break;
                ++i;
            }
            // Only apostrophes make a literal; double quotes, backticks and brackets all make
            // quoted names.
            tokens.push_back({c == L'\'' ? Token::Literal : Token::Quoted, start, i});
        } else if (isWordChar(c)) {
            const size_t start = i;
            while (i < n && isWordChar(sql[i])) ++i;
            tokens.push_back({Token::Word, start, i});
        } else {
            // Parentheses, commas and every other character each become a token of their own.
            tokens.push_back({Token::Punct, i, i + 1});
            ++i;
        }
    }
    return tokens;
}

bool isWord(std::wstring_view sql, const Token& t, std::wstring_view word) {
    return t.kind == Token::Word &&
           OxText::equalsNoCase(sql.substr(t.begin, t.end - t.begin), word);
}

bool isPunct(std::wstring_view sql, const Token& t, wchar_t c) {
    return t.kind == Token::Punct && sql[t.begin] == c;
}

// Index of the token that closes the parenthesis opened at tokens[open], or the count.
size_t closingParenthesis(std::wstring_view sql, const std::vector<Token>& tokens, size_t open) {
    // Depth is counted from tokens[open], which must be '('. Parentheses inside literals or quoted
    // names are not tokens, so they never count.
    int depth = 0;
    for (size_t j = open; j < tokens.size(); ++j) {
        if (isPunct(sql, tokens[j], L'('))
            ++depth;
        else if (isPunct(sql, tokens[j], L')') && --depth == 0)
            return j;
    }
    return tokens.size();
}

// Digits with a sign, a point and an exponent, or a hexadecimal integer: what the engine
// takes as a number.
bool isNumericLiteral(std::wstring_view v) {
    // For example, -1.5e3, .5, 1. and 0x1F count as numbers; e5, 1e and 0x do not.
    size_t i = 0;
    if (i < v.size() && (v[i] == L'+' || v[i] == L'-'))
        ++i;
    const auto digits = [&](bool hex) {
        const size_t start = i;
        while (i < v.size() && ((v[i] >= L'0' && v[i] <= L'9') ||
                                (hex && ((v[i] | 0x20) >= L'a' && (v[i] | 0x20) <= L'f'))))
            ++i;
        return i - start;
    };
    // At least one character must follow 0x. Otherwise, 0x takes the decimal path and fails on the
    // x.
    if (v.size() > i + 2 && v[i] == L'0' && (v[i + 1] | 0x20) == L'x') {
        i += 2;
        return digits(true) > 0 && i == v.size();
    }
    size_t count = digits(false);
    if (i < v.size() && v[i] == L'.') {
        ++i;
        count += digits(false);
    }
    if (count == 0)
        return false;
    if (i < v.size() && (v[i] | 0x20) == L'e') {
        ++i;
        if (i < v.size() && (v[i] == L'+' || v[i] == L'-'))
            ++i;
        if (digits(false) == 0)
            return false;
    }
    return i == v.size();
}

// One complete literal between apostrophes, with the inner ones doubled.
bool isQuotedLiteral(std::wstring_view v) {
    // Tokenizing the whole value makes 'a' || 'b' fail, since it gives several tokens.
    const std::vector<Token> tokens = tokenize(v);
    return tokens.size() == 1 && tokens[0].kind == Token::Literal && tokens[0].begin == 0 &&
           tokens[0].end == v.size() && v.size() >= 2 && v.back() == L'\'';
}

std::wstring literal(std::wstring_view text) {
    return L"'" + OxQel::Util::doubleApostrophes(text) + L"'";
}

// The engine reserves "sqlite_" for the indexes of its own constraints: one made again by
// a statement keeps the rest of its name.
std::wstring madeName(const OxQelIndexDef& index) {
    // For example, sqlite_autoindex_t_1 becomes autoindex_t_1. The prefix test is case-sensitive.
    const std::wstring& name = index.getIndexName();
    return name.rfind(L"sqlite_", 0) == 0 ? name.substr(7) : name;
}

// The collations every SQLite has; others are an application's own.
bool isBuiltInCollation(const std::wstring& name) {
    return OxText::equalsNoCase(name, L"BINARY") || OxText::equalsNoCase(name, L"NOCASE") ||
           OxText::equalsNoCase(name, L"RTRIM");
}
}  // namespace

// ---------------------------------------------------------------- the engine's own text

std::vector<std::wstring> OxQelSQLiteSchema::checkConstraints(std::wstring_view sql) {
    // Only a CHECK at depth 1, inside the table's own column list, is taken, whether it belongs to
    // a column or to the table. Each constraint is kept from CHECK through its closing
    // parenthesis, such as CHECK (x > 0). Jumping to close skips any CHECK nested inside it, and
    // an unclosed one ends the search.
    const std::vector<Token> tokens = tokenize(sql);
    std::vector<std::wstring> checks;
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (isPunct(sql, tokens[i], L'(')) {
            ++depth;
        } else if (isPunct(sql, tokens[i], L')')) {
            --depth;
        } else if (depth == 1 && isWord(sql, tokens[i], L"CHECK") && i + 1 < tokens.size() &&
                   isPunct(sql, tokens[i + 1], L'(')) {
            const size_t close = closingParenthesis(sql, tokens, i + 1);
            if (close == tokens.size())
                break;
            checks.emplace_back(sql.substr(tokens[i].begin, tokens[close].end - tokens[i].begin));
            i = close;
        }
    }
    return checks;
}

bool OxQelSQLiteSchema::isWithoutRowid(std::wstring_view sql) {
    // Only tokens after the column list are searched, and without any '(' the loop does not run.
    const std::vector<Token> tokens = tokenize(sql);
    size_t i = 0;
    while (i < tokens.size() && !isPunct(sql, tokens[i], L'(')) ++i;
    for (i = closingParenthesis(sql, tokens, i); i + 1 < tokens.size(); ++i)
        if (isWord(sql, tokens[i], L"WITHOUT") && isWord(sql, tokens[i + 1], L"ROWID"))
            return true;
    return false;
}

std::wstring OxQelSQLiteSchema::indexFilter(std::wstring_view sql) {
    // The first WHERE outside parentheses returns the original text after it, trimmed: CREATE
    // INDEX i ON t(a) WHERE a > 0 gives a > 0. A WHERE that is the last token gives an empty
    // condition.
    const std::vector<Token> tokens = tokenize(sql);
    int depth = 0;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (isPunct(sql, tokens[i], L'('))
            ++depth;
        else if (isPunct(sql, tokens[i], L')'))
            --depth;
        else if (depth == 0 && isWord(sql, tokens[i], L"WHERE"))
            return OxText::trim(sql.substr(tokens[i + 1].begin));
    }
    return {};
}

// For example, 42, 'abc', NULL and X'00FF' are plain values, while CURRENT_TIMESTAMP and (1+2) are
// expressions.
bool OxQelSQLiteSchema::isExpressionDefault(std::wstring_view value) {
    const std::wstring v = OxText::trim(value);
    if (v.empty() || isNumericLiteral(v) || isQuotedLiteral(v))
        return false;
    const std::wstring upper = OxText::toUpper(v);
    if (upper == L"NULL" || upper == L"TRUE" || upper == L"FALSE")
        return false;
    // A blob: X followed by a literal.
    return !(upper.size() >= 3 && upper[0] == L'X' &&
             isQuotedLiteral(std::wstring_view(v).substr(1)));
}

// For example, VARCHAR(255) gives 255, VARCHAR( 20) gives 20, NUMERIC(10,2) gives 10 and TEXT
// gives 0. Digits stop being read once the size reaches 100000000, so the result stays below 10^9
// and fits an int.
int OxQelSQLiteSchema::declaredSize(std::wstring_view type) {
    const size_t open = type.find(L'(');
    if (open == std::wstring_view::npos)
        return 0;
    int size = 0;
    size_t i = open + 1;
    while (i < type.size() && type[i] == L' ') ++i;
    for (; i < type.size() && type[i] >= L'0' && type[i] <= L'9' && size < 100000000; ++i)
        size = size * 10 + (type[i] - L'0');
    return size;
}

// Only the name before any parenthesis counts, so TIMESTAMP and DATETIME fall to DayAndTime.
OxQelFieldDef::DatePart OxQelSQLiteSchema::datePart(std::wstring_view type) {
    const std::wstring name = OxText::toUpper(OxText::trim(type.substr(0, type.find(L'('))));
    if (name == L"DATE")
        return OxQelFieldDef::DatePart::Day;
    if (name == L"TIME" || name == L"TIMETZ" || name.rfind(L"TIME WITH", 0) == 0)
        return OxQelFieldDef::DatePart::TimeOfDay;
    return OxQelFieldDef::DatePart::DayAndTime;
}

// Digits are word tokens here. NUMERIC(10,2) gives 10 and 2, DECIMAL(8) gives 8 and 0, and any
// other shape, such as NUMERIC or NUMERIC(10,2,3), leaves 0 and 0. A number token holding a
// non-digit, or more than six digits, gives -1.
void OxQelSQLiteSchema::readNumeric(std::wstring_view type, OxQelFieldDef& definition) {
    const std::vector<Token> tokens = tokenize(type);
    const auto number = [&](size_t i) {
        const std::wstring_view digits =
            type.substr(tokens[i].begin, tokens[i].end - tokens[i].begin);
        int value = 0;
        for (const wchar_t c : digits) {
            if (c < L'0' || c > L'9' || value > 100000)
                return -1;
            value = value * 10 + (c - L'0');
        }
        return value;
    };
    definition.setNumeric(0, 0);
    if (tokens.size() < 4 ||
        !(isWord(type, tokens[0], L"NUMERIC") || isWord(type, tokens[0], L"DECIMAL")) ||
        !isPunct(type, tokens[1], L'(') || tokens[2].kind != Token::Word)
        return;
    if (tokens.size() == 4 && isPunct(type, tokens[3], L')'))
        definition.setNumeric(number(2), 0);
    else if (tokens.size() == 6 && isPunct(type, tokens[3], L',') &&
             tokens[4].kind == Token::Word && isPunct(type, tokens[5], L')'))
        definition.setNumeric(number(2), number(4));
}

// ---------------------------------------------------------------- reading

bool OxQelSQLiteSchema::read(const std::wstring& table, OxQelTableSchema& schema) {
    const wchar_t* function = L"OxQelConnectionSQLite::getTableSchema";
    // The schema is cleared first, so a failed read leaves no part of an earlier one behind.
    schema = OxQelTableSchema();
    std::wstring name;
    std::wstring sql;
    // Names are looked up as the engine looks them up: ASCII letters in either case.
    if (!m_connection.readCatalogueRows(
            oxFormat(L"SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name = '%s' "
                     L"COLLATE NOCASE",
                     m_connection.escapeQuote(table)),
            function, [&](const OxQelSQLiteStatement& row) {
                name = row.columnText(0);
                sql = row.columnText(1);
                return true;
            }))
        return false;
    // No matching row leaves the name empty.
    if (name.empty()) {
        OXQEL_REPORT(L"No such table ", function, table);
        return false;
    }
    schema.table.setTableName(name);
    schema.table.setTableType(OxQelTableDef::Table);
    // A table whose field list comes back empty counts as a failure.
    if (!m_connection.getFieldDef(name, L"*", schema.table.getFields()) ||
        schema.table.getFields().empty() || !m_connection.getIndexDef(name, schema.indexes))
        return false;
    for (OxQelFieldDef& field : schema.table.getFields())
        field.setCollation(m_connection.columnCollation(name, field.getFieldName()));
    // The primary key is the columns' (their key positions); its index goes with the table.
    schema.indexes.erase(std::remove_if(schema.indexes.begin(), schema.indexes.end(),
                                        [](const OxQelIndexDef& i) { return i.isPrimaryKey(); }),
                         schema.indexes.end());
    schema.engine = kEngine;
    // A virtual table's statement would make its module's own tables too, which the copy
    // brings as tables of their own: it is made as a plain table.
    const std::vector<Token> head = tokenize(sql);
    // CREATE VIRTUAL TABLE has VIRTUAL as its second token. Without a create statement, create
    // builds the table from the fields.
    if (head.size() > 1 && isWord(sql, head[1], L"VIRTUAL"))
        schema.otherElements.push_back(L"its module (" + sql + L"): made as a plain table");
    else
        schema.createStatement = sql;
    readOtherElements(name, sql, schema);
    return true;
}

void OxQelSQLiteSchema::readOtherElements(const std::wstring& table, const std::wstring& sql,
                                          OxQelTableSchema& schema) {
    // The results of these catalogue reads are not checked: a failed one just leaves its entries
    // out.
    const wchar_t* function = L"OxQelConnectionSQLite::getTableSchema";
    const std::wstring escaped = m_connection.escapeQuote(table);
    for (const std::wstring& check : checkConstraints(sql)) schema.otherElements.push_back(check);
    if (isWithoutRowid(sql))
        schema.otherElements.push_back(L"WITHOUT ROWID");

    // One line per foreign key, its columns gathered in order.
    std::map<int, std::pair<std::wstring, std::wstring>> keys;
    std::map<int, std::wstring> parents;
    m_connection.readCatalogueRows(oxFormat(L"PRAGMA foreign_key_list('%s')", escaped), function,
                                   [&](const OxQelSQLiteStatement& row) {
                                       auto& [from, to] = keys[row.columnInt(0)];
                                       parents[row.columnInt(0)] = row.columnText(2);
                                       from += (from.empty() ? L"" : L", ") + row.columnText(3);
                                       to += (to.empty() ? L"" : L", ") + row.columnText(4);
                                       return true;
                                   });
    for (const auto& [id, columns] : keys)
        schema.otherElements.push_back(L"FOREIGN KEY (" + columns.first + L") REFERENCES " +
                                       parents[id] + L" (" + columns.second + L")");

    m_connection.readCatalogueRows(
        oxFormat(L"PRAGMA table_xinfo('%s')", escaped), function,
        [&](const OxQelSQLiteStatement& row) {
            // In table_xinfo, a hidden value of 2 or 3 marks a generated column; 1 marks a hidden
            // column of a virtual table.
            if (row.columnInt(6) >= 2)
                schema.otherElements.push_back(L"generated column " + row.columnText(1));
            return true;
        });

    // Triggers are made after the rows, so that the copy does not set them off.
    m_connection.readCatalogueRows(
        oxFormat(L"SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                 L"'%s' AND sql IS NOT NULL",
                 escaped),
        function, [&](const OxQelSQLiteStatement& row) {
            // The trigger's name is reported and its text queued, so that complete runs it only
            // for a same-engine copy.
            schema.otherElements.push_back(L"TRIGGER " + row.columnText(0));
            schema.finishStatements.push_back(row.columnText(1));
            return true;
        });

    // The counter of an AUTOINCREMENT column may stand above the largest value left.
    const OxQelFieldDefArray& fields = schema.table.getFields();
    // sqlite_sequence is read only when some column numbers itself.
    if (std::none_of(fields.begin(), fields.end(),
                     [](const OxQelFieldDef& f) { return f.getAutoIncrement(); }))
        return;
    m_connection.readCatalogueRows(
        oxFormat(L"SELECT seq FROM sqlite_sequence WHERE name = '%s'", escaped), function,
        [&](const OxQelSQLiteStatement& row) {
            const std::wstring seq = row.columnText(0);
            // A value that is not a number is skipped, so only numbers are put into the statement
            // text.
            if (!isNumericLiteral(seq))
                return true;
            // The update and the conditional insert together leave one row holding the value,
            // whether or not the destination already has one: with seq 57, either the row is set
            // to 57 or a row with 57 is added.
            schema.finishStatements.push_back(
                oxFormat(L"UPDATE sqlite_sequence SET seq = %s WHERE name = '%s'", seq, escaped));
            schema.finishStatements.push_back(
                oxFormat(L"INSERT INTO sqlite_sequence (name, seq) SELECT '%s', %s WHERE NOT "
                         L"EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = '%s')",
                         escaped, seq, escaped));
            return true;
        });
}

// ---------------------------------------------------------------- making

bool OxQelSQLiteSchema::runOne(const std::wstring& statement) {
    // Text holding several statements is refused, so a stored create text cannot carry extra
    // statements.
    if (!OxQelSQLiteStatement::isOneStatement(m_connection.getHandle(), statement)) {
        OXQEL_REPORT(L"The text holds more than one statement ",
                     L"OxQelConnectionSQLite::createTableFromSchema", statement);
        return false;
    }
    return m_connection.execute(statement);
}

std::wstring OxQelSQLiteSchema::defaultClause(const OxQelFieldDef& field,
                                              std::vector<std::wstring>& notKept) const {
    // For example, a text column's abc gives DEFAULT 'abc', its it's gives 'it''s', and an integer
    // column's 42 gives DEFAULT 42.
    const std::wstring value = OxText::trim(field.getDefaultValue());
    if (value.empty())
        return {};
    if (field.getDefaultIsExpression()) {
        // Another engine's expression means nothing here; the standard keywords do.
        if (OxQel::Util::isStandardTimeDefault(value))
            return L" DEFAULT " + OxText::toUpper(value);
        notKept.push_back(L"column " + field.getFieldName() + L": its default " + value);
        return {};
    }
    // Text columns give their literal without its quotes; the others give SQL text.
    const bool text = m_connection.convertEnumFieldType(field.getFieldType()) == L"TEXT";
    // A non-text column's value that is not a number, a literal or NULL, such as abc, is quoted
    // too. The untrimmed value is what goes between the quotes.
    if (text || !(isNumericLiteral(value) || isQuotedLiteral(value) ||
                  OxText::equalsNoCase(value, L"NULL")))
        return L" DEFAULT " + literal(field.getDefaultValue());
    return L" DEFAULT " + value;
}

std::wstring OxQelSQLiteSchema::columnDefinition(const OxQelFieldDef& field, bool inlineKey,
                                                 std::vector<std::wstring>& notKept) const {
    const std::wstring typeName = m_connection.convertEnumFieldType(field.getFieldType());
    std::wstring out = m_connection.quoteIdentifier(field.getFieldName());
    // A column of no known type takes whatever it is given, as it did in its source; so
    // does a decimal whose digits the engine's numbers would cut.
    const int precision = field.getNumericPrecision();
    // With precision 10 and scale 2, this gives NUMERIC(10,2). The order of tests means such a
    // decimal beats the plain type name, and an Unknown type gets no type at all.
    const std::wstring decimal = oxFormat(L"NUMERIC(%d,%d)", precision, field.getNumericScale());
    if (OxQel::Util::isDecimalBeyondReals(field))
        notKept.push_back(L"column " + field.getFieldName() + L": its type " + decimal +
                          L" (a column of no type keeps its digits)");
    else if (precision > 0)
        out += L" " + decimal;
    else if (field.getFieldType() != OxQel::Unknown)
        out += L" " + typeName;
    // Only the single column of a one-column key gets its key inline.
    if (inlineKey) {
        out += L" PRIMARY KEY";
        // The engine counts only for a column that is its rowid.
        if (field.getAutoIncrement() && typeName == L"INTEGER")
            out += L" AUTOINCREMENT";
    }
    if (field.getAutoIncrement() && !(inlineKey && typeName == L"INTEGER"))
        notKept.push_back(L"column " + field.getFieldName() + L": its automatic numbering");
    if (!field.getCanBeNull())
        out += L" NOT NULL";
    out += defaultClause(field, notKept);
    // BINARY, NOCASE and RTRIM are kept in upper case; any other collation is reported.
    if (!field.getCollation().empty()) {
        if (isBuiltInCollation(field.getCollation()))
            out += L" COLLATE " + OxText::toUpper(field.getCollation());
        else
            notKept.push_back(L"column " + field.getFieldName() + L": its collation " +
                              field.getCollation());
    }
    return out;
}

bool OxQelSQLiteSchema::create(const OxQelTableSchema& schema, std::vector<std::wstring>& notKept) {
    // A same-engine create statement runs as it is, and its other elements are then not reported,
    // since the statement carries them.
    if (sameEngine(schema) && !schema.createStatement.empty())
        return runOne(schema.createStatement);
    const OxQelFieldDefArray& fields = schema.table.getFields();
    const std::vector<const OxQelFieldDef*> key = fields.getPrimaryKey();
    std::wstring sql = L"CREATE TABLE " + m_connection.quoteIdentifier(schema.table.getTableName());
    // A key field is found by address, so it must be an element of this same field array.
    for (size_t i = 0; i < fields.size(); ++i)
        sql += (i == 0 ? L" (" : L", ") +
               columnDefinition(fields[i], key.size() == 1 && key.front() == &fields[i], notKept);
    // With a key of a and b, neither column gets PRIMARY KEY of its own, and the statement ends
    // with PRIMARY KEY (a, b).
    if (key.size() > 1) {
        sql += L", PRIMARY KEY (";
        for (size_t i = 0; i < key.size(); ++i)
            sql += (i == 0 ? L"" : L", ") + m_connection.quoteIdentifier(key[i]->getFieldName());
        sql += L")";
    }
    sql += L")";
    // Every other element of the schema is reported as not kept when the statement is built here.
    notKept.insert(notKept.end(), schema.otherElements.begin(), schema.otherElements.end());
    return runOne(sql);
}

bool OxQelSQLiteSchema::nameTaken(const std::wstring& name) {
    // Any kind of object in sqlite_master counts, and names are compared ignoring ASCII case.
    bool taken = false;
    m_connection.readCatalogueRows(
        oxFormat(L"SELECT 1 FROM sqlite_master WHERE name = '%s' COLLATE NOCASE",
                 m_connection.escapeQuote(name)),
        L"OxQelConnectionSQLite::completeTableFromSchema", [&](const OxQelSQLiteStatement&) {
            taken = true;
            return true;
        });
    return taken;
}

std::wstring OxQelSQLiteSchema::indexStatement(const OxQelTableSchema& schema,
                                               const OxQelIndexDef& index) const {
    const std::wstring name = madeName(index);
    // For example, a unique index on a and on b descending gives CREATE UNIQUE INDEX name ON table
    // (a, b DESC).
    std::wstring sql = oxFormat(L"CREATE %sINDEX %s ON %s (", index.isUnique() ? L"UNIQUE " : L"",
                                m_connection.quoteIdentifier(name),
                                m_connection.quoteIdentifier(schema.table.getTableName()));
    for (unsigned i = 0; i < index.getFieldCount(); ++i)
        sql += (i == 0 ? L"" : L", ") + m_connection.quoteIdentifier(index.getFieldNames()[i]) +
               (index.isDescendingAt(i) ? L" DESC" : L"");
    return sql + L")";
}

bool OxQelSQLiteSchema::complete(const OxQelTableSchema& schema, bool made,
                                 std::vector<std::wstring>& notKept) {
    std::vector<OxQelIndexDef> existing;
    // The existing indexes are read first, so that indexesToMake can leave out those already
    // there.
    if (!m_connection.getIndexDef(schema.table.getTableName(), existing))
        return false;
    // A failed statement returns false at once, and the indexes made before it stay.
    for (const OxQelIndexDef* index : OxQel::Util::indexesToMake(schema, existing)) {
        // Index names are the database's: another table's index keeps its name.
        if (nameTaken(madeName(*index))) {
            notKept.push_back(L"index " + index->getIndexName() +
                              L" (the destination has another object of that name)");
            continue;
        }
        if (sameEngine(schema) && !index->getStatement().empty()) {
            if (!runOne(index->getStatement()))
                return false;
            continue;
        }
        // Another engine's expressions and conditions mean nothing here.
        if (const std::wstring part = OxQel::Util::engineOnlyIndexPart(*index); !part.empty()) {
            notKept.push_back(part);
            continue;
        }
        if (!runOne(indexStatement(schema, *index)))
            return false;
    }
    // The queued trigger and sequence statements are SQLite's own, so they run only when the table
    // was made here from a same-engine schema.
    if (made && sameEngine(schema))
        for (const std::wstring& statement : schema.finishStatements)
            if (!runOne(statement))
                return false;
    return true;
}
