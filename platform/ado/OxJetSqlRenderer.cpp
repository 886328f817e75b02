/*
 * Turns a parsed Jet statement into SQL for the underlying engine, plus a plan that tells the
 * caller how to run it. The plan records the statement kind, the target table and the tables read,
 * and the types of the output items. It also records how TOP is handled and a shortcut for plain
 * single-table reads. Renderer dispatches on the statement kind, and selects go through select and
 * core. These push a scope of FROM entries that column and qualifier lookups search from the
 * innermost scope outward. Every expression renders through expr into a Rendered holding SQL, a
 * guessed Jet type and a predicate flag, and expr turns predicates into Jet's -1/0 values where a
 * value is needed. Errors throw OxJetSqlError, and each public entry at the end builds a fresh
 * Renderer.
 */
#include "platform/ado/OxJetSqlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include "platform/ado/OxJetEngineFunctions.h"
#include "platform/ado/OxJetSqlLexer.h"
#include "platform/ado/OxJetSqlParser.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetSchema.h"

// Matches a column name without regard to case and returns the first match in catalog order, or
// null when the table has no such column; the pointer aims into the table's own column list.
const OxJetSqlCatalog::Column* OxJetSqlCatalog::Table::column(const std::wstring& name) const {
    for (const Column& c : columns)
        if (OxText::equalsNoCase(c.name, name))
            return &c;
    return nullptr;
}

namespace {
using Catalog = OxJetSqlCatalog;
// Turns a Jet type into the byte code that Rendered, the catalog columns and the plan carry;
// throughout this file the code 0 stands for a type that is not known.
constexpr uint8_t T(OxJetType t) {
    return static_cast<uint8_t>(t);
}

bool isTextType(uint8_t t) {
    return t == T(OxJetType::Text) || t == T(OxJetType::Memo);
}
bool isNumericType(uint8_t t) {
    return OxJetEngine::isNumberType(t);
}
bool isDateType(uint8_t t) {
    return t == T(OxJetType::DateTime) || t == T(OxJetType::DateTimeExtended);
}

// The type of an arithmetic result, as Jet widens its operands.
uint8_t widen(uint8_t a, uint8_t b) {
    // Either side not numeric, including an unknown 0, gives 0. Otherwise the first present type
    // wins in the order Double, Single, Numeric, Currency, BigInt, Long, except that Single joined
    // to Long or BigInt goes to Double: Single with Long gives Double, Single with Numeric gives
    // Single, Currency with Long gives Currency, and two types outside these checks give Long.
    if (!isNumericType(a) || !isNumericType(b))
        return 0;
    auto has = [&](OxJetType t) { return a == T(t) || b == T(t); };
    if (has(OxJetType::Double) ||
        (has(OxJetType::Single) && (has(OxJetType::Long) || has(OxJetType::BigInt))))
        return T(OxJetType::Double);
    if (has(OxJetType::Single))
        return T(OxJetType::Single);
    if (has(OxJetType::Numeric))
        return T(OxJetType::Numeric);
    if (has(OxJetType::Currency))
        return T(OxJetType::Currency);
    if (has(OxJetType::BigInt))
        return T(OxJetType::BigInt);
    return T(OxJetType::Long);
}

// %.17g writes enough digits to read the same double back; a result with no point, no exponent and
// no n (as in nan or inf) gets ".0" so the engine sees a real, so 3 becomes "3.0" while 0.5 and
// 1e+20 stay as they are.
std::wstring numberText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::wstring s = OxText::fromUtf8(buf);
    if (s.find_first_of(L".eEn") == std::wstring::npos)
        s += L".0";
    return s;
}

// Text constants go inside single quotes through the same quoting helper used for names.
std::wstring textLiteral(const std::wstring& text) {
    return OxText::quoteIdentifier(text, L'\'', L'\'');
}

// Every rendering error leaves through this as OxJetSqlError, abandoning whatever the plan holds
// so far.
[[noreturn]] void fail(const std::wstring& message) {
    throw OxJetSqlError(message);
}
std::wstring quote(const std::wstring& name) {
    return OxText::quoteIdentifier(name, L'"', L'"');
}
// Used for Jet forms the parser accepts but this renderer cannot express, e.g. "Not supported by
// this provider: TOP over a UNION."
[[noreturn]] void unsupported(const std::wstring& what) {
    fail(L"Not supported by this provider: " + what + L".");
}
[[noreturn]] void noTable(const std::wstring& name) {
    fail(L"Cannot find the input table or query '" + name +
         L"'. Make sure it exists and that its name is spelled correctly.");
}

// Holds the state of one rendering: the plan it fills, the stack of FROM scopes, the nesting
// depth, the counter for unnamed subqueries and the aggregate flag.
class Renderer {
public:
    // Both references must outlive the renderer; the plan is filled in place rather than returned.
    Renderer(Catalog& catalog, OxJetSqlPlan& plan) : m_catalog(catalog), m_plan(plan) {}

    void statement(const OxJetStatement& s) {
        // Set before anything renders, since plainRead refuses the direct-read shortcut when the
        // statement has parameters.
        m_plan.parameterCount = s.parameterCount;
        switch (s.kind) {
            case OxJetStatement::Select:
                // SELECT ... INTO becomes a MakeTable plan naming the new table; it renders as a
                // nested select, so TOP turns into a plain LIMIT and no tie columns, count query
                // or direct read are planned.
                if (!s.select->into.empty()) {
                    m_plan.kind = OxJetSqlPlan::MakeTable;
                    m_plan.targetTable = s.select->into;
                    if (!s.select->unions.empty())
                        unsupported(L"SELECT ... INTO with UNION");
                    m_plan.sql = select(*s.select, false);
                } else {
                    m_plan.kind = OxJetSqlPlan::Query;
                    m_plan.sql = select(*s.select, true);
                    // Runs after select, so the FROM table has already been checked and noted; it
                    // adds to the plan only when its own narrow conditions hold.
                    plainRead(*s.select);
                }
                return;
            case OxJetStatement::Insert:
                insert(s);
                return;
            case OxJetStatement::Update:
                update(s);
                return;
            case OxJetStatement::Delete:
                remove(s);
                return;
            // Any other statement kind gets only the Ddl kind; no engine SQL is produced here.
            default:
                m_plan.kind = OxJetSqlPlan::Ddl;
                return;
        }
    }

    std::wstring select(const OxJetSelect& s, bool topLevel) {
        // In a UNION the ORDER BY sorts the whole result, so the first part renders without it and
        // the keys are appended after the last part.
        const bool compound = !s.unions.empty();
        std::wstring out = core(s, topLevel, compound ? nullptr : &s.orderBy);
        for (size_t i = 0; i < s.unions.size(); ++i) {
            out += s.unionAll[i] ? L" UNION ALL " : L" UNION ";
            const OxJetSelect& part = *s.unions[i];
            if (part.hasTop)
                unsupported(L"TOP inside a part of a UNION");
            // A later part at depth 0 pushes its own item types during core; trimming back to the
            // saved length keeps the first part's types as the statement's.
            const size_t types = m_plan.itemTypes.size();
            out += core(part, false, nullptr);
            m_plan.itemTypes.resize(types);  // the first part names and types the columns
        }
        if (compound && !s.orderBy.empty()) {
            // A union sorts by its output columns: names or positions, unqualified.
            out += L" ORDER BY ";
            for (size_t i = 0; i < s.orderBy.size(); ++i) {
                const OxJetExpr& e = *s.orderBy[i].expr;
                if (i)
                    out += L", ";
                // Keys may only be output column names, with any qualifier dropped, or positions
                // such as 2, each followed by the engine collation; any other expression fails.
                if (e.kind == OxJetExpr::Column)
                    out += quote(e.name);
                else if (e.kind == OxJetExpr::Number)
                    out += e.text;
                else
                    unsupported(L"ORDER BY an expression in a UNION");
                out += L" COLLATE ";
                out += OxText::fromUtf8(OxJetEngine::kCollation);
                if (s.orderBy[i].descending)
                    out += L" DESC";
            }
            if (topLevel && s.hasTop)
                unsupported(L"TOP over a UNION");
        }
        return out;
    }

private:
    // Notes a SELECT that only reads columns of one table as they are.
    void plainRead(const OxJetSelect& s) {
        // Any filter, grouping, sort, duplicate removal, TOP, union, join, subquery source or
        // parameter rules the shortcut out, leaving directTable empty.
        if (s.from.size() != 1 || s.from[0]->kind != OxJetTableRef::Table || s.where ||
            !s.groupBy.empty() || s.having || !s.orderBy.empty() || s.distinct || s.distinctRow ||
            s.hasTop || !s.unions.empty() || m_plan.parameterCount > 0)
            return;
        const OxJetTableRef& ref = *s.from[0];
        // Items may be qualified by the alias when one is given, otherwise by the table name as
        // written.
        const std::wstring qualifier = ref.alias.empty() ? ref.name : ref.alias;
        const Catalog::Table* t = m_catalog.findTable(ref.name);
        if (!t)
            return;
        std::vector<std::pair<std::wstring, std::wstring>> columns;
        // Every item must be a star or a catalog column. An expression, an unknown column or a
        // foreign qualifier abandons the shortcut before the plan is touched. Each pair holds the
        // catalog column name and the output name, as ("Name", "Customer") for Name AS Customer.
        for (const OxJetSelectItem& item : s.items) {
            const OxJetExpr& e = *item.expr;
            if (!e.qualifier.empty() && !OxText::equalsNoCase(e.qualifier, qualifier))
                return;
            if (e.kind == OxJetExpr::Star) {
                for (const Catalog::Column& c : t->columns) columns.emplace_back(c.name, c.name);
            } else if (e.kind == OxJetExpr::Column && t->column(e.name)) {
                const std::wstring name = t->column(e.name)->name;
                columns.emplace_back(name, item.alias.empty() ? name : item.alias);
            } else {
                return;
            }
        }
        m_plan.directTable = t->name;
        m_plan.directColumns = std::move(columns);
    }

    // What one expression renders to: its SQL text, the Jet type it is judged to have, and whether
    // it is a predicate.
    struct Rendered {
        std::wstring sql;
        // 0 when the type cannot be told, as for parameters, subqueries and columns the catalog
        // does not resolve.
        uint8_t type = 0;
        bool condition = false;  // a comparison or logical value (the engine's 1/0)
    };
    // Condition asks for a predicate the engine can test; Value asks for a Jet value, in which a
    // true condition must read as -1.
    enum class Ctx { Value, Condition };
    // One name visible to column lookups, either a table's alias or name, or a subquery's alias.
    struct ScopeEntry {
        std::wstring qualifier;
        const Catalog::Table* table;  // null for a subquery
    };
    using Scope = std::vector<ScopeEntry>;

    // The SELECT of one part: its items, FROM, WHERE, GROUP BY and HAVING, with the
    // ORDER BY and TOP of a plain select.
    std::wstring core(const OxJetSelect& s, bool topLevel,
                      const std::vector<OxJetOrderItem>* order) {
        // The scope is pushed before FROM renders because tableRef adds each table to the back
        // scope. The items, WHERE, GROUP BY, HAVING and ORDER BY then resolve their columns
        // against it.
        m_scopes.emplace_back();
        std::wstring from;
        for (size_t i = 0; i < s.from.size(); ++i) {
            if (i)
                from += L", ";
            from += tableRef(*s.from[i]);
        }
        std::wstring out = L"SELECT ";
        if (s.distinct)
            out += L"DISTINCT ";
        // Only a select rendered at depth 0 records item types. Everything below renders at the
        // raised depth, so a select nested in items, WHERE or ORDER BY records nothing.
        const bool collectTypes = m_depth == 0;
        ++m_depth;
        int unnamed = 0;
        for (size_t i = 0; i < s.items.size(); ++i) {
            const OxJetSelectItem& item = s.items[i];
            if (i)
                out += L", ";
            if (item.expr->kind == OxJetExpr::Star) {
                out += star(*item.expr);
                // A star stands for an unknown number of columns, so it records the kStarItem
                // marker in place of a type.
                if (collectTypes)
                    m_plan.itemTypes.push_back(OxJetSqlPlan::kStarItem);
                continue;
            }
            Rendered r = expr(*item.expr, Ctx::Value);
            out += r.sql;
            // Unnamed items other than plain columns get names counted per part, so SELECT a, b +
            // 1, c * 2 names the last two Expr1000 and Expr1001; renderDefault strips the first of
            // these.
            if (!item.alias.empty())
                out += L" AS " + quote(item.alias);
            else if (item.expr->kind != OxJetExpr::Column)
                out += L" AS " + quote(L"Expr" + std::to_wstring(1000 + unnamed++));
            if (collectTypes)
                m_plan.itemTypes.push_back(r.type);
        }
        std::wstring tail;
        // The DISTINCTROW grouping is held back and used only when the statement has no GROUP BY
        // of its own; with one, it is dropped.
        if (s.distinctRow)
            tail += distinctRow(s);
        // TOP with a sort: the sort keys ride along as hidden columns, so that the rows
        // tying with the last one can be told.
        const bool ties = topLevel && s.hasTop && order && !order->empty();
        // Each sort key renders again as a hidden column __oxtie0, __oxtie1 and so on after the
        // items, and tieKeys gives the caller the count of those trailing columns; no LIMIT is
        // written in this case.
        if (ties) {
            if (s.distinct || s.distinctRow)
                unsupported(L"TOP with DISTINCT and ORDER BY");
            for (size_t i = 0; i < order->size(); ++i)
                out += L", " + expr(*(*order)[i].expr, Ctx::Value).sql + L" AS " +
                       quote(L"__oxtie" + std::to_wstring(i));
            m_plan.tieKeys = static_cast<int>(order->size());
        }
        if (!from.empty())
            out += L" FROM " + from;
        if (s.where)
            out += L" WHERE " + expr(*s.where, Ctx::Condition).sql;
        if (!s.groupBy.empty()) {
            out += L" GROUP BY ";
            for (size_t i = 0; i < s.groupBy.size(); ++i) {
                if (i)
                    out += L", ";
                out += expr(*s.groupBy[i], Ctx::Value).sql;
            }
        } else {
            out += tail;
            tail.clear();
        }
        if (s.having)
            out += L" HAVING " + expr(*s.having, Ctx::Condition).sql;
        // The text so far, before ORDER BY and LIMIT, is the row source that TOP n PERCENT counts.
        const std::wstring unordered = out;
        if (order && !order->empty()) {
            out += L" ORDER BY ";
            for (size_t i = 0; i < order->size(); ++i) {
                if (i)
                    out += L", ";
                const Rendered key = expr(*(*order)[i].expr, Ctx::Value);
                // Keys of Decimal type sort through numberKey, so their exact value orders them;
                // other keys sort on their rendered SQL.
                out += decimalOrder(key.type) ? numberKey(*(*order)[i].expr, key) : key.sql;
                if ((*order)[i].descending)
                    out += L" DESC";
            }
        }
        --m_depth;
        if (s.hasTop) {
            // At the top level the plan carries TOP for the caller. A percentage needs the row
            // count first, so countSql counts the unsorted rows, and only a plain count without
            // ties becomes a LIMIT here.
            if (topLevel) {
                m_plan.hasTop = true;
                m_plan.top = s.top;
                m_plan.topPercent = s.topPercent;
                if (s.topPercent)
                    m_plan.countSql = L"SELECT COUNT(*) FROM (" + unordered + L")";
                else if (!ties)
                    out += L" LIMIT " + numberLimit(s.top);
            } else if (s.topPercent) {
                // A nested TOP n PERCENT computes its own limit as the count times n over 100,
                // rounded up. With 7 rows and TOP 25 PERCENT, n is 1.75, the cast gives 1, the
                // comparison adds 1, and the LIMIT is 2.
                out +=
                    L" LIMIT (SELECT CAST(n AS INTEGER) + (n > CAST(n AS INTEGER)) FROM "
                    L"(SELECT COUNT(*) * " +
                    numberText(s.top) + L" / 100.0 AS n FROM (" + unordered + L")))";
            } else {
                out += L" LIMIT " + numberLimit(s.top);
            }
        }
        m_scopes.pop_back();
        return out;
    }

    static std::wstring numberLimit(double n) {
        // The negated test also refuses NaN. Values below 9e18 fit a long long, and the cast drops
        // any fraction, so TOP 5.9 limits to 5.
        if (!(n >= 0 && n < 9e18))
            fail(L"The TOP value is out of range.");
        return std::to_wstring(static_cast<long long>(n));
    }

    // DISTINCTROW: rows of a join that differ only in tables not selected from are one
    // row. The rows are grouped by every column of the tables the items name.
    std::wstring distinctRow(const OxJetSelect& s) {
        const Scope& scope = m_scopes.back();
        // With one table or none in FROM, no grouping is added.
        if (scope.size() < 2)
            return {};
        std::vector<const ScopeEntry*> used;
        for (const OxJetSelectItem& item : s.items) {
            if (item.expr->kind == OxJetExpr::Star && item.expr->qualifier.empty())
                return {};  // every table: each row is distinct already
            // Walks the item's expression tree depth first through args, without entering
            // subqueries, to find which FROM entries its columns and qualified stars come from.
            std::vector<const OxJetExpr*> stack{item.expr.get()};
            while (!stack.empty()) {
                const OxJetExpr* e = stack.back();
                stack.pop_back();
                if (e->kind == OxJetExpr::Column || e->kind == OxJetExpr::Star) {
                    // A qualified reference matches its entry by qualifier, while an unqualified
                    // column goes to the first table in the scope that has it; subquery entries
                    // never match an unqualified column.
                    for (const ScopeEntry& entry : scope)
                        if ((!e->qualifier.empty() &&
                             OxText::equalsNoCase(entry.qualifier, e->qualifier)) ||
                            (e->qualifier.empty() && entry.table && entry.table->column(e->name))) {
                            if (std::find(used.begin(), used.end(), &entry) == used.end())
                                used.push_back(&entry);
                            break;
                        }
                }
                for (const auto& a : e->args) stack.push_back(a.get());
            }
        }
        // When the items draw from every table, grouping would change nothing, so none is added.
        if (used.size() == scope.size())
            return {};
        std::wstring group;
        for (const ScopeEntry* entry : used) {
            if (!entry->table)
                unsupported(L"DISTINCTROW over a subquery");
            // Every column of each used table joins the group, qualified and in catalog order; a
            // used subquery has no known columns and is refused.
            for (const Catalog::Column& c : entry->table->columns)
                group +=
                    (group.empty() ? L"" : L", ") + quote(entry->qualifier) + L"." + quote(c.name);
        }
        return group.empty() ? std::wstring() : L" GROUP BY " + group;
    }

    // An unqualified star passes through. A qualified one must name a table or subquery visible in
    // some scope, and it keeps the qualifier as written.
    std::wstring star(const OxJetExpr& e) {
        if (e.qualifier.empty())
            return L"*";
        if (!findQualifier(e.qualifier))
            fail(L"Cannot find the input table or query '" + e.qualifier + L"'.");
        return quote(e.qualifier) + L".*";
    }

    std::wstring tableRef(const OxJetTableRef& ref) {
        switch (ref.kind) {
            case OxJetTableRef::Table: {
                // The name is looked up in the catalog, recorded once in plan.tables, and written
                // in the engine's spelling.
                const Catalog::Table* t = m_catalog.findTable(ref.name);
                if (!t)
                    noTable(ref.name);
                noteTable(t->name);
                std::wstring out = quote(t->engineName);
                std::wstring qualifier = ref.alias.empty() ? ref.name : ref.alias;
                // An alias is added when one was given or when the engine name differs, so columns
                // qualified by the Jet name still resolve; a table Orders stored under another
                // engine name renders as that name AS "Orders".
                if (!ref.alias.empty() || t->engineName != ref.name)
                    out += L" AS " + quote(qualifier);
                // Registers the table in the current part's scope, so later column lookups find
                // its columns and types.
                m_scopes.back().push_back({qualifier, t});
                return out;
            }
            case OxJetTableRef::Subquery: {
                // The subquery renders one level deeper inside a scope of its own. It is then
                // registered under its alias with no table, so its columns resolve by name only
                // and carry no type.
                ++m_depth;
                m_scopes.emplace_back();
                std::wstring inner = select(*ref.select, false);
                m_scopes.pop_back();
                --m_depth;
                // Jet names a subquery without a name itself.
                const std::wstring alias =
                    ref.alias.empty() ? L"__oxquery" + std::to_wstring(++m_subqueries) : ref.alias;
                m_scopes.back().push_back({alias, nullptr});
                return L"(" + inner + L") AS " + quote(alias);
            }
            case OxJetTableRef::Join: {
                // Both sides render and register their tables before ON, so the condition sees
                // columns of either side. A right side that is itself a join is bracketed, and
                // joinType is written as the parser gave it.
                std::wstring left = tableRef(*ref.left);
                std::wstring right = tableRef(*ref.right);
                if (ref.right->kind == OxJetTableRef::Join)
                    right = L"(" + right + L")";
                const std::wstring on = expr(*ref.on, Ctx::Condition).sql;
                return left + L" " + ref.joinType + L" JOIN " + right + L" ON " + on;
            }
        }
        return {};
    }

    // Keeps plan.tables free of duplicates by a compare that ignores case, in order of first use.
    void noteTable(const std::wstring& name) {
        for (const auto& t : m_plan.tables)
            if (OxText::equalsNoCase(t, name))
                return;
        m_plan.tables.push_back(name);
    }

    // Searches from the innermost scope outward, so an inner alias hides an outer one of the same
    // name, while a correlated subquery still finds outer tables.
    const ScopeEntry* findQualifier(const std::wstring& q) const {
        for (auto s = m_scopes.rbegin(); s != m_scopes.rend(); ++s)
            for (const ScopeEntry& e : *s)
                if (OxText::equalsNoCase(e.qualifier, q))
                    return &e;
        return nullptr;
    }

    // A column reference in the catalog's spelling, with its type when known.
    Rendered column(const OxJetExpr& e) {
        Rendered r;
        // A qualified column takes the catalog spelling and type when its qualifier names a table
        // that has the column; otherwise the names are written as given with type 0.
        if (!e.qualifier.empty()) {
            const ScopeEntry* entry = findQualifier(e.qualifier);
            std::wstring name = e.name;
            if (entry && entry->table)
                if (const Catalog::Column* c = entry->table->column(e.name)) {
                    name = c->name;
                    r.type = c->type;
                }
            // When the qualifier is found, it is written in the spelling it was declared with.
            r.sql = quote(entry ? entry->qualifier : e.qualifier) + L"." + quote(name);
            return r;
        }
        // An unqualified column binds to the first table, innermost scope first, that has it, and
        // is written unqualified in the catalog's spelling. With no match, as for a subquery's
        // column, the name is written as given with type 0.
        for (auto s = m_scopes.rbegin(); s != m_scopes.rend(); ++s)
            for (const ScopeEntry& entry : *s)
                if (entry.table)
                    if (const Catalog::Column* c = entry.table->column(e.name)) {
                        r.sql = quote(c->name);
                        r.type = c->type;
                        return r;
                    }
        r.sql = quote(e.name);
        return r;
    }

    // Turns a 1/0 predicate into Jet's -1/0 by negation: -(1) is -1 and -(0) is 0.
    static std::wstring asValue(const Rendered& r) {
        return r.condition ? L"(-(" + r.sql + L"))" : r.sql;
    }
    // Values that text functions and & read keep their date form.
    static std::wstring asText(const Rendered& r) {
        // Only a type known from the catalog, a literal or an operator marks a date, so an
        // expression of unknown type passes as its plain value.
        if (isDateType(r.type))
            return OxText::fromUtf8(OxJetEngine::kDateTag) + L"(" + r.sql + L")";
        return asValue(r);
    }

    // Every expression renders through here. In a Value context a predicate is converted with
    // asValue, while in a Condition context a plain value passes unchanged.
    Rendered expr(const OxJetExpr& e, Ctx ctx) {
        Rendered r = exprRaw(e, ctx);
        if (ctx == Ctx::Value && r.condition) {
            r.sql = asValue(r);
            r.condition = false;
        }
        return r;
    }

    static std::wstring collate() {
        return L" COLLATE " + OxText::fromUtf8(OxJetEngine::kCollation);
    }

    // A number literal (signed or not) written with more digits than a double keeps, as an
    // engine text of those digits; empty for any other expression.
    static std::wstring longNumber(const OxJetExpr& e) {
        // Only a unary minus or plus directly over a number literal counts as signed.
        const bool sign = e.kind == OxJetExpr::Unary && (e.op == L"-" || e.op == L"+") &&
                          e.args[0]->kind == OxJetExpr::Number;
        const OxJetExpr& n = sign ? *e.args[0] : e;
        if (n.kind != OxJetExpr::Number ||
            n.text.find_first_not_of(L"0123456789.") != std::wstring::npos)
            return {};  // not a number, or &H.., &O.., an exponent
        // Significant digits are counted after leading zeros and through the fraction. "0.000123"
        // has 3, while "12345678901234567" has 17 and renders as '12345678901234567'; 15 or fewer
        // gives empty.
        size_t digits = 0;
        for (wchar_t ch : n.text)
            if (ch != L'.' && (digits > 0 || ch != L'0'))
                ++digits;
        if (digits <= 15)
            return {};
        return L"'" + std::wstring(sign && e.op == L"-" ? L"-" : L"") + n.text + L"'";
    }

    // Decimals compare and sort by their exact value, whether the engine holds them as
    // numbers or as texts of digits.
    static bool decimalOrder(uint8_t a, uint8_t b = 0) {
        // True when either operand is Numeric, which sends both sides of a comparison through
        // numberKey.
        return a == T(OxJetType::Numeric) || b == T(OxJetType::Numeric);
    }
    // Wraps an operand in kNumberKey; a long literal goes in as its digit text, so the digits a
    // double would lose still count.
    std::wstring numberKey(const OxJetExpr& e, const Rendered& r) {
        const std::wstring digits = longNumber(e);
        return OxText::fromUtf8(OxJetEngine::kNumberKey) + L"(" +
               (digits.empty() ? r.sql : digits) + L")";
    }

    Rendered exprRaw(const OxJetExpr& e, Ctx ctx) {
        Rendered r;
        switch (e.kind) {
            case OxJetExpr::Null:
                r.sql = L"NULL";
                return r;
            case OxJetExpr::Number:
                return number(e);
            case OxJetExpr::Text:
                r.sql = textLiteral(e.text);
                r.type = T(OxJetType::Text);
                return r;
            // Date literals go in as the parsed serial wrapped in kDateTag and are typed DateTime,
            // so + and - treat them as dates.
            case OxJetExpr::Date:
                r.sql =
                    OxText::fromUtf8(OxJetEngine::kDateTag) + L"(" + numberText(e.serial) + L")";
                r.type = T(OxJetType::DateTime);
                return r;
            case OxJetExpr::Boolean:
                // True and False are the values -1 and 0, typed Boolean but not flagged as
                // predicates.
                r.sql = e.serial != 0 ? L"-1" : L"0";
                r.type = T(OxJetType::Boolean);
                return r;
            case OxJetExpr::Parameter:
                // Each parameter is a positional ?; its type is unknown, so operators around it
                // pick generic forms such as jet_add.
                r.sql = L"?";
                return r;
            case OxJetExpr::Column:
                return column(e);
            case OxJetExpr::Star:
                // fail throws, so control never falls into Unary.
                fail(L"Syntax error: * stands only in the select list and in Count(*).");
            case OxJetExpr::Unary:
                return unary(e, ctx);
            case OxJetExpr::Binary:
                return binary(e, ctx);
            case OxJetExpr::Call:
                return call(e);
            case OxJetExpr::Between: {
                const Rendered a = expr(*e.args[0], Ctx::Value);
                const Rendered low = expr(*e.args[1], Ctx::Value);
                const Rendered high = expr(*e.args[2], Ctx::Value);
                const std::wstring between = e.negated ? L" NOT BETWEEN " : L" BETWEEN ";
                // A Decimal tested value compares all three operands by exact value; otherwise the
                // collation attaches to the tested value.
                if (decimalOrder(a.type))
                    r.sql = L"(" + numberKey(*e.args[0], a) + between + numberKey(*e.args[1], low) +
                            L" AND " + numberKey(*e.args[2], high) + L")";
                else
                    r.sql =
                        L"(" + a.sql + collate() + between + low.sql + L" AND " + high.sql + L")";
                r.condition = true;
                r.type = T(OxJetType::Boolean);
                return r;
            }
            case OxJetExpr::InList: {
                const Rendered a = expr(*e.args[0], Ctx::Value);
                // The tested value's type decides for every list item: with a Decimal value, each
                // item goes through numberKey too.
                const bool decimal = decimalOrder(a.type);
                r.sql = L"(" + (decimal ? numberKey(*e.args[0], a) : a.sql + collate()) +
                        (e.negated ? L" NOT IN (" : L" IN (");
                for (size_t i = 1; i < e.args.size(); ++i) {
                    if (i > 1)
                        r.sql += L", ";
                    const Rendered item = expr(*e.args[i], Ctx::Value);
                    r.sql += decimal ? numberKey(*e.args[i], item) : item.sql;
                }
                r.sql += L"))";
                r.condition = true;
                r.type = T(OxJetType::Boolean);
                return r;
            }
            case OxJetExpr::InSelect:
                // The left side gets the collation, and the subquery renders one level deeper, so
                // its item types are not recorded.
                r.sql = L"(" + expr(*e.args[0], Ctx::Value).sql + collate() +
                        (e.negated ? L" NOT IN (" : L" IN (") + subquery(*e.select) + L"))";
                r.condition = true;
                r.type = T(OxJetType::Boolean);
                return r;
            case OxJetExpr::Like:
                // Both sides pass through asText, so a date column matched against a pattern is
                // seen in its date form.
                r.sql = L"(" + asText(expr(*e.args[0], Ctx::Value)) +
                        (e.negated ? L" NOT LIKE " : L" LIKE ") +
                        asText(expr(*e.args[1], Ctx::Value)) + L")";
                r.condition = true;
                r.type = T(OxJetType::Boolean);
                return r;
            case OxJetExpr::IsNull:
                r.sql = L"(" + expr(*e.args[0], Ctx::Value).sql +
                        (e.negated ? L" IS NOT NULL)" : L" IS NULL)");
                r.condition = true;
                r.type = T(OxJetType::Boolean);
                return r;
            case OxJetExpr::Exists:
                r.sql = L"EXISTS (" + subquery(*e.select) + L")";
                r.condition = true;
                r.type = T(OxJetType::Boolean);
                return r;
            case OxJetExpr::Subquery: {
                // The item-type list is trimmed back to its earlier length, so only the enclosing
                // select's types remain.
                const size_t types = m_plan.itemTypes.size();
                r.sql = L"(" + subquery(*e.select) + L")";
                m_plan.itemTypes.resize(types);
                return r;
            }
        }
        return r;
    }

    std::wstring subquery(const OxJetSelect& s) {
        ++m_depth;
        std::wstring out = select(s, false);
        --m_depth;
        return out;
    }

    Rendered number(const OxJetExpr& e) {
        Rendered r;
        const std::wstring& t = e.text;
        // &H and &O literals are read in base 16 or 8 from the third character on.
        if (t.size() > 2 && t[0] == L'&') {
            const bool hex = t[1] == L'H' || t[1] == L'h';
            const unsigned long long v = std::wcstoull(t.c_str() + 2, nullptr, hex ? 16 : 8);
            // &H literals of up to 4 digits are Integers, up to 8 Longs, as Jet reads them.
            long long value = static_cast<long long>(v);
            // Up to 4 hex or 6 octal digits, with a value up to 0xFFFF, wrap as 16 bits; otherwise
            // a value up to 0xFFFFFFFF wraps as 32 bits. So &HFFFF is -1, &H8000 is -32768,
            // &H10000 is 65536 and &HFFFFFFFF is -1; larger values keep 64 bits.
            if (t.size() - 2 <= (hex ? 4u : 6u) && v <= 0xFFFF)
                value = static_cast<int16_t>(v);
            else if (v <= 0xFFFFFFFFull)
                value = static_cast<int32_t>(v);
            r.sql = std::to_wstring(value);
            // All of these are typed Long, even a value that needs 64 bits.
            r.type = T(OxJetType::Long);
            return r;
        }
        r.sql = t;
        // A point or exponent makes a Double. A plain integer above 2147483647, such as
        // 3000000000, is typed Double, and above 9e18 it also gets ".0", so the engine reads it as
        // a real.
        if (t.find_first_of(L".eE") != std::wstring::npos) {
            r.type = T(OxJetType::Double);
        } else {
            const double v = std::wcstod(t.c_str(), nullptr);
            r.type = v <= 2147483647.0 ? T(OxJetType::Long) : T(OxJetType::Double);
            if (v > 9e18)
                r.sql += L".0";
        }
        return r;
    }

    Rendered unary(const OxJetExpr& e, Ctx ctx) {
        Rendered r;
        // NOT of a predicate stays a predicate in a Condition context; in a Value context its
        // operand renders as a value and goes to jet_not. Either way the result is typed Boolean.
        if (e.op == L"NOT") {
            if (ctx == Ctx::Condition) {
                r.sql = L"(NOT " + expr(*e.args[0], Ctx::Condition).sql + L")";
                r.condition = true;
            } else {
                r.sql = L"jet_not(" + expr(*e.args[0], Ctx::Value).sql + L")";
            }
            r.type = T(OxJetType::Boolean);
            return r;
        }
        const Rendered a = expr(*e.args[0], Ctx::Value);
        r.type = a.type;
        // Unary minus wraps the operand in brackets and keeps its type; unary plus renders the
        // operand alone.
        r.sql = e.op == L"-" ? L"(-" + a.sql + L")" : a.sql;
        return r;
    }

    Rendered binary(const OxJetExpr& e, Ctx ctx) {
        Rendered r;
        const std::wstring& op = e.op;
        // And and Or always render as predicates, whatever the context; expr turns them into -1/0
        // when a value is needed.
        if (op == L"AND" || op == L"OR") {
            r.sql = L"(" + expr(*e.args[0], Ctx::Condition).sql + L" " + op + L" " +
                    expr(*e.args[1], Ctx::Condition).sql + L")";
            r.condition = true;
            r.type = T(OxJetType::Boolean);
            (void)ctx;
            return r;
        }
        const Rendered a = expr(*e.args[0], Ctx::Value);
        const Rendered b = expr(*e.args[1], Ctx::Value);
        // Builds the call for operators the engine computes with a named function of both
        // operands.
        auto fn = [&](const wchar_t* name, uint8_t type) {
            r.sql = std::wstring(name) + L"(" + a.sql + L", " + b.sql + L")";
            r.type = type;
            return r;
        };
        if (op == L"=" || op == L"<>" || op == L"<" || op == L">" || op == L"<=" || op == L">=") {
            // With a Decimal on either side, both sides compare through numberKey.
            if (decimalOrder(a.type, b.type)) {
                r.sql = L"(" + numberKey(*e.args[0], a) + L" " + op + L" " +
                        numberKey(*e.args[1], b) + L")";
                r.condition = true;
                r.type = T(OxJetType::Boolean);
                return r;
            }
            // Pairs of numbers or dates compare as they are; a text or unknown operand adds the
            // collation after the right side.
            const bool numeric = (isNumericType(a.type) || isDateType(a.type)) &&
                                 (isNumericType(b.type) || isDateType(b.type));
            r.sql = L"(" + a.sql + L" " + op + L" " + b.sql + (numeric ? L"" : collate()) + L")";
            r.condition = true;
            r.type = T(OxJetType::Boolean);
            return r;
        }
        if (op == L"&") {
            r.sql = L"jet_concat(" + asText(a) + L", " + asText(b) + L")";
            r.type = T(OxJetType::Text);
            return r;
        }
        if (op == L"+") {
            // A date plus a number or date uses plain addition inside jet_dt, typed DateTime; a
            // date with a text or unknown operand uses jet_add, still typed DateTime.
            if (isDateType(a.type) || isDateType(b.type)) {
                if ((isNumericType(a.type) || isDateType(a.type)) &&
                    (isNumericType(b.type) || isDateType(b.type))) {
                    r.sql = L"jet_dt(" + a.sql + L" + " + b.sql + L")";
                    r.type = T(OxJetType::DateTime);
                    return r;
                }
                return fn(L"jet_add", T(OxJetType::DateTime));
            }
            // Two numbers add directly with the widened type. Anything else uses jet_add, typed
            // Text only when both sides are text and unknown otherwise.
            if (isNumericType(a.type) && isNumericType(b.type)) {
                r.sql = L"(" + a.sql + L" + " + b.sql + L")";
                r.type = widen(a.type, b.type);
                return r;
            }
            return fn(L"jet_add",
                      isTextType(a.type) && isTextType(b.type) ? T(OxJetType::Text) : 0);
        }
        if (op == L"-") {
            r.sql = L"(" + a.sql + L" - " + b.sql + L")";
            // A date minus a non-date is a date again through jet_dt, and a date minus a date is a
            // Double difference of serials; other pairs widen, giving 0 when either side is not a
            // number.
            if (isDateType(a.type) && !isDateType(b.type)) {
                r.sql = L"jet_dt" + r.sql;
                r.type = T(OxJetType::DateTime);
            } else if (isDateType(a.type)) {
                r.type = T(OxJetType::Double);
            } else {
                r.type = widen(a.type, b.type);
            }
            return r;
        }
        if (op == L"*") {
            r.sql = L"(" + a.sql + L" * " + b.sql + L")";
            r.type = widen(a.type, b.type);
            return r;
        }
        // The remaining operators are named engine functions with fixed result types: / and ^ give
        // Double, while \, Mod, Xor, Eqv and Imp give Long.
        if (op == L"/")
            return fn(L"jet_div", T(OxJetType::Double));
        if (op == L"\\")
            return fn(L"jet_idiv", T(OxJetType::Long));
        if (op == L"MOD")
            return fn(L"jet_mod", T(OxJetType::Long));
        if (op == L"^")
            return fn(L"jet_pow", T(OxJetType::Double));
        if (op == L"XOR")
            return fn(L"jet_xor", T(OxJetType::Long));
        if (op == L"EQV")
            return fn(L"jet_eqv", T(OxJetType::Long));
        if (op == L"IMP")
            return fn(L"jet_imp", T(OxJetType::Long));
        // fail throws, so nothing returns past this point.
        fail(L"Syntax error: unknown operator " + op + L".");
    }

    Rendered call(const OxJetExpr& e) {
        Rendered r;
        std::wstring name = e.name;
        // A trailing $ is dropped, so Left$ and Left resolve alike, while messages still show the
        // name as written.
        if (!name.empty() && name.back() == L'$')
            name.pop_back();
        const size_t n = e.args.size();
        // Fails when the argument count lies outside lo to hi, inclusive.
        auto argCount = [&](size_t lo, size_t hi) {
            if (n < lo || n > hi)
                fail(L"Wrong number of arguments used with function in query expression '" +
                     e.name + L"'.");
        };
        // Functions the engine's own expressions do better.
        if (OxText::equalsNoCase(name, L"IIf")) {
            // The condition renders as a predicate inside CASE WHEN. The type is the branches'
            // common type, or the other branch's type when one branch is a Null literal, and 0
            // otherwise.
            argCount(3, 3);
            const Rendered a = expr(*e.args[1], Ctx::Value);
            const Rendered b = expr(*e.args[2], Ctx::Value);
            r.sql = L"(CASE WHEN " + expr(*e.args[0], Ctx::Condition).sql + L" THEN " + a.sql +
                    L" ELSE " + b.sql + L" END)";
            r.type = a.type == b.type ? a.type
                                      : (e.args[2]->kind == OxJetExpr::Null   ? a.type
                                         : e.args[1]->kind == OxJetExpr::Null ? b.type
                                                                              : 0);
            return r;
        }
        if (OxText::equalsNoCase(name, L"Nz")) {
            argCount(1, 2);
            const Rendered a = expr(*e.args[0], Ctx::Value);
            std::wstring fallback;
            // With one argument, the fallback is 0 for number or date types and '' for anything
            // else, including type 0; a given fallback makes the type unknown.
            if (n == 2)
                fallback = expr(*e.args[1], Ctx::Value).sql;
            else
                fallback = isNumericType(a.type) || isDateType(a.type) ? L"0" : L"''";
            r.sql = L"COALESCE(" + a.sql + L", " + fallback + L")";
            r.type = n == 2 ? 0 : a.type;
            return r;
        }
        if (OxText::equalsNoCase(name, L"IsNull")) {
            argCount(1, 1);
            r.sql = L"(" + expr(*e.args[0], Ctx::Value).sql + L" IS NULL)";
            r.condition = true;
            r.type = T(OxJetType::Boolean);
            return r;
        }
        if (OxText::equalsNoCase(name, L"Switch")) {
            // An empty or odd argument list calls argCount(2, 0), which no count passes, so it
            // always throws the argument-count error.
            if (n == 0 || n % 2 != 0)
                argCount(2, 0);
            r.sql = L"(CASE";
            // Pairs become WHEN predicate THEN value with no ELSE, so when no condition is true
            // the result is NULL; the type is left unknown.
            for (size_t i = 0; i < n; i += 2)
                r.sql += L" WHEN " + expr(*e.args[i], Ctx::Condition).sql + L" THEN " +
                         expr(*e.args[i + 1], Ctx::Value).sql;
            r.sql += L" END)";
            return r;
        }
        if (OxText::equalsNoCase(name, L"Choose")) {
            // Fewer than two arguments throw through argCount(2, 2).
            if (n < 2)
                argCount(2, 2);
            // The index is cast to INTEGER and matched against 1, 2 and so on: Choose(2, 'a', 'b')
            // gives 'b', and an index with no branch gives NULL.
            r.sql = L"(CASE CAST(" + expr(*e.args[0], Ctx::Value).sql + L" AS INTEGER)";
            for (size_t i = 1; i < n; ++i)
                r.sql +=
                    L" WHEN " + std::to_wstring(i) + L" THEN " + expr(*e.args[i], Ctx::Value).sql;
            r.sql += L" END)";
            return r;
        }
        // Any other name must be in the engine's function table, which supplies the argument
        // limits, result type, aggregate flag and engine name.
        const OxJetEngine::FunctionInfo* f = OxJetEngine::findFunction(name);
        if (!f)
            fail(L"Undefined function '" + e.name + L"' in expression.");
        argCount(static_cast<size_t>(f->minArgs), static_cast<size_t>(f->maxArgs));
        std::wstring args;
        uint8_t firstType = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i)
                args += L", ";
            // A star argument is accepted only for Count.
            if (e.args[i]->kind == OxJetExpr::Star) {
                if (!OxText::equalsNoCase(name, L"Count"))
                    fail(L"Syntax error: * stands only in Count(*).");
                args += L"*";
                continue;
            }
            // m_inAggregate is on while an aggregate's argument renders, so an aggregate inside it
            // fails. After each argument the flag clears only when this call is itself the
            // aggregate, so a plain function inside an aggregate leaves it on.
            if (f->aggregate && m_inAggregate)
                fail(L"Cannot have aggregate function in expression (" + e.name + L").");
            if (f->aggregate)
                m_inAggregate = true;
            const Rendered a = expr(*e.args[i], Ctx::Value);
            m_inAggregate = m_inAggregate && !f->aggregate;
            if (i == 0)
                firstType = a.type;
            // Functions returning Text or Long get their arguments through asText, so dates reach
            // them in date form.
            args += f->resultType == T(OxJetType::Text) || f->resultType == T(OxJetType::Long)
                        ? asText(a)
                        : a.sql;
        }
        const char* engineName = f->engineName;
        // Min and Max over a Decimal first argument switch to the number-key variants, so they
        // pick by exact value.
        if (decimalOrder(firstType) && OxText::equalsNoCase(name, L"Min"))
            engineName = OxJetEngine::kNumberMin;
        if (decimalOrder(firstType) && OxText::equalsNoCase(name, L"Max"))
            engineName = OxJetEngine::kNumberMax;
        r.sql = OxText::fromUtf8(engineName) + L"(" + args + L")";
        // kSameAsFirst takes the first argument's type, which is 0 when that argument is a star.
        r.type = f->resultType == OxJetEngine::kSameAsFirst ? firstType : f->resultType;
        // Sum keeps an unknown, Currency, Double, Single or Numeric type; any other numeric type
        // becomes Long, and a known non-numeric type becomes Double.
        if (OxText::equalsNoCase(name, L"Sum") && r.type != 0 && r.type != T(OxJetType::Currency) &&
            r.type != T(OxJetType::Double) && r.type != T(OxJetType::Single) &&
            r.type != T(OxJetType::Numeric))
            r.type = isNumericType(r.type) ? T(OxJetType::Long) : T(OxJetType::Double);
        if (OxText::equalsNoCase(name, L"Avg") && firstType == T(OxJetType::Currency))
            r.type = firstType;
        // A date type taken from the first argument wraps the call in jet_dt.
        if (isDateType(r.type) && f->resultType == OxJetEngine::kSameAsFirst)
            r.sql = L"jet_dt(" + r.sql + L")";
        return r;
    }

    // Data changes.
    const Catalog::Table* target(const std::wstring& name) {
        // The target must be in the catalog and writable, and its catalog spelling becomes
        // plan.targetTable.
        const Catalog::Table* t = m_catalog.findTable(name);
        if (!t)
            noTable(name);
        if (!t->writable)
            fail(L"Operation must use an updateable query.");
        m_plan.targetTable = t->name;
        return t;
    }

    // The column's name goes along so that a value it cannot hold is refused by name.
    static std::wstring converted(const std::wstring& value, const Catalog::Column& c) {
        // The engine conversion receives the value, the column's type code and size, and the
        // column name as a text constant.
        return OxText::fromUtf8(OxJetEngine::kConvert) + L"(" + value + L", " +
               std::to_wstring(c.type) + L", " + std::to_wstring(c.size) + L", " +
               OxText::quoteIdentifier(c.name, L'\'', L'\'') + L")";
    }

    // A value stored into a column. A number written with more digits than a double keeps
    // reaches a Decimal column as those digits, as a text or a parameter does.
    std::wstring assigned(const OxJetExpr& value, const Catalog::Column& c) {
        // Only for Decimal columns: a literal too long for a double goes in as its digit text,
        // while every other value renders normally.
        if (c.type == T(OxJetType::Numeric))
            if (const std::wstring digits = longNumber(value); !digits.empty())
                return converted(digits, c);
        return converted(expr(value, Ctx::Value).sql, c);
    }

    const Catalog::Column& targetColumn(const Catalog::Table& t, const std::wstring& name) {
        const Catalog::Column* c = t.column(name);
        if (!c)
            fail(L"The INSERT INTO statement contains the following unknown field name: '" + name +
                 L"'. Make sure you have typed the name correctly, and try the operation again.");
        return *c;
    }

    void insert(const OxJetStatement& s) {
        m_plan.kind = OxJetSqlPlan::Change;
        const Catalog::Table* t = target(s.table);
        std::vector<const Catalog::Column*> columns;
        // No column list and no DEFAULT VALUES means all catalog columns in catalog order; DEFAULT
        // VALUES with no list means none.
        if (s.columns.empty() && !s.defaultValues)
            for (const auto& c : t->columns) columns.push_back(&c);
        else
            for (const auto& name : s.columns) columns.push_back(&targetColumn(*t, name));
        // Columns the statement leaves out take their defaults.
        std::vector<const Catalog::Column*> defaulted;
        // Columns with a default that the statement does not list get that default written out,
        // after the listed columns in both the name list and the values.
        for (const auto& c : t->columns)
            if (!c.defaultSql.empty() &&
                std::find(columns.begin(), columns.end(), &c) == columns.end())
                defaulted.push_back(&c);
        std::wstring names;
        for (const Catalog::Column* c : columns)
            names += (names.empty() ? L"" : L", ") + quote(c->name);
        for (const Catalog::Column* c : defaulted)
            names += (names.empty() ? L"" : L", ") + quote(c->name);
        std::wstring defaults;
        // Each default carries a leading ", " so it can follow the given values; for DEFAULT
        // VALUES, substr(2) drops the first one.
        for (const Catalog::Column* c : defaulted) defaults += L", " + converted(c->defaultSql, *c);
        if (s.defaultValues) {
            // With no defaults to write, the engine's DEFAULT VALUES form is used.
            m_plan.sql =
                L"INSERT INTO " + quote(t->engineName) +
                (defaulted.empty() ? L" DEFAULT VALUES"
                                   : L" (" + names + L") VALUES (" + defaults.substr(2) + L")");
            return;
        }
        // An empty scope is pushed, so names in the values bind to no table of this statement.
        m_scopes.emplace_back();
        if (!s.values.empty()) {
            // The number of values must equal the number of target columns; INSERT INTO T (a, b)
            // VALUES (1) fails here.
            if (s.values.size() != columns.size())
                fail(L"Number of query values and destination fields are not the same.");
            std::wstring values;
            for (size_t i = 0; i < columns.size(); ++i)
                values += (i ? L", " : L"") + assigned(*s.values[i], *columns[i]);
            m_plan.sql = L"INSERT INTO " + quote(t->engineName) + L" (" + names + L") VALUES (" +
                         values + defaults + L")";
        } else {
            // The source select renders one level deeper, so its item types are not recorded and
            // no TOP planning is done.
            ++m_depth;
            const std::wstring source = select(*s.select, false);
            --m_depth;
            std::wstring cte, picks;
            // The source's output columns are renamed c0, c1 and so on by position, so each
            // converts for the target column at the same position whatever its own name.
            for (size_t i = 0; i < columns.size(); ++i) {
                const std::wstring n = quote(L"c" + std::to_wstring(i));
                cte += (i ? L", " : L"") + n;
                picks += (i ? L", " : L"") + converted(n, *columns[i]);
            }
            m_plan.sql = L"WITH \"__oxsource\"(" + cte + L") AS (" + source + L") INSERT INTO " +
                         quote(t->engineName) + L" (" + names + L") SELECT " + picks + defaults +
                         L" FROM \"__oxsource\"";
        }
        m_scopes.pop_back();
    }

    // The tables of a join and its ON conditions, for UPDATE over a join.
    void flatten(const OxJetTableRef& ref, std::vector<const OxJetTableRef*>& tables,
                 std::vector<const OxJetExpr*>& conditions) {
        // Only inner joins flatten. Left and right are walked before the join's own ON is added,
        // so the innermost join's condition comes first.
        if (ref.kind == OxJetTableRef::Join) {
            if (ref.joinType != L"INNER")
                unsupported(L"UPDATE over an outer join");
            flatten(*ref.left, tables, conditions);
            flatten(*ref.right, tables, conditions);
            conditions.push_back(ref.on.get());
        } else if (ref.kind == OxJetTableRef::Table) {
            tables.push_back(&ref);
        } else {
            unsupported(L"UPDATE of a subquery");
        }
    }

    void update(const OxJetStatement& s) {
        m_plan.kind = OxJetSqlPlan::Change;
        std::vector<const OxJetTableRef*> tables;
        std::vector<const OxJetExpr*> conditions;
        flatten(*s.source, tables, conditions);
        // The table written: the one the assigned columns belong to.
        const OxJetTableRef* written = tables.front();
        // With a join, the first assignment decides which table is written. It is the table its
        // qualifier names or, unqualified, the first table in join order whose catalog entry has
        // the column; no match fails as not updateable.
        if (tables.size() > 1) {
            const OxJetExpr& first = *s.assignments.front().first;
            written = nullptr;
            for (const OxJetTableRef* ref : tables) {
                const std::wstring q = ref->alias.empty() ? ref->name : ref->alias;
                if (!first.qualifier.empty()
                        ? OxText::equalsNoCase(q, first.qualifier)
                        : (m_catalog.findTable(ref->name) &&
                           m_catalog.findTable(ref->name)->column(first.name))) {
                    written = ref;
                    break;
                }
            }
            if (!written)
                fail(L"Operation must use an updateable query.");
        }
        const Catalog::Table* t = target(written->name);
        // The written table goes into a fresh scope first. The other tables then render through
        // tableRef into the same scope and are noted in plan.tables, while the written one is
        // noted only as targetTable.
        m_scopes.emplace_back();
        const std::wstring qualifier = written->alias.empty() ? written->name : written->alias;
        m_scopes.back().push_back({qualifier, t});
        std::wstring from;
        for (const OxJetTableRef* ref : tables)
            if (ref != written)
                from += (from.empty() ? L"" : L", ") + tableRef(*ref);
        std::wstring sets;
        // Every assignment must name a column of the written table, qualified only by that table's
        // qualifier, and stores through the column's conversion.
        for (const auto& [column, value] : s.assignments) {
            if (!column->qualifier.empty() && !OxText::equalsNoCase(column->qualifier, qualifier))
                fail(L"Operation must use an updateable query.");
            const Catalog::Column* c = t->column(column->name);
            if (!c)
                fail(L"Unknown field name: '" + column->name + L"'.");
            sets += (sets.empty() ? L"" : L", ") + quote(c->name) + L" = " + assigned(*value, *c);
        }
        std::wstring where;
        // The join's ON conditions and the WHERE are ANDed, so UPDATE A INNER JOIN B ON c SET ...
        // WHERE w becomes UPDATE A SET ... FROM B WHERE c AND w.
        for (const OxJetExpr* on : conditions)
            where += (where.empty() ? L"" : L" AND ") + expr(*on, Ctx::Condition).sql;
        if (s.where)
            where += (where.empty() ? L"" : L" AND ") + expr(*s.where, Ctx::Condition).sql;
        // The alias is written when the qualifier differs from the engine name, in a compare that
        // respects case.
        m_plan.sql = L"UPDATE " + quote(t->engineName) +
                     (qualifier != t->engineName ? L" AS " + quote(qualifier) : L"") + L" SET " +
                     sets;
        if (!from.empty())
            m_plan.sql += L" FROM " + from;
        if (!where.empty())
            m_plan.sql += L" WHERE " + where;
        m_scopes.pop_back();
    }

    void remove(const OxJetStatement& s) {
        m_plan.kind = OxJetSqlPlan::Change;
        // DELETE targets the source's table name and uses its alias or name as the qualifier, so
        // WHERE resolves against that single table.
        const Catalog::Table* t = target(s.source->name);
        m_scopes.emplace_back();
        const std::wstring qualifier = s.source->alias.empty() ? s.source->name : s.source->alias;
        m_scopes.back().push_back({qualifier, t});
        m_plan.sql = L"DELETE FROM " + quote(t->engineName) +
                     (qualifier != t->engineName ? L" AS " + quote(qualifier) : L"");
        if (s.where)
            m_plan.sql += L" WHERE " + expr(*s.where, Ctx::Condition).sql;
        m_scopes.pop_back();
    }

    Catalog& m_catalog;
    OxJetSqlPlan& m_plan;
    // Stack of FROM scopes with the innermost at the back, pushed and popped around each select
    // part, subquery source, INSERT, UPDATE and DELETE.
    std::vector<Scope> m_scopes;
    // 0 only while the outermost select renders; each nested select raises it.
    int m_depth = 0;
    // Numbering for unnamed subqueries, shared across the whole statement.
    int m_subqueries = 0;
    // On while an aggregate function's argument renders.
    bool m_inAggregate = false;
};
}  // namespace

// Public access to the same double-quote quoting used in the rendered SQL.
std::wstring OxJetSqlRenderer::quote(const std::wstring& name) {
    return ::quote(name);
}

OxJetSqlPlan OxJetSqlRenderer::render(const OxJetStatement& statement, OxJetSqlCatalog& catalog) {
    // A new plan and renderer per call, so no scope, depth or counter state carries between
    // statements.
    OxJetSqlPlan plan;
    Renderer(catalog, plan).statement(statement);
    return plan;
}

OxJetSqlPlan OxJetSqlRenderer::renderSelect(const OxJetSelect& select, OxJetSqlCatalog& catalog) {
    OxJetSqlPlan plan;
    Renderer r(catalog, plan);
    // Renders as a nested select. TOP becomes a LIMIT, no tie columns, count query or direct read
    // are planned, and parameterCount is left unset; item types are still recorded, since the
    // depth starts at 0.
    plan.kind = OxJetSqlPlan::Query;
    plan.sql = r.select(select, false);
    return plan;
}

std::wstring OxJetSqlRenderer::renderDefault(const std::wstring& jetExpression,
                                             OxJetSqlCatalog& catalog) {
    // A leading = is dropped, so "=0" and "0" give the same result; blank text gives an empty
    // result.
    std::wstring text = OxText::trim(jetExpression);
    if (!text.empty() && text.front() == L'=')
        text.erase(0, 1);
    if (text.empty())
        return {};
    // The expression is parsed as a select of that one item, so malformed text throws from the
    // parser; a second item or a FROM is refused.
    const OxJetStatement s = OxJetSqlParser::parse(L"SELECT " + text);
    if (s.select->items.size() != 1 || !s.select->from.empty())
        throw OxJetSqlError(L"Syntax error in default value '" + jetExpression + L"'.");
    const OxJetSqlPlan plan = renderSelect(*s.select, catalog);
    // "SELECT <expr> AS ..." without the SELECT and the name.
    std::wstring body = plan.sql.substr(7);
    // Only a non-column item gets the Expr1000 name, so a bare column default has nothing to
    // strip; rfind finds the last occurrence, the one core appended after the item.
    const size_t as = body.rfind(L" AS \"Expr1000\"");
    if (as != std::wstring::npos)
        body.erase(as);
    // The brackets keep the expression a single operand wherever the text is placed.
    return L"(" + body + L")";
}
