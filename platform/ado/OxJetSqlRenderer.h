#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado/OxJetSqlAst.h"

// What the renderer asks of the catalog: the tables, views and ranges a statement names.
class OxJetSqlCatalog {
public:
    struct Column {
        std::wstring name;
        uint8_t type = 0;  // platform/jet's OxJetType code
        long size = 0;
        bool counter = false;
        std::wstring defaultSql;  // the engine expression of its default, empty for none
    };
    struct Table {
        std::wstring name;        // as the catalog spells it
        std::wstring engineName;  // the engine's table, view or source of rows
        bool writable = true;     // false for views and read-only sources
        std::vector<Column> columns;

        const Column* column(const std::wstring& name) const;
    };

    virtual ~OxJetSqlCatalog() = default;
    // The table of that name (compared without case), or null.
    virtual const Table* findTable(const std::wstring& name) = 0;
};

// A statement ready for the engine, with what running it needs to know.
struct OxJetSqlPlan {
    enum Kind {
        Query,      // rows: run sql
        Change,     // INSERT, UPDATE, DELETE: run sql, count the changes
        MakeTable,  // SELECT ... INTO: create targetTable from the rows of sql
        Ddl,        // the statement itself goes to the schema editor
    };
    static constexpr uint8_t kStarItem = 0xFE;

    Kind kind = Query;
    std::wstring sql;
    std::wstring targetTable;          // Change, MakeTable: the table written
    std::vector<std::wstring> tables;  // tables and views read, as the catalog spells them
    // The type of each select item (platform/jet's OxJetType code; 0 when the values
    // decide; kStarItem for * and t.*), in the order of the items.
    std::vector<uint8_t> itemTypes;
    // TOP at the statement's level: the first `top` rows (a percentage of the rows with
    // topPercent) and the rows that tie with the last of them on the sort keys, which
    // stand in the last tieKeys columns (hidden from the caller).
    bool hasTop = false;
    double top = 0;
    bool topPercent = false;
    int tieKeys = 0;
    std::wstring countSql;  // topPercent: counts the rows
    int parameterCount = 0;
    // A plain read of one table (SELECT *, or columns by name, nothing else): its rows may
    // come straight from the table's source. The columns as (name, alias); none for *.
    std::wstring directTable;
    std::vector<std::pair<std::wstring, std::wstring>> directColumns;
};

// Writes a parsed Jet statement in the engine's SQL: names resolved through the catalog
// and quoted, Jet's operators and functions mapped to the engine functions of
// OxJetEngine, values written to a column converted to its type. Unknown functions,
// tables and constructs throw OxJetSqlError with Jet's message.
class OxJetSqlRenderer {
public:
    static OxJetSqlPlan render(const OxJetStatement& statement, OxJetSqlCatalog& catalog);
    // The engine SQL of a SELECT (a view's body), with the tables it reads.
    static OxJetSqlPlan renderSelect(const OxJetSelect& select, OxJetSqlCatalog& catalog);
    // A default value's Jet expression (a leading = allowed) in the engine's SQL.
    static std::wstring renderDefault(const std::wstring& jetExpression, OxJetSqlCatalog& catalog);
    static std::wstring quote(const std::wstring& name);
};
