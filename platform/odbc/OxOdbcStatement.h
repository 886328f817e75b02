#pragma once

#include <sql.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/OxOdbcFieldInfo.h"
#include "platform/odbc/OxOdbcHandle.h"

class OxDBVariant;
class OxOdbcDatabase;
class OxVariant;

// A statement on a database: direct or prepared execution with bound parameters, result
// description, scrolling fetches and typed column reads. The handle is allocated on first
// use (with the database's query time-out) and freed by free(), by the database's close, or
// with the object. Every failure throws OxDBException.
class OxOdbcStatement {
public:
    explicit OxOdbcStatement(OxOdbcDatabase* database = nullptr);
    ~OxOdbcStatement();

    OxOdbcStatement(const OxOdbcStatement&) = delete;
    OxOdbcStatement& operator=(const OxOdbcStatement&) = delete;

    OxOdbcDatabase* database() const noexcept { return m_db; }
    // Moves the statement to another database (its handle is freed first).
    void setDatabase(OxOdbcDatabase* database);

    void allocate();
    void free() noexcept;
    bool isAllocated() const noexcept { return static_cast<bool>(m_stmt); }
    SQLHSTMT hstmt() const noexcept { return m_stmt.get(); }

    // Statement attributes; setAttribute answers the driver's return code, so that a
    // caller can tell an accepted value from a changed one (SQL_SUCCESS_WITH_INFO, 01S02).
    SQLRETURN setAttribute(SQLINTEGER attribute, SQLULEN value);
    SQLULEN getAttribute(SQLINTEGER attribute);

    // Runs the text; false when it ran but touched no rows (SQL_NO_DATA).
    bool executeDirect(const std::wstring& statement);
    void prepare(const std::wstring& statement);
    bool execute();
    // The driver's catalog of tables as a result (TABLE_CAT, TABLE_SCHEM, TABLE_NAME,
    // TABLE_TYPE, REMARKS). An empty name or type list restricts nothing; a name is a
    // pattern to the driver.
    void tables(const std::wstring& name, const std::wstring& types);
    // The driver's data types as a result (TYPE_NAME, DATA_TYPE, COLUMN_SIZE, ...,
    // CREATE_PARAMS at 6, MAXIMUM_SCALE at 15), of one SQL type or of all.
    void typeInfo(SQLSMALLINT dataType = SQL_ALL_TYPES);
    // Parameters count from 1; the value is copied, so the caller's variant may go.
    // Binds integers, reals, booleans, texts, dates, currency, decimals, byte arrays and NULL.
    void bindParameter(SQLUSMALLINT index, const OxVariant& value);
    void clearParameters();
    // Column-wise parameter arrays, for executeSets: data holds one element of elementSize
    // bytes per set, indicators one length (or SQL_NULL_DATA) per set. Not copied: the
    // buffers must outlive the execution.
    void bindParameterColumn(SQLUSMALLINT index, SQLSMALLINT cType, SQLSMALLINT sqlType,
                             SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER data,
                             SQLLEN elementSize, SQLLEN* indicators);
    // Whether the driver runs a prepared statement for sets of that many parameter values
    // in one call (SQL_ATTR_PARAMSET_SIZE taken as given).
    bool acceptsParameterSets(SQLULEN sets);
    // Runs the prepared statement once per parameter set. On failure failedSet is the first
    // set the driver marks as failed (sets when it marks none) and the diagnostics are thrown.
    void executeSets(SQLULEN sets, SQLULEN& failedSet);
    // Ends the current result (the statement and its parameters stay).
    void closeCursor() noexcept;
    bool moreResults();
    void cancel() noexcept;

    SQLSMALLINT numResultCols();
    // The parameter markers of the prepared statement.
    SQLSMALLINT numParams();
    SQLLEN rowCount();
    OxOdbcFieldInfo describeColumn(SQLUSMALLINT column);

    // False when the move left the result (SQL_NO_DATA).
    bool fetchScroll(SQLSMALLINT orientation, SQLLEN offset = 0);
    // Reads a column of the current row as the C type (SQL_C_BIT, SQL_C_UTINYINT,
    // SQL_C_SSHORT, SQL_C_SLONG, SQL_C_SBIGINT, SQL_C_FLOAT, SQL_C_DOUBLE,
    // SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIME (on day zero), SQL_C_CHAR as UTF-8, SQL_C_WCHAR,
    // SQL_C_BINARY); long values are
    // read piece by piece. Most drivers allow one read of a column per row.
    void getData(SQLUSMALLINT column, SQLSMALLINT cType, OxDBVariant& out);
    // Reads a column of the current row whole as SQL_C_CHAR (UTF-8), SQL_C_WCHAR or
    // SQL_C_BINARY, by the driver's length (a NUL inside stays); false for NULL. The view
    // lives until the next read.
    bool readBytes(SQLUSMALLINT column, SQLSMALLINT cType, std::string_view& data);

private:
    friend class OxOdbcDatabase;
    struct Parameter;

    void requireAllocated() const;
    void check(SQLRETURN rc) const;
    void databaseGone() noexcept;

    OxOdbcDatabase* m_db = nullptr;
    OxOdbcHandle m_stmt;
    std::map<SQLUSMALLINT, std::unique_ptr<Parameter>> m_parameters;
    std::vector<SQLUSMALLINT> m_setStatus;
    std::string m_buffer;
    std::string m_long;
};
