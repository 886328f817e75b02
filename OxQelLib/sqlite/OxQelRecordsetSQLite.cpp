// Presents the result of one SQLite statement as an editable recordset. openSQL compiles the text
// and reads each column's name, table and origin name, then takes field definitions from the
// connection's table metadata. It then either loads every row into a row store or, in forward-only
// mode, keeps the statement and steps it on demand. Navigation and reads branch on the reading
// state held in Impl. Edits are queued, not written, and update and updateBatch turn each one into
// an UPDATE inside a transaction. That UPDATE finds the row by its loaded values and, when the
// table has one, its rowid; the new values are then copied into the loaded rows, or both are
// rolled back.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelRecordsetSQLite"

#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"

#include <sqlite3.h>

#include <map>
#include <set>

#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelSQLiteRowStore.h"
#include "OxQelLib/sqlite/OxQelSQLiteStatement.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

OX_IMPLEMENT_DYNAMIC(OxQelRecordsetSQLite, OxQelIEditRecordset)

using Cell = OxQelSQLiteRowStore::Cell;

// Private state behind m_impl: the loaded rows, the statement kept while streaming, the reading
// state, the queued edits and a per-table cache of rowid names.
struct OxQelRecordsetSQLite::Impl {
    struct Edit {
        long row;
        long column;
        int kind;  // 1: a field change, the only kind there is
        Cell value;
    };

    // How the rows are read: all loaded at the open, or one at a time from the statement.
    enum class Reading { Loaded, Streaming, Ended, Failed };

    OxQelSQLiteRowStore rows;
    OxQelSQLiteStatement stream;
    // Loaded is both the state before any open and after a full load. Streaming holds a statement
    // positioned on a row. Ended and Failed mean the stream reached its end or stopped on an
    // error.
    Reading reading = Reading::Loaded;
    std::vector<Edit> pending;
    // Per table, the name that reaches its rowid (empty when it has none).
    std::map<std::wstring, std::wstring> rowidNames;
};

namespace {
std::wstring columnName(const char* name) {
    // A null name from the engine, such as the table of an expression column, becomes empty text.
    return name ? OxText::fromUtf8(name) : std::wstring();
}
}  // namespace

OxQelRecordsetSQLite::OxQelRecordsetSQLite() : m_impl(std::make_unique<Impl>()) {}

OxQelRecordsetSQLite::~OxQelRecordsetSQLite() {
    close();
}

// ---------------------------------------------------------------- opening

bool OxQelRecordsetSQLite::openSQL(OxQelIConnection* connection, const std::wstring& statement) {
    return OXQEL_GUARDED(L"OxQelRecordsetSQLite::openSQL", L"", [&] {
        // A recordset that is already open is closed first, which drops its rows and queued edits.
        if (m_connection)
            close();
        OxQelConnectionSQLite* sqlite = OxQelConnectionSQLite::cast(connection);
        if (!sqlite || !sqlite->isOpen() || !sqlite->getHandle())
            return false;
        m_connection = sqlite;
        if (executeAndLoad(statement))
            return true;
        // On any failure the recordset is left closed with no connection, so later calls see no
        // columns.
        close();
        return false;
    });
}

bool OxQelRecordsetSQLite::executeAndLoad(const std::wstring& statement) {
    sqlite3* db = m_connection->getHandle();
    auto report = [&](int rc) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc), L"OxQelRecordsetSQLite::executeAndLoad",
                     oxFormat(L"%s\n%s", statement, OxQelSQLiteStatement::errorMessage(db)));
    };
    OxQelSQLiteStatement stmt;
    const std::string text = OxText::toUtf8(statement);
    const char* tail = nullptr;
    // tail receives the position where the first statement's text ends.
    int rc = stmt.prepare(db, text, &tail);
    if (rc != SQLITE_OK) {
        report(rc);
        return false;
    }
    // A recordset holds one result: a second statement would be left unrun while the
    // open answered success.
    if (tail && OxQelSQLiteStatement::holdsAnotherStatement(
                    db, std::string_view(tail, text.data() + text.size() - tail))) {
        OXQEL_REPORT(L"The text holds more than one statement; a recordset runs one",
                     L"OxQelRecordsetSQLite::executeAndLoad", statement);
        return false;
    }
    // A text holding only blanks or comments compiles to no statement; it opens with no columns
    // and no rows.
    const int columns = stmt ? sqlite3_column_count(stmt.get()) : 0;
    m_fieldDefs.assign(static_cast<size_t>(columns), OxQelFieldDef());
    m_columnTables.assign(static_cast<size_t>(columns), std::wstring());
    m_columnOrigins.assign(static_cast<size_t>(columns), std::wstring());
    for (int i = 0; i < columns; ++i) {
        const auto c = static_cast<size_t>(i);
        m_fieldDefs[c].setFieldName(columnName(sqlite3_column_name(stmt.get(), i)));
        // Table and origin names come from the engine's column metadata. They are empty for a
        // column computed by an expression, which makes that column unwritable later.
        m_columnTables[c] = columnName(sqlite3_column_table_name(stmt.get(), i));
        m_columnOrigins[c] = columnName(sqlite3_column_origin_name(stmt.get(), i));
    }
    fillFieldDefs();

    OxQelSQLiteRowStore& rows = m_impl->rows;
    // The row store takes the connection's encoding, so stored texts keep the database's form.
    rows.reset(columns, m_connection->isUtf16());
    // The engine's count of the last change is left as it was by a statement that is no
    // INSERT, UPDATE or DELETE; the running total tells whether this one changed rows.
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db);
    if (stmt && m_forwardOnly) {
        rc = stmt.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            report(rc);
            return false;
        }
        // The first row is read during the open. A result with no rows is Ended at once, and its
        // statement is not kept.
        m_impl->reading = rc == SQLITE_ROW ? Impl::Reading::Streaming : Impl::Reading::Ended;
        if (rc == SQLITE_ROW)
            m_impl->stream = std::move(stmt);
    } else if (stmt) {
        while ((rc = stmt.step()) == SQLITE_ROW) rows.appendRow(stmt.get());
        // A result cut short (a damaged page, a lock never released) is a failure, not a
        // shorter result.
        if (rc != SQLITE_DONE) {
            report(rc);
            return false;
        }
    }
    m_recordsAffected =
        sqlite3_total_changes64(db) == changesBefore ? 0 : static_cast<long>(sqlite3_changes64(db));
    // Loaded results start on row 0, which equals the count when the result is empty, so getEOF
    // answers true at once.
    m_currentRow = 0;
    return true;
}

void OxQelRecordsetSQLite::fillFieldDefs() {
    // Columns are grouped by table so that each table's metadata is fetched once.
    std::map<std::wstring, std::vector<size_t>> columnsByTable;
    for (size_t i = 0; i < m_columnTables.size(); ++i)
        if (!m_columnTables[i].empty())
            columnsByTable[m_columnTables[i]].push_back(i);
    for (const auto& [table, columns] : columnsByTable) {
        OxQelFieldDefArray fields;
        m_connection->getFieldDef(table, L"*", fields);
        // Matched by the column's name in its table, so aliased columns get their type
        // and a name shared by two tables gets each table's definition.
        for (size_t i : columns) {
            // A column with no match in its table's metadata keeps a definition that holds only
            // its name.
            const int found = fields.getIndex(m_columnOrigins[i]);
            if (found < 0)
                continue;
            const std::wstring name = m_fieldDefs[i].getFieldName();
            m_fieldDefs[i] = fields[static_cast<size_t>(found)];
            m_fieldDefs[i].setFieldName(name);
        }
    }
}

void OxQelRecordsetSQLite::close() {
    // This also clears the columns, rows, queued edits and rowid cache; m_forwardOnly is kept for
    // the next open.
    m_connection = nullptr;
    m_columnTables.clear();
    m_columnOrigins.clear();
    m_fieldDefs.clear();
    m_impl->stream.finalize();
    m_impl->reading = Impl::Reading::Loaded;
    m_impl->rows.reset(0, false);
    m_impl->pending.clear();
    m_impl->rowidNames.clear();
    m_currentRow = -1;
    m_recordsAffected = -1;
}

// ---------------------------------------------------------------- navigation

bool OxQelRecordsetSQLite::setForwardOnly(bool forwardOnly) {
    m_forwardOnly = forwardOnly;
    return true;
}

bool OxQelRecordsetSQLite::isStreaming() const {
    // Every state except Loaded counts as streaming, so a stream that ended or failed still
    // refuses backward moves.
    return m_impl->reading != Impl::Reading::Loaded;
}

bool OxQelRecordsetSQLite::hasFailed() {
    return m_impl->reading == Impl::Reading::Failed;
}

bool OxQelRecordsetSQLite::stepStream() {
    if (m_impl->reading != Impl::Reading::Streaming)
        return false;
    // The row number advances before the step, so after the last row it equals the number of rows
    // read.
    ++m_currentRow;
    const int rc = m_impl->stream.step();
    if (rc == SQLITE_ROW)
        return true;
    // A result cut short is a failure, not its end; either way the read is over.
    if (rc != SQLITE_DONE)
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc), L"OxQelRecordsetSQLite::moveNext",
                     oxFormat(L"%s\n%s", OxQelSQLiteStatement::sqlText(m_impl->stream.get()),
                              OxQelSQLiteStatement::errorMessage(m_connection->getHandle())));
    // Reaching here ends streaming for good: the statement is finalized and onRow becomes false.
    m_impl->reading = rc == SQLITE_DONE ? Impl::Reading::Ended : Impl::Reading::Failed;
    m_impl->stream.finalize();
    return false;
}

bool OxQelRecordsetSQLite::getEOF() {
    if (isStreaming())
        return m_impl->reading != Impl::Reading::Streaming;
    // For loaded rows, EOF is one past the last row; an empty result is EOF at row 0.
    return m_currentRow == getRecordCount();
}

bool OxQelRecordsetSQLite::getBOF() {
    // Row -1 is BOF; it is reached after close, after movePrevious past the first row, or after
    // moveLast on an empty result.
    return m_currentRow < 0;
}

long OxQelRecordsetSQLite::getRecordCount() {
    if (isStreaming())
        return m_currentRow + (onRow() ? 1 : 0);
    return static_cast<long>(m_impl->rows.rowCount());
}

bool OxQelRecordsetSQLite::move(long rows) {
    if (isStreaming()) {
        // A stream moves only forward and only from a row; a move of 0 answers true without
        // stepping.
        if (rows < 0 || !onRow())
            return false;
        for (long i = 0; i < rows; ++i)
            if (!stepStream())
                return false;
        return true;
    }
    const long target = m_currentRow + rows;
    // For loaded rows, a target outside 0 to count-1 leaves the position unchanged.
    if (target < 0 || target >= getRecordCount())
        return false;
    m_currentRow = target;
    return true;
}

bool OxQelRecordsetSQLite::moveFirst() {
    if (isStreaming())
        return m_currentRow == 0;
    m_currentRow = 0;
    return true;
}

bool OxQelRecordsetSQLite::movePrevious() {
    if (isStreaming())
        return false;
    // Leaving row 0 moves the position to -1, where getBOF answers true.
    --m_currentRow;
    return m_currentRow >= 0;
}

bool OxQelRecordsetSQLite::moveNext() {
    if (isStreaming())
        return stepStream();
    ++m_currentRow;
    return m_currentRow < getRecordCount();
}

bool OxQelRecordsetSQLite::moveLast() {
    if (isStreaming())
        return false;
    // On an empty result this gives -1, yet it still answers true.
    m_currentRow = getRecordCount() - 1;
    return true;
}

// ---------------------------------------------------------------- reading

bool OxQelRecordsetSQLite::inRows(long row) const {
    return row >= 0 && static_cast<size_t>(row) < m_impl->rows.rowCount();
}

bool OxQelRecordsetSQLite::onRow() const {
    // A stream is on a row only while Streaming; loaded rows need a position inside the store.
    if (m_impl->reading != Impl::Reading::Loaded)
        return m_impl->reading == Impl::Reading::Streaming;
    return inRows(m_currentRow);
}

bool OxQelRecordsetSQLite::inColumns(long column) const {
    return column >= 0 && static_cast<size_t>(column) < m_fieldDefs.size();
}

long OxQelRecordsetSQLite::findFieldIndex(const std::wstring& name) {
    return m_fieldDefs.getIndex(name);
}

Cell OxQelRecordsetSQLite::currentCell(long column) const {
    // A streamed cell is read from the statement's current row and is valid only until the next
    // step; a loaded cell comes from the store.
    if (isStreaming())
        return OxQelSQLiteRowStore::cellOf(m_impl->stream.get(), static_cast<int>(column),
                                           m_impl->rows.utf16());
    return m_impl->rows.cell(static_cast<size_t>(m_currentRow), static_cast<int>(column));
}

OxVariant OxQelRecordsetSQLite::getlFieldValue(long index) {
    if (!onRow() || !inColumns(index))
        return OxVariant();
    return OXQEL_GUARDED(L"OxQelRecordsetSQLite::getlFieldValue", L"",
                         [&] { return m_impl->rows.valueOf(currentCell(index)); });
}

bool OxQelRecordsetSQLite::bindCurrentValue(long column, sqlite3_stmt* statement, int parameter,
                                            bool utf16, int& rc) const {
    // False lets the caller fall back to the variant path; with differing encodings the engine
    // would convert the text.
    if (!onRow() || !inColumns(column) || m_impl->rows.utf16() != utf16)
        return false;
    // A streamed value is copied by the engine, as the row it came from moves on.
    if (isStreaming())
        rc = sqlite3_bind_value(
            statement, parameter,
            sqlite3_column_value(m_impl->stream.get(), static_cast<int>(column)));
    else
        rc = m_impl->rows.bind(statement, parameter, currentCell(column));
    return true;
}

OxVariant OxQelRecordsetSQLite::getszFieldValue(const std::wstring& name) {
    return getlFieldValue(findFieldIndex(name));
}

OxVariant OxQelRecordsetSQLite::getvarFieldValue(const OxVariant& column) {
    std::wstring name;
    // The variant is always turned into text and matched as a name.
    OxQel::Util::tryVariantToString(column, name);
    return getszFieldValue(name);
}

bool OxQelRecordsetSQLite::getFieldDef(const OxVariant& column, OxQelFieldDef& definition) {
    std::wstring name;
    OxQel::Util::tryVariantToString(column, name);
    return getFieldDef(name, definition);
}

bool OxQelRecordsetSQLite::getFieldDef(const std::wstring& name, OxQelFieldDef& definition) {
    return getFieldDef(findFieldIndex(name), definition);
}

bool OxQelRecordsetSQLite::getFieldDef(long index, OxQelFieldDef& definition) {
    if (!inColumns(index))
        return false;
    definition = m_fieldDefs[static_cast<size_t>(index)];
    return true;
}

bool OxQelRecordsetSQLite::getFieldDef(OxQelFieldDefArray& definitions) {
    definitions = m_fieldDefs;
    return true;
}

long OxQelRecordsetSQLite::getFieldCount() {
    return static_cast<long>(m_fieldDefs.size());
}

std::wstring OxQelRecordsetSQLite::getFieldName(long index) {
    return inColumns(index) ? m_fieldDefs[static_cast<size_t>(index)].getFieldName()
                            : std::wstring();
}

OxQel::FieldType OxQelRecordsetSQLite::getFieldType(long index) {
    return inColumns(index) ? m_fieldDefs[static_cast<size_t>(index)].getFieldType()
                            : OxQel::Unknown;
}

OxQel::FieldType OxQelRecordsetSQLite::getFieldType(const std::wstring& name) {
    return getFieldType(findFieldIndex(name));
}

OxQel::FieldType OxQelRecordsetSQLite::getFieldType(const OxVariant& column) {
    std::wstring name;
    OxQel::Util::tryVariantToString(column, name);
    return getFieldType(name);
}

// The field size is not known here, and every overload answers -1.
int OxQelRecordsetSQLite::getFieldSize(long) {
    return -1;
}
int OxQelRecordsetSQLite::getFieldSize(const std::wstring&) {
    return -1;
}
int OxQelRecordsetSQLite::getFieldSize(const OxVariant&) {
    return -1;
}

bool OxQelRecordsetSQLite::isFieldNull(long index) {
    // A missing column or no current row answers false, not null.
    return onRow() && inColumns(index) && currentCell(index).kind == OxQelSQLiteKind::Null;
}

bool OxQelRecordsetSQLite::isFieldNull(const std::wstring& name) {
    return isFieldNull(findFieldIndex(name));
}

bool OxQelRecordsetSQLite::isFieldNull(const OxVariant& column) {
    std::wstring name;
    OxQel::Util::tryVariantToString(column, name);
    return isFieldNull(name);
}

// ---------------------------------------------------------------- editing

bool OxQelRecordsetSQLite::setlFieldValue(long index, const OxVariant& value) {
    if (!inColumns(index))
        return false;
    // An index is resolved to its field name and handled by the named overload.
    return setszFieldValue(m_fieldDefs[static_cast<size_t>(index)].getFieldName(), value);
}

bool OxQelRecordsetSQLite::setvarFieldValue(const OxVariant& column, const OxVariant& value) {
    std::wstring name;
    OxQel::Util::tryVariantToString(column, name);
    return setszFieldValue(name, value);
}

bool OxQelRecordsetSQLite::setszFieldValue(const std::wstring& name, const OxVariant& value) {
    return OXQEL_GUARDED(L"OxQelRecordsetSQLite::setszFieldValue", L"", [&] {
        const long index = findFieldIndex(name);
        // A change needs a row to change and a table column to write it to; a streamed
        // result is read only.
        if (index < 0 || isStreaming() || !inRows(m_currentRow) ||
            m_columnTables[static_cast<size_t>(index)].empty())
            return false;
        OxQelSQLiteRowStore& rows = m_impl->rows;
        Cell cell;
        // The cell is built in the row store's form now, so the later UPDATE binds it exactly as
        // it was queued.
        if (value.isNull()) {
            cell = rows.makeNull();
        } else if (oxSQLiteIsInteger(value.vt())) {
            long v = 0;
            OxQel::_variantToLong(value, v);
            cell = rows.makeInteger(v);
        } else if (oxSQLiteIsReal(value.vt())) {
            // Single precision is widened to double.
            cell = rows.makeReal(value.vt() == VT_R4 ? double(value.fltVal()) : value.dblVal());
        } else if (value.isByteArray()) {
            cell = rows.makeBlob(value.bytesData(), value.bytesSize());
        } else {
            // Texts as they are; dates, booleans and the rest as their text.
            std::wstring text;
            // A value with no text form refuses the change, and nothing is queued.
            if (!OxQel::Util::tryVariantToString(value, text))
                return false;
            cell = rows.makeText(text);
        }
        // The change is only queued: the table and the loaded row change when update or
        // updateBatch runs.
        m_impl->pending.push_back({m_currentRow, index, 1, cell});
        return true;
    });
}

bool OxQelRecordsetSQLite::oneTableInRecordSet() const {
    // True when every column names the same table, including when all are empty. With no columns
    // it also answers true, so callers check the field count first.
    for (const auto& table : m_columnTables)
        if (table != m_columnTables.front())
            return false;
    return true;
}

namespace {
// Runs one generated change with its values bound; a change that finds no row to change
// has not been made, and says so.
bool runChange(sqlite3* db, const OxQelSQLiteRowStore& rows, const std::wstring& sql,
               const std::vector<Cell>& values, const wchar_t* function) {
    if (!db)
        return false;
    OxQelSQLiteStatement stmt;
    int rc = stmt.prepare(db, sql);
    // Values bind to ?1, ?2 and so on in order; a failed bind skips the step.
    for (size_t i = 0; rc == SQLITE_OK && i < values.size(); ++i)
        rc = rows.bind(stmt.get(), static_cast<int>(i + 1), values[i]);
    if (rc == SQLITE_OK)
        rc = stmt.step();
    // Anything but SQLITE_DONE, including a failed compile or bind, is reported together with the
    // SQL.
    if (rc != SQLITE_DONE) {
        OXQEL_REPORT(OxQelSQLiteStatement::message(rc), function,
                     oxFormat(L"%s\n%s", sql, OxQelSQLiteStatement::errorMessage(db)));
        return false;
    }
    // Zero changed rows means no row matched the loaded values, and this is reported as a failure.
    if (sqlite3_changes(db) == 0) {
        OXQEL_REPORT(L"The row to change was not found ", function, sql);
        return false;
    }
    return true;
}

// The name that reaches the table's rowid, or empty for a table without one.
std::wstring findRowidName(sqlite3* db, const std::wstring& quotedTable,
                           const std::vector<std::wstring>& columns) {
    // Tries the three names the engine accepts for the rowid, skipping any that the table uses as
    // a real column name.
    for (const wchar_t* alias : {L"rowid", L"_rowid_", L"oid"}) {
        bool taken = false;
        for (const auto& c : columns) taken = taken || OxText::equalsNoCase(c, alias);
        if (taken)
            continue;
        OxQelSQLiteStatement probe;
        const std::wstring sql = oxFormat(L"SELECT %s FROM %s LIMIT 0", alias, quotedTable);
        // Only the first name that is not taken is probed. A compile failure, as for a table
        // declared without a rowid, gives empty text, and so does a table that uses all three
        // names as columns.
        return probe.prepare(db, sql) == SQLITE_OK ? std::wstring(alias) : std::wstring();
    }
    return {};
}
}  // namespace

bool OxQelRecordsetSQLite::addNew() {
    return OXQEL_GUARDED(L"OxQelRecordsetSQLite::addNew", L"", [&] {
        if (getFieldCount() < 1 || !oneTableInRecordSet() || !m_connection || isStreaming() ||
            m_columnTables.front().empty())
            return false;
        const std::wstring& table = m_columnTables.front();
        const std::wstring quoted = m_connection->quoteIdentifier(table);
        // The row is inserted with the table's defaults at once, not queued, and outside any
        // transaction of this recordset.
        if (!m_connection->execute(oxFormat(L"INSERT INTO %s DEFAULT VALUES", quoted)))
            return false;
        OxQelSQLiteRowStore& rows = m_impl->rows;
        // The new row as the engine stored it (defaults, automatic numbers), so that
        // changes to it find it.
        sqlite3* db = m_connection->getHandle();
        std::vector<std::wstring> columns;
        m_connection->getAllFieldName(table, columns);
        // With a rowid, the inserted row is read back by the last insert rowid, so the copy holds
        // the values the engine generated.
        const std::wstring rowid = findRowidName(db, quoted, columns);
        if (!rowid.empty()) {
            std::wstring list;
            for (const auto& origin : m_columnOrigins)
                list += (list.empty() ? L"" : L",") + m_connection->quoteIdentifier(origin);
            OxQelSQLiteStatement stmt;
            if (stmt.prepare(db, oxFormat(L"SELECT %s FROM %s WHERE %s = ?", list, quoted,
                                          rowid)) == SQLITE_OK &&
                sqlite3_bind_int64(stmt.get(), 1, sqlite3_last_insert_rowid(db)) == SQLITE_OK &&
                stmt.step() == SQLITE_ROW) {
                rows.appendRow(stmt.get());
                return moveLast();
            }
        }
        // Without a rowid, or when the read-back fails, the row is appended with each field's
        // default value as text, which may differ from what the table stored.
        std::vector<Cell> defaults;
        for (const auto& def : m_fieldDefs)
            defaults.push_back(rows.makeText(def.getDefaultValue()));
        rows.appendRow(defaults);
        // The new row becomes current, ready for setszFieldValue.
        return moveLast();
    });
}

bool OxQelRecordsetSQLite::remove() {
    return OXQEL_GUARDED(L"OxQelRecordsetSQLite::remove", L"", [&] {
        if (getFieldCount() < 1 || !oneTableInRecordSet() || !m_connection ||
            !inRows(m_currentRow) || m_columnTables.front().empty())
            return false;
        const std::wstring& table = m_columnTables.front();
        std::vector<Cell> values;
        // The delete takes effect at once, and the loaded row stays in the store.
        const std::wstring condition = rowCondition(table, m_currentRow, values);
        return runChange(
            m_connection->getHandle(), m_impl->rows,
            oxFormat(L"DELETE FROM %s WHERE %s", m_connection->quoteIdentifier(table), condition),
            values, L"OxQelRecordsetSQLite::remove");
    });
}

// NULL matches NULL through IS, and a table with a rowid changes one row even when
// others hold the same values.
std::wstring OxQelRecordsetSQLite::rowCondition(const std::wstring& table, long row,
                                                std::vector<Cell>& values) {
    std::wstring condition;
    // Every column of the result from this table adds its loaded value to the condition; columns
    // from other tables are left out.
    for (size_t c = 0; c < m_columnTables.size(); ++c) {
        if (!OxText::equalsNoCase(m_columnTables[c], table))
            continue;
        values.push_back(m_impl->rows.cell(static_cast<size_t>(row), static_cast<int>(c)));
        // Placeholders are numbered by the size of values, so they continue after any values
        // already present: in writePending the new value is ?1 and the first condition column is
        // ?2.
        condition += oxFormat(L"%s%s IS ?%d", condition.empty() ? L"" : L" AND ",
                              m_connection->quoteIdentifier(m_columnOrigins[c]), values.size());
    }
    auto& names = m_impl->rowidNames;
    auto found = names.find(table);
    // The rowid name is probed once per table and cached until close.
    if (found == names.end()) {
        std::vector<std::wstring> columns;
        m_connection->getAllFieldName(table, columns);
        found = names
                    .emplace(table, findRowidName(m_connection->getHandle(),
                                                  m_connection->quoteIdentifier(table), columns))
                    .first;
    }
    if (found->second.empty())
        return condition;
    // Example: with a rowid, the text becomes rowid IN (SELECT rowid FROM the quoted table WHERE a
    // IS ?2 AND b IS ?3 LIMIT 1), so of several identical rows only one changes.
    return oxFormat(L"%s IN (SELECT %s FROM %s WHERE %s LIMIT 1)", found->second, found->second,
                    m_connection->quoteIdentifier(table), condition);
}

bool OxQelRecordsetSQLite::writePending(bool lastFirst) {
    if (!m_connection)
        return false;
    OxQelSQLiteRowStore& rows = m_impl->rows;
    auto& pending = m_impl->pending;
    // Even an empty queue opens and closes a transaction.
    m_connection->startTransaction();
    if (pending.empty()) {
        m_connection->closeTransaction();
        return true;
    }
    struct Undo {
        long row;
        int column;
        Cell old;
    };
    // Holds the old value of every cell overwritten in the copy, for restoring on failure.
    std::vector<Undo> undo;
    auto restore = [&] {
        // Walked from the newest entry, so a cell changed twice ends back at its original value.
        for (auto u = undo.rbegin(); u != undo.rend(); ++u)
            rows.setCell(static_cast<size_t>(u->row), u->column, u->old);
    };
    std::set<std::pair<long, long>> written;
    for (size_t k = 0; k < pending.size(); ++k) {
        // update (lastFirst) walks the queue from its end. updateBatch writes every edit in queue
        // order, so a cell changed twice is written twice and keeps the later value.
        const Impl::Edit& edit = pending[lastFirst ? pending.size() - 1 - k : k];
        // Taken from the last queued, an earlier change of the same cell is outdated.
        if (lastFirst && !written.insert({edit.row, edit.column}).second)
            continue;
        const auto column = static_cast<size_t>(edit.column);
        const std::wstring& table = m_columnTables[column];
        std::vector<Cell> values{edit.value};
        // An edit whose row is no longer loaded fails the whole write.
        bool ok = inRows(edit.row);
        if (ok) {
            const std::wstring sql =
                oxFormat(L"UPDATE %s SET %s = ?1 WHERE %s", m_connection->quoteIdentifier(table),
                         m_connection->quoteIdentifier(m_columnOrigins[column]),
                         rowCondition(table, edit.row, values));
            ok = runChange(m_connection->getHandle(), rows, sql, values,
                           L"OxQelRecordsetSQLite::update");
        }
        if (!ok) {
            // Nothing of this update stays, in the table or in the copy; the changes stay
            // queued.
            m_connection->rollbackTransaction(true);
            m_connection->closeTransaction();
            restore();
            return false;
        }
        // Every column of the result that shows this table column takes the new value.
        for (size_t c = 0; c < m_columnTables.size(); ++c) {
            if (!OxText::equalsNoCase(m_columnTables[c], table) ||
                !OxText::equalsNoCase(m_columnOrigins[c], m_columnOrigins[column]))
                continue;
            // The old value is saved before each overwrite.
            undo.push_back({edit.row, static_cast<int>(c),
                            rows.cell(static_cast<size_t>(edit.row), static_cast<int>(c))});
            rows.setCell(static_cast<size_t>(edit.row), static_cast<int>(c), edit.value);
        }
    }
    // A failed commit that leaves the transaction open is rolled back and the copy restored; the
    // queue stays as it is.
    if (!m_connection->closeTransaction() && m_connection->isInTransaction()) {
        m_connection->rollbackTransaction(true);
        restore();
        return false;
    }
    // Only a full success empties the queue.
    pending.clear();
    return true;
}

bool OxQelRecordsetSQLite::update() {
    return OXQEL_GUARDED(L"OxQelRecordsetSQLite::update", L"", [&] { return writePending(true); });
}

bool OxQelRecordsetSQLite::updateBatch() {
    return OXQEL_GUARDED(L"OxQelRecordsetSQLite::updateBatch", L"",
                         [&] { return writePending(false); });
}

bool OxQelRecordsetSQLite::cancelUpdate() {
    // Drops every queued change; nothing already written is undone.
    m_impl->pending.clear();
    return true;
}

bool OxQelRecordsetSQLite::cancelBatch() {
    auto& pending = m_impl->pending;
    // Every edit is queued with kind 1, so this also empties the whole queue.
    std::erase_if(pending, [](const Impl::Edit& e) { return e.kind == 1; });
    return true;
}
