/*
 * Checks the schema side of OxQelConnectionSQLite on databases built by the Database helper:
 * creating and dropping tables, fields, indexes and views; reading columns, keys, types and
 * indexes back from the catalogue; gathering a table's full schema for a copy; and rebuilding
 * tables when a column is deleted or retyped. Most results are read back through the helper's raw
 * engine access rather than through the library itself, so a library error cannot hide its own
 * trace. The last test runs every operation, along with recordset edits and prepared inserts, over
 * names that unquoted SQL would break on, and checks that an unrelated table is left untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "OxQelLib/foundation/OxQelQueryText.h"
#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"
#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

using OxSQLiteTest::Database;
using OxSQLiteTest::LogCapture;

namespace {
// Field names in the order the array holds them, so tests can compare column order.
std::vector<std::wstring> names(const OxQelFieldDefArray& fields) {
    std::vector<std::wstring> out;
    for (const auto& f : fields) out.push_back(f.getFieldName());
    return out;
}

// Sorted, so that comparisons do not depend on catalogue order. A failing getTableDef is reported,
// but the names gathered are still returned.
std::vector<std::wstring> tableNames(OxQelConnectionSQLite& c, OxQelTableDef::TableType mask) {
    std::vector<OxQelTableDef> tables;
    EXPECT_TRUE(c.getTableDef(tables, mask));
    std::vector<std::wstring> out;
    for (const auto& t : tables) out.push_back(t.getTableName());
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

// Names of every kind go through every operation in EveryOperationTakesHostileNames; here
// what is refused and what is no failure.
TEST(SQLiteSchema, EmptyNamesAreRefusedAndWhatIsThereOrGoneIsNoFailure) {
    Database db;
    OxQelConnectionSQLite& c = db.connection();
    // An empty table name or field name is refused.
    EXPECT_FALSE(c.createTable(L"", L"f", OxQel::Integer, 0, L"", true));
    EXPECT_FALSE(c.createTable(L"t", L"", OxQel::Integer, 0, L"", true));
    ASSERT_TRUE(c.createTable(L"t", L"id", OxQel::Integer, 0, L"", false));
    // createTable on an existing table succeeds without adding its field; the list below shows
    // only id and the later name.
    EXPECT_TRUE(c.createTable(L"t", L"other", OxQel::WString, 0, L"", true))
        << "an existing table is left as it is";
    // findTable ignores case.
    EXPECT_TRUE(c.findTable(L"T"));
    EXPECT_TRUE(c.createField(L"t", L"name", OxQel::WString, 50, L"", true));
    std::vector<std::wstring> all;
    ASSERT_TRUE(c.getAllFieldName(L"t", all));
    EXPECT_EQ(all, (std::vector<std::wstring>{L"id", L"name"}));
    // Dropping an index or a table that is not there counts as success, so a repeated cleanup does
    // not fail.
    EXPECT_TRUE(c.deleteIndex(L"missing", false, L"")) << "a missing index is no failure";
    EXPECT_TRUE(c.deleteTable(L"t"));
    EXPECT_TRUE(c.deleteTable(L"t"));
    EXPECT_FALSE(c.findTable(L"t"));
}

TEST(SQLiteSchema, NotNullColumnsOnAFilledTableGetATypedDefault) {
    Database db("CREATE TABLE t(id INTEGER); INSERT INTO t VALUES (1), (2);");
    OxQelConnectionSQLite& c = db.connection();
    // The last argument false makes a column NOT NULL, as getCanBeNull shows below. On a table
    // with rows, each such column with no default fills the existing rows with a zero of its type:
    // integer 0, real 0.0, empty text.
    ASSERT_TRUE(c.createField(L"t", L"n", OxQel::Integer, 0, L"", false));
    // This double column has a bracketed text default, yet the existing rows still get the real
    // 0.0.
    ASSERT_TRUE(c.createField(L"t", L"r", OxQel::Double, 0, L"]]\"'[[", false));
    ASSERT_TRUE(c.createField(L"t", L"s", OxQel::WString, 0, L"", false));
    // The brackets mark a text literal: the stored value is abc, and it reads back without quotes.
    ASSERT_TRUE(c.createField(L"t", L"d", OxQel::WString, 0, L"]]abc[[", true));
    // A nullable column with no default leaves the existing rows NULL.
    ASSERT_TRUE(c.createField(L"t", L"plain", OxQel::Double, 0, L"", true));
    EXPECT_EQ(db.raw().rows("SELECT typeof(n), n, typeof(r), r, typeof(s), s, d, typeof(plain) "
                            "FROM t WHERE id = 1"),
              std::vector<std::string>{"integer|0|real|0.0|text||abc|null"});

    OxQelFieldDefArray fields;
    ASSERT_TRUE(c.getFieldDef(L"t", L"*", fields));
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[4].getDefaultValue(), L"abc") << "a text default comes back unquoted";
    EXPECT_FALSE(fields[1].getCanBeNull());
    EXPECT_TRUE(fields[5].getCanBeNull());
    EXPECT_EQ(fields[5].getFieldType(), OxQel::Double);
}

TEST(SQLiteSchema, ADefaultValueCannotSmuggleInAStatement) {
    Database db("CREATE TABLE victim(a); CREATE TABLE t(a);");
    OxQelConnectionSQLite& c = db.connection();
    LogCapture log;
    // A default that carries a second statement is refused for both a new field and a new table;
    // victim survives, u is never created, and the log shows the rejected text.
    EXPECT_FALSE(c.createField(L"t", L"b", OxQel::Integer, 0, L"0; DROP TABLE victim", false));
    EXPECT_FALSE(c.createTable(L"u", L"b", OxQel::Integer, 0, L"1) ; DROP TABLE victim; --", true));
    EXPECT_TRUE(c.findTable(L"victim"));
    EXPECT_FALSE(c.findTable(L"u"));
    EXPECT_TRUE(log.contains("DROP TABLE victim"));
}

// Types and keys are read in DeclaredTypesReadBackByTheEnginesRules and KeysSayWhoFillsAColumn.
TEST(SQLiteSchema, FieldDefinitionsReadBackFromTheCatalogue) {
    Database db(
        "CREATE TABLE t(id INTEGER, v VARCHAR(40) NOT NULL, txt TEXT DEFAULT 'abc', r REAL, "
        "q TEXT DEFAULT '''');");
    OxQelConnectionSQLite& c = db.connection();
    OxQelFieldDefArray fields;
    ASSERT_TRUE(c.getFieldDef(L"t", L"*", fields));
    ASSERT_EQ(names(fields), (std::vector<std::wstring>{L"id", L"v", L"txt", L"r", L"q"}));
    EXPECT_FALSE(fields[1].getCanBeNull());
    // The text default 'abc' reads back as abc and is marked as no expression.
    EXPECT_EQ(fields[2].getDefaultValue(), L"abc");
    EXPECT_FALSE(fields[2].getDefaultIsExpression());
    // The single apostrophe default reads back still doubled, unlike abc.
    EXPECT_EQ(fields[4].getDefaultValue(), L"''");

    // A list names the columns wanted; they come in table order.
    ASSERT_TRUE(c.getFieldDef(L"t", L"R,id", fields));
    EXPECT_EQ(names(fields), (std::vector<std::wstring>{L"id", L"r"}));
    // A missing table succeeds with an empty list, while an unopened connection fails.
    ASSERT_TRUE(c.getFieldDef(L"missing", L"*", fields));
    EXPECT_TRUE(fields.empty());
    OxQelFieldDef one;
    EXPECT_TRUE(c.getFieldDefByName(L"t", L"TXT", one));
    EXPECT_EQ(one.getFieldName(), L"txt");
    EXPECT_FALSE(c.getFieldDefByName(L"t", L"nothing", one));
    OxQelConnectionSQLite closed;
    EXPECT_FALSE(closed.getFieldDef(L"t", L"*", fields));
}

// Declared types other than the library's four names read back by the engine's own
// affinity rules, dates and truth values by their common names; the names the library
// writes read back as they always did.
TEST(SQLiteSchema, DeclaredTypesReadBackByTheEnginesRules) {
    Database db(
        "CREATE TABLE k(a INT, b BIGINT, c NVARCHAR(160), d DOUBLE, e DATE, f BOOLEAN, "
        "g NUMERIC(10,2), h DATETIME, i TIME, j TIMESTAMP WITH TIME ZONE, k BIT, l FLOAT, "
        "m CLOB, n, o POINT, p varchar ( 30 ), q blob, r Real);");
    OxQelConnectionSQLite& c = db.connection();
    OxQelFieldDefArray fields;
    ASSERT_TRUE(c.getFieldDef(L"k", L"*", fields));
    std::vector<OxQel::FieldType> types;
    std::vector<int> sizes;
    for (const auto& f : fields) {
        types.push_back(f.getFieldType());
        sizes.push_back(f.getFieldSize());
    }
    using namespace OxQel;
    // Beyond the library's own names, the engine's affinity rules decide: a declared type that
    // contains INT is Integer (POINT included), CHAR, CLOB or TEXT is WString, BLOB is Binary, and
    // REAL, FLOA or DOUB is Double. NUMERIC becomes Double, a column with no type is Unknown, and
    // date and truth names are recognised on their own.
    EXPECT_EQ(types, (std::vector<FieldType>{Integer, Integer, WString, Double, Date, Bool, Double,
                                             Date, Date, Date, Bool, Double, WString, Unknown,
                                             Integer, WString, Binary, Double}));
    // Sizes come from the parentheses: 160 and 30 for the text types, and 10 for NUMERIC(10,2),
    // its precision.
    EXPECT_EQ(sizes, (std::vector<int>{0, 0, 160, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0}));
    // A day and a time of day stay apart from both, so that a time never gains the day zero.
    using Part = OxQelFieldDef::DatePart;
    EXPECT_EQ((std::vector<Part>{fields[4].getDatePart(), fields[7].getDatePart(),
                                 fields[8].getDatePart(), fields[9].getDatePart()}),
              (std::vector<Part>{Part::Day, Part::DayAndTime, Part::TimeOfDay, Part::DayAndTime}));
    // NUMERIC(10,2) is a fixed-point decimal with its digits; a plain number is none.
    EXPECT_EQ(fields[6].getNumericPrecision(), 10);
    EXPECT_EQ(fields[6].getNumericScale(), 2);
    EXPECT_EQ(fields[3].getNumericPrecision(), 0);

    // Each library type is written through createTable and read back. Each table is named from its
    // enum value, so the names never clash.
    for (FieldType type : {Integer, String, WString, Memo, WMemo, Double, Date, Bool, Binary, Guid,
                           Char, WChar, Unknown}) {
        const std::wstring table = L"w" + std::to_wstring(static_cast<int>(type) + 1);
        ASSERT_TRUE(c.createTable(table, L"v", type, 0, L"", true));
        ASSERT_TRUE(c.getFieldDef(table, L"*", fields));
        // What each type is stored as: Bool as Integer; Date and the narrow and single-character
        // texts as WString; memo and Guid as Binary; the rest unchanged.
        const FieldType stored = type == Bool ? Integer
                                 : type == Date || type == String || type == Char || type == WChar
                                     ? WString
                                 : type == Memo || type == WMemo || type == Guid ? Binary
                                                                                 : type;
        EXPECT_EQ(fields[0].getFieldType(), stored) << type;
    }
}

// Only the rowid is filled by the engine; every column knows its place in the key.
TEST(SQLiteSchema, KeysSayWhoFillsAColumn) {
    Database db(
        "CREATE TABLE r(id INTEGER PRIMARY KEY, x);"
        "CREATE TABLE s(id INTEGER PRIMARY KEY AUTOINCREMENT, x);"
        "CREATE TABLE c(b TEXT, a INT, x, PRIMARY KEY (a, b));"
        "CREATE TABLE w(k INTEGER PRIMARY KEY, v) WITHOUT ROWID;"
        "CREATE TABLE d(k INTEGER PRIMARY KEY DESC, v);"
        "CREATE TABLE i(k INT PRIMARY KEY, v);");
    OxQelConnectionSQLite& c = db.connection();
    // Builds one "name:position" entry per column, with "auto" if the engine fills it and
    // "counter" for AUTOINCREMENT; position 0 means the column is outside the key.
    const auto describe = [&](const wchar_t* table) {
        OxQelFieldDefArray fields;
        EXPECT_TRUE(c.getFieldDef(table, L"*", fields));
        std::string out;
        for (const auto& f : fields)
            out += OxText::toUtf8(f.getFieldName()) + ":" +
                   std::to_string(f.getPrimaryKeyPosition()) + (f.getNoAuto() ? "" : " auto") +
                   (f.getAutoIncrement() ? " counter" : "") + " ";
        return out;
    };
    // Only INTEGER PRIMARY KEY in ascending order, on a table with rowids, aliases the rowid and
    // is filled by the engine.
    EXPECT_EQ(describe(L"r"), "id:1 auto x:0 ");
    EXPECT_EQ(describe(L"s"), "id:1 auto counter x:0 ");
    // Positions follow the order of the key, (a, b), not the order of the columns.
    EXPECT_EQ(describe(L"c"), "b:2 a:1 x:0 ");
    EXPECT_EQ(describe(L"w"), "k:1 v:0 ");
    EXPECT_EQ(describe(L"d"), "k:1 v:0 ") << "a descending key is no rowid";
    EXPECT_EQ(describe(L"i"), "k:1 v:0 ") << "nor is an INT key";
}

TEST(SQLiteSchema, IndexesTellOrderConditionsAndExpressions) {
    Database db(
        "CREATE TABLE t(a TEXT, b INTEGER, c, PRIMARY KEY (a, b));"
        "CREATE INDEX i1 ON t(a DESC, b);"
        "CREATE UNIQUE INDEX i2 ON t(c) WHERE c > 0 AND b <> 'WHERE';"
        "CREATE INDEX \"where\" ON t(lower(b), a);");
    std::vector<OxQelIndexDef> indexes;
    ASSERT_TRUE(db.connection().getIndexDef(L"t", indexes));
    ASSERT_EQ(indexes.size(), 4u);
    std::map<std::wstring, OxQelIndexDef> byName;
    for (const auto& index : indexes) byName[index.getIndexName()] = index;
    const OxQelIndexDef& i1 = byName[L"i1"];
    EXPECT_TRUE(i1.isDescendingAt(0));
    EXPECT_FALSE(i1.isDescendingAt(1));
    EXPECT_EQ(i1.getStatement(), L"CREATE INDEX i1 ON t(a DESC, b)");
    EXPECT_TRUE(i1.getFilter().empty());
    EXPECT_EQ(byName[L"i2"].getFilter(), L"c > 0 AND b <> 'WHERE'");
    EXPECT_TRUE(byName[L"i2"].isUnique());
    EXPECT_TRUE(byName[L"where"].hasExpression());
    // The expression column of an index reports an empty name.
    EXPECT_EQ(byName[L"where"].getFieldNames(), (std::vector<std::wstring>{L"", L"a"}));
    EXPECT_FALSE(i1.hasExpression());
    // The engine's own index for the composite key lists its columns as "a,b".
    const OxQelIndexDef& key = byName[L"sqlite_autoindex_t_1"];
    EXPECT_TRUE(key.isPrimaryKey() && key.isUnique());
    EXPECT_EQ(key.getListFieldInString(), L"a,b");
    EXPECT_FALSE(i1.isPrimaryKey() || byName[L"i2"].isPrimaryKey());
}

// What a copy asks of a table: its columns, indexes, the engine's own statements, and in
// words what other engines cannot take from them.
TEST(SQLiteSchema, ATableSchemaCarriesTheEnginesOwnStatements) {
    // The DEFAULT text holds "CHECK (no)", one CHECK compares with a quoted ')', and a column is
    // named "check". Splitting out the constraints must respect quotes and not take these for
    // separate clauses.
    const std::string create =
        "CREATE TABLE \"it's\" (id INTEGER PRIMARY KEY AUTOINCREMENT, p INT REFERENCES "
        "parent (k), note TEXT DEFAULT 'CHECK (no)' CHECK (note <> ')'), \"check\" INT, "
        "CONSTRAINT positive CHECK(p > 0))";
    Database db("CREATE TABLE parent (k INTEGER PRIMARY KEY);" + create +
                ";CREATE INDEX ix ON \"it's\" (p DESC);"
                "CREATE TRIGGER tr AFTER INSERT ON \"it's\" BEGIN SELECT 1; END;"
                "INSERT INTO \"it's\" (p) VALUES (1), (2); DELETE FROM \"it's\" WHERE id = 2;");
    OxQelConnectionSQLite& c = db.connection();
    OxQelTableSchema schema;
    // The name is matched without regard to case and returned as stored.
    ASSERT_TRUE(c.getTableSchema(L"IT'S", schema));
    EXPECT_EQ(schema.table.getTableName(), L"it's");
    EXPECT_EQ(schema.engine, L"SQLite");
    EXPECT_EQ(OxText::toUtf8(schema.createStatement), create);
    ASSERT_EQ(schema.table.getFields().size(), 4u);
    EXPECT_TRUE(schema.table.getFields()[0].getAutoIncrement());
    EXPECT_FALSE(schema.table.getFields()[2].getDefaultIsExpression());
    ASSERT_EQ(schema.indexes.size(), 1u);
    EXPECT_EQ(schema.indexes[0].getStatement(), L"CREATE INDEX ix ON \"it's\" (p DESC)");
    // The column-level REFERENCES is reported in table-level FOREIGN KEY form, next to each CHECK
    // and the trigger.
    EXPECT_EQ(schema.otherElements,
              (std::vector<std::wstring>{L"CHECK (note <> ')')", L"CHECK(p > 0)",
                                         L"FOREIGN KEY (p) REFERENCES parent (k)", L"TRIGGER tr"}));
    ASSERT_EQ(schema.finishStatements.size(), 3u);
    EXPECT_EQ(schema.finishStatements[0],
              L"CREATE TRIGGER tr AFTER INSERT ON \"it's\" BEGIN SELECT 1; END");
    // The sequence is set to 2 because id 2 was inserted and then deleted, and AUTOINCREMENT never
    // reuses it. The name's apostrophe is doubled inside the literal.
    EXPECT_EQ(schema.finishStatements[1],
              L"UPDATE sqlite_sequence SET seq = 2 WHERE name = 'it''s'");

    LogCapture log;
    EXPECT_FALSE(c.getTableSchema(L"missing", schema));
    EXPECT_TRUE(log.contains("No such table"));
}

TEST(SQLiteSchema, ObjectListsFollowTheMask) {
    Database db(
        "CREATE TABLE t(a UNIQUE, b); CREATE VIEW v AS SELECT a FROM t; "
        "CREATE INDEX ib ON t(b, a); CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;");
    OxQelConnectionSQLite& c = db.connection();
    // The mask picks which kinds of object are listed; AllTypes also brings the index, the
    // engine's own index for UNIQUE, and the trigger.
    EXPECT_EQ(tableNames(c, OxQelTableDef::Table), std::vector<std::wstring>{L"t"});
    EXPECT_EQ(tableNames(c, OxQelTableDef::View), std::vector<std::wstring>{L"v"});
    EXPECT_EQ(tableNames(c, OxQelTableDef::Table | OxQelTableDef::View),
              (std::vector<std::wstring>{L"t", L"v"}));
    EXPECT_EQ(tableNames(c, OxQelTableDef::AllTypes),
              (std::vector<std::wstring>{L"ib", L"sqlite_autoindex_t_1", L"t", L"tr", L"v"}));
    EXPECT_TRUE(tableNames(c, OxQelTableDef::Procedure).empty());
    // findTable only reports tables.
    EXPECT_FALSE(c.findTable(L"v")) << "a view is no table";
}

TEST(SQLiteSchema, IndexesAndViews) {
    Database db("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2, 'it''s');");
    OxQelConnectionSQLite& c = db.connection();
    // The duplicate insert that follows fails because of this index.
    ASSERT_TRUE(c.createIndex(L"pk", true, false, true, L"t", L"a"));
    EXPECT_FALSE(c.execute(L"INSERT INTO t VALUES (1, 'again')"))
        << "the primary flag alone makes the index unique";
    // [t] is a bracketed table name and ]]it's[[ a text literal holding an apostrophe; the view
    // matches only row 2.
    ASSERT_TRUE(c.createView(L"v", L"SELECT a FROM [t] WHERE b = ]]it's[["));
    EXPECT_EQ(db.raw().rows("SELECT a FROM v"), std::vector<std::string>{"2"});
    EXPECT_TRUE(c.deleteView(L"v"));
    EXPECT_EQ(tableNames(c, OxQelTableDef::View), std::vector<std::wstring>{});
    // modifyTable with an empty field list and resizeFieldString are both refused.
    EXPECT_FALSE(c.modifyTable(L"t", OxQelFieldDefArray()));
    EXPECT_FALSE(c.resizeFieldString(L"t", L"b", 10));
}

TEST(SQLiteSchema, DeleteFieldRebuildsAFilledTable) {
    // The table name holds an apostrophe, and one column is NOT NULL with a default.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a copy that passed through a
    // double would change it.
    Database db(
        "CREATE TABLE \"o'rders\"(id INTEGER, gone TEXT, price REAL NOT NULL DEFAULT 1.5, "
        "data BLOB, note TEXT DEFAULT 'n/a');"
        "INSERT INTO \"o'rders\" VALUES (1, 'a', 2.25, x'00ff00', NULL), "
        "(9007199254740993, 'b', 0.1, NULL, 'it''s');"
        "CREATE INDEX price_index ON \"o'rders\"(price);"
        "CREATE VIEW expensive AS SELECT id FROM \"o'rders\" WHERE price > 1;");
    OxQelConnectionSQLite& c = db.connection();
    // The column name is matched without regard to case. The rebuild leaves no transaction open.
    ASSERT_TRUE(c.deleteField(L"o'rders", L"GONE"));
    EXPECT_FALSE(c.isInTransaction());
    OxQelFieldDefArray fields;
    ASSERT_TRUE(c.getFieldDef(L"o'rders", L"*", fields));
    EXPECT_EQ(names(fields), (std::vector<std::wstring>{L"id", L"price", L"data", L"note"}));
    EXPECT_FALSE(fields[1].getCanBeNull());
    EXPECT_EQ(fields[3].getDefaultValue(), L"n/a");
    // Every value of the kept columns survives exactly, NULLs and blobs included.
    EXPECT_EQ(
        db.raw().rows("SELECT id, quote(price), quote(data), quote(note) FROM \"o'rders\" "
                      "ORDER BY id"),
        (std::vector<std::string>{"1|2.25|X'00FF00'|NULL", "9007199254740993|0.1|NULL|'it''s'"}));
    std::vector<OxQelIndexDef> indexes;
    ASSERT_TRUE(c.getIndexDef(L"o'rders", indexes));
    // The rebuild drops the table's indexes.
    EXPECT_TRUE(indexes.empty()) << "indexes are not carried over";
    // No helper table named after the table and _tmpTable is left behind.
    EXPECT_FALSE(c.findTable(L"o'rders_tmpTable"));
    // Other objects naming the table find the rebuilt one.
    EXPECT_EQ(db.raw().rows("SELECT id FROM expensive"), std::vector<std::string>{"1"});

    Database single("CREATE TABLE one(a); INSERT INTO one VALUES (5);");
    // Deleting a table's only column is refused, and its data stays as it was.
    EXPECT_FALSE(single.connection().deleteField(L"one", L"a"));
    EXPECT_EQ(single.raw().scalar("SELECT a FROM one"), "5");
}

TEST(SQLiteSchema, ModifyFieldTypeRebuildsTheColumn) {
    Database db(
        "CREATE TABLE \"my t\"(id INTEGER, \"the n\" TEXT, keep REAL);"
        "INSERT INTO \"my t\" VALUES (1, '12', 0.5), (2, '7', NULL);");
    OxQelConnectionSQLite& c = db.connection();
    OxQelFieldDef integer;
    integer.setFieldName(L"the n");
    integer.setFieldType(OxQel::Integer);
    integer.setCanBeNull(true);
    // The texts '12' and '7' become stored integers, and the untouched keep column holds its real
    // and NULL.
    ASSERT_TRUE(c.modifyFieldType(L"my t", L"the n", integer));
    EXPECT_FALSE(c.isInTransaction());
    EXPECT_EQ(db.raw().rows("SELECT id, typeof(\"the n\"), \"the n\", quote(keep) FROM \"my t\" "
                            "ORDER BY id"),
              (std::vector<std::string>{"1|integer|12|0.5", "2|integer|7|NULL"}));
    OxQelFieldDef read;
    ASSERT_TRUE(c.getFieldDefByName(L"my t", L"the n", read));
    EXPECT_EQ(read.getFieldType(), OxQel::Integer);
    // No helper column named after the column and _rename is left behind.
    EXPECT_FALSE(c.findField(L"my t", L"the n_rename"));

    // A failing step rolls the whole change back.
    OxQelFieldDef clash = integer;
    clash.setFieldName(L"id");
    // Renaming keep to id clashes with an existing column. The whole change is rolled back: no
    // transaction is left open, keep remains, and no helper column stays.
    EXPECT_FALSE(c.modifyFieldType(L"my t", L"keep", clash));
    EXPECT_FALSE(c.isInTransaction());
    EXPECT_TRUE(c.findField(L"my t", L"keep"));
    EXPECT_FALSE(c.findField(L"my t", L"keep_rename"));
    EXPECT_FALSE(c.modifyFieldType(L"my t", L"missing", integer));
}

// What a copy of a real database asks of the schema operations.
TEST(SQLiteSchema, EngineObjectsAndExpressionDefaultsSurviveACopy) {
    Database db(
        "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT UNIQUE);"
        "INSERT INTO seq (a) VALUES ('x');");
    OxQelConnectionSQLite& c = db.connection();
    std::vector<OxQelTableDef> tables;
    ASSERT_TRUE(c.getTableDef(tables, OxQelTableDef::Table));
    // sqlite_sequence only appears under the SystemTable mask.
    ASSERT_EQ(tables.size(), 1u) << "the engine's sqlite_sequence is no user table";
    EXPECT_EQ(tables[0].getTableName(), L"seq");
    ASSERT_TRUE(c.getTableDef(tables, OxQelTableDef::SystemTable));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].getTableName(), L"sqlite_sequence");

    // An index of a constraint carries a reserved name; made again, it drops the prefix.
    std::vector<OxQelIndexDef> indexes;
    ASSERT_TRUE(c.getIndexDef(L"seq", indexes));
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].getIndexName(), L"sqlite_autoindex_seq_1");
    ASSERT_TRUE(c.createTable(L"copy", L"a", OxQel::WString, 10, L"", true));
    // Names beginning with sqlite_ belong to the engine, so the index made from that name is
    // stored as autoindex_seq_1.
    EXPECT_TRUE(c.createIndex(indexes[0].getIndexName(), false, true, false, L"copy", L"a"));
    EXPECT_EQ(db.raw().scalar("SELECT count(*) FROM sqlite_master WHERE name = 'autoindex_seq_1'"),
              "1");

    // Defaults that are expressions keep their quotes, also where ADD COLUMN refuses them.
    ASSERT_TRUE(c.createField(L"seq", L"stamp", OxQel::Unknown, 0, L"strftime('%Y','now')", false));
    ASSERT_TRUE(c.createField(L"seq", L"at", OxQel::Unknown, 0, L"CURRENT_TIMESTAMP", true));
    auto raw = db.raw();
    raw.exec("INSERT INTO seq (a) VALUES ('y');");
    EXPECT_EQ(
        raw.scalar("SELECT stamp = strftime('%Y','now') AND at IS NOT NULL FROM seq WHERE a = 'y'"),
        "1");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM seq"), "2") << "the rebuild kept the rows";
    EXPECT_EQ(
        raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_autoindex_seq_1'"), "1")
        << "and the table's own constraints";
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '%oxrebuild%'"), "0");
}

namespace {
// Names no statement may take as anything but one name.
const std::vector<std::wstring>& hostileNames() {
    // Keywords, blanks, apostrophes and double quotes, brackets, the library's text markers,
    // non-Latin scripts, a dot that looks like a schema, comment starters, and 201 characters.
    static const std::vector<std::wstring> names = {
        L"order",   L"group",       L"from",         L"with blank",
        L"it's",    L"say \"hi\"",  L"[br]ack]ets]", L"a]]b[[c",
        L"ÄÖü名前", L"main.victim", L"--x /*y",      std::wstring(200, L'n') + L"é"};
    return names;
}

// Quoted with the helper alone, so raw checks do not depend on the connection's own
// quoteIdentifier.
std::string quoted(const std::wstring& name) {
    return OxText::toUtf8(OxText::quoteIdentifier(name, L'"', L'"'));
}

std::string literal(const std::wstring& text) {
    return "'" + OxText::toUtf8(OxQel::Util::doubleApostrophes(text)) + "'";
}
}  // namespace

// Every schema operation, the generated statements of recordsets and prepared queries, and
// the temporary tables, on tables and columns whose names are keywords, hold blanks, quotes,
// brackets, markers, comments, a schema-like dot, other scripts or 200 characters; read back
// with the engine alone.
TEST(SQLiteSchema, EveryOperationTakesHostileNames) {
    Database db("CREATE TABLE victim(a); INSERT INTO victim VALUES ('untouched');");
    OxQelConnectionSQLite& c = db.connection();
    const auto& hostile = hostileNames();
    for (size_t k = 0; k < hostile.size(); ++k) {
        const std::wstring& table = hostile[k];
        // Each table's two columns are the next two names, wrapping at the end, so every name
        // serves as a table and as a column.
        const std::wstring& first = hostile[(k + 1) % hostile.size()];
        const std::wstring& second = hostile[(k + 2) % hostile.size()];
        const std::string label = OxText::toUtf8(table);
        ASSERT_TRUE(c.createTable(table, first, OxQel::Integer, 0, L"", true)) << label;
        // The existing rows get the text default def.
        ASSERT_TRUE(c.createField(table, second, OxQel::WString, 0, L"]]def[[", false)) << label;
        EXPECT_TRUE(c.findTable(table)) << label;
        EXPECT_TRUE(c.findField(table, second)) << label;
        OxQelFieldDefArray fields;
        ASSERT_TRUE(c.getFieldDef(table, second + L"," + first, fields)) << label;
        EXPECT_EQ(names(fields), (std::vector<std::wstring>{first, second})) << label;
        // The index name adds a blank suffix, and its column list uses ", " as separator; the
        // index comes back unique with both columns in that order.
        ASSERT_TRUE(
            c.createIndex(table + L" index", false, true, false, table, second + L", " + first))
            << label;
        std::vector<OxQelIndexDef> indexes;
        ASSERT_TRUE(c.getIndexDef(table, indexes)) << label;
        ASSERT_EQ(indexes.size(), 1u) << label;
        EXPECT_EQ(indexes[0].getFieldNames(), (std::vector<std::wstring>{second, first})) << label;
        EXPECT_TRUE(indexes[0].isUnique()) << label;

        // Rows through a prepared insert, then changed and removed through a recordset.
        std::unique_ptr<OxQelIPreparedQuery> insert(c.createOxQelIPrepraredQuery());
        ASSERT_TRUE(insert->prepareQuery(
            oxFormat(L"INSERT INTO %s (%s, %s) VALUES (]]]1[[[, ]]]2[[[)", c.quoteIdentifier(table),
                     c.quoteIdentifier(first), c.quoteIdentifier(second))))
            << label;
        // Rows 1 and 2 are inserted, each with the table's own name as its second value.
        for (long id : {1L, 2L})
            ASSERT_TRUE(insert->bindParameter(1, id) && insert->bindParameter(2, table) &&
                        insert->executePreparedQuery())
                << label;
        insert.reset();
        OxQelRecordsetSQLite rs;
        ASSERT_TRUE(rs.openSQL(&c, L"SELECT * FROM " + c.quoteIdentifier(table) + L" ORDER BY 1"))
            << label;
        // Row 1 is changed and row 2 removed. addNew then adds a row with first NULL and second
        // def.
        ASSERT_TRUE(rs.setField(second, std::wstring(L"changed")) && rs.update()) << label;
        ASSERT_TRUE(rs.moveNext() && rs.remove()) << label;
        ASSERT_TRUE(rs.addNew()) << label;
        rs.close();

        auto raw = db.raw();
        const std::string t = quoted(table);
        EXPECT_EQ(raw.rows("SELECT " + quoted(first) + ", " + quoted(second) + " FROM " + t +
                           " ORDER BY rowid"),
                  (std::vector<std::string>{"1|changed", "NULL|def"}))
            << label;

        // Renamed, rebuilt twice (a new type, a column less), viewed, dropped.
        const std::wstring renamed = table + L" 2";
        const std::wstring column = second + L"'";
        // The column gains an apostrophe before the table is renamed.
        ASSERT_TRUE(c.renameField(table, second, column)) << label;
        ASSERT_TRUE(c.renameTable(table, renamed)) << label;
        OxQelFieldDef real;
        real.setFieldName(first);
        real.setFieldType(OxQel::Double);
        real.setCanBeNull(true);
        // The first column is retyped to Double. A NOT NULL integer column named like the old
        // table, with default 7, is added, and the renamed column is deleted; each step rebuilds
        // or alters the table under hostile names.
        ASSERT_TRUE(c.modifyFieldType(renamed, first, real)) << label;
        ASSERT_TRUE(c.createField(renamed, table, OxQel::Integer, 0, L"7", false)) << label;
        ASSERT_TRUE(c.deleteField(renamed, column)) << label;
        EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info(" + literal(renamed) + ")"),
                  (std::vector<std::string>{OxText::toUtf8(first), OxText::toUtf8(table)}))
            << label;
        // The integer 1 becomes a real; the addNew row keeps NULL, and both rows get 7 from the
        // new column.
        EXPECT_EQ(raw.rows("SELECT typeof(" + quoted(first) + "), " + quoted(table) + " FROM " +
                           quoted(renamed) + " ORDER BY rowid"),
                  (std::vector<std::string>{"real|7", "null|7"}))
            << label;
        // The old table name is free after the rename, so the view takes it; it shows both rows,
        // since both hold 7.
        ASSERT_TRUE(c.createView(table, L"SELECT * FROM " + c.quoteIdentifier(renamed) +
                                            L" WHERE " + c.quoteIdentifier(table) + L" = 7"))
            << label;
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM " + t), "2") << label;
        EXPECT_TRUE(c.deleteView(table)) << label;
        EXPECT_TRUE(c.deleteIndex(table + L" index", false, renamed)) << label;
        EXPECT_TRUE(c.deleteTable(renamed)) << label;
        // Nothing but victim is left in the catalogue.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name <> 'victim'"), "0")
            << label;

        // A temporary table of that name, filled, read and dropped.
        OxArraySimple<StringCompare> values{L"x", table};
        std::wstring name = table;
        // The temporary table keeps the requested name, and its values land in the column val.
        ASSERT_TRUE(c.createTemporaryTableFromStringArray(name, values, OxQel::WString, 0))
            << label;
        EXPECT_EQ(name, table);
        ASSERT_TRUE(rs.openSQL(
            &c, L"SELECT val FROM temp." + c.quoteIdentifier(table) + L" ORDER BY rowid"))
            << label;
        ASSERT_TRUE(rs.moveNext());
        EXPECT_EQ(rs.getlFieldString(0), table);
        rs.close();
        EXPECT_TRUE(c.deleteTemporaryTable(table)) << label;
        // The DELETE fails, showing that the temporary table is gone.
        EXPECT_FALSE(c.execute(L"DELETE FROM temp." + c.quoteIdentifier(table))) << label;
    }
    // No hostile name reached the victim table.
    EXPECT_EQ(db.raw().rows("SELECT a FROM victim"), std::vector<std::string>{"untouched"});
}
