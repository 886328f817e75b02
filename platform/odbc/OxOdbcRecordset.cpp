/*
 * Runs a statement or a table listing on one OxOdbcStatement and walks its rows, counting the
 * position, the total and the begin and end flags itself, because forward-only drivers cannot
 * report them. open wraps the statement in an outer SELECT when a filter or sort is set,
 * prepareCursor asks for a cursor type, and readResult describes each column, picks its
 * OxOdbcColumnType and fetches the first row. Every move goes through fetch and afterFetch, which
 * bumps m_generation; getFieldValue reads columns only when asked and stamps them with that
 * generation, so each column is fetched once per row. After a failed fetch, every move is refused
 * until the recordset is opened again.
 */
#include "platform/odbc/OxOdbcRecordset.h"

#include <sqlext.h>

#include <algorithm>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxOdbcDatabase.h"

OxOdbcRecordset::OxOdbcRecordset(OxOdbcDatabase* database) : m_stmt(database) {}

OxOdbcRecordset::~OxOdbcRecordset() {
    close();
}

void OxOdbcRecordset::setDatabase(OxOdbcDatabase* database) {
    close();
    m_stmt.setDatabase(database);
}

void OxOdbcRecordset::open(const std::wstring& statement, OpenType type, unsigned options) {
    close();
    std::wstring sql = statement;
    if (!m_filter.empty() || !m_sort.empty()) {
        size_t end = sql.size();
        // Trailing semicolons and blanks are cut because a terminator inside the parentheses makes
        // the derived table invalid: "SELECT a FROM t; " becomes "SELECT * FROM (SELECT a FROM t)
        // OxQelFiltered WHERE ...".
        while (end > 0 && (sql[end - 1] == L';' || iswspace(static_cast<wint_t>(sql[end - 1]))))
            --end;
        sql = L"SELECT * FROM (" + sql.substr(0, end) + L") OxQelFiltered";
        if (!m_filter.empty())
            sql += L" WHERE " + m_filter;
        if (!m_sort.empty())
            sql += L" ORDER BY " + m_sort;
    }
    // m_sql keeps the statement as it was sent, wrapper included.
    m_sql = sql;
    prepareCursor(type, options);
    m_stmt.executeDirect(sql);
    readResult();
}

void OxOdbcRecordset::openTables(const std::wstring& types) {
    close();
    m_sql.clear();
    // Table listings always use a read-only static cursor, whatever type the caller would pick.
    prepareCursor(snapshot, readOnly);
    m_stmt.tables(L"", types);
    readResult();
}

void OxOdbcRecordset::prepareCursor(OpenType type, unsigned options) {
    m_stmt.allocate();
    // Any type other than the three named ones gets a forward-only cursor.
    const SQLULEN wanted = type == snapshot  ? SQL_CURSOR_STATIC
                           : type == dynaset ? SQL_CURSOR_KEYSET_DRIVEN
                           : type == dynamic ? SQL_CURSOR_DYNAMIC
                                             : SQL_CURSOR_FORWARD_ONLY;
    try {
        m_stmt.setAttribute(SQL_ATTR_CURSOR_TYPE, wanted);
        if (options & readOnly)
            m_stmt.setAttribute(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY);
    } catch (const OxDBException&) {
        // A driver that refuses the cursor keeps its own; canScroll tells.
    }
}

void OxOdbcRecordset::readResult() {
    // The cursor the driver actually gave is asked for here, because prepareCursor ignores a
    // refused request.
    m_canScroll = m_stmt.getAttribute(SQL_ATTR_CURSOR_TYPE) != SQL_CURSOR_FORWARD_ONLY;
    m_anyOrder = m_stmt.database()->canGetDataAnyOrder();

    const bool looseTypes = m_stmt.database()->hasLooseColumnTypes();
    const SQLSMALLINT count = m_stmt.numResultCols();
    m_columns.resize(static_cast<size_t>(count));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        Column& c = m_columns[static_cast<size_t>(i)];
        c.info = m_stmt.describeColumn(static_cast<SQLUSMALLINT>(i + 1));
        // Signedness is asked only for exact integers, whose variant width depends on it; the
        // return code is not checked, so a failed query leaves the column signed.
        SQLLEN isUnsigned = SQL_FALSE;
        if (c.info.m_nSQLType == SQL_TINYINT || c.info.m_nSQLType == SQL_SMALLINT ||
            c.info.m_nSQLType == SQL_INTEGER || c.info.m_nSQLType == SQL_BIGINT)
            SQLColAttribute(m_stmt.hstmt(), static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_UNSIGNED,
                            nullptr, 0, nullptr, &isUnsigned);
        c.type = OxOdbcColumnType::of(c.info, isUnsigned == SQL_TRUE, looseTypes);
        c.generation = 0;
    }
    m_open = true;
    m_failed = false;
    m_row = 0;
    m_total = -1;
    m_maxRow = 0;
    m_bof = m_eof = true;
    m_rowsAffected = 0;
    // A statement with no columns returned no rows: the result counts as empty, and SQLRowCount
    // gives the rows changed, with -1 for an unknown or negative count.
    if (count == 0) {
        m_total = 0;
        try {
            const SQLLEN changed = m_stmt.rowCount();
            m_rowsAffected = changed >= 0 ? static_cast<long>(changed) : -1;
        } catch (const OxDBException&) {
            m_rowsAffected = -1;  // the statement ran; only its count is unknown
        }
        return;
    }
    // The first row is fetched at once, so a freshly opened result is positioned on row 1 unless
    // it is empty.
    afterFetch(fetch(SQL_FETCH_NEXT, 0), SQL_FETCH_NEXT, 1);
}

bool OxOdbcRecordset::fetch(SQLSMALLINT fetchType, SQLLEN offset) {
    try {
        return m_stmt.fetchScroll(fetchType, offset);
    } catch (const OxDBException&) {
        // Neither the end nor the row before: the result is lost from here.
        m_failed = true;
        // The generation is bumped as well, so no column value cached for the lost row is handed
        // out again.
        m_eof = true;
        m_bof = false;
        m_row = -1;
        ++m_generation;
        throw;
    }
}

void OxOdbcRecordset::close() noexcept {
    m_stmt.closeCursor();
    m_columns.clear();
    m_open = false;
    m_failed = false;
    m_rowsAffected = -1;
    m_canScroll = false;
    m_bof = m_eof = true;
    m_row = 0;
    m_total = -1;
    m_maxRow = 0;
}

void OxOdbcRecordset::requireOpen() const {
    if (!m_open || !m_stmt.isAllocated())
        throw OxDBException(SQL_ERROR, L"The ODBC recordset is not open");
}

void OxOdbcRecordset::requireScroll() const {
    if (!m_canScroll)
        throw OxDBException(SQL_ERROR,
                            L"The ODBC driver gives only a forward-only cursor for this result: "
                            L"it cannot move backwards or jump");
}

long OxOdbcRecordset::driverRowNumber() {
    // Some drivers answer nonsense here (a "row number unknown" marker or a huge value).
    try {
        const SQLULEN n = m_stmt.getAttribute(SQL_ATTR_ROW_NUMBER);
        // Only 1 to 2^48 - 1 is taken as a row number; anything else counts as unknown (-1).
        return n > 0 && n < (SQLULEN(1) << 48) ? static_cast<long>(n) : -1;
    } catch (const OxDBException&) {
        return -1;
    }
}

void OxOdbcRecordset::move(long rows, SQLSMALLINT fetchType) {
    requireOpen();
    if (m_failed)
        throw OxDBException(SQL_ERROR,
                            L"A row of the result could not be read: the result ends "
                            L"in failure");
    // On a forward-only cursor, each step is one NEXT, and stepping stops quietly at the end:
    // moving 3 with 2 rows left lands on both rows and then reaches the end.
    if (fetchType == SQL_FETCH_RELATIVE && rows > 0 && !m_canScroll) {
        // Forward-only cursors still move forward by any number of rows.
        if (m_eof)
            throw OxDBException(SQL_ERROR, L"Attempt to move past the end of the result");
        for (long i = 0; i < rows && !m_eof; ++i) move(1, SQL_FETCH_NEXT);
        return;
    }
    // m_total is -1 while the count is unknown, so only a result known to be empty short-cuts
    // here.
    const bool empty = m_total == 0;
    switch (fetchType) {
        case SQL_FETCH_NEXT:
            if (m_eof)
                throw OxDBException(SQL_ERROR, L"Attempt to move past the end of the result");
            break;
        case SQL_FETCH_PRIOR:
            if (m_bof)
                throw OxDBException(SQL_ERROR, L"Attempt to move before the start of the result");
            requireScroll();
            break;
        case SQL_FETCH_FIRST:
            // FIRST on a forward-only cursor already on row 1 is a no-op instead of an error,
            // because no fetch is needed.
            if (empty || (m_row == 1 && !m_bof && !m_eof && !m_canScroll))
                return;  // already there
            requireScroll();
            break;
        case SQL_FETCH_LAST:
            if (empty)
                return;
            requireScroll();
            break;
        case SQL_FETCH_RELATIVE:
            // RELATIVE 0 on a scrollable cursor still refetches the current row; on a forward-only
            // one it does nothing.
            if (rows == 0 && !m_canScroll)
                return;
            if (empty)
                return;
            requireScroll();
            break;
        case SQL_FETCH_ABSOLUTE:
            if (empty)
                return;
            requireScroll();
            break;
        default:
            throw OxDBException(SQL_ERROR, oxFormat(L"Unknown fetch type %d", fetchType));
    }
    const SQLLEN offset = fetchType == SQL_FETCH_RELATIVE || fetchType == SQL_FETCH_ABSOLUTE
                              ? static_cast<SQLLEN>(rows)
                              : 0;
    afterFetch(fetch(fetchType, offset), fetchType, rows);
}

void OxOdbcRecordset::afterFetch(bool found, SQLSMALLINT fetchType, long rows) {
    ++m_generation;
    m_nextUnread = 0;
    // before is the position the fetch started from: 0 before the first row, total + 1 past the
    // end when the total is known (else -1), or the current row, which may itself be -1. With 10
    // rows and the cursor at the end, before is 11, so PRIOR lands on row 10.
    const long before = m_bof ? 0 : m_eof ? (m_total >= 0 ? m_total + 1 : -1) : m_row;
    if (!found) {
        const bool forward =
            fetchType == SQL_FETCH_NEXT || fetchType == SQL_FETCH_LAST ||
            ((fetchType == SQL_FETCH_RELATIVE || fetchType == SQL_FETCH_ABSOLUTE) && rows > 0);
        if (fetchType == SQL_FETCH_FIRST || fetchType == SQL_FETCH_LAST) {
            m_total = 0;  // no first or last row: the result is empty
            m_bof = m_eof = true;
            m_row = 0;
        } else if (forward) {
            // Running off the end with NEXT from a known row fixes the total: NEXT from row 7 that
            // finds nothing makes it 7.
            if (fetchType == SQL_FETCH_NEXT && before >= 0)
                m_total = before;
            m_eof = true;
            m_bof = m_total == 0;
            m_row = -1;
        } else {
            m_bof = true;
            m_eof = m_total == 0;
            m_row = 0;
        }
        if (m_total == 0)
            m_bof = m_eof = true;
        m_maxRow = std::max(m_maxRow, m_total);
        return;
    }
    long row = -1;
    switch (fetchType) {
        case SQL_FETCH_NEXT:
            row = before >= 0 ? before + 1 : -1;
            break;
        case SQL_FETCH_PRIOR:
            row = before > 0 ? before - 1 : -1;
            break;
        case SQL_FETCH_FIRST:
            row = 1;
            break;
        case SQL_FETCH_LAST:
            row = m_total;
            break;
        case SQL_FETCH_RELATIVE:
            row = before >= 0 ? before + rows : -1;
            break;
        case SQL_FETCH_ABSOLUTE:
            // A negative ABSOLUTE counts from the end: with 10 rows, -1 gives 10 + 1 - 1 = 10;
            // with an unknown total the row stays unknown.
            row = rows > 0 ? rows : m_total >= 0 ? m_total + 1 + rows : -1;
            break;
        default:
            break;
    }
    // When the position cannot be worked out, the driver's row number is used, or -1 if it gives
    // none.
    if (row <= 0)
        row = driverRowNumber();
    m_row = row;
    m_bof = m_eof = false;
    m_maxRow = std::max(m_maxRow, m_row);
}

const OxOdbcFieldInfo& OxOdbcRecordset::getODBCFieldInfo(long index) const {
    requireOpen();
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size())
        throw OxDBException(SQL_ERROR, oxFormat(L"There is no column %d in the result", index));
    return m_columns[static_cast<size_t>(index)].info;
}

long OxOdbcRecordset::getFieldIndexByName(const std::wstring& name) const {
    // Exact names are tried first, so a column whose name matches exactly wins over one that
    // differs only in case.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].info.m_strName == name)
            return static_cast<long>(i);
    // Unquoted names are folded by the engine (table_name on one, TABLE_NAME on another).
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (OxText::equalsNoCase(m_columns[i].info.m_strName, name))
            return static_cast<long>(i);
    return -1;
}

void OxOdbcRecordset::readColumn(size_t index) {
    Column& c = m_columns[index];
    c.type.fetch(m_stmt, static_cast<SQLUSMALLINT>(index + 1), c.value);
    c.generation = m_generation;
    // m_nextUnread is one past the highest column read on this row: with five columns on an
    // in-order driver, asking for column 3 reads 0, 1 and 2 first, and a later request for 1
    // returns the kept value.
    m_nextUnread = std::max(m_nextUnread, index + 1);
}

const OxDBVariant& OxOdbcRecordset::getFieldValue(long index) {
    getODBCFieldInfo(index);
    if (m_bof || m_eof)
        throw OxDBException(SQL_ERROR, L"There is no current row");
    const auto i = static_cast<size_t>(index);
    if (m_columns[i].generation != m_generation) {
        // Drivers that read columns in order only get the skipped ones read (and kept) first.
        if (!m_anyOrder)
            for (size_t k = m_nextUnread; k < i; ++k)
                if (m_columns[k].generation != m_generation)
                    readColumn(k);
        readColumn(i);
    }
    return m_columns[i].value;
}

const OxOdbcColumnType& OxOdbcRecordset::getColumnType(long index) const {
    getODBCFieldInfo(index);
    return m_columns[static_cast<size_t>(index)].type;
}

OxVariant OxOdbcRecordset::getFieldVariant(long index) {
    const OxDBVariant& v = getFieldValue(index);
    // The cached value is converted by the column's own type, so repeated calls on one row fetch
    // nothing again.
    return m_columns[static_cast<size_t>(index)].type.variantOf(v);
}

void OxOdbcRecordset::getFieldValue(long index, std::wstring& text) {
    const OxDBVariant& v = getFieldValue(index);
    text.clear();
    // The column's SQL type is passed so that appendText can format the value to suit that type.
    v.appendText(text, m_columns[static_cast<size_t>(index)].info.m_nSQLType);
}
