// Runs ODBC prepared statements with positional "?" parameters, one row at a time or in batches.
// prepareQuery renders the statement, records which parameter each "?" takes, and decides how many
// rows go per call. That is an array of parameter sets where the driver takes them, or for
// PostgreSQL a second statement repeating the VALUES row. Each bind converts its value into a cell
// kept by parameter number. addRow copies those cells, in placeholder order, into the pending
// rows, and flushBatch sends them and numbers a refused row since preparation. Callers bind, then
// call executeBatched per row, and executePreparedQuery or flushBatch to send the rest.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelPreparedQueryODBC"

#include "OxQelLib/odbc/OxQelPreparedQueryODBC.h"

#include <algorithm>
#include <map>

#include "OxQelLib/foundation/OxQelDialect.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxQelLib/odbc/OxDatabase.h"
#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/odbc/OxQelODBCParameterRows.h"
#include "OxQelLib/odbc/OxQelODBCReport.h"
#include "platform/core/OxFormat.h"
#include "platform/odbc/OxOdbcStatement.h"

OX_IMPLEMENT_DYNAMIC(OxQelPreparedQueryODBC, OxQelIPreparedQuery)

namespace {
// Rows per call where the driver takes arrays: enough to hide the round trip, small enough
// that the buffers stay modest.
constexpr size_t kRowsPerCall = 1000;
// Parameters in one statement: PostgreSQL's driver fails, without a diagnostic, on 8,000.
constexpr size_t kMostParameters = 4000;

// "... VALUES (?, ?, ...)" and nothing after the one row of placeholders: the statement
// repeated for n rows, or empty when it is of another form.
std::wstring valuesListOf(const std::wstring& text, size_t parameters, size_t rows) {
    // For "INSERT INTO t (a, b) VALUES (?, ?)" with 2 parameters and 3 rows, row is "(?, ?)" and
    // the result ends "VALUES (?, ?), (?, ?), (?, ?)". The last "VALUES (" is used, and anything
    // but "?", commas and spaces inside its parentheses refuses the form.
    const size_t values = text.rfind(L"VALUES (");
    if (values == std::wstring::npos || text.back() != L')')
        return {};
    const std::wstring row = text.substr(values + 7);
    if (row.find_first_not_of(L"?, ", 1) != row.size() - 1 ||
        static_cast<size_t>(std::count(row.begin(), row.end(), L'?')) != parameters)
        return {};
    std::wstring list = text;
    for (size_t i = 1; i < rows; ++i) list += L", " + row;
    return list;
}
}  // namespace

struct OxQelPreparedQueryODBC::Prepared {
    explicit Prepared(OxDatabase* database) : statement(database), valuesList(database) {}

    OxOdbcStatement statement;
    OxQelODBCServerDialect dialect;
    // The parameter number of each "?" in text order.
    std::vector<int> markers;
    // One converted cell per parameter number, kept across rows until it is bound again.
    std::map<int, OxQelODBCCell> bound;
    // The source column each parameter was last bound from, described once: a copy binds
    // the same column row after row.
    struct Described {
        const OxQelIRecordset* source = nullptr;
        long column = -1;
        OxQelFieldDef definition;
    };
    std::map<int, Described> described;
    OxQelODBCParameterRows rows;
    // 1 means each row goes in a call of its own.
    size_t rowsPerCall = 1;
    // Where the driver runs arrays row by row (PostgreSQL's), full calls go as one INSERT of
    // rowsPerCall rows instead.
    OxOdbcStatement valuesList;
    bool hasValuesList = false;
    // Rows sent before the ones kept, to number a refused row for the report.
    long sent = 0;
    // 1-based number of the refused row among all sent since preparation; 0 when none is refused
    // or known.
    long refused = 0;
    std::wstring text;
};

OxQelPreparedQueryODBC::OxQelPreparedQueryODBC(OxQelConnectionODBC* connection)
    : m_connection(connection) {}

OxQelPreparedQueryODBC::~OxQelPreparedQueryODBC() = default;

// The prepared statement belongs to the old connection's database, so it is dropped before
// switching.
bool OxQelPreparedQueryODBC::setConnection(OxQelIConnection* connection) {
    auto* odbc = dynamic_cast<OxQelConnectionODBC*>(connection);
    if (!odbc)
        return false;
    deletePreparedQuery();
    m_connection = odbc;
    return true;
}

std::wstring OxQelPreparedQueryODBC::formatParametersInQuery(const std::wstring& statement) {
    return OxQel::renderParameters(statement, OxQel::Placeholders::Positional);
}

bool OxQelPreparedQueryODBC::prepareQuery(const std::wstring& statement) {
    deletePreparedQuery();
    if (!m_connection || !m_connection->isOpen())
        return false;
    return OXQEL_ODBC_GUARDED(L"OxQelPreparedQueryODBC::prepareQuery", statement, [&] {
        auto prepared = std::make_unique<Prepared>(m_connection->getDatabaseObject());
        // Fills markers with each placeholder's parameter number, and -1 for a number too large.
        prepared->text =
            OxQel::renderParameters(statement, OxQel::Placeholders::Positional, &prepared->markers);
        if (std::find(prepared->markers.begin(), prepared->markers.end(), -1) !=
            prepared->markers.end())
            throw std::runtime_error("a parameter number is too large");
        prepared->dialect = m_connection->serverDialect();
        prepared->statement.prepare(prepared->text);
        // Placeholders written by formatParametersInQuery take the parameters in their order.
        if (prepared->markers.empty())
            for (int n = prepared->statement.numParams(), k = 1; k <= n; ++k)
                prepared->markers.push_back(k);
        prepared->rows = OxQelODBCParameterRows(prepared->markers.size());
        // Arrays are used only when there are parameters and the driver accepts kRowsPerCall sets.
        prepared->rowsPerCall =
            prepared->markers.empty() || !prepared->statement.acceptsParameterSets(kRowsPerCall)
                ? 1
                : kRowsPerCall;
        // With 3 parameters, 4000 / 3 = 1333 and the minimum keeps 1000 rows; with 10 parameters,
        // 400 rows use all 4000 parameters.
        const size_t listRows =
            std::min(kRowsPerCall, kMostParameters / std::max<size_t>(prepared->markers.size(), 1));
        const std::wstring list =
            prepared->dialect.engine() == OxQelODBCServerDialect::Engine::PostgreSQL &&
                    prepared->rowsPerCall > 1 && listRows > 1
                ? valuesListOf(prepared->text, prepared->markers.size(), listRows)
                : std::wstring();
        if (!list.empty()) {
            prepared->valuesList.prepare(list);
            prepared->hasValuesList = true;
            // A full batch now holds exactly as many rows as the list has placeholder rows.
            prepared->rowsPerCall = listRows;
        }
        m_prepared = std::move(prepared);
        return true;
    });
}

size_t OxQelPreparedQueryODBC::rowsPerCall() const {
    return m_prepared ? m_prepared->rowsPerCall : 0;
}

bool OxQelPreparedQueryODBC::bindParameter(int index, bool value) {
    return bindParameterVariant(index, OxVariant(value), OxQel::Bool);
}

bool OxQelPreparedQueryODBC::bindParameter(int index, long value) {
    return bindParameterVariant(index, OxVariant(value), OxQel::Integer);
}

bool OxQelPreparedQueryODBC::bindParameter(int index, double value) {
    return bindParameterVariant(index, OxVariant(value), OxQel::Double);
}

bool OxQelPreparedQueryODBC::bindParameter(int index, const OxDateTime& value) {
    return bindParameterVariant(index, OxVariant(value), OxQel::Date);
}

bool OxQelPreparedQueryODBC::bindParameter(int index, const std::wstring& value) {
    return bindParameterVariant(index, OxVariant(value), OxQel::WString);
}

bool OxQelPreparedQueryODBC::bindParameterVariant(int index, const OxVariant& value,
                                                  OxQel::FieldType type) {
    return bind(index, value, type, nullptr);
}

bool OxQelPreparedQueryODBC::bindParameterFromRecordset(int index, OxQelIRecordset& source,
                                                        long column, OxQel::FieldType type) {
    if (!m_prepared || index < 1)
        return false;
    // The description is fetched again only when the source or column changes; reports stay
    // silent, and a failed fetch leaves a default definition.
    Prepared::Described& described = m_prepared->described[index];
    if (described.source != &source || described.column != column) {
        // Best effort: without a description the value goes by the type alone.
        const OxQel::Util::SilentReporting quiet;
        described = {&source, column, OxQelFieldDef()};
        source.getFieldDef(column, described.definition);
    }
    return bind(index, source.getlFieldValue(column), type, &described.definition);
}

bool OxQelPreparedQueryODBC::bind(int index, const OxVariant& value, OxQel::FieldType type,
                                  const OxQelFieldDef* column) {
    if (!m_prepared || index < 1)
        return false;
    // The cell for this number is created on first bind and overwritten by later ones.
    OxQelODBCCell& cell = m_prepared->bound[index];
    const std::wstring refused = OxQelODBCCell::of(value, type, m_prepared->dialect, cell, column);
    if (refused.empty())
        return true;
    OXQEL_REPORT(L"The destination cannot hold the value of parameter " + std::to_wstring(index) +
                     L": " + refused,
                 L"OxQelPreparedQueryODBC::bindParameterVariant", m_prepared->text);
    return false;
}

// Callers check m_prepared first. A parameter never bound takes a default cell. When the pending
// rows cannot take this one, they are sent first.
bool OxQelPreparedQueryODBC::addRow() {
    Prepared& p = *m_prepared;
    static const OxQelODBCCell unbound;
    std::vector<const OxQelODBCCell*> row;
    row.reserve(p.markers.size());
    for (int number : p.markers) {
        const auto found = p.bound.find(number);
        row.push_back(found == p.bound.end() ? &unbound : &found->second);
    }
    if (!p.rows.fits(row) && !flushBatch())
        return false;
    p.rows.add(row);
    return true;
}

bool OxQelPreparedQueryODBC::flushBatch() {
    if (!m_prepared)
        return false;
    Prepared& p = *m_prepared;
    if (p.rows.size() == 0)
        return true;
    size_t failedRow = p.rows.size();
    const bool ran = OXQEL_ODBC_GUARDED(L"OxQelPreparedQueryODBC::flushBatch", p.text, [&] {
        // The list statement is used only for a full batch, since its placeholder count is fixed;
        // a shorter batch goes as arrays.
        const bool asList = p.hasValuesList && p.rows.size() == p.rowsPerCall;
        p.rows.execute(asList ? p.valuesList : p.statement, failedRow, asList);
        return true;
    });
    // The driver named no row, so the rows are tried again one by one.
    if (!ran && failedRow == p.rows.size())
        failedRow = findRefusedRow();
    // With 2000 rows sent before and row index 4 refused, the report names row 2005. The failed
    // batch's rows still count as sent and are dropped.
    p.refused = !ran && failedRow < p.rows.size() ? p.sent + static_cast<long>(failedRow) + 1 : 0;
    if (p.refused > 0)
        OXQEL_REPORT(oxFormat(L"The destination refused row %d of those sent since it was prepared",
                              p.refused),
                     L"OxQelPreparedQueryODBC::flushBatch", p.text);
    p.sent += static_cast<long>(p.rows.size());
    p.rows.clear();
    return ran;
}

// The drivers name no refused row of an array or a list of rows, whose rows are then all
// undone: inside a transaction, they go again one by one until one is refused, and a
// savepoint takes back the ones that went in. Outside one they would stay, so the row stays
// unnamed.
size_t OxQelPreparedQueryODBC::findRefusedRow() {
    Prepared& p = *m_prepared;
    const size_t unnamed = p.rows.size();
    if (unnamed < 2 || !m_connection->isInTransaction() ||
        !m_connection->execute(L"SAVEPOINT oxqel_rows"))
        return unnamed;
    size_t refused = unnamed;
    for (size_t r = 0; r < unnamed && refused == unnamed; ++r) {
        OxQelODBCParameterRows row = p.rows.only(r);
        size_t ignored = 0;
        if (!OXQEL_ODBC_GUARDED(L"OxQelPreparedQueryODBC::flushBatch", p.text, [&] {
                row.execute(p.statement, ignored);
                return true;
            }))
            refused = r;
    }
    if (!m_connection->execute(L"ROLLBACK TO SAVEPOINT oxqel_rows"))
        OXQEL_REPORT(L"The rows sent again to find the refused one could not be taken back",
                     L"OxQelPreparedQueryODBC::flushBatch", p.text);
    return refused;
}

bool OxQelPreparedQueryODBC::runWithoutParameters() {
    return OXQEL_ODBC_GUARDED(L"OxQelPreparedQueryODBC::executePreparedQuery", m_prepared->text,
                              [&] {
                                  m_prepared->statement.execute();
                                  return true;
                              });
}

// Adds the bound values as a row and sends the batch once it holds rowsPerCall rows; a statement
// without parameters just runs.
bool OxQelPreparedQueryODBC::executeBatched() {
    if (!m_prepared)
        return false;
    if (m_prepared->markers.empty())
        return runWithoutParameters();
    if (!addRow())
        return false;
    return m_prepared->rows.size() < m_prepared->rowsPerCall || flushBatch();
}

// Sends pending rows first, then this row alone, so the result is this row's.
bool OxQelPreparedQueryODBC::executePreparedQuery() {
    if (!m_prepared || !flushBatch())
        return false;
    if (m_prepared->markers.empty())
        return runWithoutParameters();
    return addRow() && flushBatch();
}

long OxQelPreparedQueryODBC::refusedRow() const {
    return m_prepared ? m_prepared->refused : 0;
}

bool OxQelPreparedQueryODBC::deletePreparedQuery() {
    m_prepared.reset();
    return true;
}
