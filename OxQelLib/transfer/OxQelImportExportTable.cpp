// Copies one table into the destination inside one destination transaction, in three steps:
// structure, rows, then indexes and triggers. The schema comes from the source, narrowed to the
// caller's columns when m_table names its own. The table is made only when the destination lacks
// it. Rows go through a destination table loader when one is offered, otherwise through a prepared
// INSERT. With losses accepted, refused values are rebound as NULL and recorded; otherwise the
// first refusal fails the table, which is rolled back with its not-kept list emptied.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelImportExportTable"

#include "OxQelLib/transfer/OxQelImportExportTable.h"

#include <algorithm>

#include "OxClasses/OxPath.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

using OxQel::SQLError;

namespace {
// Compares names position by position without regard to case; a different count or any differing
// name means the caller's list is its own.
bool sameNames(const OxQelFieldDefArray& a, const OxQelFieldDefArray& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!OxText::equalsNoCase(a[i].getRefFieldName(), b[i].getRefFieldName()))
            return false;
    return true;
}
}  // namespace

OxQelImportExportTable::OxQelImportExportTable(OxQelIConnection& source,
                                               OxQelIConnection& destination,
                                               const OxQelTableDef& table)
    : m_source(source), m_destination(destination), m_table(table) {}

// True for the same connection object, the same database string or the same file; copyAllRows then
// keeps the read from being forward-only.
bool OxQelImportExportTable::sameDatabase() {
    if (&m_source == &m_destination)
        return true;
    const std::wstring from = m_source.getConnectionParameter().getDatabase();
    const std::wstring to = m_destination.getConnectionParameter().getDatabase();
    return from == to || OxPath::isSameFile(from, to);
}

void OxQelImportExportTable::setSchemaChange(std::function<void(OxQelTableSchema&)> change) {
    m_schemaChange = std::move(change);
}

bool OxQelImportExportTable::isValid() {
    return m_source.isOpen() && m_destination.isOpen();
}

// Records and reports the message, then passes the result through, so callers can write return
// fail(...).
SQLError OxQelImportExportTable::fail(SQLError result, const std::wstring& what) {
    m_failure = what;
    OXQEL_REPORT(what, L"OxQelImportExportTable::run", m_table.getTableName());
    return result;
}

// Tags each entry with m_schema's table name, so it is only meaningful once readSchema has filled
// m_schema.
void OxQelImportExportTable::noteNotKept(const std::vector<std::wstring>& elements) {
    for (const std::wstring& element : elements)
        m_notKept.push_back({m_schema.table.getTableName(), element});
}

SQLError OxQelImportExportTable::run() {
    // Every run starts from empty state, so one object can be run again.
    m_failure.clear();
    m_notKept.clear();
    m_losses = 0;
    m_loader.reset();
    if (!isValid())
        return fail(OxQel::ErrorConnection, L"a connection is not open");
    // A loader commits on its own: only where this copy owns the destination's transaction.
    m_mayLoad = !m_acceptLosses && !m_destination.isInTransaction();
    if (!m_destination.startTransaction())
        return fail(OxQel::ErrorTransaction, L"the destination could not begin a transaction");
    // Backends do not throw; what still can (memory) fails the table, not the caller.
    SQLError result = OxQel::guarded(
        OXQEL_SITE(L"OxQelImportExportTable::run"), OXQEL_PARAM(m_table.getTableName()),
        [&] { return m_failure = OxQel::Util::currentExceptionText(); },
        [&] {
            // Each step runs only if the one before passed; the first failing step's result
            // becomes the table's.
            SQLError step = copyTableStructure();
            if (step == OxQel::NoError)
                step = copyAllRows();
            if (step == OxQel::NoError)
                step = recreateIndexes();
            return step;
        },
        OxQel::ErrorUnknown);
    // A loader's work is committed (finished) or rolled back (dropped) by now.
    m_loader.reset();
    // Commits only after all three steps passed; a refused commit then fails the table like any
    // step.
    if (result == OxQel::NoError && !m_destination.closeTransaction())
        result = fail(OxQel::ErrorTransaction,
                      L"the destination could not commit table " + m_table.getTableName());
    if (result != OxQel::NoError) {
        // A failed commit may leave the transaction open; a closed one refuses the rollback.
        if (m_destination.isInTransaction() && !m_destination.rollbackTransaction(true))
            OXQEL_REPORT(L"The destination could not roll the table back",
                         L"OxQelImportExportTable::run", m_table.getTableName());
        // The table was rolled back, so a list of what it did not keep would describe nothing.
        m_notKept.clear();
        return result;
    }
    // Reported once each, and only after the commit succeeded.
    for (const OxQelNotKept& lost : m_notKept)
        OXQEL_REPORT(L"Not kept by the destination: " + lost.element,
                     L"OxQelImportExportTable::run", lost.table);
    return OxQel::NoError;
}

bool OxQelImportExportTable::readSchema() {
    if (!m_source.getTableSchema(m_table.getTableName(), m_schema))
        return false;
    const OxQelFieldDefArray& given = m_table.getFields();
    OxQelFieldDefArray& described = m_schema.table.getFields();
    // Example: an empty list means all the source's columns. A list [id, Name] against a source
    // [ID, name] counts as the same, so the source's own schema is kept and the schemaChange hook
    // applies.
    if (given.empty() || sameNames(given, described)) {
        if (m_schemaChange)
            m_schemaChange(m_schema);
        return true;
    }
    // A definition of the caller's own: its columns, made from the model, with the
    // source's indexes on them.
    described = given;
    // The source's own table text is cleared so none of it is reused for the narrowed columns; the
    // schemaChange hook is not called on this path.
    m_schema.engine.clear();
    m_schema.createStatement.clear();
    m_schema.finishStatements.clear();
    std::vector<std::wstring> dropped;
    // An index survives only if all its columns are given. For example, an index on (a, b) with
    // only a given is dropped and noted.
    const auto missingColumn = [&](const OxQelIndexDef& index) {
        for (const std::wstring& name : index.getFieldNames())
            if (given.getIndex(name) < 0) {
                dropped.push_back(L"index " + index.getIndexName() +
                                  L" (not all its columns are copied)");
                return true;
            }
        return false;
    };
    m_schema.indexes.erase(
        std::remove_if(m_schema.indexes.begin(), m_schema.indexes.end(), missingColumn),
        m_schema.indexes.end());
    noteNotKept(dropped);
    return true;
}

SQLError OxQelImportExportTable::copyTableStructure() {
    if (!isValid())
        return OxQel::ErrorConnection;
    if (!readSchema())
        return fail(OxQel::ErrorConnection,
                    L"the source cannot describe table " + m_table.getTableName());
    // An existing table is kept as it is; the rows are added to it.
    m_made = !m_destination.findTable(m_schema.table.getTableName());
    // For an existing table no loader is made, so rows go through prepared inserts and
    // recreateIndexes runs with m_made false.
    if (!m_made)
        return OxQel::NoError;
    std::vector<std::wstring> notKept;
    if (m_mayLoad)
        m_loader = m_destination.createTableLoader(m_schema);
    // createTableLoader may give null, which falls back to createTableFromSchema; loaderReason
    // appends the loader's own explanation when it has one.
    if (m_loader ? !m_loader->makeTable(notKept)
                 : !m_destination.createTableFromSchema(m_schema, notKept))
        return fail(OxQel::ErrorStatement, L"the destination refused to make table " +
                                               m_schema.table.getTableName() + loaderReason());
    noteNotKept(notKept);
    return OxQel::NoError;
}

SQLError OxQelImportExportTable::copyAllRows() {
    if (!isValid())
        return OxQel::ErrorConnection;
    const std::wstring& name = m_schema.table.getTableName();
    std::shared_ptr<OxQelIRecordset> recordset(m_source.createOxQelIRecordset());
    if (!recordset)
        return fail(OxQel::ErrorConnection, L"the source gave no recordset to read table " + name);
    // The columns by name, in the definition's order: every name reaches the engine as
    // itself, whatever it holds, and the k-th column feeds the k-th parameter.
    std::wstring columns;
    for (const OxQelFieldDef& f : m_schema.table.getFields())
        columns += (columns.empty() ? L"" : L", ") + m_source.quoteIdentifier(f.getFieldName());
    // Engine text: never rewritten, or a name holding a marker would change the statement.
    const std::wstring select = L"SELECT " + columns + L" FROM " + m_source.quoteIdentifier(name);
    // The rows are read once, in order: a source may stream them, unless its open read
    // would meet the inserts in one database.
    if (!sameDatabase())
        recordset->setForwardOnly(true);
    // A source that cannot be read is no empty table: a closed recordset is not at its
    // end, and the loop below would insert a row of nothing.
    if (!recordset->openSQL(&m_source, select))
        return fail(OxQel::ErrorConnection, L"the source could not read the rows of table " + name);
    std::shared_ptr<OxQelIPreparedQuery> insert;
    // With a loader no INSERT is prepared, and the null insert later skips flushBatch and makes
    // refusedRows ask the loader.
    if (!m_loader && !(insert = createInsertPreparedQuery()))
        return fail(OxQel::ErrorStatement,
                    L"the destination could not prepare the insert into table " + name);
    // Often enough for a progress bar, seldom enough to cost nothing.
    constexpr long kRowsPerReport = 4096;
    long row = 0;
    // Values written as NULL in place of what the destination refused, when it may.
    constexpr long kListedLosses = 100;
    std::vector<long> nulls;
    while (!recordset->getEOF()) {
        ++row;
        nulls.clear();
        // Stays -1 unless one column would not bind. That separates a refusal of one value, named
        // with its column, from a refused row or batch.
        long refused = -1;
        if (m_loader ? !m_loader->addRow(*recordset, copiedFields(), refused)
                     : !insertRow(*recordset, *insert, nulls, refused)) {
            if (refused >= 0)
                return fail(OxQel::ErrorBind, refusedValue(*recordset, refused, row));
            // Rows may go to the engine together: a refusal can name an earlier row.
            return fail(OxQel::ErrorExecute,
                        refusedRows(insert.get(),
                                    oxFormat(L"the destination refused row %d of table %s, or "
                                             L"one of the rows before it not yet sent",
                                             row, name)));
        }
        // Only the first 100 NULL substitutions in the table are listed; m_losses keeps counting.
        // For example, 130 losses list 100 entries and add "30 more values" after the loop.
        for (const long column : nulls)
            if (++m_losses <= kListedLosses)
                m_notKept.push_back(
                    {name,
                     oxFormat(L"the value %s of column %s in row %d (written as NULL)",
                              shownValue(*recordset, column),
                              copiedFields()[static_cast<size_t>(column)].getFieldName(), row)});
        // Progress is reported at rows 4096, 8192 and so on, and once more with the final count
        // after the loop.
        if (m_reactor && row % kRowsPerReport == 0)
            m_reactor->rowsWritten(row);
        // The last row moves to the end; anywhere else a failed move is a failed read.
        const bool moved = recordset->moveNext();
        if (recordset->hasFailed() || (!moved && !recordset->getEOF()))
            return fail(OxQel::ErrorConnection,
                        oxFormat(L"the source broke off reading table %s after row %d", name, row));
    }
    // Batched rows not yet sent are flushed here; a refusal names the row the query reports, if
    // any.
    if (insert && !insert->flushBatch())
        return fail(OxQel::ErrorExecute,
                    refusedRows(insert.get(),
                                L"the destination refused one of the last rows of table " + name));
    if (m_losses > kListedLosses)
        m_notKept.push_back(
            {name, oxFormat(L"%d more values (written as NULL)", m_losses - kListedLosses)});
    if (m_reactor)
        m_reactor->rowsWritten(row);
    return OxQel::NoError;
}

// With losses accepted, each refused column joins nulls and the bind is retried, so a row with two
// unbindable columns binds on the third try. A refused index at or past the column count means the
// counts differ, which NULL cannot help. Without losses the row is only batched.
bool OxQelImportExportTable::insertRow(OxQelIRecordset& recordset, OxQelIPreparedQuery& insert,
                                       std::vector<long>& nulls, long& refusedColumn) {
    const long count = recordset.getFieldCount();
    while ((refusedColumn = bindPreparedQueryParameter(recordset, insert, nulls)) >= 0) {
        if (!m_acceptLosses || refusedColumn >= count)
            return false;
        nulls.push_back(refusedColumn);
    }
    if (!m_acceptLosses)
        return insert.executeBatched();
    // One row at a time, so that a refusal is this row's; then the one value whose NULL
    // the engine takes is the one it refused.
    if (insert.executePreparedQuery())
        return true;
    // Tries each non-null column not yet nulled as NULL, one at a time, keeping it only if the row
    // then executes. If column 2 is the cause, columns 0 and 1 are tried and undone first. If no
    // single column helps, the row fails.
    for (long column = 0; column < count; ++column) {
        if (std::find(nulls.begin(), nulls.end(), column) != nulls.end() ||
            recordset.getlFieldValue(column).isNull())
            continue;
        nulls.push_back(column);
        if (bindPreparedQueryParameter(recordset, insert, nulls) < 0 &&
            insert.executePreparedQuery())
            return true;
        nulls.pop_back();
    }
    return false;
}

const OxQelFieldDefArray& OxQelImportExportTable::copiedFields() const {
    // The caller's non-empty list wins; readSchema has already made the schema's names match it.
    return m_table.getFields().empty() ? m_schema.table.getFields() : m_table.getFields();
}

std::wstring OxQelImportExportTable::shownValue(OxQelIRecordset& recordset, long column) const {
    // Long values are cut: the message names the value, it does not carry it.
    constexpr size_t kShown = 80;
    const OxVariant value = recordset.getlFieldValue(column);
    std::wstring shown;
    if (value.isNull())
        shown = L"NULL";
    else if (value.isByteArray())
        shown = oxFormat(L"%d bytes", static_cast<long>(value.bytesSize()));
    else if (!OxQel::Util::tryVariantToString(value, shown))
        shown = L"(a value of variant type " + std::to_wstring(value.vt()) + L")";
    else {
        // For example, a 200-character text shows as its first 80 characters followed by "...".
        if (shown.size() > kShown)
            shown = shown.substr(0, kShown) + L"...";
        // Control characters and UTF-16 surrogate units become '?', which also covers a pair split
        // by the cut.
        for (wchar_t& c : shown)
            if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF))
                c = L'?';
        shown = L"'" + shown + L"'";
    }
    return shown;
}

std::wstring OxQelImportExportTable::refusedValue(OxQelIRecordset& recordset, long column,
                                                  long row) const {
    const OxQelFieldDefArray& fields = copiedFields();
    // An index past the definition comes from a column count mismatch, so no single value can be
    // named.
    if (static_cast<size_t>(column) >= fields.size())
        return oxFormat(L"the values of row %d of table %s could not be bound", row,
                        m_schema.table.getTableName());
    return oxFormat(L"the destination cannot hold the value %s of column %s in row %d of table %s",
                    shownValue(recordset, column),
                    fields[static_cast<size_t>(column)].getFieldName(), row,
                    m_schema.table.getTableName());
}

// Builds INSERT INTO table (c1, ...) VALUES (p1, ...), where the k-th placeholder, counted from 1,
// is made by formatParametersInQuery from a numbered marker and matches the k-th schema column.
std::shared_ptr<OxQelIPreparedQuery> OxQelImportExportTable::createInsertPreparedQuery() {
    std::shared_ptr<OxQelIPreparedQuery> query(m_destination.createOxQelIPrepraredQuery());
    if (!query)
        return {};
    std::wstring columns;
    std::wstring values;
    int k = 1;
    for (const OxQelFieldDef& f : m_schema.table.getFields()) {
        if (k > 1) {
            columns += L", ";
            values += L", ";
        }
        columns += m_destination.quoteIdentifier(f.getFieldName());
        values += query->formatParametersInQuery(oxFormat(L"]]]%d[[[", k));
        ++k;
    }
    const std::wstring statement =
        oxFormat(L"INSERT INTO %s (%s) VALUES (%s)",
                 m_destination.quoteIdentifier(m_schema.table.getTableName()), columns, values);
    if (!query->prepareQuery(statement))
        return {};
    return query;
}

// Binds column i to parameter i+1, as NULL when i is in nulls, and returns the first column that
// will not bind, or -1. A count that differs from the definition returns the count itself, an
// index no column has.
long OxQelImportExportTable::bindPreparedQueryParameter(OxQelIRecordset& recordset,
                                                        OxQelIPreparedQuery& query,
                                                        const std::vector<long>& nulls) {
    // The result's columns are the definition's, in its order.
    const OxQelFieldDefArray& fields = copiedFields();
    const long count = recordset.getFieldCount();
    if (static_cast<size_t>(count) != fields.size())
        return count;
    for (long i = 0; i < count; ++i) {
        const OxQel::FieldType type = fields[static_cast<size_t>(i)].getFieldType();
        const bool bound =
            std::find(nulls.begin(), nulls.end(), i) != nulls.end()
                ? query.bindParameterVariant(static_cast<int>(i) + 1, OxVariant::null(), type)
                : query.bindParameterFromRecordset(static_cast<int>(i) + 1, recordset, i, type);
        if (!bound)
            return i;
    }
    return -1;
}

SQLError OxQelImportExportTable::recreateIndexes() {
    if (!isValid())
        return OxQel::ErrorConnection;
    std::vector<std::wstring> notKept;
    // A loader completes the table itself; otherwise the schema's indexes and triggers are added,
    // told by m_made whether this copy made the table.
    if (m_loader && !m_loader->finish(notKept))
        return fail(OxQel::ErrorExecute,
                    refusedRows(nullptr, L"the destination could not complete table " +
                                             m_schema.table.getTableName()));
    if (!m_loader && !m_destination.completeTableFromSchema(m_schema, m_made, notKept))
        return fail(OxQel::ErrorStatement,
                    L"the destination refused an index or trigger of table " +
                        m_schema.table.getTableName());
    noteNotKept(notKept);
    return OxQel::NoError;
}

std::wstring OxQelImportExportTable::loaderReason() const {
    // Gives ": " followed by the loader's explanation, or an empty string when there is none.
    return m_loader && !m_loader->failure().empty() ? L": " + m_loader->failure() : L"";
}

std::wstring OxQelImportExportTable::refusedRows(const OxQelIPreparedQuery* insert,
                                                 const std::wstring& otherwise) const {
    // insert is null only when a loader exists, so exactly one of the two is asked. A positive row
    // number replaces the general message; zero or less keeps it.
    const long row = m_loader ? m_loader->refusedRow() : insert->refusedRow();
    const std::wstring what = row > 0 ? oxFormat(L"the destination refused row %d of table %s", row,
                                                 m_schema.table.getTableName())
                                      : otherwise;
    return what + loaderReason();
}
