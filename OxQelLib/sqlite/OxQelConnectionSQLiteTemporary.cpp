// Fills temporary one-column tables, with the column val, from object or string arrays, and uses
// such a table to run a statement limited to those values. Each table lives in the temp schema and
// is dropped and created again before filling. The values are written as escaped string literals,
// in INSERTs of at most getMaxInsertsAtOnce rows each.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionSQLite"

// Temporary tables of values and the IN lists made of them.
#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace {
// A temporary table's name without the schema a caller may have put in front: the
// statements name the temporary schema themselves, so that no table of the database
// of the same name is ever dropped or filled.
std::wstring withoutTempSchema(const std::wstring& name) {
    // "TEMP.ids" gives "ids", while a bare "temp." of five characters is kept as it is.
    if (name.size() > 5 && OxText::equalsNoCase(std::wstring_view(name).substr(0, 5), L"temp."))
        return name.substr(5);
    return name;
}
}  // namespace

// Builds the drop-and-create text. A non-empty joinedValues is put in as given between the ]] and
// [[ marks; temporaryTableStatement passes it empty and writes the values itself.
std::wstring OxQelConnectionSQLite::formatTemporaryTable(const std::wstring& tableName,
                                                         OxQel::FieldType type,
                                                         const std::wstring& joinedValues) {
    const std::wstring table = L"temp." + quoteIdentifier(withoutTempSchema(tableName));
    std::wstring sql = oxFormat(L"DROP TABLE IF EXISTS %s; CREATE TEMPORARY TABLE %s ( val %s );",
                                table, table, convertEnumFieldType(type));
    if (!joinedValues.empty())
        sql += oxFormat(L"\nINSERT INTO %s VALUES (]]", table) + joinedValues + L"[[);";
    return sql;
}

template <class TextAt>
std::wstring OxQelConnectionSQLite::temporaryTableStatement(const std::wstring& tableName,
                                                            OxQel::FieldType type, size_t count,
                                                            TextAt textAt) {
    // The values become escaped literals here rather than markers: a value holding a
    // marker or a TOP must not change the statement.
    std::wstring sql = formatTemporaryTable(tableName, type, L"");
    // With 2 rows per INSERT and the values a, b and c, the text gets "INSERT ... VALUES
    // ('a'),('b');" and then "INSERT ... VALUES ('c');". A limit of zero or less is taken as one
    // row per INSERT.
    const long perInsert = getMaxInsertsAtOnce();
    const size_t chunk = perInsert > 0 ? static_cast<size_t>(perInsert) : 1;
    const std::wstring head =
        oxFormat(L"\nINSERT INTO temp.%s VALUES ", quoteIdentifier(withoutTempSchema(tableName)));
    for (size_t i = 0; i < count; ++i) {
        if (i % chunk == 0) {
            if (i > 0)
                sql += L';';
            sql += head;
        } else {
            sql += L',';
        }
        sql += L"('";
        // Apostrophes are doubled, so a value ends only at its own closing quote.
        OxQel::Util::appendDoubledApostrophes(sql, textAt(i));
        sql += L"')";
    }
    // With no values, the text only drops and creates the table.
    if (count > 0)
        sql += L';';
    return sql;
}

bool OxQelConnectionSQLite::createTemporaryTableFromObjectArray(std::wstring& tableName,
                                                                OxObject2Array& values,
                                                                short propertyIndex,
                                                                OxQel::FieldType type, int) {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createTemporaryTableFromObjectArray", L"", [&] {
        return execute(temporaryTableStatement(tableName, type, values.getCount(), [&](size_t i) {
            // A null element adds an empty string row rather than being skipped, so the row count
            // matches the array's count.
            const OxObject2* o = values.getAt(i);
            return o ? o->getStringValue(propertyIndex) : std::wstring();
        }));
    });
}

bool OxQelConnectionSQLite::createTemporaryTableFromStringArray(
    std::wstring& tableName, OxArraySimple<StringCompare>& values, OxQel::FieldType type, int) {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::createTemporaryTableFromStringArray", L"", [&] {
        return execute(temporaryTableStatement(
            tableName, type, values.getCount(),
            [&](size_t i) -> const std::wstring& { return values.getAt(i); }));
    });
}

bool OxQelConnectionSQLite::deleteTemporaryTable(const std::wstring& tableName) {
    return execute(L"DROP TABLE IF EXISTS temp." + quoteIdentifier(withoutTempSchema(tableName)));
}

bool OxQelConnectionSQLite::executeIn(const wchar_t* head, OxObject2Array& values,
                                      short propertyIndex, OxQel::FieldType type, int) {
    return OXQEL_GUARDED(L"OxQelConnectionSQLite::executeIn", L"", [&] {
        std::wstring sql = temporaryTableStatement(L"ids", type, values.getCount(), [&](size_t i) {
            const OxObject2* o = values.getAt(i);
            return o ? o->getStringValue(propertyIndex) : std::wstring();
        });
        sql += L'\n';
        sql += formatBeforeExecute(head ? head : L"");
        // The table is always temp.ids, whatever the caller passed. head is formatted like any
        // statement and followed by " IN (SELECT val FROM ids)", and the table is dropped within
        // the same text.
        sql += L" IN (SELECT val FROM ids);\n DROP TABLE temp.ids;";
        if (execute(sql))
            return true;
        // A statement that failed part-way leaves no table behind.
        execute(L"DROP TABLE IF EXISTS temp.ids");
        return false;
    });
}
