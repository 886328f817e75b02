/*
 * Answers the session's catalog questions (tables, columns, primary keys, indexes, procedures) by
 * calling ODBC catalog functions and reading each result set as rows of text, picking fields by
 * their standard column positions. Because drivers treat name restrictions as patterns, results
 * are filtered again by exact, case-insensitive name, and columns, keys and indexes first look up
 * the table's schema through schemaOf. Driver errors caught as OxDBException go to fail. Catalog
 * changes are built as SQL text, mostly by m_dialect, and run through execute with no rows wanted.
 */
#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "platform/ado/OxAdoOdbcSession.h"
#include "platform/ado/OxAdoOdbcTypes.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxDBVariant.h"
#include "platform/odbc/OxOdbcStatement.h"

using namespace OxAdo;
using namespace OxAdoOdbc;

namespace {
// Reads the rows a catalog function left on a statement, every column as text.
std::vector<std::vector<std::wstring>> readAll(OxOdbcStatement& st) {
    std::vector<std::vector<std::wstring>> rows;
    // The column count is read once; every column of each row is then fetched by its 1-based
    // number as character data into the same variant, and a null becomes empty text, so callers
    // cannot tell null from empty.
    const SQLSMALLINT n = st.numResultCols();
    OxDBVariant v;
    while (st.fetchScroll(SQL_FETCH_NEXT)) {
        std::vector<std::wstring> row;
        for (SQLSMALLINT c = 1; c <= n; ++c) {
            st.getData(static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, v);
            row.push_back(v.isNull() ? std::wstring() : v.m_str);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A field past the end of a short row reads as empty text, so a driver returning fewer columns
// than the standard result set gives empty fields instead of an out-of-range access.
std::wstring at(const std::vector<std::wstring>& row, size_t i) {
    return i < row.size() ? row[i] : std::wstring();
}

// Empty or unparsable text gives the fallback: "3" gives 3, while "" or "x" gives otherwise.
// std::stol's invalid_argument and out_of_range are both caught.
long numberAt(const std::vector<std::wstring>& row, size_t i, long otherwise = 0) {
    const std::wstring s = at(row, i);
    try {
        return s.empty() ? otherwise : std::stol(s);
    } catch (...) {
        return otherwise;
    }
}

// A catalog argument: null for an empty text (no restriction).
struct Arg {
    // The UTF-8 copy lives as long as the Arg, so ptr() stays valid during the narrow catalog
    // call. Empty text passes a null pointer with length 0, which the catalog functions take as no
    // restriction.
    explicit Arg(const std::wstring& s) : text(OxText::toUtf8(s)), empty(s.empty()) {}
    SQLCHAR* ptr() { return empty ? nullptr : reinterpret_cast<SQLCHAR*>(text.data()); }
    SQLSMALLINT len() const { return empty ? 0 : static_cast<SQLSMALLINT>(text.size()); }
    std::string text;
    bool empty;
};
}  // namespace

std::vector<OxAdoTableInfo> OxAdoOdbcSession::tables(const std::wstring& tableName,
                                                     const std::wstring& tableType) {
    std::vector<OxAdoTableInfo> out;
    try {
        OxOdbcStatement st(&database());
        st.tables(tableName, tableType);
        for (const auto& row : readAll(st)) {
            OxAdoTableInfo t;
            // Standard SQLTables result positions: 0 catalog, 1 schema, 2 table name, 3 table
            // type, 4 remarks.
            t.catalog = at(row, 0);
            t.schema = at(row, 1);
            t.name = at(row, 2);
            t.type = at(row, 3);
            t.description = at(row, 4);
            // A restriction by name is a pattern to the driver: "_" would match anything.
            if (!tableName.empty() && !OxText::equalsNoCase(t.name, tableName))
                continue;
            out.push_back(std::move(t));
        }
    } catch (const OxDBException& e) {
        fail(e);
    }
    return out;
}

// The schema of a table the caller names without one: the first that holds it.
std::wstring OxAdoOdbcSession::schemaOf(const std::wstring& tableName) {
    // An exact, case-sensitive name match wins; otherwise the first case-insensitive match from
    // tables(). With no table found the schema is empty, meaning no restriction. Example: "ORDERS"
    // in schema a and "Orders" in schema b, asked for "Orders", gives b.
    const auto found = tables(tableName, {});
    for (const auto& t : found)
        if (t.name == tableName)
            return t.schema;
    return found.empty() ? std::wstring() : found.front().schema;
}

std::vector<OxAdoColumnDesc> OxAdoOdbcSession::columns(const std::wstring& tableName) {
    std::vector<OxAdoColumnDesc> out;
    try {
        const std::wstring schema = schemaOf(tableName);
        OxOdbcStatement st(&database());
        st.allocate();
        Arg sch(schema), name(tableName);
        OxDBException::check(SQLColumnsA(st.hstmt(), nullptr, 0, sch.ptr(), sch.len(), name.ptr(),
                                         name.len(), nullptr, 0),
                             SQL_HANDLE_STMT, st.hstmt());
        for (const auto& row : readAll(st)) {
            // The table name passed to SQLColumns is a pattern, so rows for other tables it
            // matched are dropped. Positions used: 2 table, 3 column, 4 SQL type, 6 size, 8
            // decimal digits, 10 nullable, 11 remarks, 12 default, 16 ordinal.
            if (!OxText::equalsNoCase(at(row, 2), tableName))
                continue;
            OxAdoColumnDesc c;
            c.name = at(row, 3);
            // The catalog does not say whether integers are unsigned: they are taken signed.
            const auto sqlType = static_cast<SQLSMALLINT>(numberAt(row, 4));
            c.type = adoTypeOf(sqlType, OxOdbcColumnType::of(sqlType, false, false));
            const long size = numberAt(row, 6);
            // Only text and binary columns get a defined size; precision takes the raw column size
            // for every type.
            c.definedSize = isTextType(c.type) || isBinaryType(c.type)
                                ? definedSizeOf(c.type, static_cast<SQLULEN>(size))
                                : 0;
            c.precision = static_cast<int>(size);
            c.numericScale = static_cast<int>(numberAt(row, 8));
            // A missing NULLABLE field counts as nullable, and so does SQL_NULLABLE_UNKNOWN: only
            // SQL_NO_NULLS makes a column non-nullable.
            const bool nullable = numberAt(row, 10, SQL_NULLABLE) != SQL_NO_NULLS;
            c.attributes = nullable ? adColNullable : 0;
            c.ordinal = static_cast<int>(numberAt(row, 16));
            const std::wstring def = at(row, 12);
            c.setProperty(L"Default", def.empty() ? OxVariant() : OxVariant(def));
            c.setProperty(L"Nullable", OxVariant(nullable));
            c.setProperty(L"AutoIncrement", OxVariant(false));
            c.setProperty(L"Description",
                          at(row, 11).empty() ? OxVariant() : OxVariant(at(row, 11)));
            // Session-wide column properties fill in only names not set above, so the per-column
            // values from the catalog win.
            for (const auto& [n, v] : columnProperties())
                if (!c.property(n))
                    c.setProperty(n, v);
            out.push_back(std::move(c));
        }
    } catch (const OxDBException& e) {
        fail(e);
    }
    return out;
}

std::vector<std::wstring> OxAdoOdbcSession::primaryKey(const std::wstring& tableName) {
    std::vector<std::pair<long, std::wstring>> keys;
    try {
        const std::wstring schema = schemaOf(tableName);
        OxOdbcStatement st(&database());
        st.allocate();
        Arg sch(schema), name(tableName);
        OxDBException::check(
            SQLPrimaryKeysA(st.hstmt(), nullptr, 0, sch.ptr(), sch.len(), name.ptr(), name.len()),
            SQL_HANDLE_STMT, st.hstmt());
        // Position 3 is the column name and 4 its key sequence. Sorting the pairs puts the columns
        // in key order: (2,"b"),(1,"a") gives a, b.
        for (const auto& row : readAll(st)) keys.emplace_back(numberAt(row, 4), at(row, 3));
    } catch (const OxDBException& e) {
        fail(e);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::wstring> out;
    for (auto& k : keys) out.push_back(std::move(k.second));
    return out;
}

std::vector<OxAdoIndexInfo> OxAdoOdbcSession::indexes(const std::wstring& tableName) {
    std::vector<OxAdoTableInfo> tablesToList;
    // Without a name, indexes of every table of type TABLE are listed, one SQLStatistics call per
    // table.
    if (tableName.empty())
        tablesToList = tables({}, L"TABLE");
    else
        tablesToList.push_back({{}, schemaOf(tableName), tableName, {}, {}});
    std::vector<OxAdoIndexInfo> out;
    for (const auto& t : tablesToList) {
        // The key is read before the statistics so the matching index can be marked as the primary
        // key below.
        const std::vector<std::wstring> key = primaryKey(t.name);
        std::vector<OxAdoIndexInfo> found;
        try {
            OxOdbcStatement st(&database());
            st.allocate();
            Arg sch(t.schema), name(t.name);
            OxDBException::check(SQLStatisticsA(st.hstmt(), nullptr, 0, sch.ptr(), sch.len(),
                                                name.ptr(), name.len(), SQL_INDEX_ALL, SQL_QUICK),
                                 SQL_HANDLE_STMT, st.hstmt());
            for (const auto& row : readAll(st)) {
                // Rows of type SQL_TABLE_STAT describe the table rather than an index, and rows
                // without an index name are not index columns; both are skipped. Positions: 3
                // non-unique, 5 index name, 6 type, 7 ordinal, 8 column, 9 ascending or
                // descending.
                if (numberAt(row, 6) == SQL_TABLE_STAT || at(row, 5).empty())
                    continue;
                OxAdoIndexInfo i;
                i.catalog = at(row, 0);
                i.schema = at(row, 1);
                i.tableName = t.name;
                i.indexName = at(row, 5);
                // NON_UNIQUE false means unique; a missing value defaults to 1, which reads as
                // non-unique.
                i.unique = numberAt(row, 3, 1) == SQL_FALSE;
                i.clustered = numberAt(row, 6) == SQL_INDEX_CLUSTERED;
                i.ordinal = static_cast<int>(numberAt(row, 7, 1));
                i.columnName = at(row, 8);
                i.descending = at(row, 9) == L"D";
                found.push_back(std::move(i));
            }
        } catch (const OxDBException& e) {
            fail(e);
        }
        // The primary key is the unique index over exactly the key's columns.
        bool keyFound = false;
        // Consecutive rows with the same index name form one index, since SQLStatistics orders its
        // rows by index and then ordinal. The column lists are compared in order and
        // case-sensitively, and only the first unique match is marked: with key {id}, two unique
        // indexes over {id} mark only the first.
        for (size_t a = 0; a < found.size();) {
            size_t b = a;
            std::vector<std::wstring> cols;
            while (b < found.size() && found[b].indexName == found[a].indexName)
                cols.push_back(found[b++].columnName);
            const bool isKey = !keyFound && found[a].unique && !key.empty() && cols == key;
            for (size_t k = a; k < b; ++k) found[k].primaryKey = isKey;
            keyFound = keyFound || isKey;
            a = b;
        }
        // A key without an index of its own (a row-id key) is listed under its name.
        if (!keyFound && !key.empty())
            for (size_t k = 0; k < key.size(); ++k)
                found.push_back({{},
                                 t.schema,
                                 t.name,
                                 L"PRIMARY KEY",
                                 true,
                                 true,
                                 false,
                                 static_cast<int>(k + 1),
                                 key[k],
                                 false});
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

std::vector<OxAdoProcedureInfo> OxAdoOdbcSession::procedures() {
    std::vector<OxAdoProcedureInfo> out;
    try {
        OxOdbcStatement st(&database());
        st.allocate();
        // The return code is checked here rather than through OxDBException::check, so a failing
        // call gives an empty list rather than an error.
        const SQLRETURN rc = SQLProceduresA(st.hstmt(), nullptr, 0, nullptr, 0, nullptr, 0);
        // A driver without procedures says so: the list is then empty.
        if (!SQL_SUCCEEDED(rc))
            return out;
        for (const auto& row : readAll(st)) {
            OxAdoProcedureInfo p;
            p.catalog = at(row, 0);
            p.schema = at(row, 1);
            p.name = at(row, 2);
            // The name is cut at its first semicolon: "proc;1" becomes "proc".
            const size_t semi = p.name.find(L';');
            if (semi != std::wstring::npos)
                p.name.erase(semi);  // the version number some drivers add
            // Position 7 is the procedure type; a missing value defaults to 1.
            p.type = static_cast<int>(numberAt(row, 7, 1));
            // The engine's own routines are not the database's.
            if (OxText::equalsNoCase(p.schema, L"pg_catalog") ||
                OxText::equalsNoCase(p.schema, L"information_schema") ||
                OxText::equalsNoCase(p.schema, L"sys"))
                continue;
            out.push_back(std::move(p));
        }
    } catch (const OxDBException& e) {
        fail(e);
    }
    return out;
}

// ---------------------------------------------------------------- catalog changes

void OxAdoOdbcSession::runDdl(const std::wstring& statement) {
    // Each catalog change runs through execute with no parameters and no rows wanted; the
    // affected-row count is discarded.
    long unused = 0;
    OxAdoExecArgs args;
    args.wantRows = false;
    execute(statement, {}, args, unused);
}

void OxAdoOdbcSession::createTable(const OxAdoTableDesc& table) {
    // An empty column list is rejected with an invalid-argument HRESULT before any SQL is built.
    if (table.columns.empty())
        throw OxAdoProviderError(hresultOf(adErrInvalidArgument),
                                 L"A table needs at least one column.");
    runDdl(m_dialect.createTable(table));
}

void OxAdoOdbcSession::dropTable(const std::wstring& tableName) {
    // Dropping builds its own text with the quoted name; the other changes take their text from
    // the dialect.
    runDdl(L"DROP TABLE " + quoteIdentifier(tableName));
}

void OxAdoOdbcSession::renameTable(const std::wstring& oldName, const std::wstring& newName) {
    runDdl(m_dialect.renameTable(oldName, newName));
}

void OxAdoOdbcSession::addColumn(const std::wstring& tableName, const OxAdoColumnDesc& column) {
    runDdl(m_dialect.addColumn(tableName, column));
}

void OxAdoOdbcSession::dropColumn(const std::wstring& tableName, const std::wstring& columnName) {
    runDdl(m_dialect.dropColumn(tableName, columnName));
}

void OxAdoOdbcSession::renameColumn(const std::wstring& tableName, const std::wstring& oldName,
                                    const std::wstring& newName) {
    runDdl(m_dialect.renameColumn(tableName, oldName, newName));
}

void OxAdoOdbcSession::setColumnProperty(const std::wstring& tableName,
                                         const std::wstring& columnName,
                                         const std::wstring& property, const OxVariant& value) {
    // Properties of other engines' providers are taken and have no effect here.
    if (property.rfind(L"Jet OLEDB:", 0) == 0 || OxText::equalsNoCase(property, L"Description"))
        return;
    std::wstring statement;
    // The value is wrapped in a one-property column description so the dialect's defaultText and
    // isNullable can read it as they read a column's properties.
    if (OxText::equalsNoCase(property, L"Default")) {
        OxAdoColumnDesc c;
        c.setProperty(L"Default", value);
        statement = m_dialect.setDefault(tableName, columnName, OxAdoOdbcDialect::defaultText(c));
    } else if (OxText::equalsNoCase(property, L"Nullable")) {
        OxAdoColumnDesc c;
        c.setProperty(L"Nullable", value);
        statement = m_dialect.setNullable(tableName, columnName, OxAdoOdbcDialect::isNullable(c));
    }
    // Any other property, and a dialect that returns no text for this change, leaves the statement
    // empty and is reported through notCapable.
    if (statement.empty())
        notCapable(L"the " + property + L" of an existing column");
    runDdl(statement);
}

std::vector<std::pair<std::wstring, OxVariant>> OxAdoOdbcSession::columnProperties() const {
    // The base properties are kept and two more are appended; columns() copies these into each
    // column that lacks them.
    auto props = OxAdoSession::columnProperties();
    // Accepted for the callers that set them for every provider; ODBC sources store
    // empty texts and wide texts anyway.
    props.emplace_back(L"Jet OLEDB:Allow Zero Length", OxVariant(true));
    props.emplace_back(L"Jet OLEDB:Compressed UNICODE Strings", OxVariant(false));
    return props;
}
