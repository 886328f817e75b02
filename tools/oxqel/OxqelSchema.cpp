// "oxqel tables" and "oxqel describe": a database's tables and views, and one table's
// columns and indexes, as the connection's schema reader gives them.
#include <algorithm>
#include <memory>

#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxqelCommand.h"
#include "OxqelDatabase.h"
#include "OxqelOutput.h"
#include "OxqelSchema.h"
#include "platform/core/OxText.h"

namespace {
// Both kinds are asked for in both commands, so "describe" finds a view as well as a table.
constexpr auto kListed = OxQelTableDef::Table | OxQelTableDef::View;

// A plain text cell: neither null nor a number, so the table printer does not right-align it.
OxqelValueText text(std::wstring value) {
    OxqelValueText v;
    v.text = std::move(value);
    return v;
}

// Marked as a number so oxqelPrintTable sets it to the right.
OxqelValueText number(long value) {
    OxqelValueText v;
    v.text = std::to_wstring(value);
    v.isNumber = true;
    return v;
}

// The array is indexed by the enum's value, so its order must follow the enum's; any value outside
// 0..11 reads "unknown".
std::wstring typeName(OxQel::FieldType type) {
    static const wchar_t* const names[] = {L"integer", L"string", L"wstring", L"memo",
                                           L"wmemo",   L"double", L"date",    L"bool",
                                           L"binary",  L"guid",   L"char",    L"wchar"};
    if (type < 0 || type >= static_cast<int>(std::size(names)))
        return L"unknown";
    return names[type];
}

// Exactly one argument, the database; when it cannot be opened the command returns 1 without a
// message of its own here.
int runTables(const OxqelArgs& args) {
    if (args.size() != 1)
        return oxqelFail("tables: usage: oxqel tables DB");
    OxqelDatabase db = oxqelOpenDatabase(args[0], OxqelOpenMode::Existing);
    if (!db.connection)
        return 1;
    std::vector<OxQelTableDef> defs;
    if (!db.connection->getTableDef(defs, kListed))
        return oxqelFail("tables: the database does not list its tables");
    std::vector<std::vector<OxqelValueText>> rows;
    for (const auto& def : defs) {
        const bool view = def.getTableType() == OxQelTableDef::View;
        // Views are never counted, and a count that fails is also -1; either way the rows cell is
        // left blank rather than showing -1.
        const long count = view ? -1 : oxqelCountRows(*db.connection, def.getTableName());
        rows.push_back({text(def.getTableName()), text(view ? L"view" : L"table"),
                        count < 0 ? text(L"") : number(count)});
    }
    oxqelPrintTable({L"name", L"kind", L"rows"}, rows);
    return 0;
}

// Who fills a column: the engine as the rowid or from a counter that never goes back.
std::wstring filledBy(const OxQelFieldDef& f) {
    // The counter wins over getNoAuto: a column with both set still reads "auto (counter)"; only a
    // column with getNoAuto and no counter gets an empty cell.
    if (f.getAutoIncrement())
        return L"auto (counter)";
    return f.getNoAuto() ? L"" : L"auto";
}

// Seven cells per row, in the order of the seven headers; size and key stay blank unless positive,
// and key gives the column's place in the primary key (1 for the first).
void printColumns(const OxQelFieldDefArray& fields) {
    std::vector<std::vector<OxqelValueText>> rows;
    for (const auto& f : fields)
        rows.push_back(
            {text(f.getFieldName()), text(typeName(f.getFieldType())),
             f.getFieldSize() > 0 ? number(f.getFieldSize()) : text(L""),
             text(f.getCanBeNull() ? L"null" : L"not null"), text(f.getDefaultValue()),
             text(filledBy(f)),
             f.getPrimaryKeyPosition() > 0 ? number(f.getPrimaryKeyPosition()) : text(L"")});
    oxqelPrintTable({L"column", L"type", L"size", L"nullable", L"default", L"filled", L"key"},
                    rows);
}

// The primary key as its columns tell it, in key order; a key that is the table's rowid
// has no index of its own to show it.
void printPrimaryKey(const OxQelFieldDefArray& fields) {
    // Names are joined with ", " in the order getPrimaryKey gives, e.g. "id, seq"; they come from
    // the database, so they pass through oxqelPrintable before printing.
    std::wstring columns;
    for (const OxQelFieldDef* f : fields.getPrimaryKey())
        columns += (columns.empty() ? L"" : L", ") + f->getFieldName();
    oxqelPrint(L"\nprimary key: " +
               (columns.empty() ? std::wstring(L"(none)") : oxqelPrintable(columns)) + L"\n");
}

// One line per index, e.g. "  ix (name DESC, (expression)) UNIQUE WHERE x > 0"; a primary-key
// index shows PRIMARY KEY even if it is also unique, and an empty column name stands for an
// expression.
void printIndexes(const std::vector<OxQelIndexDef>& indexes) {
    oxqelPrint(L"\nindexes:\n");
    if (indexes.empty())
        oxqelPrint(L"  (none)\n");
    for (const auto& index : indexes) {
        std::wstring columns;
        for (unsigned i = 0; i < index.getFieldCount(); ++i) {
            const std::wstring& name = index.getFieldNames()[i];
            columns += (columns.empty() ? L"" : L", ") + (name.empty() ? L"(expression)" : name) +
                       (index.isDescendingAt(i) ? L" DESC" : L"");
        }
        const wchar_t* kind = index.isPrimaryKey() ? L" PRIMARY KEY"
                              : index.isUnique()   ? L" UNIQUE"
                                                   : L"";
        const std::wstring filter =
            index.getFilter().empty() ? L"" : L" WHERE " + index.getFilter();
        oxqelPrint(L"  " + oxqelPrintable(index.getIndexName() + L" (" + columns + L")") + kind +
                   oxqelPrintable(filter) + L"\n");
    }
}

// The table name is matched without regard to case, and the spelling stored in the database is
// used from then on; if two names differ only in case, the first one listed is taken.
int runDescribe(const OxqelArgs& args) {
    if (args.size() != 2)
        return oxqelFail("describe: usage: oxqel describe DB TABLE");
    OxqelDatabase db = oxqelOpenDatabase(args[0], OxqelOpenMode::Existing);
    if (!db.connection)
        return 1;
    const std::wstring wanted = OxText::fromUtf8(args[1]);
    std::vector<OxQelTableDef> defs;
    if (!db.connection->getTableDef(defs, kListed))
        return oxqelFail("describe: the database does not list its tables");
    const auto found = std::find_if(defs.begin(), defs.end(), [&](const OxQelTableDef& d) {
        return OxText::equalsNoCase(d.getTableName(), wanted);
    });
    // The message repeats the name as typed, not as stored.
    if (found == defs.end())
        return oxqelFail("describe: no table or view " + args[1] + " in " + oxqelShown(args[0]));
    const std::wstring& table = found->getTableName();
    OxQelFieldDefArray fields;
    if (!db.connection->getFieldDef(table, L"*", fields))
        return oxqelFail("describe: the columns of " + args[1] + " cannot be read");
    oxqelPrint((found->getTableType() == OxQelTableDef::View ? L"view " : L"table ") +
               oxqelPrintable(table) + L"\n\n");
    printColumns(fields);
    printPrimaryKey(fields);
    std::vector<OxQelIndexDef> indexes;
    // An index list the backend cannot give is not a failure: the command still ends with 0.
    if (db.connection->getIndexDef(table, indexes))
        printIndexes(indexes);
    else
        oxqelPrint(L"\nindexes: not listed by this backend\n");
    return 0;
}

// Registered at static initialisation; main later looks the commands up by these names.
const OxqelRegisterCommand tables({"tables", "DB",
                                   "lists the tables and views of a database, with row counts",
                                   runTables});
const OxqelRegisterCommand describe(
    {"describe", "DB TABLE",
     "shows a table's columns (type, size, nullability, default) and indexes", runDescribe});
}  // namespace

long oxqelCountRows(OxQelIConnection& connection, const std::wstring& table) {
    // The guard lives for the whole function, so it covers both opening the statement and reading
    // its result.
    const OxQel::Util::SilentReporting quiet;
    std::unique_ptr<OxQelIRecordset> rs(connection.createOxQelIRecordset());
    // The engine's own quoting takes any name; the neutral [name] cannot hold "]".
    const std::wstring statement = L"SELECT COUNT(*) FROM " + connection.quoteIdentifier(table);
    // Stays -1 when there is no recordset, the statement fails, it returns no row, or the first
    // field cannot be read as a number.
    long count = -1;
    if (!rs || !rs->openSQL(&connection, statement) || rs->getEOF() || !rs->getField(0L, count))
        return -1;
    return count;
}
