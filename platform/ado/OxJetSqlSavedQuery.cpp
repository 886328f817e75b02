/*
 * Turns a parsed SELECT into the rows an Access file's catalog keeps for a saved query, and turns
 * such rows back into Jet SQL. build() makes one row per part of the statement in a fixed order
 * (start, kind, flags, tables, columns, joins, WHERE, GROUP BY, HAVING, ORDER BY, end).
 * Expressions are stored as fully parenthesized Jet text from jetText(). rowsOf() accepts the rows
 * only if they survive a round trip: rebuild() writes SQL from them, that SQL is parsed and built
 * again, and both row sets must print identically through shown(). cannot() raises OxJetSqlError
 * for any construct the rows cannot hold.
 */
#include "platform/ado/OxJetSqlSavedQuery.h"

#include <cmath>

#include "platform/ado/OxJetSqlLexer.h"
#include "platform/ado/OxJetSqlParser.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

using OxJetSqlSavedQuery::Row;

namespace {
// Bits of the Flag value in the kAttrFlags row; build() sets them and rebuild() tests them, so
// both must use the same values.
constexpr int kSelectStar = 0x01;
constexpr int kDistinct = 0x02;
constexpr int kDistinctRow = 0x08;
constexpr int kTop = 0x10;
constexpr int kPercent = 0x20;

std::wstring bracket(const std::wstring& name) {
    return L"[" + name + L"]";
}

// Flag of the kAttrKind row for a SELECT; rebuild() accepts only this kind.
constexpr int kSelect = 1;
// Attribute codes of the rows, matching the literal cases in rebuild()'s switch.
constexpr int kAttrKind = 1, kAttrFlags = 3, kAttrTable = 5, kAttrColumn = 6, kAttrJoin = 7,
              kAttrWhere = 8, kAttrGroup = 9, kAttrHaving = 10, kAttrOrder = 11, kAttrEnd = 255;

[[noreturn]] void cannot(const std::wstring& what) {
    throw OxJetSqlError(L"A saved query cannot keep " + what +
                        L" in an Access file; the query is not created.");
}

// An expression as Jet SQL, every operation in parentheses so that the text says the
// order of evaluation whatever the operators' precedence.
std::wstring jetText(const OxJetExpr& e) {
    // Each operand is rendered recursively, so nested operations get their own parentheses.
    auto arg = [&](size_t i) { return jetText(*e.args.at(i)); };
    // Used only by the kinds that can carry NOT (BETWEEN, IN, LIKE, IS NULL).
    const std::wstring neg = e.negated ? L"NOT " : L"";
    switch (e.kind) {
        case OxJetExpr::Null:
            return L"Null";
        case OxJetExpr::Number:
            // The number keeps the text it was written with, so it reads back unchanged.
            return e.text;
        case OxJetExpr::Text: {
            std::wstring out = L"\"";
            // Double quotes inside the text are doubled, e.g. a"b becomes "a""b".
            for (wchar_t c : e.text) out += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
            return out + L"\"";
        }
        case OxJetExpr::Date: {
            const OxDateTime d(e.serial);
            // The date must be in OxDateTime's range, and an OxDateTime built from it must report
            // the same serial; otherwise the query is refused.
            if (!OxDateTime::isSerialInRange(e.serial) || d.serial() != e.serial)
                cannot(L"this date");
            return oxFormat(L"#%d/%d/%d %d:%02d:%02d#", d.getMonth(), d.getDay(), d.getYear(),
                            d.getHour(), d.getMinute(), d.getSecond());
        }
        case OxJetExpr::Boolean:
            return e.serial != 0 ? L"True" : L"False";
        case OxJetExpr::Parameter:
            cannot(L"parameters");
        case OxJetExpr::Column:
            // Qualifier and name are each bracketed, e.g. t.x becomes [t].[x].
            return (e.qualifier.empty() ? L"" : bracket(e.qualifier) + L".") + bracket(e.name);
        case OxJetExpr::Star:
            return (e.qualifier.empty() ? L"" : bracket(e.qualifier) + L".") + L"*";
        case OxJetExpr::Unary:
            // NOT needs a space before its operand; a symbol such as - is joined directly, e.g.
            // (-[x]).
            return L"(" + e.op + (e.op == L"NOT" ? L" " : L"") + arg(0) + L")";
        case OxJetExpr::Binary:
            return L"(" + arg(0) + L" " + e.op + L" " + arg(1) + L")";
        case OxJetExpr::Call: {
            std::wstring out = e.name + L"(";
            for (size_t i = 0; i < e.args.size(); ++i) out += (i ? L", " : L"") + arg(i);
            return out + L")";
        }
        case OxJetExpr::Between:
            return L"(" + arg(0) + L" " + neg + L"BETWEEN " + arg(1) + L" AND " + arg(2) + L")";
        case OxJetExpr::InList: {
            std::wstring out = L"(" + arg(0) + L" " + neg + L"IN (";
            for (size_t i = 1; i < e.args.size(); ++i) out += (i > 1 ? L", " : L"") + arg(i);
            return out + L"))";
        }
        case OxJetExpr::Like:
            return L"(" + arg(0) + L" " + neg + L"LIKE " + arg(1) + L")";
        case OxJetExpr::IsNull:
            return L"(" + arg(0) + L" IS " + neg + L"NULL)";
        case OxJetExpr::InSelect:
        case OxJetExpr::Exists:
        case OxJetExpr::Subquery:
            cannot(L"subqueries");
    }
    cannot(L"this expression");
}

// Builds a row with no flag; hasFlag stays false until flagged() is applied.
Row row(int attribute, std::wstring name1 = {}, std::wstring name2 = {},
        std::wstring expression = {}) {
    Row r;
    r.attribute = attribute;
    r.name1 = std::move(name1);
    r.name2 = std::move(name2);
    r.expression = std::move(expression);
    return r;
}

Row flagged(Row r, int flag) {
    r.flag = flag;
    r.hasFlag = true;
    return r;
}

// A table is referred to by its alias when it has one, and by its name otherwise.
const std::wstring& nameOf(const OxJetTableRef& t) {
    return t.alias.empty() ? t.name : t.alias;
}

// The tables of a join chain in order, and its joins: each adds one table to those before.
void flatten(const OxJetTableRef& ref, std::vector<const OxJetTableRef*>& tables,
             std::vector<const OxJetTableRef*>& joins) {
    // Only a left-deep chain is accepted: each join's right side must be a plain table. For (A
    // JOIN B) JOIN C, tables become A, B, C and joins become the A-B join, then the outer one.
    if (ref.kind == OxJetTableRef::Subquery)
        cannot(L"subqueries");
    if (ref.kind == OxJetTableRef::Table) {
        tables.push_back(&ref);
        return;
    }
    if (ref.right->kind != OxJetTableRef::Table)
        cannot(L"a join nested on its right side");
    // The left side is flattened first, so tables and joins keep their reading order.
    flatten(*ref.left, tables, joins);
    tables.push_back(ref.right.get());
    joins.push_back(&ref);
}

// Whether the expression names the table (or alias).
bool names(const OxJetExpr& e, const std::wstring& table) {
    // The qualifier is compared without case; an unqualified column never matches.
    if ((e.kind == OxJetExpr::Column || e.kind == OxJetExpr::Star) &&
        OxText::equalsNoCase(e.qualifier, table))
        return true;
    for (const auto& a : e.args)
        if (names(*a, table))
            return true;
    return false;
}

// The rows as one text, to compare them.
std::wstring shown(const std::vector<Row>& rows) {
    std::wstring out;
    for (const Row& r : rows)
        out += oxFormat(L"%d|%s|%s|%s|%d\n", r.attribute, r.name1, r.name2, r.expression, r.flag);
    return out;
}

std::vector<Row> build(const OxJetSelect& s);
}  // namespace

namespace OxJetSqlSavedQuery {
// The SQL of a saved SELECT query, or empty when it is another kind or cannot be rebuilt.
std::wstring rebuild(const std::vector<Row>& rows, bool& isSelect) {
    // The rows are first sorted into parts by attribute, regardless of their order; a repeated
    // WHERE, HAVING or flags row replaces the earlier one.
    int type = 0, flags = 0;
    std::wstring top;
    std::vector<const Row*> tables, columns, joins, orders, groups;
    std::wstring where, having;
    bool parameters = false;
    for (const Row& r : rows) {
        switch (r.attribute) {
            case 1:
                type = r.flag;
                break;
            case 2:
                parameters = true;
                break;
            case 3:
                flags = r.flag;
                top = r.name1;
                break;
            case 4:
                return {};  // IN 'other database'
            case 5:
                tables.push_back(&r);
                break;
            case 6:
                columns.push_back(&r);
                break;
            case 7:
                joins.push_back(&r);
                break;
            case 8:
                where = r.expression;
                break;
            case 9:
                groups.push_back(&r);
                break;
            case 10:
                having = r.expression;
                break;
            case 11:
                orders.push_back(&r);
                break;
            default:
                break;
        }
    }
    // Any parameter row makes the query something other than a plain SELECT here.
    isSelect = type == 1 && !parameters;
    if (!isSelect)
        return {};
    std::wstring sql = L"SELECT ";
    if (flags & kDistinct)
        sql += L"DISTINCT ";
    else if (flags & kDistinctRow)
        sql += L"DISTINCTROW ";
    // A TOP flag without a count writes no TOP clause.
    if ((flags & kTop) && !top.empty())
        sql += L"TOP " + top + ((flags & kPercent) ? L" PERCENT " : L" ");
    std::wstring items;
    // The star flag comes first, so named columns follow it: "*, [x] AS [a]".
    if (flags & kSelectStar)
        items = L"*";
    for (const Row* c : columns) {
        if (!items.empty())
            items += L", ";
        items += c->expression;
        if (!c->name1.empty())
            items += L" AS " + bracket(c->name1);
    }
    // With no star flag and no columns, there is no statement to write.
    if (items.empty())
        return {};
    sql += items;
    // FROM: the joins nest as they are listed; tables in no join follow with commas.
    std::vector<std::wstring> joined;  // names (aliases) inside the join expression
    std::wstring from;
    // Joins and the tables they match are found by alias when present, otherwise by table name.
    auto nameOf = [](const Row* t) { return t->name2.empty() ? t->name1 : t->name2; };
    // Writes a table as [name] or [name] AS [alias]; a name missing from the table rows is written
    // bracketed as given.
    auto refOf = [&](const std::wstring& name) -> std::wstring {
        for (const Row* t : tables)
            if (OxText::equalsNoCase(nameOf(t), name))
                return t->name2.empty() ? bracket(t->name1)
                                        : bracket(t->name1) + L" AS " + bracket(t->name2);
        return bracket(name);
    };
    // Case-insensitive membership in the names already placed in the join expression.
    auto inJoin = [&](const std::wstring& name) {
        for (const auto& j : joined)
            if (OxText::equalsNoCase(j, name))
                return true;
        return false;
    };
    for (size_t i = 0; i < joins.size(); ++i) {
        const Row* j = joins[i];
        // Join flag 2 is LEFT, 3 is RIGHT, and any other value is INNER.
        const wchar_t* kind = j->flag == 2   ? L" LEFT JOIN "
                              : j->flag == 3 ? L" RIGHT JOIN "
                                             : L" INNER JOIN ";
        // Joins of the same pair of tables are one join with all their conditions.
        std::wstring on = j->expression;
        // Only consecutive join rows with the same two names are merged; for example, two rows for
        // A-B become ON (c1) AND (c2).
        while (i + 1 < joins.size() && OxText::equalsNoCase(joins[i + 1]->name1, j->name1) &&
               OxText::equalsNoCase(joins[i + 1]->name2, j->name2)) {
            on = L"(" + on + L") AND (" + joins[++i]->expression + L")";
        }
        if (from.empty()) {
            // The first join places both of its tables.
            from = refOf(j->name1) + kind + refOf(j->name2) + L" ON " + on;
            joined.push_back(j->name1);
            joined.push_back(j->name2);
        } else if (inJoin(j->name1) && !inJoin(j->name2)) {
            // Each later join must add exactly one new table, and the chain so far is wrapped in
            // parentheses.
            from = L"(" + from + L")" + kind + refOf(j->name2) + L" ON " + on;
            joined.push_back(j->name2);
        } else if (inJoin(j->name2) && !inJoin(j->name1)) {
            // The new table is the row's first name but is written on the right, so LEFT and RIGHT
            // swap to keep the same meaning.
            const wchar_t* mirrored = j->flag == 2   ? L" RIGHT JOIN "
                                      : j->flag == 3 ? L" LEFT JOIN "
                                                     : L" INNER JOIN ";
            from = L"(" + from + L")" + mirrored + refOf(j->name1) + L" ON " + on;
            joined.push_back(j->name1);
        } else {
            return {};  // a shape this rebuild does not follow
        }
    }
    // Tables in no join follow the join expression, separated by commas, in the order of the table
    // rows.
    for (const Row* t : tables)
        if (!inJoin(nameOf(t)))
            from += (from.empty() ? L"" : L", ") + refOf(nameOf(t));
    if (!from.empty())
        sql += L" FROM " + from;
    if (!where.empty())
        sql += L" WHERE " + where;
    if (!groups.empty()) {
        sql += L" GROUP BY ";
        for (size_t i = 0; i < groups.size(); ++i) sql += (i ? L", " : L"") + groups[i]->expression;
    }
    if (!having.empty())
        sql += L" HAVING " + having;
    if (!orders.empty()) {
        sql += L" ORDER BY ";
        // A name1 of "D" (any case) marks a descending key.
        for (size_t i = 0; i < orders.size(); ++i)
            sql += (i ? L", " : L"") + orders[i]->expression +
                   (OxText::equalsNoCase(orders[i]->name1, L"D") ? L" DESC" : L"");
    }
    return sql;
}

}  // namespace OxJetSqlSavedQuery

namespace {
// Rows come in the order rebuild() reads them and in the order the round-trip comparison in
// rowsOf() checks them.
std::vector<Row> build(const OxJetSelect& s) {
    if (!s.unions.empty())
        cannot(L"UNION");
    if (!s.into.empty())
        cannot(L"SELECT ... INTO");
    std::vector<Row> rows;
    // The first row has attribute 0 and a flag of 0.
    rows.push_back(flagged(row(0), 0));
    rows.push_back(flagged(row(kAttrKind), kSelect));
    int flags = 0;
    std::wstring top;
    if (s.distinct)
        flags |= kDistinct;
    if (s.distinctRow)
        flags |= kDistinctRow;
    if (s.hasTop) {
        // TOP must be a whole number from 1 to 2147483647, even with PERCENT; the count is stored
        // as text, e.g. 10 as "10".
        if (s.top < 1 || s.top != std::floor(s.top) || s.top > 2147483647.0)
            cannot(L"this TOP count");
        flags |= kTop | (s.topPercent ? kPercent : 0);
        top = oxFormat(L"%.0f", s.top);
    }
    std::vector<Row> columns;
    for (size_t i = 0; i < s.items.size(); ++i) {
        const OxJetSelectItem& item = s.items[i];
        // An unqualified * becomes the star flag instead of a column row and is accepted only as
        // the first item; a qualified t.* stays a column.
        if (item.expr->kind == OxJetExpr::Star && item.expr->qualifier.empty()) {
            if (i != 0)
                cannot(L"* after other columns");
            flags |= kSelectStar;
            continue;
        }
        columns.push_back(flagged(row(kAttrColumn, item.alias, {}, jetText(*item.expr)), 0));
    }
    // The flags row is added only after every item has been seen, because a * item changes the
    // flags.
    rows.push_back(flagged(row(kAttrFlags, top), flags));
    std::vector<const OxJetTableRef*> tables, joins;
    bool joined = false;
    // FROM may hold at most one join chain, plus any number of plain tables separated by commas.
    for (const auto& ref : s.from) {
        if (ref->kind == OxJetTableRef::Join) {
            if (joined)
                cannot(L"two separate joins in FROM");
            joined = true;
        }
        flatten(*ref, tables, joins);
    }
    // Table rows carry name and alias and have no flag.
    for (const OxJetTableRef* t : tables) rows.push_back(row(kAttrTable, t->name, t->alias));
    rows.insert(rows.end(), columns.begin(), columns.end());
    for (const OxJetTableRef* j : joins) {
        // The left side is flattened again so the condition can be matched against the tables
        // already joined.
        const std::wstring on = jetText(*j->on);
        // The table before it that the condition names joins the new one.
        std::vector<const OxJetTableRef*> before, none;
        flatten(*j->left, before, none);
        // The join is recorded from the last earlier table the condition names, defaulting to the
        // table just before. For A JOIN B ON A.x=B.x JOIN C ON A.y=C.y, the second row is (A, C).
        const OxJetTableRef* from = before.back();
        for (const OxJetTableRef* t : before)
            if (names(*j->on, nameOf(*t)))
                from = t;
        // Any join type other than LEFT or RIGHT is stored as inner (1).
        const int kind = j->joinType == L"LEFT" ? 2 : j->joinType == L"RIGHT" ? 3 : 1;
        rows.push_back(flagged(row(kAttrJoin, nameOf(*from), nameOf(*j->right), on), kind));
    }
    if (s.where)
        rows.push_back(row(kAttrWhere, {}, {}, jetText(*s.where)));
    for (const auto& g : s.groupBy)
        rows.push_back(flagged(row(kAttrGroup, {}, {}, jetText(*g)), 0));
    if (s.having)
        rows.push_back(row(kAttrHaving, {}, {}, jetText(*s.having)));
    for (const auto& o : s.orderBy)
        rows.push_back(
            flagged(row(kAttrOrder, o.descending ? L"D" : L"", {}, jetText(*o.expr)), 0));
    // The end row closes the list and has no flag.
    rows.push_back(row(kAttrEnd));
    return rows;
}
}  // namespace

namespace OxJetSqlSavedQuery {
std::vector<Row> rowsOf(const OxJetSelect& select) {
    const std::vector<Row> rows = build(select);
    // The rows must give the statement back: read again, they make the same rows.
    bool isSelect = false;
    // An empty result (a shape rebuild() does not follow) or a parse error leaves again empty.
    // That can never equal shown(rows), which always holds at least the fixed rows, so the query
    // is refused.
    const std::wstring sql = rebuild(rows, isSelect);
    std::wstring again;
    try {
        if (!sql.empty())
            again = shown(build(*OxJetSqlParser::parse(sql).select));
    } catch (const OxJetSqlError&) {
        again.clear();
    }
    // The rebuilt statement must give the same rows field by field, flags included.
    if (again != shown(rows))
        cannot(L"this statement's shape (it reads back differently)");
    return rows;
}
}  // namespace OxJetSqlSavedQuery
