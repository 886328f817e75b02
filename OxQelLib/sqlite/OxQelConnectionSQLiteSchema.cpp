#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionSQLite"

// The connection's schema operations: tables, columns, views and indexes, read from the
// engine's catalogue and changed through its DDL.
#include <sqlite3.h>

#include <map>

#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelSQLiteSchema.h"
#include "OxQelLib/sqlite/OxQelSQLiteStatement.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace {
// True when the text holds both an opening and a closing parenthesis anywhere, so
// "strftime('%s','now')" counts and "'abc'" does not; this is the test for a function-call
// default.
bool isExpressionDefault(const std::wstring& value) {
    return value.find(L'(') != std::wstring::npos && value.find(L')') != std::wstring::npos;
}

// The defaults that ALTER TABLE ... ADD COLUMN refuses.
bool isNonConstantDefault(const std::wstring& value) {
    // Compared trimmed and upper-cased, so " current_date " matches; any parenthesised expression
    // counts as well.
    const std::wstring v = OxText::toUpper(OxText::trim(value));
    return isExpressionDefault(v) || v == L"CURRENT_TIMESTAMP" || v == L"CURRENT_DATE" ||
           v == L"CURRENT_TIME";
}
}  // namespace

// Builds the DEFAULT clause of a column definition, or an empty string when the column may be null
// and no default was given. For INTEGER, "5" gives "DEFAULT 5", and an empty value on a NOT NULL
// column gives "DEFAULT 0". For TEXT, "'abc'" loses its quotes and gives "DEFAULT 'abc'".
std::wstring OxQelConnectionSQLite::manageDefaultValue(const std::wstring& defaultValue,
                                                       OxQel::FieldType type,
                                                       bool canBeNull) const {
    const std::wstring typeName = convertEnumFieldType(type);
    std::wstring value = defaultValue;
    // The ]]/[[ marks are stripped first, longest first, so that "]]]" leaves no single bracket
    // behind.
    for (const wchar_t* mark : {L"]]]", L"[[[", L"]]", L"[["}) OxText::replaceAll(value, mark, L"");
    // An expression keeps its quotes (strftime('%s','now') means nothing without them)
    // and goes between parentheses, as the engine wants it.
    if (isExpressionDefault(value)) {
        value = OxText::trim(value);
        // A value already in parentheses is kept as it is, and "date('now')" becomes "DEFAULT
        // (date('now'))". The trimmed value can't be empty here, since it holds both parentheses.
        return value.front() == L'(' ? L"DEFAULT " + value : L"DEFAULT (" + value + L")";
    }
    // Every quote of either kind is removed, not only the outer ones; the value is quoted again
    // below only for TEXT.
    for (const wchar_t* mark : {L"'", L"\""}) OxText::replaceAll(value, mark, L"");
    value = OxText::trim(value);
    if (!value.empty())
        return oxFormat(OxText::equalsNoCase(typeName, L"TEXT") ? L"DEFAULT '%s'" : L"DEFAULT %s",
                        value);
    // A nullable column with no default gets no clause, so the engine stores NULL.
    if (canBeNull)
        return {};
    // A NOT NULL column without a default still gets one that matches its storage type. Without
    // it, the engine refuses ADD COLUMN ... NOT NULL, and inserts that leave the column out would
    // fail the constraint.
    if (typeName == L"INTEGER")
        return L"DEFAULT 0";
    if (typeName == L"REAL")
        return L"DEFAULT 0.0";
    return L"DEFAULT ''";
}

// Turns the default text read back from table_info into the plain value: an empty quoted pair
// becomes empty, and the TEXT default "'abc'" becomes "abc". A lone "'" has the same first and
// last character and is cleared by the size test.
void OxQelConnectionSQLite::normalizeDefaultValue(std::wstring& value,
                                                  OxQel::FieldType type) const {
    if (value == L"''" || value == L"\"\"")
        value.clear();
    if (convertEnumFieldType(type) == L"TEXT" && !value.empty() && value.front() == L'\'' &&
        value.back() == L'\'')
        value = value.size() < 2 ? std::wstring() : value.substr(1, value.size() - 2);
}

// Maps a field type to one of the names the library writes. Memo, WMemo and Guid are stored as
// BLOB and Date as TEXT; any type not listed gets "NULL", which convertStrFieldType reads back as
// Unknown.
std::wstring OxQelConnectionSQLite::convertEnumFieldType(OxQel::FieldType type) const {
    switch (type) {
        case OxQel::Integer:
        case OxQel::Bool:
            return L"INTEGER";
        case OxQel::String:
        case OxQel::WString:
        case OxQel::Date:
        case OxQel::Char:
        case OxQel::WChar:
            return L"TEXT";
        case OxQel::Memo:
        case OxQel::WMemo:
        case OxQel::Binary:
        case OxQel::Guid:
            return L"BLOB";
        case OxQel::Double:
            return L"REAL";
        default:
            return L"NULL";
    }
}

// Reads a declared column type back as a field type. "varchar(20)" contains CHAR and gives
// WString, "TIMESTAMP WITH TIME ZONE" gives Date, "BIGINT" gives Integer, and "NUMERIC(10,2)"
// falls through to Double.
OxQel::FieldType OxQelConnectionSQLite::convertStrFieldType(const std::wstring& declared) const {
    const std::wstring type = OxText::toUpper(OxText::trim(declared));
    // The four names the library writes, and NULL, its name for no type, read back as ever.
    if (type == L"INTEGER")
        return OxQel::Integer;
    if (type == L"TEXT")
        return OxQel::WString;
    if (type == L"REAL")
        return OxQel::Double;
    if (type == L"BLOB")
        return OxQel::Binary;
    if (type.empty() || type == L"NULL")
        return OxQel::Unknown;
    // The common names of dates and truth values, to which the engine's rules give no
    // type of their own.
    const std::wstring base = OxText::trim(std::wstring_view(type).substr(0, type.find(L'(')));
    // A date name may also carry a suffix that starts with " WITH", as in "TIME WITH TIME ZONE".
    for (const wchar_t* date : {L"DATE", L"DATETIME", L"DATETIME2", L"SMALLDATETIME", L"TIME",
                                L"TIMESTAMP", L"TIMESTAMPTZ", L"TIMETZ", L"DATETIMEOFFSET"})
        if (base == date || base.rfind(std::wstring(date) + L" WITH", 0) == 0)
            return OxQel::Date;
    if (base == L"BOOLEAN" || base == L"BOOL" || base == L"BIT")
        return OxQel::Bool;
    // The engine's own affinity rules, in its order.
    if (type.find(L"INT") != std::wstring::npos)
        return OxQel::Integer;
    for (const wchar_t* text : {L"CHAR", L"CLOB", L"TEXT"})
        if (type.find(text) != std::wstring::npos)
            return OxQel::WString;
    if (type.find(L"BLOB") != std::wstring::npos)
        return OxQel::Binary;
    return OxQel::Double;  // REAL, FLOAT, DOUBLE and numeric affinity alike
}

// Gives the type values stored in sqlite_master; any other kind gives an empty string.
std::wstring OxQelConnectionSQLite::convertEnumTableType(OxQelTableDef::TableType type) const {
    switch (type) {
        case OxQelTableDef::Table:
            return L"table";
        case OxQelTableDef::View:
            return L"view";
        case OxQelTableDef::Trigger:
            return L"trigger";
        case OxQelTableDef::Index:
            return L"index";
        default:
            return {};
    }
}

// Case-insensitive; any kind not listed reads as Unknown.
OxQelTableDef::TableType OxQelConnectionSQLite::convertEnumTableType(
    const std::wstring& type) const {
    if (OxText::equalsNoCase(type, L"table"))
        return OxQelTableDef::Table;
    if (OxText::equalsNoCase(type, L"view"))
        return OxQelTableDef::View;
    if (OxText::equalsNoCase(type, L"trigger"))
        return OxQelTableDef::Trigger;
    if (OxText::equalsNoCase(type, L"index"))
        return OxQelTableDef::Index;
    return OxQelTableDef::Unknown;
}

// Splits at any of the separator characters and drops empty pieces; the pieces are not trimmed.
// For example, "a,,b, c" with "," gives "a", "b" and " c".
std::vector<std::wstring> OxQelConnectionSQLite::split(const std::wstring& text,
                                                       const std::wstring& separators) const {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t stop = text.find_first_of(separators, start);
        const size_t end = stop == std::wstring::npos ? text.size() : stop;
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Case-insensitive, as the engine's identifiers are.
bool OxQelConnectionSQLite::isInVector(const std::vector<std::wstring>& names,
                                       const std::wstring& name) const {
    for (const auto& n : names)
        if (OxText::equalsNoCase(n, name))
            return true;
    return false;
}

std::wstring OxQelConnectionSQLite::fieldClause(const std::wstring& typeName,
                                                const std::wstring& defaultValue,
                                                OxQel::FieldType type, bool canBeNull) const {
    // Yields "TYPE DEFAULT ... NOT NULL". An empty part leaves only extra spaces, e.g. "TEXT  "
    // for a nullable column with no default.
    return oxFormat(L"%s %s %s", typeName, manageDefaultValue(defaultValue, type, canBeNull),
                    canBeNull ? L"" : L"NOT NULL");
}

// Creates a table with one column; callers add the rest with createField. The size argument is
// unused. An empty table or field name fails at once, and IF NOT EXISTS turns an existing table
// into a success.
bool OxQelConnectionSQLite::createTable(const std::wstring& table, const std::wstring& field,
                                        OxQel::FieldType type, int,
                                        const std::wstring& defaultValue, bool canBeNull) {
    if (table.empty() || field.empty())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createTable", L"", [&] {
        const std::wstring sql =
            oxFormat(L"CREATE TABLE IF NOT EXISTS %s (%s %s) ", quoteIdentifier(table),
                     quoteIdentifier(field),
                     fieldClause(convertEnumFieldType(type), defaultValue, type, canBeNull));
        // A default text carrying its own ';' and more SQL would make this more than one
        // statement, so such text is reported and refused. With no handle the check is skipped and
        // execute decides the outcome.
        if (m_handle && !OxQelSQLiteStatement::isOneStatement(m_handle, sql)) {
            OXQEL_REPORT(L"Invalid default value ", L"OxQelConnectionSQLite::createTable", sql);
            return false;
        }
        return execute(sql);
    });
}

bool OxQelConnectionSQLite::createField(const std::wstring& table, const std::wstring& field,
                                        OxQel::FieldType type, int,
                                        const std::wstring& defaultValue, bool canBeNull) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createField", L"", [&] {
        const std::wstring column =
            oxFormat(L"%s %s", quoteIdentifier(field),
                     fieldClause(convertEnumFieldType(type), defaultValue, type, canBeNull));
        const std::wstring sql =
            oxFormat(L"ALTER TABLE %s ADD COLUMN %s", quoteIdentifier(table), column);
        if (!OxQelSQLiteStatement::isOneStatement(m_handle, sql)) {
            OXQEL_REPORT(L"Invalid default value ", L"OxQelConnectionSQLite::createField", sql);
            return false;
        }
        // ALTER TABLE cannot add a column whose default is CURRENT_* or an expression. The table
        // is then rebuilt with the already checked column clause written into its CREATE text.
        if (isNonConstantDefault(defaultValue))
            return addFieldByRebuild(table, column);
        return execute(sql);
    });
}

bool OxQelConnectionSQLite::deleteTable(const std::wstring& table) {
    return execute(L"DROP TABLE IF EXISTS " + quoteIdentifier(table));
}

bool OxQelConnectionSQLite::renameTable(const std::wstring& oldName, const std::wstring& newName) {
    return execute(oxFormat(L"ALTER TABLE %s RENAME TO %s", quoteIdentifier(oldName),
                            quoteIdentifier(newName)));
}

bool OxQelConnectionSQLite::renameField(const std::wstring& table, const std::wstring& oldName,
                                        const std::wstring& newName) {
    if (!isOpen())
        return false;
    return execute(oxFormat(L"ALTER TABLE %s RENAME COLUMN %s TO %s", quoteIdentifier(table),
                            quoteIdentifier(oldName), quoteIdentifier(newName)));
}

// Neither a whole-table change nor a string resize is done here; both return false whatever the
// arguments.
bool OxQelConnectionSQLite::modifyTable(const std::wstring&, const OxQelFieldDefArray&) {
    return false;
}

bool OxQelConnectionSQLite::resizeFieldString(const std::wstring&, const std::wstring&, long) {
    return false;
}

// For example, "sqlite_autoindex_t_1" is created as "autoindex_t_1". A primary key is made as a
// UNIQUE index, and the unnamed flag is ignored.
bool OxQelConnectionSQLite::createIndex(const std::wstring& indexName, bool isPrimaryKey,
                                        bool isUnique, bool, const std::wstring& table,
                                        const std::wstring& fieldList) {
    // The engine reserves "sqlite_" for the indexes of its own constraints; an index copied
    // from one of them keeps the rest of its name.
    const std::wstring name = indexName.rfind(L"sqlite_", 0) == 0 ? indexName.substr(7) : indexName;
    return execute(oxFormat(L"CREATE %s INDEX IF NOT EXISTS %s ON %s (%s)",
                            isPrimaryKey || isUnique ? L"UNIQUE" : L"", quoteIdentifier(name),
                            quoteIdentifier(table), quoteIdentifierList(fieldList)));
}

bool OxQelConnectionSQLite::deleteIndex(const std::wstring& indexName, bool, const std::wstring&) {
    return execute(L"DROP INDEX IF EXISTS " + quoteIdentifier(indexName));
}

// The SELECT is the host's, in the neutral dialect; the name is the view's own.
bool OxQelConnectionSQLite::createView(std::wstring viewName, std::wstring selectText) {
    return execute(oxFormat(L"CREATE VIEW %s AS %s;", quoteIdentifier(viewName),
                            formatBeforeExecute(selectText)));
}

// Without IF EXISTS, dropping a view that does not exist fails and returns false.
bool OxQelConnectionSQLite::deleteView(std::wstring viewName) {
    return execute(oxFormat(L"DROP VIEW %s;", quoteIdentifier(viewName)));
}

// Prepares the catalogue query and hands each row to onRow. A callback that returns false stops
// the read at once, and false is returned without a report, leaving that failure to the callback.
// A prepare error, or any step result other than DONE, is reported with the statement text and the
// engine's message.
template <class OnRow>
bool OxQelConnectionSQLite::readCatalogue(const std::wstring& sql, const wchar_t* function,
                                          OnRow&& onRow) {
    OxQelSQLiteStatement stmt;
    int rc = stmt.prepare(m_handle, sql);
    if (rc == SQLITE_OK) {
        while ((rc = stmt.step()) == SQLITE_ROW)
            if (!onRow(stmt))
                return false;
        // A catalogue cut short by a damaged file is a failure, not a shorter list.
        if (rc == SQLITE_DONE)
            return true;
    }
    OXQEL_REPORT(OxQelSQLiteStatement::message(rc), function,
                 oxFormat(L"%s\n%s", sql, OxQelSQLiteStatement::errorMessage(m_handle)));
    return false;
}

bool OxQelConnectionSQLite::readCatalogueRows(
    const std::wstring& sql, const wchar_t* function,
    const std::function<bool(const OxQelSQLiteStatement&)>& onRow) {
    // Same stopping and reporting rules as readCatalogue, with the callback passed as a
    // std::function.
    return readCatalogue(sql, function, onRow);
}

bool OxQelConnectionSQLite::findTable(const std::wstring& table) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::findTable", L"", [&] {
        bool found = false;
        // Matches the names of tables only (not views) case-insensitively. A read that fails is
        // reported by readCatalogue, and whatever was found before the failure stands.
        readCatalogue(L"SELECT name FROM sqlite_master WHERE type='table'",
                      L"OxQelConnectionSQLite::findTable", [&](const OxQelSQLiteStatement& row) {
                          found = found || OxText::equalsNoCase(row.columnText(0), table);
                          return true;
                      });
        return found;
    });
}

bool OxQelConnectionSQLite::getAllFieldName(const std::wstring& table,
                                            std::vector<std::wstring>& names) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::getAllFieldName", L"", [&] {
        names.clear();
        // table_info gives one row per column in declaration order, and its column 1 is the name.
        // The table name is escaped as a string literal, not as an identifier. names is cleared
        // first, so a failed read leaves only the names read before the failure.
        return readCatalogue(oxFormat(L"pragma table_info('%s')", escapeQuote(table)),
                             L"OxQelConnectionSQLite::getAllFieldName",
                             [&](const OxQelSQLiteStatement& row) {
                                 names.push_back(row.columnText(1));
                                 return true;
                             });
    });
}

bool OxQelConnectionSQLite::findField(const std::wstring& table, const std::wstring& field) {
    if (!isOpen())
        return false;
    std::vector<std::wstring> names;
    // Also false when the table does not exist, because table_info then yields no rows.
    return getAllFieldName(table, names) && isInVector(names, field);
}

// Fills fields from table_info (cid, name, type, notnull, dflt_value, pk) for every column, or for
// the comma list in fieldList matched case-insensitively; "*" means all columns. Key columns are
// counted over every column, not only the requested ones, so a two-column key is never taken for a
// rowid even when one column is asked for.
bool OxQelConnectionSQLite::getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                                        OxQelFieldDefArray& fields) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::getFieldDef", L"", [&] {
        fields.clear();
        const bool all = OxText::equalsNoCase(fieldList, L"*");
        const std::vector<std::wstring> wanted =
            all ? std::vector<std::wstring>{} : split(fieldList, L",");
        int keyColumns = 0;
        std::wstring keyName;
        std::wstring keyType;
        const bool read = readCatalogue(
            oxFormat(L"pragma table_info('%s')", escapeQuote(table)),
            L"OxQelConnectionSQLite::getFieldDef", [&](const OxQelSQLiteStatement& row) {
                const std::wstring name = row.columnText(1);
                const std::wstring declared = row.columnText(2);
                // pk is the column's 1-based place in the primary key, and 0 outside it.
                if (row.columnInt(5) > 0) {
                    ++keyColumns;
                    keyName = name;
                    keyType = declared;
                }
                if (!all && !isInVector(wanted, name))
                    return true;
                OxQelFieldDef def;
                def.setFieldName(name);
                def.setFieldType(convertStrFieldType(declared));
                if (def.getFieldType() == OxQel::Date)
                    def.setDatePart(OxQelSQLiteSchema::datePart(declared));
                OxQelSQLiteSchema::readNumeric(declared, def);
                def.setFieldSize(OxQelSQLiteSchema::declaredSize(declared));
                std::wstring defaultValue = row.columnText(4);
                // Whether the default is an expression is read before normalizing, which would
                // strip the quotes of a TEXT literal.
                def.setDefaultIsExpression(OxQelSQLiteSchema::isExpressionDefault(defaultValue));
                normalizeDefaultValue(defaultValue, def.getFieldType());
                def.setDefaultValue(defaultValue);
                // notnull is 1 for NOT NULL, so 0 means the column may be null.
                def.setCanBeNull(row.columnInt(3) == 0);
                def.setPrimaryKeyPosition(row.columnInt(5));
                // Only the rowid is filled by the engine, not every column of a key.
                def.setNoAuto(true);
                def.setIsPropertiesToGetPtr(fields.getIsPropertiesToGetPtr());
                fields.push_back(def);
                return true;
            });
        // Only a lone key declared exactly INTEGER, in a table whose key has no index of its own,
        // is the rowid the engine fills. "id INTEGER PRIMARY KEY" qualifies; "id INT PRIMARY KEY"
        // does not.
        if (read && keyColumns == 1 && OxText::equalsNoCase(OxText::trim(keyType), L"INTEGER") &&
            isRowidAlias(table)) {
            // The key may be outside the requested columns; getIndex then gives -1 and nothing
            // changes.
            const int at = fields.getIndex(keyName);
            if (at >= 0) {
                OxQelFieldDef& key = fields[static_cast<size_t>(at)];
                key.setNoAuto(false);
                int autoIncrement = 0;
                // The last out-parameter tells whether the column is declared AUTOINCREMENT.
                sqlite3_table_column_metadata(m_handle, nullptr, OxText::toUtf8(table).c_str(),
                                              OxText::toUtf8(keyName).c_str(), nullptr, nullptr,
                                              nullptr, nullptr, &autoIncrement);
                key.setAutoIncrement(autoIncrement != 0);
            }
        }
        return read;
    });
}

// Returns the column's declared collating sequence. It is empty when the lookup fails or the
// collation is the default BINARY, so only a non-default collation comes back.
std::wstring OxQelConnectionSQLite::columnCollation(const std::wstring& table,
                                                    const std::wstring& column) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(m_handle, nullptr, OxText::toUtf8(table).c_str(),
                                      OxText::toUtf8(column).c_str(), nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK ||
        !collation || OxText::equalsNoCase(OxText::fromUtf8(collation), L"BINARY"))
        return {};
    return OxText::fromUtf8(collation);
}

bool OxQelConnectionSQLite::isRowidAlias(const std::wstring& table) {
    // An INTEGER key is the rowid unless the engine keeps an index of its own for it (a
    // table WITHOUT ROWID, a key declared DESC).
    bool ownIndex = false;
    const bool read =
        readCatalogue(oxFormat(L"PRAGMA index_list('%s')", escapeQuote(table)),
                      L"OxQelConnectionSQLite::getFieldDef", [&](const OxQelSQLiteStatement& row) {
                          // index_list's column 3 is the origin, and "pk" marks the index made for
                          // the primary key.
                          ownIndex = ownIndex || row.columnText(3) == L"pk";
                          return true;
                      });
    // A failed read also counts as not a rowid, so the key keeps NoAuto set.
    return read && !ownIndex;
}

bool OxQelConnectionSQLite::getFieldDefByName(const std::wstring& table, const std::wstring& field,
                                              OxQelFieldDef& definition) {
    if (!isOpen() || !findField(table, field))
        return false;
    OxQelFieldDefArray fields;
    // The size test requires exactly one definition to come back for the single name.
    if (!getFieldDef(table, field, fields) || fields.size() != 1)
        return false;
    definition = fields.front();
    return true;
}

// Each definition carries only the object's name and kind.
bool OxQelConnectionSQLite::getTableDef(std::vector<OxQelTableDef>& tables,
                                        OxQelTableDef::TableType mask) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::getTableDef", L"", [&] {
        tables.clear();
        // Every object whose kind shares a bit with the mask, so that Table | View gives
        // both; the engine's own objects are listed like the others.
        return readCatalogue(
            L"select * from sqlite_master", L"OxQelConnectionSQLite::getTableDef",
            [&](const OxQelSQLiteStatement& row) {
                OxQelTableDef::TableType type = convertEnumTableType(row.columnText(0));
                // The engine's own tables (sequences, statistics) are
                // system tables: no copy may make them again.
                if (type == OxQelTableDef::Table && row.columnText(1).rfind(L"sqlite_", 0) == 0)
                    type = OxQelTableDef::SystemTable;
                // AllTypes lets every row through without the bit test.
                if (mask != OxQelTableDef::AllTypes && (type & mask) == 0)
                    return true;
                OxQelTableDef def;
                def.setTableName(row.columnText(1));
                def.setTableType(type);
                tables.push_back(def);
                return true;
            });
    });
}

namespace {
// An index's name and the statement that made it.
using IndexStatements = std::map<std::wstring, std::wstring>;
}  // namespace

// Works in two passes. The first maps each index name to its CREATE text from sqlite_master; the
// second walks index_list and reads each index's columns from index_xinfo. A constraint's index
// has NULL sql, so it gets no statement and no filter.
bool OxQelConnectionSQLite::getIndexDef(const std::wstring& table,
                                        std::vector<OxQelIndexDef>& indexes) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::getIndexDef", L"", [&] {
        const wchar_t* function = L"OxQelConnectionSQLite::getIndexDef";
        indexes.clear();
        // The statements that made the indexes (none for a constraint's own index).
        IndexStatements statements;
        if (!readCatalogue(oxFormat(L"SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                    L"AND tbl_name = '%s' AND sql IS NOT NULL",
                                    escapeQuote(table)),
                           function, [&](const OxQelSQLiteStatement& row) {
                               statements[row.columnText(0)] = row.columnText(1);
                               return true;
                           }))
            return false;
        return readCatalogue(
            oxFormat(L"PRAGMA index_list ('%s')", escapeQuote(table)), function,
            [&](const OxQelSQLiteStatement& row) {
                OxQelIndexDef def;
                def.setTableName(table);
                def.setIndexName(row.columnText(1));
                // index_list columns are seq, name, unique, origin and partial.
                def.setIsUnique(row.columnInt(2) == 1);
                // The engine makes an index of its own for a primary key that is no rowid.
                def.setIsPrimaryKey(row.columnText(3) == L"pk");
                const auto statement = statements.find(def.getIndexName());
                if (statement != statements.end()) {
                    def.setStatement(statement->second);
                    // partial is 1 for an index with a WHERE clause, and its filter is parsed out
                    // of the CREATE text.
                    if (row.columnInt(4) == 1)
                        def.setFilter(OxQelSQLiteSchema::indexFilter(statement->second));
                }
                // A failed column read is reported here and also stops the outer read, which then
                // returns false with the list cut short.
                const bool ok = readCatalogue(
                    oxFormat(L"PRAGMA index_xinfo ( '%s' )", escapeQuote(def.getIndexName())),
                    function, [&](const OxQelSQLiteStatement& column) {
                        // Key columns only; an expression has no column (cid -2).
                        if (column.columnInt(5) == 0)
                            return true;
                        // index_xinfo columns are seqno, cid, name, desc, coll and key. The rows
                        // with key 0 are the trailing rowid kept in every index, not indexed
                        // columns.
                        if (column.columnInt(1) == -2)
                            def.setHasExpression(true);
                        // The second argument is the column's descending flag.
                        def.addFieldName(column.columnText(2), column.columnInt(3) != 0);
                        return true;
                    });
                if (ok)
                    indexes.push_back(def);
                return ok;
            });
    });
}

bool OxQelConnectionSQLite::getTableSchema(const std::wstring& table, OxQelTableSchema& schema) {
    if (!isOpen())
        return false;
    // Each schema call makes a new OxQelSQLiteSchema bound to this connection.
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::getTableSchema", L"",
                         [&] { return OxQelSQLiteSchema(*this).read(table, schema); });
}

bool OxQelConnectionSQLite::createTableFromSchema(const OxQelTableSchema& schema,
                                                  std::vector<std::wstring>& notKept) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createTableFromSchema", L"",
                         [&] { return OxQelSQLiteSchema(*this).create(schema, notKept); });
}

bool OxQelConnectionSQLite::completeTableFromSchema(const OxQelTableSchema& schema, bool made,
                                                    std::vector<std::wstring>& notKept) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::completeTableFromSchema", L"",
                         [&] { return OxQelSQLiteSchema(*this).complete(schema, made, notKept); });
}

bool OxQelConnectionSQLite::deleteField(const std::wstring& table, const std::wstring& field) {
    if (!isOpen())
        return false;
    // The table is rebuilt without the column rather than using a DROP COLUMN statement.
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::deleteField", L"",
                         [&] { return rebuildTableWithout(table, field); });
}

// Renames the table to "<table>_tmpTable" and makes it again, column by column, from the
// definitions getFieldDef read, leaving out field. It then refills it from the renamed copy and
// drops that copy. Dropping b from (a, b, c) copies a and c in their order. It fails before any
// change when field is the only column or the table could not be read, since kept is then empty.
bool OxQelConnectionSQLite::rebuildTableWithout(const std::wstring& table,
                                                const std::wstring& field) {
    OxQelFieldDefArray all;
    getFieldDef(table, L"*", all);
    OxQelFieldDefArray kept;
    std::wstring columns;
    for (const auto& def : all) {
        if (OxText::equalsNoCase(def.getRefFieldName(), field))
            continue;
        kept.push_back(def);
        columns += L"," + quoteIdentifier(def.getRefFieldName());
    }
    if (kept.empty())
        return false;
    // Removes the comma in front of the first name.
    columns.erase(0, 1);

    // The rename, the remaking and the copy share one transaction, so any failure rolls all of
    // them back.
    startTransaction();
    const std::wstring temporary = oxFormat(L"%s_tmpTable", table);
    // In legacy mode the rename leaves views and triggers of other objects naming the
    // table alone, so they find the rebuilt table afterwards.
    execute(L"PRAGMA legacy_alter_table=ON;");
    const bool renamed = renameTable(table, temporary);
    execute(L"PRAGMA legacy_alter_table=OFF;");
    if (!renamed) {
        rollbackTransaction(true);
        return false;
    }
    const OxQelFieldDef& first = kept.front();
    // The first kept column makes the table and each next one is added with createField, which may
    // itself rebuild the new table for a non-constant default.
    bool ok = createTable(table, first.getRefFieldName(), first.getFieldType(),
                          first.getFieldSize(), first.getDefaultValue(), first.getCanBeNull());
    for (size_t i = 1; ok && i < kept.size(); ++i)
        ok = createField(table, kept[i].getRefFieldName(), kept[i].getFieldType(),
                         kept[i].getFieldSize(), kept[i].getDefaultValue(), kept[i].getCanBeNull());
    // The same list of kept columns names both sides, so each value lands in its own column.
    ok = ok && execute(oxFormat(L"INSERT INTO %s (%s) SELECT %s FROM %s", quoteIdentifier(table),
                                columns, columns, quoteIdentifier(temporary)));
    ok = ok && deleteTable(temporary);
    if (!ok) {
        rollbackTransaction(true);
        return false;
    }
    closeTransaction();
    return true;
}

// Adds a column by editing the table's stored CREATE text: the definition goes in before its last
// ')'. The table is renamed to "<table>_oxrebuild", made again from the edited text, refilled with
// the old columns, and the old copy is dropped. "CREATE TABLE t (a INTEGER)" becomes "CREATE TABLE
// t (a INTEGER, <definition>)", and each copied row's new column takes its default. The indexes
// and triggers go with the dropped copy, so their stored text is run again afterwards.
bool OxQelConnectionSQLite::addFieldByRebuild(const std::wstring& table,
                                              const std::wstring& columnDefinition) {
    const wchar_t* function = L"OxQelConnectionSQLite::createField";
    std::wstring createSql;
    std::vector<std::wstring> dependents;  // indexes and triggers, made again afterwards
    const bool read = readCatalogue(
        oxFormat(L"SELECT type, sql FROM sqlite_master WHERE tbl_name = '%s' AND sql IS NOT NULL",
                 escapeQuote(table)),
        function, [&](const OxQelSQLiteStatement& row) {
            (row.columnText(0) == L"table" ? createSql : dependents.emplace_back()) =
                row.columnText(1);
            return true;
        });
    const size_t close = createSql.rfind(L')');
    std::vector<std::wstring> names;
    // Fails before any change when the catalogue read fails, when no CREATE text with a ')' was
    // found, or when the names cannot be read.
    if (!read || close == std::wstring::npos || !getAllFieldName(table, names))
        return false;
    createSql.insert(close, L", " + columnDefinition);
    std::wstring columns;
    // Only the old columns are listed, so the INSERT leaves the new one to its default.
    for (const auto& name : names)
        columns += (columns.empty() ? L"" : L",") + quoteIdentifier(name);
    const std::wstring aside = table + L"_oxrebuild";
    // A savepoint nests inside the caller's transaction as well as outside one.
    if (!execute(L"SAVEPOINT oxrebuild"))
        return false;
    execute(L"PRAGMA legacy_alter_table=ON;");
    bool ok = renameTable(table, aside);
    execute(L"PRAGMA legacy_alter_table=OFF;");
    ok = ok && execute(createSql) &&
         execute(oxFormat(L"INSERT INTO %s (%s) SELECT %s FROM %s", quoteIdentifier(table), columns,
                          columns, quoteIdentifier(aside))) &&
         deleteTable(aside);
    // The dependents run only once the new table holds its rows, in the order sqlite_master gave
    // them.
    for (size_t i = 0; ok && i < dependents.size(); ++i) ok = execute(dependents[i]);
    if (!ok)
        execute(L"ROLLBACK TO oxrebuild");
    execute(L"RELEASE oxrebuild");
    return ok;
}

// Changes a column's type by moving the column aside. The old column is renamed "<field>_rename"
// and the new one is added from definition. Its values are copied with an UPDATE that lets the
// engine convert them, and the old column is then dropped by a rebuild. The new column is added
// last, so its place in the table changes, and its name comes from definition.
bool OxQelConnectionSQLite::modifyFieldType(const std::wstring& table, const std::wstring& field,
                                            const OxQelFieldDef& definition) {
    if (!isOpen())
        return false;
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::modifyFieldType", L"", [&] {
        OxQelFieldDef old;
        // Read only to make sure the column exists before anything changes.
        if (!getFieldDefByName(table, field, old))
            return false;
        startTransaction();
        const std::wstring aside = field + L"_rename";
        const bool ok = renameField(table, field, aside) &&
                        createField(table, definition.getRefFieldName(), definition.getFieldType(),
                                    definition.getFieldSize(), definition.getDefaultValue(),
                                    definition.getCanBeNull()) &&
                        execute(oxFormat(L"UPDATE %s SET %s = %s", quoteIdentifier(table),
                                         quoteIdentifier(definition.getRefFieldName()),
                                         quoteIdentifier(aside))) &&
                        deleteField(table, aside);
        if (!ok) {
            rollbackTransaction(true);
            return false;
        }
        // The flat transaction was already committed by the rebuild of deleteField.
        closeTransaction();
        return true;
    });
}
