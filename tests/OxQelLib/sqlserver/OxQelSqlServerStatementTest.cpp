// The T-SQL the SQL Server backend sends, as the scriptable provider records it.
#include <algorithm>

#include "OxQelLib/foundation/OxQelQueryText.h"
#include "SqlServerScriptFixture.h"

using namespace SqlServerTest;
using OxAdoTest::column;

namespace {
// Each object holds a filler at element 0 and the value at element 1, the element that the tests'
// calls read.
OxObject2Array objects(const std::vector<std::wstring>& values) {
    OxObject2Array array;
    for (const auto& v : values) array.add(new OxObject2({L"unused", v}));
    return array;
}

OxAdoColumnInfo notNull(OxAdoColumnInfo c) {
    // Both nullability flags of the column info are cleared, so the column reads as NOT NULL.
    c.mayBeNull = false;
    c.nullable = false;
    return c;
}

std::wstring defaultQuery(const std::wstring& table, const std::wstring& field) {
    // This must match the text the backend sends, character for character, because the expected
    // statement lists compare whole strings.
    return L"SELECT DC.definition Definition FROM sys.default_constraints DC JOIN sys.columns C "
           L"ON C.object_id = DC.parent_object_id AND C.column_id = DC.parent_column_id WHERE "
           L"OBJECT_NAME(parent_object_id) = N'" +
           table + L"' AND C.name = N'" + field + L"'";
}

size_t count(const std::wstring& text, const std::wstring& part) {
    size_t n = 0;
    // The search restarts one position past each match, so overlapping matches are counted too,
    // e.g. `''''` contains `''` three times.
    for (size_t p = text.find(part); p != std::wstring::npos; p = text.find(part, p + 1)) ++n;
    return n;
}
}  // namespace

TEST_F(ScriptTest, NeutralTextBecomesUnicodeLiterals) {
    // Every apostrophe is doubled, inside the markers and out; the text keeps its place.
    EXPECT_EQ(conn.formatBeforeExecute(L"SELECT [a] FROM [t] WHERE [a] = ]]it's[[ AND [b] = 1"),
              L"SELECT [a] FROM [t] WHERE [a] = N'it''s'  AND [b] = 1");
    // Apostrophes outside the markers are doubled as well.
    EXPECT_EQ(conn.formatBeforeExecute(L"SELECT 'x'"), L"SELECT ''x''");
    // Wide-text literals are national too: a plain literal loses what the code page lacks.
    EXPECT_EQ(conn.formatBeforeExecute(L"SET [n] = ]]]\u4e2d\u6587[[[;"),
              L"SET [n] =  N'\u4e2d\u6587'  ;");
    // A `]]` with no closing `[[` is left as it is.
    EXPECT_EQ(conn.formatBeforeExecute(L"[a] = ]]]2[[[ OR ]]x"), L"[a] =  N'2'   OR ]]x");
}

TEST_F(ScriptTest, TablesViewsAndIndexes) {
    // The last argument chooses the column's nullability: `false` gives NOT NULL, `true` adds
    // nothing, and createField with `true` writes NULL. The default constraint is named
    // DF_<table>_<field>, and a `]` in the table name is doubled inside both brackets.
    EXPECT_TRUE(conn.createTable(L"t", L"f", OxQel::Integer, 0, L"0", false));
    EXPECT_TRUE(conn.createTable(L"a]b", L"n", OxQel::WString, 20, L"]]it's[[", true));
    EXPECT_TRUE(conn.createField(L"t", L"d", OxQel::Date, 0, L"", true));
    EXPECT_TRUE(conn.createField(L"t", L"m", OxQel::WMemo, 0, L"", true));
    EXPECT_TRUE(conn.createView(L"v", L"SELECT [a] FROM [t] WHERE [a] = ]]x[["));
    EXPECT_TRUE(conn.deleteView(L"v"));
    // In the expected list below, the first flag set gives a clustered primary key constraint, the
    // second alone a unique nonclustered index, and none a plain nonclustered index; deleteIndex
    // with `true` drops a constraint and with `false` a table-qualified index.
    EXPECT_TRUE(conn.createIndex(L"pk", true, false, true, L"t", L"a, b"));
    EXPECT_TRUE(conn.createIndex(L"ix", false, true, false, L"t", L"a"));
    EXPECT_TRUE(conn.createIndex(L"ix2", false, false, false, L"t", L"a"));
    EXPECT_TRUE(conn.deleteIndex(L"pk", true, L"t"));
    EXPECT_TRUE(conn.deleteIndex(L"ix", false, L"t"));
    const std::vector<std::wstring> expected = {
        L"CREATE TABLE [t] ([f] INT NOT NULL CONSTRAINT [DF_t_f] DEFAULT 0 );",
        L"CREATE TABLE [a]]b] ([n] NVARCHAR (20)  CONSTRAINT [DF_a]]b_n] DEFAULT N'it''s'  );",
        L"ALTER TABLE [t] ADD [d] DATETIME NULL;",
        L"ALTER TABLE [t] ADD [m] NVARCHAR (MAX);",
        L"CREATE VIEW [v] AS SELECT [a] FROM [t] WHERE [a] = N'x' ;",
        L"DROP VIEW [v];",
        L"ALTER TABLE [t] ADD CONSTRAINT [pk] PRIMARY KEY CLUSTERED ([a], [b])",
        L"CREATE UNIQUE NONCLUSTERED INDEX [ix] ON [t] ([a]);",
        L"CREATE  NONCLUSTERED INDEX [ix2] ON [t] ([a]);",
        L"ALTER TABLE [t] DROP CONSTRAINT [pk];",
        L"DROP INDEX [t].[ix];"};
    EXPECT_EQ(script->statements, expected);
    // Every statement is sent as it was built: none is a prepared one.
    for (const auto& p : script->parameters) EXPECT_TRUE(p.empty());
}

TEST_F(ScriptTest, DroppingAColumnDropsItsDefaultsFirstWithoutReportingTheirAbsence) {
    // The two queued failures answer the two DROP CONSTRAINT attempts under both default names;
    // deleteField still succeeds, drops the column, and writes nothing to the log.
    fails();
    fails();
    LogCapture log;
    EXPECT_TRUE(conn.deleteField(L"t", L"f"));
    const std::vector<std::wstring> expected = {L"ALTER TABLE [t] DROP CONSTRAINT [DF_t_f];",
                                                L"ALTER TABLE [t] DROP CONSTRAINT [DF_f];",
                                                L"ALTER TABLE [t] DROP COLUMN [f];"};
    EXPECT_EQ(script->statements, expected);
    EXPECT_EQ(log.text(), "");
}

TEST_F(ScriptTest, RenamingATableCarriesTheDefaultsThatExisted) {
    // A defaults to 0; s has none, and must not get one.
    auto prepare = [&] {
        // The results are consumed in order: the column list answers `WHERE 0 = 1`, then each
        // column's default query, then each constraint drop.
        columns(
            {column(L"a", OxAdo::adInteger, 4, L"t"), column(L"s", OxAdo::adVarWChar, 10, L"t")});
        storedDefault(L"((0))");
        storedDefault(L"");
        succeeds();  // a's constraint dropped
        fails();     // s has none
    };
    prepare();
    EXPECT_TRUE(conn.renameTable(L"t", L"u"));
    // Both constraints are dropped, but only a's stored default is added back under the new
    // table's name.
    const std::vector<std::wstring> expected = {
        L"SELECT * FROM [t] WHERE 0 = 1;",
        defaultQuery(L"t", L"a"),
        defaultQuery(L"t", L"s"),
        L"ALTER TABLE [t] DROP CONSTRAINT [DF_t_a];",
        L"ALTER TABLE [t] DROP CONSTRAINT [DF_t_s];",
        L"EXEC sp_rename N'[t]', N'u';",
        L" ALTER TABLE [u]  ADD CONSTRAINT [DF_u_a] DEFAULT ((0)) FOR [a]"};
    EXPECT_EQ(script->statements, expected);

    // A rename the server refuses leaves the table with its defaults as they were.
    script->statements.clear();
    prepare();
    // This failure answers sp_rename, after which a's default goes back on the old table name.
    fails();
    EXPECT_FALSE(conn.renameTable(L"t", L"u"));
    EXPECT_EQ(script->statements.back(),
              L" ALTER TABLE [t]  ADD CONSTRAINT [DF_t_a] DEFAULT ((0)) FOR [a]");
}

TEST_F(ScriptTest, RenamingAColumnRenamesItsConstraint) {
    // The queued results answer, in order, the sp_rename, the column read under the new name and
    // its default query.
    succeeds();
    columns({column(L"new", OxAdo::adVarWChar, 10, L"t")});
    storedDefault(L"(N'it''s')");
    EXPECT_TRUE(conn.renameField(L"t", L"old", L"new"));
    // The old constraint name is dropped and the stored definition loses its outer parentheses, so
    // `(N'it''s')` is written as `N'it''s'`, whereas renameTable writes the definition back whole.
    const std::vector<std::wstring> expected = {
        L"EXEC sp_rename N'[t].[old]', N'new', N'COLUMN';", L"SELECT [new] FROM [t] WHERE 0 = 1;",
        defaultQuery(L"t", L"new"), L"ALTER TABLE [t] DROP CONSTRAINT [DF_t_old];",
        // The stored form already has its quotes doubled.
        L"ALTER TABLE [t] ADD CONSTRAINT [DF_t_new] DEFAULT N'it''s' FOR [new];"};
    EXPECT_EQ(script->statements, expected);
}

TEST_F(ScriptTest, ResizingAndRetypingKeepDefaultAndNotNull) {
    columns({notNull(column(L"s", OxAdo::adVarWChar, 10, L"t"))});
    storedDefault(L"(N'x')");
    succeeds();
    EXPECT_TRUE(conn.resizeFieldString(L"t", L"s", 80));
    // The first three statements read the column and its default and drop the constraint; the
    // ALTER keeps NOT NULL and the default is then restored.
    EXPECT_EQ(script->statements[3], L"ALTER TABLE [t] ALTER COLUMN [s] NVARCHAR (80) NOT NULL;");
    EXPECT_EQ(script->statements[4],
              L"ALTER TABLE [t] ADD CONSTRAINT [DF_t_s] DEFAULT N'x' FOR [s];");

    // Without a default nothing is added back.
    script->statements.clear();
    columns({column(L"v", OxAdo::adVarChar, 10, L"t")});
    storedDefault(L"");
    // The failure answers the drop of a constraint that does not exist; the resize still succeeds,
    // with four statements and a single-byte VARCHAR.
    fails();
    EXPECT_TRUE(conn.resizeFieldString(L"t", L"v", 5));
    EXPECT_EQ(script->statements.size(), 4u);
    EXPECT_EQ(script->statements.back(), L"ALTER TABLE [t] ALTER COLUMN [v] VARCHAR (5);");

    // A fixed-length text of one byte per character is no column to resize.
    script->statements.clear();
    columns({column(L"c", OxAdo::adChar, 10, L"t")});
    storedDefault(L"");
    // An adChar column is refused after only the two reads, so nothing is altered.
    EXPECT_FALSE(conn.resizeFieldString(L"t", L"c", 20));
    EXPECT_EQ(script->statements.size(), 2u);

    script->statements.clear();
    columns({notNull(column(L"a", OxAdo::adInteger, 4, L"t"))});
    storedDefault(L"((0))");
    succeeds();
    OxQelFieldDef real;
    real.setFieldType(OxQel::Double);
    // A retype to Double gives FLOAT, keeps NOT NULL, and restores the default in the same form
    // that renameTable uses.
    EXPECT_TRUE(conn.modifyFieldType(L"t", L"a", real));
    EXPECT_EQ(script->statements[3], L"ALTER TABLE [t] ALTER COLUMN [a] FLOAT NOT NULL;");
    EXPECT_EQ(script->statements[4],
              L" ALTER TABLE [t]  ADD CONSTRAINT [DF_t_a] DEFAULT ((0)) FOR [a]");
}

TEST_F(ScriptTest, LinkedServers) {
    EXPECT_TRUE(conn.addLinkedServer(L"C:\\data\\o'brien.mdb", L"acc"));
    ASSERT_EQ(script->statements.size(), 4u);
    // The third of the four statements registers the file; the apostrophe in the path is doubled
    // inside the N'' literal.
    EXPECT_EQ(script->statements[2],
              L"EXEC sp_addlinkedserver N'acc', N'Microsoft.Jet.OLEDB.4.0', "
              L"N'Microsoft.Jet.OLEDB.4.0', N'C:\\data\\o''brien.mdb'");
    // A step that fails stops the rest.
    script->statements.clear();
    succeeds();
    succeeds();
    // Two steps succeed and the third fails, so only three statements are sent and no fourth is
    // attempted.
    fails();
    EXPECT_FALSE(conn.addLinkedServer(L"x.mdb", L"acc"));
    EXPECT_EQ(script->statements.size(), 3u);
}

TEST_F(ScriptTest, NaturalSortFunction) {
    fails();  // a failed drop guard does not stop the creation
    EXPECT_TRUE(conn.createFunctionNaturalSort());
    ASSERT_EQ(script->statements.size(), 2u);
    const std::wstring& create = script->statements[1];
    EXPECT_EQ(create.rfind(L"CREATE FUNCTION dbo.fn_OxNaturalSort (", 0), 0u);
    // Every literal of the script became a T-SQL one, and every one is closed.
    EXPECT_EQ(create.find(L"]]"), std::wstring::npos);
    EXPECT_EQ(create.find(L"[["), std::wstring::npos);
    EXPECT_EQ(count(create, L"'") % 2, 0u);
    // Every BEGIN pairs with an END; an `END` followed by ` +` closes an expression inside a
    // concatenation rather than a block, so it is not counted.
    EXPECT_EQ(count(create, L"BEGIN"), count(create, L"END") - count(create, L"END +"));

    script->statements.clear();
    // existFunction reads one row: `1` gives true and `0` gives false, while a failed query also
    // gives false.
    rows({{OxVariant(L"1")}});
    EXPECT_TRUE(conn.existFunction(L"dbo.fn_OxNaturalSort"));
    rows({{OxVariant(L"0")}});
    EXPECT_FALSE(conn.existFunction(L"fn_OxNaturalSort"));
    fails();
    EXPECT_FALSE(conn.existFunction(L"f"));
    // A name with or without its schema asks the same.
    EXPECT_EQ(script->statements[0], script->statements[1]);
}

TEST_F(ScriptTest, TemporaryTablesAreGlobalAndFilledWithLiterals) {
    std::wstring name = L"#t";
    // A single `#` becomes `##`, making the table global so that it outlasts the statement that
    // created it.
    Connection::_formatTemporaryTableName(name);
    EXPECT_EQ(name, L"##t");

    OxArraySimple<StringCompare> none;
    name = L"t";
    // With no values only the drop guard and the CREATE are sent, and no INSERT.
    EXPECT_TRUE(conn.createTemporaryTableFromStringArray(name, none, OxQel::WString, 10));
    EXPECT_EQ(name, L"##t");
    EXPECT_EQ(script->statements.back(),
              L"IF OBJECT_ID(N'tempdb.dbo.[##t]', N'U') IS NOT NULL DROP TABLE [##t]; CREATE "
              L"TABLE [##t] ( val NVARCHAR (10) );");

    // Quotes and markers in a value are its text, nothing else.
    OxObject2Array odd = objects({L"a", L"it's", L"x[[y]]z"});
    name = L"#odd";
    // Values come from element 1 of each object, and each is written as an N'' literal even for a
    // VARCHAR column; the apostrophe is doubled, and `[[` and `]]` stay as plain text.
    EXPECT_TRUE(conn.createTemporaryTableFromObjectArray(name, odd, 1, OxQel::String, 5));
    EXPECT_EQ(script->statements.back(),
              L"IF OBJECT_ID(N'tempdb.dbo.[##odd]', N'U') IS NOT NULL DROP TABLE [##odd]; CREATE "
              L"TABLE [##odd] ( val VARCHAR (5) );\nINSERT INTO [##odd] VALUES "
              L"(N'a'),(N'it''s'),(N'x[[y]]z');");

    EXPECT_TRUE(conn.deleteTemporaryTable(L"##odd"));
    EXPECT_EQ(script->statements.back(),
              L"IF OBJECT_ID(N'tempdb.dbo.[##odd]', N'U') IS NOT NULL DROP TABLE [##odd]; ");
}

TEST_F(ScriptTest, AThousandRowsToAnInsertInOneStatement) {
    // 1000 values fit in one INSERT while 1001 need a second, which holds only the last value,
    // `1000`.
    for (const auto& [values, inserts] : {std::pair{1000, 1}, std::pair{1001, 2}}) {
        OxArraySimple<StringCompare> numbers;
        for (int i = 0; i < values; ++i) numbers.add(std::to_wstring(i));
        std::wstring name = L"n";
        EXPECT_TRUE(conn.createTemporaryTableFromStringArray(name, numbers, OxQel::Integer, 0));
        const std::wstring& sql = script->statements.back();
        EXPECT_EQ(count(sql, L"INSERT INTO [##n] VALUES"), static_cast<size_t>(inserts));
        // Integer values are sent as N'' literals too, so each value adds one `N'` and the
        // OBJECT_ID guard adds two more.
        EXPECT_EQ(count(sql, L"N'"), static_cast<size_t>(values) + 2);  // and the guard's two
        if (values == 1001) {
            EXPECT_EQ(sql.substr(sql.rfind(L"INSERT")), L"INSERT INTO [##n] VALUES(N'1000');");
        }
    }
    EXPECT_EQ(conn.getMaxInsertsAtOnce(), 1000);
}

// The batch's text: DriverTest.EveryStatementOfABatchIsReadSoALaterFailureFails.
TEST_F(ScriptTest, ExecuteInIsOneBatchThatCanFail) {
    OxObject2Array values = objects({L"1", L"2"});
    // All the deletes go out as one statement, and a failure of that batch makes executeIn return
    // false.
    EXPECT_TRUE(conn.executeIn(L"DELETE FROM [t] WHERE [a]", values, 1, OxQel::Integer, 0));
    EXPECT_EQ(script->statements.size(), 1u);
    fails();
    EXPECT_FALSE(conn.executeIn(L"DELETE FROM [t] WHERE [a]", values, 1, OxQel::Integer, 0));
}
