#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OxQelLib/foundation/OxQelGlobal.h"
#include "OxQelLib/odbc/OxQelODBCServerDialect.h"
#include "platform/core/OxVariant.h"

class OxOdbcStatement;

// One parameter value as the driver takes it.
struct OxQelODBCCell {
    bool null = true;
    SQLSMALLINT cType = SQL_C_CHAR;
    int64_t integer = 0;
    double real = 0;
    SQL_TIMESTAMP_STRUCT time{};
    std::string bytes;  // SQL_C_CHAR (UTF-8) and SQL_C_BINARY

    // The cell of a value bound for a column of that type in the dialect's engine; empty
    // when it fits, else why the engine cannot hold the value (cell left null). column,
    // where known, says more than the type: a date column of days or of times of day takes
    // only values of its part (the engines would drop the rest without a word); a
    // fixed-point decimal takes numbers as their exact digits, none with more digits before
    // the point than it holds.
    static std::wstring of(const OxVariant& value, OxQel::FieldType type,
                           const OxQelODBCServerDialect& dialect, OxQelODBCCell& cell,
                           const OxQelFieldDef* column = nullptr);
    // Appends the value in the text form of PostgreSQL's COPY (NULL as \N, bytes in hex, the
    // format's escapes in texts).
    void appendCopyText(std::string& out) const;
};

// Rows of parameter values kept column by column until they go to the driver in one call
// (column-wise parameter arrays). A column takes one C type: a row whose cell differs goes
// with the next call.
class OxQelODBCParameterRows {
public:
    explicit OxQelODBCParameterRows(size_t parameters = 0) : m_columns(parameters) {}

    size_t size() const { return m_rows; }
    // The row can join the rows kept: same C types, and the buffers stay within bounds.
    bool fits(const std::vector<const OxQelODBCCell*>& row) const;
    void add(const std::vector<const OxQelODBCCell*>& row);
    // Binds the rows kept to the statement's parameters and runs it once for all; throws
    // the driver's diagnostics with failedRow set to the first row it refused (size() when
    // it names none). The rows stay kept either way. asValuesList: the statement has a
    // parameter per cell, row after row (a VALUES list of size() rows), not arrays.
    void execute(OxOdbcStatement& statement, size_t& failedRow, bool asValuesList = false);
    void clear();
    // Row r alone, to run it by itself.
    OxQelODBCParameterRows only(size_t r) const;

private:
    struct Column {
        bool typed = false;
        SQLSMALLINT cType = SQL_C_CHAR;
        std::vector<OxQelODBCCell> cells;
        size_t width = 1;
        std::vector<SQLLEN> indicators;
        std::string packed;
    };

    std::vector<Column> m_columns;
    size_t m_rows = 0;
};
