#pragma once

#include <memory>
#include <string>
#include <vector>

// The parsed form of a Jet SQL statement, as OxJetSqlParser builds it and OxJetSqlRenderer
// writes it for the engine. Names keep their spelling; resolving them is the renderer's.

struct OxJetSelect;
struct OxJetExpr;
using OxJetExprPtr = std::unique_ptr<OxJetExpr>;

struct OxJetExpr {
    enum Kind {
        Null,
        Number,     // text: the digits as written (also &H.. and &O..)
        Text,       // text: the value
        Date,       // serial: days since 1899-12-30
        Boolean,    // serial: -1 or 0
        Parameter,  // a ? mark; index counts them from 0
        Column,     // qualifier (may be empty) and name
        Star,       // qualifier (may be empty) .*
        Unary,      // op: "-", "+", "NOT"; args[0]
        Binary,     // op: "+", "-", "*", "/", "\", "MOD", "^", "&", "=", "<>", "<", ">", "<=",
                    // ">=", "AND", "OR", "XOR", "EQV", "IMP"; args[0], args[1]
        Call,       // name: the function as written; args
        Between,    // args[0] BETWEEN args[1] AND args[2]; negated
        InList,     // args[0] IN (args[1..]); negated
        InSelect,   // args[0] IN (select); negated
        Like,       // args[0] LIKE args[1]; negated
        IsNull,     // args[0] IS NULL; negated
        Exists,     // EXISTS (select)
        Subquery,   // (select) as a value
    };

    Kind kind = Null;
    std::wstring op;
    std::wstring qualifier;
    std::wstring name;
    std::wstring text;
    double serial = 0;
    int index = 0;
    bool negated = false;
    size_t offset = 0;  // in the statement, for messages
    std::vector<OxJetExprPtr> args;
    std::unique_ptr<OxJetSelect> select;
};

struct OxJetSelectItem {
    OxJetExprPtr expr;
    std::wstring alias;  // empty when none was given
};

struct OxJetTableRef {
    enum Kind { Table, Subquery, Join };
    Kind kind = Table;
    std::wstring name;   // Table
    std::wstring alias;  // Table, Subquery
    std::unique_ptr<OxJetSelect> select;
    // Join: left JOIN right ON on; joinType "INNER", "LEFT" or "RIGHT".
    std::wstring joinType;
    std::unique_ptr<OxJetTableRef> left;
    std::unique_ptr<OxJetTableRef> right;
    OxJetExprPtr on;
};

struct OxJetOrderItem {
    OxJetExprPtr expr;
    bool descending = false;
};

struct OxJetSelect {
    bool distinct = false;
    bool distinctRow = false;
    bool hasTop = false;
    double top = 0;
    bool topPercent = false;
    std::vector<OxJetSelectItem> items;
    std::wstring into;  // SELECT ... INTO table
    std::vector<std::unique_ptr<OxJetTableRef>> from;
    OxJetExprPtr where;
    std::vector<OxJetExprPtr> groupBy;
    OxJetExprPtr having;
    // The selects joined to this one by UNION; unionAll[i] says whether union i keeps
    // duplicates. The ORDER BY of a union is the whole union's.
    std::vector<std::unique_ptr<OxJetSelect>> unions;
    std::vector<bool> unionAll;
    std::vector<OxJetOrderItem> orderBy;
};

// A column of CREATE TABLE or ALTER TABLE ADD/ALTER COLUMN.
struct OxJetColumnDef {
    std::wstring name;
    std::wstring typeName;  // as written, upper case: "TEXT", "LONG", "DECIMAL", ...
    long size = -1;         // TEXT(n), BINARY(n); -1 when not given
    int precision = -1;     // DECIMAL(p, s)
    int scale = -1;
    bool notNull = false;
    bool primaryKey = false;
    bool unique = false;
    bool compression = false;  // WITH COMPRESSION / WITH COMP
    bool counter = false;      // COUNTER, AUTOINCREMENT, IDENTITY
    long seed = 1;
    long increment = 1;
    bool hasDefault = false;
    std::wstring defaultText;  // the default as the catalog keeps it
};

// A table constraint: PRIMARY KEY (..), UNIQUE (..), FOREIGN KEY (..) REFERENCES t (..).
struct OxJetConstraintDef {
    enum Kind { PrimaryKey, Unique, ForeignKey };
    Kind kind = PrimaryKey;
    std::wstring name;
    std::vector<std::wstring> columns;
    std::wstring referencedTable;
    std::vector<std::wstring> referencedColumns;
};

struct OxJetIndexKey {
    std::wstring name;
    bool descending = false;
};

struct OxJetStatement {
    enum Kind {
        Select,
        Insert,
        Update,
        Delete,
        CreateTable,
        AlterTable,
        DropTable,
        CreateIndex,
        DropIndex,
        CreateView,
        DropView,
    };
    enum AlterAction {
        AddColumn,
        DropColumn,
        AlterColumn,
        SetDefault,
        AddConstraint,
        DropConstraint
    };

    Kind kind = Select;
    std::unique_ptr<OxJetSelect> select;  // Select, Insert ... SELECT, CreateView
    std::wstring table;                   // target of Insert, Update, Delete and the DDL
    std::wstring name;                    // index, view or constraint name
    // Insert: the column list (empty for all) and one row of VALUES (empty with SELECT;
    // defaultValues for DEFAULT VALUES).
    std::vector<std::wstring> columns;
    std::vector<OxJetExprPtr> values;
    bool defaultValues = false;
    // Update: the assignments and, for UPDATE a INNER JOIN b ON ... SET, the whole source.
    std::vector<std::pair<OxJetExprPtr, OxJetExprPtr>> assignments;
    std::unique_ptr<OxJetTableRef> source;
    OxJetExprPtr where;
    // CreateTable / AlterTable
    std::vector<OxJetColumnDef> columnDefs;
    std::vector<OxJetConstraintDef> constraints;
    AlterAction alterAction = AddColumn;
    // CreateIndex
    std::vector<OxJetIndexKey> indexColumns;
    bool unique = false;
    bool primary = false;
    bool disallowNull = false;
    bool ignoreNull = false;
    // CreateView: the text of its SELECT as written.
    std::wstring selectText;
    int parameterCount = 0;
};
