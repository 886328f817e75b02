/*
 * Parses one Jet SQL statement into the OxJetStatement tree by recursive descent over the lexer's
 * tokens. Parser tokenizes the whole text up front and then walks it with the cursor m_pos.
 * statement() picks a branch from the first keyword, and each branch fills the same OxJetStatement
 * in place; expressions descend through one method per precedence level, loosest first. A count of
 * ? marks runs across the whole statement and is stored at the end. Declined Jet features throw
 * "Not supported by this provider", other errors cite the token where parsing stopped, and
 * parseDate turns the text of a #date# into a day serial.
 */
#include "platform/ado/OxJetSqlParser.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"

namespace {
// Words that end an expression or a table reference where a name could stand as an alias.
const wchar_t* const kReserved[] = {
    L"SELECT", L"FROM",     L"WHERE",       L"GROUP", L"ORDER",   L"HAVING", L"UNION", L"INNER",
    L"LEFT",   L"RIGHT",    L"FULL",        L"JOIN",  L"ON",      L"IN",     L"AS",    L"INTO",
    L"VALUES", L"SET",      L"WITH",        L"OUTER", L"CROSS",   L"PIVOT",  L"AND",   L"OR",
    L"NOT",    L"BY",       L"LIKE",        L"IS",    L"XOR",     L"EQV",    L"IMP",   L"MOD",
    L"ALL",    L"DISTINCT", L"DISTINCTROW", L"TOP",   L"BETWEEN", L"ASC",    L"DESC"};

// Bracketed and backquoted names are never reserved, so [Order] works as a column, alias or table
// name.
bool isReserved(const OxJetSqlToken& t) {
    if (t.kind != OxJetSqlToken::Name)
        return false;
    for (const wchar_t* r : kReserved)
        if (OxText::equalsNoCase(t.text, r))
            return true;
    return false;
}

// Sets only the kind and the offset; every other field keeps its default until the caller fills
// it.
OxJetExprPtr make(OxJetExpr::Kind kind, size_t offset) {
    auto e = std::make_unique<OxJetExpr>();
    e->kind = kind;
    e->offset = offset;
    return e;
}

// One Parser serves one statement. Its constructor runs the lexer first, so an unterminated text
// or an unknown character throws before any grammar is checked.
class Parser {
public:
    explicit Parser(std::wstring_view sql) : m_sql(sql), m_tokens(OxJetSqlLexer::tokenize(sql)) {}

    // Trailing semicolons are allowed, but any other token left after the statement is an error.
    // parameterCount is stored only after the whole statement is read, so it counts the ? marks of
    // subqueries and unions too.
    OxJetStatement statement() {
        OxJetStatement s;
        const OxJetSqlToken& t = peek();
        // A leading parenthesis is a parenthesised SELECT, possibly the first part of a union.
        if (t.isKeyword(L"SELECT") || t.isSymbol(L"(")) {
            s.kind = OxJetStatement::Select;
            s.select = select();
        } else if (t.isKeyword(L"INSERT")) {
            insert(s);
        } else if (t.isKeyword(L"UPDATE")) {
            update(s);
        } else if (t.isKeyword(L"DELETE")) {
            remove(s);
        } else if (t.isKeyword(L"CREATE")) {
            create(s);
        } else if (t.isKeyword(L"ALTER")) {
            alter(s);
        } else if (t.isKeyword(L"DROP")) {
            drop(s);
        } else if (t.isKeyword(L"TRANSFORM")) {
            unsupported(L"TRANSFORM ... PIVOT (crosstab queries)");
        } else if (t.isKeyword(L"PARAMETERS")) {
            unsupported(L"PARAMETERS declarations");
        } else if (t.isKeyword(L"EXECUTE") || t.isKeyword(L"EXEC")) {
            unsupported(L"EXECUTE (stored procedures)");
        } else if (t.isKeyword(L"GRANT") || t.isKeyword(L"REVOKE")) {
            unsupported(L"GRANT and REVOKE (security)");
        } else if (t.kind == OxJetSqlToken::End) {
            fail(
                L"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or "
                L"'UPDATE'.");
        } else {
            fail(
                L"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or "
                L"'UPDATE'.");
        }
        while (peek().isSymbol(L";")) next();
        if (peek().kind != OxJetSqlToken::End)
            syntax(L"characters found after end of SQL statement");
        s.parameterCount = m_parameters;
        return s;
    }

private:
    // Tokens.
    const OxJetSqlToken& peek(size_t ahead = 0) const {
        // Reading past the end gives the last token, which is always End, so lookahead of any
        // distance stays in range.
        const size_t i = m_pos + ahead;
        return i < m_tokens.size() ? m_tokens[i] : m_tokens.back();
    }
    const OxJetSqlToken& next() {
        const OxJetSqlToken& t = peek();
        // The cursor never moves past End, so repeated calls at the end keep returning End. The
        // returned reference stays valid because m_tokens is not changed after construction.
        if (m_pos < m_tokens.size() - 1)
            ++m_pos;
        return t;
    }
    bool acceptKeyword(const wchar_t* k) {
        if (!peek().isKeyword(k))
            return false;
        next();
        return true;
    }
    bool acceptSymbol(const wchar_t* s) {
        if (!peek().isSymbol(s))
            return false;
        next();
        return true;
    }
    void expectKeyword(const wchar_t* k) {
        if (!acceptKeyword(k))
            syntax(std::wstring(L"expected ") + k);
    }
    void expectSymbol(const wchar_t* s) {
        if (!acceptSymbol(s))
            syntax(std::wstring(L"expected '") + s + L"'");
    }
    [[noreturn]] void fail(const std::wstring& message) const { throw OxJetSqlError(message); }
    // The message quotes up to 20 characters of the statement from the current token's offset, or
    // names the end. A token at offset 7 is reported as character 8.
    [[noreturn]] void syntax(const std::wstring& what) const {
        const OxJetSqlToken& t = peek();
        std::wstring near = t.kind == OxJetSqlToken::End
                                ? std::wstring(L"the end of the statement")
                                : L"'" + std::wstring(m_sql.substr(t.offset, 20)) + L"'";
        fail(L"Syntax error: " + what + L" near " + near + L" (character " +
             std::to_wstring(t.offset + 1) + L").");
    }
    [[noreturn]] void unsupported(const std::wstring& what) const {
        fail(L"Not supported by this provider: " + what + L".");
    }

    // Only plain names are checked against the reserved list; a bracketed name is accepted
    // whatever it spells.
    std::wstring name() {
        const OxJetSqlToken& t = peek();
        if (!t.isName() || (t.kind == OxJetSqlToken::Name && isReserved(t)))
            syntax(L"expected a name");
        next();
        return t.text;
    }
    // A name that may be qualified by an owner or a table ("a.b" keeps "b").
    std::wstring objectName() {
        std::wstring n = name();
        while (peek().isSymbol(L".") && peek(1).isName()) {
            next();
            n = name();
        }
        return n;
    }
    // Only IN followed by a text or a bracketed name is refused here. IN followed by ( is left to
    // the expression grammar.
    void rejectExternal() {
        if (peek().isKeyword(L"IN") &&
            (peek(1).kind == OxJetSqlToken::Text || peek(1).kind == OxJetSqlToken::QuotedName))
            unsupported(L"IN 'database' (a table in another database)");
    }
    // At least one name is required, so an empty () fails.
    std::vector<std::wstring> nameList() {
        std::vector<std::wstring> out;
        expectSymbol(L"(");
        do {
            out.push_back(name());
        } while (acceptSymbol(L","));
        expectSymbol(L")");
        return out;
    }

    // SELECT.
    std::unique_ptr<OxJetSelect> select() {
        auto s = selectTerm();
        while (peek().isKeyword(L"UNION")) {
            next();
            const bool all = acceptKeyword(L"ALL");
            s->unionAll.push_back(all);
            auto part = selectTerm();
            if (!part->orderBy.empty()) {
                // The last part's ORDER BY orders the union.
                s->orderBy = std::move(part->orderBy);
                part->orderBy.clear();
            }
            s->unions.push_back(std::move(part));
        }
        if (peek().isKeyword(L"ORDER"))
            orderBy(*s);
        return s;
    }
    // Reads one part of a union: a parenthesised select, TABLE t, or a SELECT whose clauses come
    // in the fixed order items, INTO, FROM, WHERE, GROUP BY, HAVING. A clause out of this order is
    // left as trailing text and fails later.
    std::unique_ptr<OxJetSelect> selectTerm() {
        if (acceptSymbol(L"(")) {
            auto s = select();
            expectSymbol(L")");
            return s;
        }
        if (acceptKeyword(L"TABLE")) {
            // TABLE t stands for SELECT * FROM t in a union.
            auto s = std::make_unique<OxJetSelect>();
            // The Star takes the offset of the table name that follows TABLE.
            s->items.push_back({make(OxJetExpr::Star, peek().offset), {}});
            s->from.push_back(tableRef());
            return s;
        }
        expectKeyword(L"SELECT");
        auto s = std::make_unique<OxJetSelect>();
        // At most one of DISTINCT, DISTINCTROW and ALL is read, and ALL changes nothing.
        if (acceptKeyword(L"DISTINCT"))
            s->distinct = true;
        else if (acceptKeyword(L"DISTINCTROW"))
            s->distinctRow = true;
        else
            acceptKeyword(L"ALL");
        // TOP takes a Number token. A fraction is allowed only with PERCENT: TOP 2.5 PERCENT keeps
        // 2.5, while TOP 2.5 alone fails.
        if (acceptKeyword(L"TOP")) {
            const OxJetSqlToken& n = next();
            if (n.kind != OxJetSqlToken::Number)
                syntax(L"TOP needs a number");
            s->hasTop = true;
            s->top = std::wcstod(n.text.c_str(), nullptr);
            if (acceptKeyword(L"PERCENT"))
                s->topPercent = true;
            else if (s->top != std::floor(s->top))
                syntax(L"TOP needs a whole number");
        }
        do {
            s->items.push_back(selectItem());
        } while (acceptSymbol(L","));
        if (acceptKeyword(L"INTO")) {
            s->into = objectName();
            rejectExternal();
        }
        // FROM is optional, and each comma-separated entry may itself be a chain of joins.
        if (acceptKeyword(L"FROM")) {
            do {
                s->from.push_back(tableRef());
            } while (acceptSymbol(L","));
        }
        if (acceptKeyword(L"WHERE"))
            s->where = expr();
        if (peek().isKeyword(L"GROUP")) {
            next();
            expectKeyword(L"BY");
            do {
                s->groupBy.push_back(expr());
            } while (acceptSymbol(L","));
        }
        if (acceptKeyword(L"HAVING"))
            s->having = expr();
        if (peek().isKeyword(L"PIVOT"))
            unsupported(L"TRANSFORM ... PIVOT (crosstab queries)");
        if (peek().isKeyword(L"WITH") && peek(1).isKeyword(L"OWNERACCESS"))
            unsupported(L"WITH OWNERACCESS OPTION");
        return s;
    }
    // "*", "t.*" and "t!*" become Star items with no alias. Anything else is an expression,
    // followed by an alias given with AS or by a plain name that is not reserved, as in SELECT
    // Price p.
    OxJetSelectItem selectItem() {
        OxJetSelectItem item;
        const size_t at = peek().offset;
        if (peek().isSymbol(L"*")) {
            next();
            item.expr = make(OxJetExpr::Star, at);
            return item;
        }
        if (peek().isName() && (peek(1).isSymbol(L".") || peek(1).isSymbol(L"!")) &&
            peek(2).isSymbol(L"*")) {
            auto e = make(OxJetExpr::Star, at);
            e->qualifier = next().text;
            next();
            next();
            item.expr = std::move(e);
            return item;
        }
        item.expr = expr();
        if (acceptKeyword(L"AS"))
            item.alias = name();
        else if (peek().isName() && !isReserved(peek()))
            item.alias = name();
        return item;
    }
    // Each key may be followed by ASC or DESC. ASC is the default and is only consumed.
    void orderBy(OxJetSelect& s) {
        expectKeyword(L"ORDER");
        expectKeyword(L"BY");
        do {
            OxJetOrderItem o;
            o.expr = expr();
            if (acceptKeyword(L"DESC"))
                o.descending = true;
            else
                acceptKeyword(L"ASC");
            s.orderBy.push_back(std::move(o));
        } while (acceptSymbol(L","));
    }
    // Joins associate to the left, so a INNER JOIN b ON x LEFT JOIN c ON y gives Join(Join(a, b),
    // c). OUTER is optional after LEFT and RIGHT only. Every join needs its ON, which is an
    // ordinary expression.
    std::unique_ptr<OxJetTableRef> tableRef() {
        auto left = tablePrimary();
        for (;;) {
            std::wstring type;
            if (peek().isKeyword(L"INNER")) {
                type = L"INNER";
            } else if (peek().isKeyword(L"LEFT")) {
                type = L"LEFT";
            } else if (peek().isKeyword(L"RIGHT")) {
                type = L"RIGHT";
            } else if (peek().isKeyword(L"FULL")) {
                unsupported(L"FULL OUTER JOIN");
            } else if (peek().isKeyword(L"CROSS")) {
                unsupported(L"CROSS JOIN (list the tables with commas)");
            } else if (peek().isKeyword(L"JOIN")) {
                syntax(L"JOIN needs INNER, LEFT or RIGHT");
            } else {
                break;
            }
            next();
            if (type != L"INNER")
                acceptKeyword(L"OUTER");
            expectKeyword(L"JOIN");
            auto join = std::make_unique<OxJetTableRef>();
            join->kind = OxJetTableRef::Join;
            join->joinType = type;
            join->left = std::move(left);
            join->right = tablePrimary();
            expectKeyword(L"ON");
            join->on = expr();
            left = std::move(join);
        }
        return left;
    }
    // "(SELECT ...)" is a derived table that keeps an alias after ')'. Any other parenthesis holds
    // a nested table reference, as in Jet's "(a INNER JOIN b ON ...) INNER JOIN c ON ...". A
    // parenthesised single table can still take an alias after ')', but a join cannot.
    std::unique_ptr<OxJetTableRef> tablePrimary() {
        auto ref = std::make_unique<OxJetTableRef>();
        if (acceptSymbol(L"(")) {
            // A second ( is read by tableRef, whose tablePrimary handles it in turn, so ((SELECT
            // ...)) reaches the subquery one level down.
            if (peek().isKeyword(L"SELECT") || peek().isSymbol(L"(")) {
                // A subquery, or a parenthesised join that starts with one.
                const size_t mark = m_pos;
                if (peek().isKeyword(L"SELECT")) {
                    ref->kind = OxJetTableRef::Subquery;
                    ref->select = select();
                    expectSymbol(L")");
                    alias(*ref);
                    return ref;
                }
                m_pos = mark;
            }
            ref = tableRef();
            expectSymbol(L")");
            if (ref->kind != OxJetTableRef::Join)
                alias(*ref);
            return ref;
        }
        // A plain table name may carry an owner prefix. An IN 'database' is refused, and then an
        // alias may follow.
        ref->kind = OxJetTableRef::Table;
        ref->name = objectName();
        rejectExternal();
        alias(*ref);
        return ref;
    }
    // Uses the same rule as select items: AS name, or a following plain name that is not reserved,
    // as in FROM Orders o.
    void alias(OxJetTableRef& ref) {
        if (acceptKeyword(L"AS"))
            ref.alias = name();
        else if (peek().isName() && !isReserved(peek()))
            ref.alias = name();
    }

    // Expressions, loosest first.
    OxJetExprPtr expr() { return binaryLevel(0); }

    struct Level {
        const wchar_t* ops[3];
    };
    static constexpr int kLevels = 5;
    // kOps runs from loosest to tightest: IMP, EQV, XOR, OR, AND. Each level parses the next
    // tighter one for its operands, and level 5 hands over to NOT. Operators at one level
    // associate to the left, so a OR b AND c gives OR(a, AND(b, c)) and a OR b OR c gives OR(OR(a,
    // b), c).
    OxJetExprPtr binaryLevel(int level) {
        static const wchar_t* const kOps[kLevels] = {L"IMP", L"EQV", L"XOR", L"OR", L"AND"};
        if (level == kLevels)
            return notLevel();
        auto left = binaryLevel(level + 1);
        while (peek().isKeyword(kOps[level])) {
            const size_t at = next().offset;
            auto e = make(OxJetExpr::Binary, at);
            e->op = kOps[level];
            e->args.push_back(std::move(left));
            e->args.push_back(binaryLevel(level + 1));
            left = std::move(e);
        }
        return left;
    }
    // NOT sits below the comparisons, so NOT a = b is NOT(a = b). NOT NOT x nests two Unary nodes.
    OxJetExprPtr notLevel() {
        if (peek().isKeyword(L"NOT")) {
            const size_t at = next().offset;
            auto e = make(OxJetExpr::Unary, at);
            e->op = L"NOT";
            e->args.push_back(notLevel());
            return e;
        }
        return comparison();
    }
    // Operands are parsed at the & level, so a & b = c compares the joined text. Comparisons chain
    // to the left: a = b = c gives (a = b) = c.
    OxJetExprPtr comparison() {
        auto left = concat();
        for (;;) {
            const OxJetSqlToken& t = peek();
            const size_t at = t.offset;
            if (t.kind == OxJetSqlToken::Symbol &&
                (t.text == L"=" || t.text == L"<>" || t.text == L"<" || t.text == L">" ||
                 t.text == L"<=" || t.text == L">=")) {
                auto e = make(OxJetExpr::Binary, at);
                e->op = next().text;
                if (peek().isKeyword(L"ANY") || peek().isKeyword(L"SOME") ||
                    peek().isKeyword(L"ALL"))
                    unsupported(L"comparisons with ANY, SOME or ALL");
                e->args.push_back(std::move(left));
                e->args.push_back(concat());
                left = std::move(e);
                continue;
            }
            // NOT belongs to the comparison only when LIKE, BETWEEN or IN follows it. look then
            // skips it, and m_pos += look + 1 consumes NOT and the keyword together. Any other NOT
            // ends the loop and is left for the caller.
            bool negated = false;
            size_t look = 0;
            if (t.isKeyword(L"NOT") &&
                (peek(1).isKeyword(L"LIKE") || peek(1).isKeyword(L"BETWEEN") ||
                 peek(1).isKeyword(L"IN"))) {
                negated = true;
                look = 1;
            }
            const OxJetSqlToken& k = peek(look);
            // IS takes only NULL or NOT NULL after it. Like the other nodes here, the node's
            // offset is that of its first word.
            if (k.isKeyword(L"IS")) {
                next();
                auto e = make(OxJetExpr::IsNull, at);
                e->negated = acceptKeyword(L"NOT");
                expectKeyword(L"NULL");
                e->args.push_back(std::move(left));
                left = std::move(e);
            } else if (k.isKeyword(L"LIKE")) {
                m_pos += look + 1;
                auto e = make(OxJetExpr::Like, at);
                e->negated = negated;
                e->args.push_back(std::move(left));
                e->args.push_back(concat());
                left = std::move(e);
            } else if (k.isKeyword(L"BETWEEN")) {
                m_pos += look + 1;
                auto e = make(OxJetExpr::Between, at);
                e->negated = negated;
                e->args.push_back(std::move(left));
                e->args.push_back(concat());
                expectKeyword(L"AND");
                e->args.push_back(concat());
                left = std::move(e);
            } else if (k.isKeyword(L"IN")) {
                m_pos += look + 1;
                if (peek().kind == OxJetSqlToken::Text)
                    unsupported(L"IN 'database' (a table in another database)");
                expectSymbol(L"(");
                OxJetExprPtr e;
                if (peek().isKeyword(L"SELECT")) {
                    e = make(OxJetExpr::InSelect, at);
                    e->args.push_back(std::move(left));
                    e->select = select();
                } else {
                    e = make(OxJetExpr::InList, at);
                    e->args.push_back(std::move(left));
                    do {
                        e->args.push_back(expr());
                    } while (acceptSymbol(L","));
                }
                expectSymbol(L")");
                e->negated = negated;
                left = std::move(e);
            } else {
                break;
            }
        }
        return left;
    }
    OxJetExprPtr binaryOf(OxJetExprPtr left, const std::wstring& op, size_t at,
                          OxJetExprPtr right) {
        auto e = make(OxJetExpr::Binary, at);
        e->op = op;
        e->args.push_back(std::move(left));
        e->args.push_back(std::move(right));
        return e;
    }
    // & binds more loosely than + and -, so a & b + c gives a & (b + c).
    OxJetExprPtr concat() {
        auto left = additive();
        while (peek().isSymbol(L"&")) {
            const size_t at = next().offset;
            left = binaryOf(std::move(left), L"&", at, additive());
        }
        return left;
    }
    OxJetExprPtr additive() {
        auto left = modulo();
        while (peek().isSymbol(L"+") || peek().isSymbol(L"-")) {
            const OxJetSqlToken& t = next();
            left = binaryOf(std::move(left), t.text, t.offset, modulo());
        }
        return left;
    }
    OxJetExprPtr modulo() {
        auto left = intDivision();
        while (peek().isKeyword(L"MOD")) {
            const size_t at = next().offset;
            left = binaryOf(std::move(left), L"MOD", at, intDivision());
        }
        return left;
    }
    OxJetExprPtr intDivision() {
        auto left = multiplicative();
        while (peek().isSymbol(L"\\")) {
            const size_t at = next().offset;
            left = binaryOf(std::move(left), L"\\", at, multiplicative());
        }
        return left;
    }
    OxJetExprPtr multiplicative() {
        auto left = negation();
        while (peek().isSymbol(L"*") || peek().isSymbol(L"/")) {
            const OxJetSqlToken& t = next();
            left = binaryOf(std::move(left), t.text, t.offset, negation());
        }
        return left;
    }
    // A sign binds tighter than * and / but looser than ^. So -a * b gives (-a) * b, while -2 ^ 2
    // gives -(2 ^ 2). Signs may repeat, as in - -a.
    OxJetExprPtr negation() {
        if (peek().isSymbol(L"-") || peek().isSymbol(L"+")) {
            const OxJetSqlToken& t = next();
            auto e = make(OxJetExpr::Unary, t.offset);
            e->op = t.text;
            e->args.push_back(negation());
            return e;
        }
        return power();
    }
    // A chain of ^ is built to the left, so 2 ^ 3 ^ 2 gives (2 ^ 3) ^ 2.
    OxJetExprPtr power() {
        auto left = primary();
        while (peek().isSymbol(L"^")) {
            const size_t at = next().offset;
            // Jet evaluates a chain of ^ from left to right; a sign may follow the operator.
            OxJetExprPtr right;
            // Only one sign is accepted after ^, because its operand is read by primary. So 2 ^
            // --1 fails as a missing expression.
            if (peek().isSymbol(L"-") || peek().isSymbol(L"+")) {
                const OxJetSqlToken& t = next();
                right = make(OxJetExpr::Unary, t.offset);
                right->op = t.text;
                right->args.push_back(primary());
            } else {
                right = primary();
            }
            left = binaryOf(std::move(left), L"^", at, std::move(right));
        }
        return left;
    }
    OxJetExprPtr primary() {
        const OxJetSqlToken& t = peek();
        const size_t at = t.offset;
        switch (t.kind) {
            // Numbers keep their text as written, &H and &O prefixes included; their value is not
            // computed here.
            case OxJetSqlToken::Number: {
                auto e = make(OxJetExpr::Number, at);
                e->text = next().text;
                return e;
            }
            case OxJetSqlToken::Text: {
                auto e = make(OxJetExpr::Text, at);
                e->text = next().text;
                return e;
            }
            case OxJetSqlToken::Date: {
                auto e = make(OxJetExpr::Date, at);
                // The date is converted while t still refers to the Date token. A date that
                // parseDate refuses therefore fails with a message quoting it.
                if (!OxJetSqlParser::parseDate(t.text, e->serial))
                    fail(L"Syntax error in date in query expression '#" + t.text + L"#'.");
                next();
                return e;
            }
            case OxJetSqlToken::Parameter: {
                next();
                auto e = make(OxJetExpr::Parameter, at);
                // Parameters are numbered in order of appearance from 0, across the whole
                // statement.
                e->index = m_parameters++;
                return e;
            }
            case OxJetSqlToken::Symbol:
                // A parenthesis holds either a scalar subquery or a grouped expression.
                if (t.text == L"(") {
                    next();
                    OxJetExprPtr e;
                    if (peek().isKeyword(L"SELECT")) {
                        e = make(OxJetExpr::Subquery, at);
                        e->select = select();
                    } else {
                        e = expr();
                    }
                    expectSymbol(L")");
                    return e;
                }
                syntax(L"expected an expression");
            case OxJetSqlToken::Name:
            case OxJetSqlToken::QuotedName:
                return nameExpr();
            case OxJetSqlToken::End:
                syntax(L"expected an expression");
        }
        syntax(L"expected an expression");
    }
    // The literal words are recognised only as plain names, so [Yes] stays a column. NULL gives
    // Null, TRUE, YES and ON give -1, and FALSE, NO and OFF give 0.
    OxJetExprPtr nameExpr() {
        const OxJetSqlToken& t = next();
        const size_t at = t.offset;
        if (t.kind == OxJetSqlToken::Name) {
            if (t.isKeyword(L"NULL"))
                return make(OxJetExpr::Null, at);
            for (const wchar_t* k : {L"TRUE", L"YES", L"ON"})
                if (t.isKeyword(k)) {
                    auto e = make(OxJetExpr::Boolean, at);
                    e->serial = -1;
                    return e;
                }
            for (const wchar_t* k : {L"FALSE", L"NO", L"OFF"})
                if (t.isKeyword(k)) {
                    auto e = make(OxJetExpr::Boolean, at);
                    e->serial = 0;
                    return e;
                }
            // EXISTS makes a test only when ( follows it; otherwise it is read as an ordinary
            // name.
            if (t.isKeyword(L"EXISTS") && peek().isSymbol(L"(")) {
                next();
                auto e = make(OxJetExpr::Exists, at);
                e->select = select();
                expectSymbol(L")");
                return e;
            }
            // A reserved word is accepted only as a function name, as in LEFT(s, 2). Without a
            // following ( it cannot start an expression.
            if (isReserved(t) && !peek().isSymbol(L"("))
                syntax(L"expected an expression");
            if (peek().isSymbol(L"(")) {
                next();
                auto e = make(OxJetExpr::Call, at);
                e->name = t.text;
                if (!peek().isSymbol(L")")) {
                    if (peek().isKeyword(L"DISTINCT"))
                        unsupported(L"DISTINCT inside an aggregate function");
                    do {
                        // "*" is an argument only when ) follows it, as in COUNT(*). In COUNT(*,
                        // x) the * goes to expr and fails.
                        if (peek().isSymbol(L"*") && peek(1).isSymbol(L")")) {
                            e->args.push_back(make(OxJetExpr::Star, next().offset));
                        } else {
                            e->args.push_back(expr());
                        }
                    } while (acceptSymbol(L","));
                }
                expectSymbol(L")");
                return e;
            }
        }
        // Any name that is neither a literal nor a call is a column. One "." or "!" after it makes
        // the first name its qualifier, so Orders!Total gives qualifier Orders and name Total.
        auto e = make(OxJetExpr::Column, at);
        e->name = t.text;
        if ((peek().isSymbol(L".") || peek().isSymbol(L"!")) && peek(1).isName()) {
            next();
            e->qualifier = e->name;
            e->name = next().text;
        }
        return e;
    }

    // Data changes.
    void insert(OxJetStatement& s) {
        expectKeyword(L"INSERT");
        expectKeyword(L"INTO");
        s.kind = OxJetStatement::Insert;
        s.table = objectName();
        rejectExternal();
        if (peek().isSymbol(L"(") && !peek(1).isKeyword(L"SELECT"))
            s.columns = nameList();
        if (acceptKeyword(L"VALUES")) {
            expectSymbol(L"(");
            do {
                s.values.push_back(expr());
            } while (acceptSymbol(L","));
            expectSymbol(L")");
        } else if (peek().isKeyword(L"DEFAULT")) {
            next();
            expectKeyword(L"VALUES");
            s.defaultValues = true;
        } else {
            s.select = select();
        }
    }
    // DISTINCTROW is read and dropped. The source may be a join, as in UPDATE a INNER JOIN b ON
    // ... SET ...; table is filled only for a plain table and stays empty for a join.
    void update(OxJetStatement& s) {
        expectKeyword(L"UPDATE");
        s.kind = OxJetStatement::Update;
        acceptKeyword(L"DISTINCTROW");
        s.source = tableRef();
        if (s.source->kind == OxJetTableRef::Table)
            s.table = s.source->name;
        expectKeyword(L"SET");
        do {
            // Each target is read by nameExpr, so it may be qualified, as in b.Price. Literal
            // words and function calls are refused here.
            auto target = nameExpr();
            if (target->kind != OxJetExpr::Column)
                syntax(L"SET needs a column");
            expectSymbol(L"=");
            s.assignments.emplace_back(std::move(target), expr());
        } while (acceptSymbol(L","));
        if (acceptKeyword(L"WHERE"))
            s.where = expr();
    }
    // The optional target before FROM (*, t, t.* or t!*) is read and dropped, as in DELETE
    // Orders.* FROM Orders. Only the table after FROM counts, and it must be a single table.
    void remove(OxJetStatement& s) {
        expectKeyword(L"DELETE");
        s.kind = OxJetStatement::Delete;
        acceptKeyword(L"DISTINCTROW");
        // DELETE [t.*|*] FROM t
        if (acceptSymbol(L"*")) {
        } else if (peek().isName() && !peek().isKeyword(L"FROM")) {
            next();
            if (acceptSymbol(L".") || acceptSymbol(L"!"))
                expectSymbol(L"*");
        }
        expectKeyword(L"FROM");
        s.source = tableRef();
        if (s.source->kind != OxJetTableRef::Table)
            unsupported(L"DELETE from a join");
        s.table = s.source->name;
        if (acceptKeyword(L"WHERE"))
            s.where = expr();
    }

    // Data definitions.
    OxJetColumnDef columnDef() {
        OxJetColumnDef c;
        c.name = name();
        const OxJetSqlToken& type = next();
        if (!type.isName())
            syntax(L"expected a data type");
        c.typeName = OxText::toUpper(type.text);
        // Two-word type names.
        if ((c.typeName == L"LONG" &&
             (peek().isKeyword(L"TEXT") || peek().isKeyword(L"BINARY") ||
              peek().isKeyword(L"CHAR") || peek().isKeyword(L"VARCHAR"))) ||
            (c.typeName == L"DOUBLE" && peek().isKeyword(L"PRECISION")) ||
            ((c.typeName == L"CHARACTER" || c.typeName == L"NATIONAL") && peek().isName() &&
             !isReserved(peek()) && !peek().isSymbol(L"("))) {
            if (c.typeName == L"NATIONAL") {
                c.typeName = OxText::toUpper(next().text);
                if (c.typeName == L"CHARACTER" && peek().isKeyword(L"VARYING")) {
                    next();
                    c.typeName = L"VARCHAR";
                }
            } else if (c.typeName == L"CHARACTER" && peek().isKeyword(L"VARYING")) {
                next();
                c.typeName = L"VARCHAR";
            } else {
                c.typeName += L" " + OxText::toUpper(next().text);
            }
        }
        // A counter type may carry (seed, increment), as in COUNTER(100, 5), and both must be
        // given together. Without them seed and increment stay 1.
        if (c.typeName == L"COUNTER" || c.typeName == L"AUTOINCREMENT" ||
            c.typeName == L"IDENTITY") {
            c.counter = true;
            if (acceptSymbol(L"(")) {
                c.seed = wholeNumber();
                expectSymbol(L",");
                c.increment = wholeNumber();
                expectSymbol(L")");
            }
        } else if (acceptSymbol(L"(")) {
            const long first = wholeNumber();
            if (acceptSymbol(L",")) {
                c.precision = static_cast<int>(first);
                c.scale = static_cast<int>(wholeNumber());
            } else if (c.typeName == L"DECIMAL" || c.typeName == L"NUMERIC" ||
                       c.typeName == L"DEC") {
                c.precision = static_cast<int>(first);
            } else {
                c.size = first;
            }
            expectSymbol(L")");
        }
        // The attributes may come in any order and may repeat. NULL is accepted and changes
        // nothing.
        for (;;) {
            if (peek().isKeyword(L"NOT") && peek(1).isKeyword(L"NULL")) {
                next();
                next();
                c.notNull = true;
            } else if (acceptKeyword(L"NULL")) {
            } else if (peek().isKeyword(L"PRIMARY")) {
                next();
                expectKeyword(L"KEY");
                c.primaryKey = true;
            } else if (acceptKeyword(L"UNIQUE")) {
                c.unique = true;
            } else if (acceptKeyword(L"DEFAULT")) {
                // The default is parsed only to find where it ends; what is kept is its source
                // text up to the next token, trimmed. DEFAULT 'x' NOT NULL keeps 'x', because the
                // expression stops before NOT NULL.
                const size_t from = peek().offset;
                expr();
                c.hasDefault = true;
                c.defaultText = OxText::trim(m_sql.substr(from, peek().offset - from));
            } else if (peek().isKeyword(L"WITH") &&
                       (peek(1).isKeyword(L"COMPRESSION") || peek(1).isKeyword(L"COMP"))) {
                next();
                next();
                c.compression = true;
            } else if (acceptKeyword(L"CONSTRAINT")) {
                // A constraint name on a column is read and discarded. The loop goes on to the
                // PRIMARY KEY or UNIQUE that it names.
                name();
                continue;  // the named constraint's kind follows
            } else if (peek().isKeyword(L"REFERENCES")) {
                unsupported(L"REFERENCES (relationships)");
            } else {
                break;
            }
        }
        return c;
    }
    // A column and the key its own PRIMARY KEY or UNIQUE makes.
    void addColumn(OxJetStatement& s) {
        OxJetColumnDef c = columnDef();
        if (c.primaryKey || c.unique) {
            OxJetConstraintDef k;
            k.kind = c.primaryKey ? OxJetConstraintDef::PrimaryKey : OxJetConstraintDef::Unique;
            k.columns.push_back(c.name);
            s.constraints.push_back(std::move(k));
        }
        s.columnDefs.push_back(std::move(c));
    }
    // The text is read in base 10, and a fraction is cut at the point, so 12.7 gives 12.
    long wholeNumber() {
        const OxJetSqlToken& t = next();
        if (t.kind != OxJetSqlToken::Number)
            syntax(L"expected a number");
        return std::wcstol(t.text.c_str(), nullptr, 10);
    }
    // A column list in parentheses must follow the kind. FOREIGN KEY and CHECK are refused once
    // they are recognised.
    OxJetConstraintDef constraint() {
        OxJetConstraintDef c;
        if (acceptKeyword(L"CONSTRAINT"))
            c.name = name();
        if (acceptKeyword(L"PRIMARY")) {
            expectKeyword(L"KEY");
            c.kind = OxJetConstraintDef::PrimaryKey;
        } else if (acceptKeyword(L"UNIQUE")) {
            c.kind = OxJetConstraintDef::Unique;
        } else if (acceptKeyword(L"FOREIGN")) {
            expectKeyword(L"KEY");
            unsupported(L"FOREIGN KEY constraints (relationships)");
        } else if (peek().isKeyword(L"CHECK")) {
            unsupported(L"CHECK constraints");
        } else {
            syntax(L"expected PRIMARY KEY or UNIQUE");
        }
        c.columns = nameList();
        return c;
    }
    // Decides whether an entry of CREATE TABLE's list is a table constraint or a column. A column
    // named with one of these words must therefore be bracketed to be read as a column.
    bool atConstraint() const {
        return peek().isKeyword(L"CONSTRAINT") || peek().isKeyword(L"PRIMARY") ||
               peek().isKeyword(L"UNIQUE") || peek().isKeyword(L"FOREIGN") ||
               peek().isKeyword(L"CHECK");
    }
    void create(OxJetStatement& s) {
        expectKeyword(L"CREATE");
        if (acceptKeyword(L"TABLE")) {
            s.kind = OxJetStatement::CreateTable;
            s.table = objectName();
            // A table may start without columns: ALTER TABLE adds them.
            if (peek().kind == OxJetSqlToken::End || peek().isSymbol(L";"))
                return;
            expectSymbol(L"(");
            do {
                if (atConstraint())
                    s.constraints.push_back(constraint());
                else
                    addColumn(s);
            } while (acceptSymbol(L","));
            expectSymbol(L")");
            return;
        }
        // UNIQUE is read before the object kind is known, and it is valid only before INDEX.
        const bool unique = acceptKeyword(L"UNIQUE");
        if (acceptKeyword(L"INDEX")) {
            s.kind = OxJetStatement::CreateIndex;
            s.unique = unique;
            s.name = name();
            expectKeyword(L"ON");
            s.table = objectName();
            expectSymbol(L"(");
            do {
                OxJetIndexKey c;
                c.name = name();
                if (acceptKeyword(L"DESC"))
                    c.descending = true;
                else
                    acceptKeyword(L"ASC");
                s.indexColumns.push_back(c);
            } while (acceptSymbol(L","));
            expectSymbol(L")");
            // The WITH options are written one after another without commas, up to the end of the
            // statement or a ';', as in WITH PRIMARY DISALLOW NULL.
            if (acceptKeyword(L"WITH")) {
                do {
                    if (acceptKeyword(L"PRIMARY")) {
                        s.primary = true;
                    } else if (acceptKeyword(L"DISALLOW")) {
                        expectKeyword(L"NULL");
                        s.disallowNull = true;
                    } else if (acceptKeyword(L"IGNORE")) {
                        expectKeyword(L"NULL");
                        s.ignoreNull = true;
                    } else {
                        syntax(L"expected PRIMARY, DISALLOW NULL or IGNORE NULL");
                    }
                } while (!peek().isSymbol(L";") && peek().kind != OxJetSqlToken::End);
            }
            return;
        }
        if (unique)
            syntax(L"expected INDEX");
        if (acceptKeyword(L"VIEW")) {
            s.kind = OxJetStatement::CreateView;
            s.name = objectName();
            if (peek().isSymbol(L"("))
                s.columns = nameList();
            expectKeyword(L"AS");
            // The view keeps the text of its SELECT as written, from the token after AS up to the
            // token after the select. Trailing ';', spaces, CR and LF are then removed.
            const size_t from = peek().offset;
            s.select = select();
            s.selectText = std::wstring(m_sql.substr(from, peek().offset - from));
            while (!s.selectText.empty() &&
                   (s.selectText.back() == L';' || s.selectText.back() == L' ' ||
                    s.selectText.back() == L'\n' || s.selectText.back() == L'\r'))
                s.selectText.pop_back();
            return;
        }
        if (peek().isKeyword(L"PROCEDURE") || peek().isKeyword(L"PROC"))
            unsupported(L"CREATE PROCEDURE");
        if (peek().isKeyword(L"USER") || peek().isKeyword(L"GROUP"))
            unsupported(L"CREATE USER and CREATE GROUP (security)");
        syntax(L"expected TABLE, INDEX or VIEW");
    }
    // Each statement carries exactly one action, recorded in alterAction. A column or constraint
    // it needs goes into columnDefs or constraints, and a name to drop goes into name.
    void alter(OxJetStatement& s) {
        expectKeyword(L"ALTER");
        expectKeyword(L"TABLE");
        s.kind = OxJetStatement::AlterTable;
        s.table = objectName();
        if (acceptKeyword(L"ADD")) {
            if (atConstraint()) {
                s.alterAction = OxJetStatement::AddConstraint;
                s.constraints.push_back(constraint());
                return;
            }
            acceptKeyword(L"COLUMN");
            s.alterAction = OxJetStatement::AddColumn;
            addColumn(s);
            return;
        }
        if (acceptKeyword(L"DROP")) {
            if (acceptKeyword(L"CONSTRAINT")) {
                s.alterAction = OxJetStatement::DropConstraint;
                s.name = name();
                return;
            }
            acceptKeyword(L"COLUMN");
            s.alterAction = OxJetStatement::DropColumn;
            s.name = name();
            return;
        }
        if (acceptKeyword(L"ALTER")) {
            acceptKeyword(L"COLUMN");
            // SET DEFAULT is recognised by looking past the column name, and the two words are
            // skipped by the two next() calls. The default may be empty, which leaves defaultText
            // empty. Anything else after the name is read as a full column definition.
            if (peek(1).isKeyword(L"SET") && peek(2).isKeyword(L"DEFAULT")) {
                s.alterAction = OxJetStatement::SetDefault;
                OxJetColumnDef c;
                c.name = name();
                next();
                next();
                const size_t from = peek().offset;
                if (peek().kind != OxJetSqlToken::End && !peek().isSymbol(L";"))
                    expr();
                c.hasDefault = true;
                c.defaultText = OxText::trim(m_sql.substr(from, peek().offset - from));
                s.columnDefs.push_back(c);
                return;
            }
            s.alterAction = OxJetStatement::AlterColumn;
            s.columnDefs.push_back(columnDef());
            return;
        }
        syntax(L"expected ADD, DROP or ALTER");
    }
    // DROP INDEX names its table after ON. TABLE and VIEW take an object name with an optional
    // owner prefix.
    void drop(OxJetStatement& s) {
        expectKeyword(L"DROP");
        if (acceptKeyword(L"TABLE")) {
            s.kind = OxJetStatement::DropTable;
            s.table = objectName();
        } else if (acceptKeyword(L"INDEX")) {
            s.kind = OxJetStatement::DropIndex;
            s.name = name();
            expectKeyword(L"ON");
            s.table = objectName();
        } else if (acceptKeyword(L"VIEW")) {
            s.kind = OxJetStatement::DropView;
            s.name = objectName();
        } else if (peek().isKeyword(L"PROCEDURE") || peek().isKeyword(L"PROC")) {
            unsupported(L"DROP PROCEDURE");
        } else {
            syntax(L"expected TABLE, INDEX or VIEW");
        }
    }

    // A view of the caller's text, used for messages and for defaultText and selectText, so the
    // text must outlive the parser. parse keeps both within one call.
    std::wstring_view m_sql;
    // This vector is never empty and always ends with End, which peek and next rely on.
    std::vector<OxJetSqlToken> m_tokens;
    size_t m_pos = 0;
    int m_parameters = 0;
};

// Date parts.
int monthOf(std::wstring_view word) {
    // Only the first three letters count, in any case, so Jan, JANUARY and janx all give 1. An
    // unknown word, or one shorter than three letters, gives 0, which parseDate rejects.
    static const wchar_t* const kMonths[] = {L"JAN", L"FEB", L"MAR", L"APR", L"MAY", L"JUN",
                                             L"JUL", L"AUG", L"SEP", L"OCT", L"NOV", L"DEC"};
    if (word.size() < 3)
        return 0;
    const std::wstring w = OxText::toUpper(word);
    for (int m = 0; m < 12; ++m)
        if (w.compare(0, 3, kMonths[m]) == 0)
            return m + 1;
    return 0;
}

// A year of at most two digits is windowed: 0 to 29 maps to 2000 to 2029 and 30 to 99 maps to 1930
// to 1999. So 5 gives 2005 and 45 gives 1945. With three or more digits, as in 0045, the value is
// kept as 45.
int fullYear(long y, size_t digits) {
    if (digits <= 2)
        return static_cast<int>(y < 30 ? 2000 + y : 1900 + y);
    return static_cast<int>(y);
}
}  // namespace

// Each call builds a fresh Parser, so nothing carries over between statements.
OxJetStatement OxJetSqlParser::parse(std::wstring_view sql) {
    return Parser(sql).statement();
}

// Splits the text into numbers and words, each remembering the separator before it. Spaces, commas
// and tabs count as ' ' only when no other separator is pending, so in "2020 / 1" the '/' wins.
// Any other character fails the date.
bool OxJetSqlParser::parseDate(std::wstring_view text, double& serial) {
    // Split into numbers, words and separators.
    struct Part {
        bool number;
        long value;
        size_t digits;
        std::wstring word;
        wchar_t before;  // the separator before it
    };
    std::vector<Part> parts;
    wchar_t sep = 0;
    size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') {
            size_t j = i;
            long v = 0;
            // A run is read up to 9 digits, which keeps the value within a long. A tenth digit
            // fails the whole date.
            while (j < text.size() && text[j] >= L'0' && text[j] <= L'9' && j - i < 9)
                v = v * 10 + (text[j++] - L'0');
            if (j < text.size() && text[j] >= L'0' && text[j] <= L'9')
                return false;
            parts.push_back({true, v, j - i, {}, sep});
            sep = 0;
            i = j;
        } else if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) {
            size_t j = i;
            while (j < text.size() &&
                   ((text[j] >= L'a' && text[j] <= L'z') || (text[j] >= L'A' && text[j] <= L'Z')))
                ++j;
            parts.push_back({false, 0, 0, std::wstring(text.substr(i, j - i)), sep});
            sep = 0;
            i = j;
        } else if (c == L' ' || c == L',' || c == L'\t') {
            if (sep == 0)
                sep = L' ';
            ++i;
        } else if (c == L'/' || c == L'-' || c == L':' || c == L'.') {
            sep = c;
            ++i;
        } else {
            return false;
        }
    }
    // Date: the first parts up to a ':' separated group; time: the rest.
    size_t timeStart = parts.size();
    // The time starts at the first number whose next part follows a ':', so a time needs at least
    // one ':'; without one, every part belongs to the date. For "1/15/2020 3:04 PM" the parts are
    // 1, 15, 2020, 3, 04 and PM, and the time starts at 3.
    for (size_t k = 0; k + 1 < parts.size(); ++k)
        if (parts[k].number && parts[k + 1].before == L':') {
            timeStart = k;
            break;
        }
    bool haveDate = false;
    // With no date parts the date stays 1899-12-30, the zero day of the serial, so #10:30# gives a
    // time alone.
    int year = 1899, month = 12, day = 30;
    std::vector<const Part*> d;
    for (size_t k = 0; k < timeStart; ++k) d.push_back(&parts[k]);
    if (!d.empty()) {
        haveDate = true;
        // With three numbers the year comes first when the first number has three or more digits,
        // as in 2020-01-15. Otherwise the order is month/day/year, with month and day swapped when
        // only that gives a month of 12 or less, so 15/1/2020 reads as 15 January 2020.
        if (d.size() == 3 && d[0]->number && d[1]->number && d[2]->number) {
            if (d[0]->digits >= 3) {  // year first
                year = static_cast<int>(d[0]->value);
                month = static_cast<int>(d[1]->value);
                day = static_cast<int>(d[2]->value);
            } else {
                month = static_cast<int>(d[0]->value);
                day = static_cast<int>(d[1]->value);
                year = fullYear(d[2]->value, d[2]->digits);
                if (month > 12 && day <= 12)
                    std::swap(month, day);
            }
        } else if (d.size() == 3 && d[0]->number && !d[1]->number && d[2]->number) {
            day = static_cast<int>(d[0]->value);  // 3-Jan-2020
            month = monthOf(d[1]->word);
            year = fullYear(d[2]->value, d[2]->digits);
        } else if (d.size() == 3 && !d[0]->number && d[1]->number && d[2]->number) {
            month = monthOf(d[0]->word);  // Jan 3, 2020
            day = static_cast<int>(d[1]->value);
            year = fullYear(d[2]->value, d[2]->digits);
        } else if (d.size() == 2 && d[0]->number && d[1]->number) {
            month = static_cast<int>(d[0]->value);  // m/d of the current year
            day = static_cast<int>(d[1]->value);
            year = OxDateTime::now().getYear();
        } else {
            return false;
        }
        // This catches a month word that monthOf did not know, and an explicit month of 0.
        if (month < 1)
            return false;
    }
    int hour = 0, minute = 0, second = 0;
    if (timeStart < parts.size()) {
        std::vector<const Part*> t;
        for (size_t k = timeStart; k < parts.size(); ++k) t.push_back(&parts[k]);
        bool pm = false, am = false;
        // A trailing AM or PM selects 12-hour time, and any other trailing word fails.
        if (!t.back()->number) {
            const std::wstring w = OxText::toUpper(t.back()->word);
            if (w == L"PM")
                pm = true;
            else if (w == L"AM")
                am = true;
            else
                return false;
            t.pop_back();
        }
        // Only h:m or h:m:s remain valid, so 1:2:3:4 fails.
        if (t.size() < 2 || t.size() > 3)
            return false;
        for (const Part* p : t)
            if (!p->number)
                return false;
        hour = static_cast<int>(t[0]->value);
        minute = static_cast<int>(t[1]->value);
        second = t.size() == 3 ? static_cast<int>(t[2]->value) : 0;
        // With AM or PM the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12, and 3 PM
        // becomes 15.
        if ((am || pm) && (hour < 1 || hour > 12))
            return false;
        if (pm && hour != 12)
            hour += 12;
        if (am && hour == 12)
            hour = 0;
    } else if (!haveDate) {
        return false;
    }
    OxDateTime dt;
    // Month, day, minute and second go into setDateTime unchecked here, and the date fails when it
    // returns false.
    if (!dt.setDateTime(year, month, day, hour, minute, second))
        return false;
    serial = dt.serial();
    return true;
}
