#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "OxQelLib/foundation/OxQelQueryText.h"
#include "OxQelLib/odbc/OdbcConnectionTest.h"
#include "platform/core/OxText.h"

namespace {
using Tables = std::vector<std::pair<std::wstring, OxQelTableDef::TableType>>;

// Sorts the pairs so that a literal expected vector can be compared whatever order the driver
// returns. Names compare by code unit, so upper case sorts first: L1 < T1 < T4 < V1 < t3. A failed
// getTableDef is only an expectation failure, and the pairs gathered so far are still returned.
Tables listed(OxQelConnectionODBC& c, OxQelTableDef::TableType mask) {
    std::vector<OxQelTableDef> defs;
    EXPECT_TRUE(c.getTableDef(defs, mask));
    Tables result;
    for (const auto& d : defs) result.emplace_back(d.getTableName(), d.getTableType());
    std::sort(result.begin(), result.end());
    return result;
}

// Used only in the server branch, hence the attribute that silences the unused warning in local
// builds.
[[maybe_unused]] bool has(const Tables& tables, const std::wstring& name,
                          OxQelTableDef::TableType type) {
    return std::find(tables.begin(), tables.end(), std::make_pair(name, type)) != tables.end();
}

#ifndef OXQEL_ODBC_TEST_SERVER
// The SQLite driver has no INFORMATION_SCHEMA: its tables come from the driver's catalog
// function, without a report of the standard query's failure. Once a catalogue of the
// test's own is attached under that name, the standard query runs on it. The database
// folder holds an apostrophe, which the query's literal must survive.
TEST(OdbcCatalogue, DriverCatalogThenStandardQueryOnACatalogueOfTheTestsOwn) {
    OdbcTest::Env::get();
    OxTest::TempDir dir;
    // The apostrophe in this folder name is later doubled inside an SQL literal.
    const std::filesystem::path folder = dir.path() / "o'brien";
    std::filesystem::create_directories(folder);
    const std::wstring file = (folder / "cat.db").wstring();
    OxQelConnectionODBC c;
    ASSERT_TRUE(c.openConnection(file, L"DRIVER={SQLite3}", L"", L""));
    ASSERT_TRUE(c.execute(L"CREATE TABLE plain (n INTEGER)"));
    ASSERT_TRUE(c.execute(L"CREATE VIEW seen AS SELECT n FROM plain"));
    {
        // Collects what is reported while this block runs; empty text at the end shows that no
        // failure of the standard query was reported.
        OdbcTest::Reports reports;
        EXPECT_EQ(listed(c, OxQelTableDef::Table | OxQelTableDef::View),
                  (Tables{{L"plain", OxQelTableDef::Table}, {L"seen", OxQelTableDef::View}}));
        EXPECT_EQ(listed(c, OxQelTableDef::View), (Tables{{L"seen", OxQelTableDef::View}}));
        EXPECT_TRUE(reports.text().empty()) << OxText::toUtf8(reports.text());
    }
    // Dropped, so every name listed after the attach can come only from the inserted catalogue
    // rows.
    ASSERT_TRUE(c.execute(L"DROP VIEW seen"));
    ASSERT_TRUE(c.execute(L"DROP TABLE plain"));

    // Doubling the apostrophes keeps the "o'brien" path inside the quoted literal of ATTACH.
    ASSERT_TRUE(c.execute(L"ATTACH DATABASE '" +
                          OxQel::Util::doubleApostrophes((folder / "is.db").wstring()) +
                          L"' AS INFORMATION_SCHEMA"));
    ASSERT_TRUE(
        c.execute(L"CREATE TABLE INFORMATION_SCHEMA.TABLES (TABLE_CATALOG TEXT, "
                  L"TABLE_SCHEMA TEXT, TABLE_NAME TEXT, TABLE_TYPE TEXT)"));
    const std::wstring db = OxQel::Util::doubleApostrophes(file);
    // The expectations below trace these rows as follows. T1 and V1 match on the catalogue column.
    // t3 and L1 match because the schema column holds the database, and t3's lower-case 'base
    // table' still counts as a table. LOCAL TEMPORARY gives Unknown, and so does a NULL schema
    // with T4 listed as a table. The NULL name and other/x's T2 are left out, while the pg_catalog
    // and INFORMATION_SCHEMA rows appear only as system relations.
    for (const std::wstring& row : std::vector<std::wstring>{
             L"'" + db + L"', 'main', 'T1', 'BASE TABLE'", L"'" + db + L"', 'main', 'V1', 'VIEW'",
             L"'x', '" + db + L"', 't3', 'base table'",
             L"'x', '" + db + L"', 'L1', 'LOCAL TEMPORARY'",
             L"'" + db + L"', 'main', NULL, 'BASE TABLE'", L"'other', 'x', 'T2', 'BASE TABLE'",
             L"'" + db + L"', 'pg_catalog', 'pg_class', 'BASE TABLE'",
             L"'" + db + L"', 'INFORMATION_SCHEMA', 'TABLES', 'VIEW'",
             L"'" + db + L"', NULL, 'T4', 'BASE TABLE'"})
        ASSERT_TRUE(c.execute(L"INSERT INTO INFORMATION_SCHEMA.TABLES VALUES (" + row + L")"));

    // Unknown must be in the mask for L1 to appear.
    EXPECT_EQ(listed(c, OxQelTableDef::Table | OxQelTableDef::View | OxQelTableDef::Unknown),
              (Tables{{L"L1", OxQelTableDef::Unknown},
                      {L"T1", OxQelTableDef::Table},
                      {L"T4", OxQelTableDef::Table},
                      {L"V1", OxQelTableDef::View},
                      {L"t3", OxQelTableDef::Table}}));
    EXPECT_EQ(listed(c, OxQelTableDef::View), (Tables{{L"V1", OxQelTableDef::View}}));
    EXPECT_EQ(listed(c, OxQelTableDef::Table), (Tables{{L"T1", OxQelTableDef::Table},
                                                       {L"T4", OxQelTableDef::Table},
                                                       {L"t3", OxQelTableDef::Table}}));
    // The engine's own catalogue is listed as system relations, not as the user's.
    EXPECT_EQ(listed(c, OxQelTableDef::SystemTable | OxQelTableDef::SystemView),
              (Tables{{L"TABLES", OxQelTableDef::SystemView},
                      {L"pg_class", OxQelTableDef::SystemTable}}));
}

// Debian has no Firebird ODBC driver: the SQLite driver, registered under a Firebird name,
// stands in for one, with a database that holds the catalogue columns the query reads.
class OdbcFirebird : public testing::Test {
protected:
    // The driver's name alone makes IsFireBirdDriver true. The table holds only the three columns
    // the Firebird query reads.
    void SetUp() override {
        OdbcTest::Env::get();
        ASSERT_TRUE(m_c.openConnection(m_dir.wfile("firebird.db"),
                                       L"DRIVER={Firebird Stand-in};SERVER=localhost", L"", L""));
        ASSERT_TRUE(m_c.IsFireBirdDriver());
        ASSERT_TRUE(
            m_c.execute(L"CREATE TABLE RDB$RELATIONS (RDB$RELATION_NAME CHAR(31), "
                        L"RDB$RELATION_TYPE SMALLINT, RDB$SYSTEM_FLAG SMALLINT)"));
        // The expectations trace these rows: type 0 gives Table, 1 gives View and 2 gives Unknown.
        // The row with system flag 1 and the row with a NULL type are never listed.
        for (const wchar_t* row :
             {L"'CUSTOMERS', 0, 0", L"'ORDERS_VIEW', 1, 0", L"'EXTERNAL_T', 2, 0",
              L"'RDB$PAGES', 0, 1", L"'NO_TYPE', NULL, 0"})
            ASSERT_TRUE(
                m_c.execute(std::wstring(L"INSERT INTO RDB$RELATIONS VALUES (") + row + L")"));
    }
    // Declared before m_c, so the connection is destroyed before its database folder.
    OxTest::TempDir m_dir;
    OxQelConnectionODBC m_c;
};

TEST_F(OdbcFirebird, ListsUserRelationsByTheirType) {
    EXPECT_EQ(listed(m_c, OxQelTableDef::View), (Tables{{L"ORDERS_VIEW", OxQelTableDef::View}}));
    EXPECT_EQ(listed(m_c, OxQelTableDef::Table), (Tables{{L"CUSTOMERS", OxQelTableDef::Table}}));
    // System relations and rows without a type stay out.
    EXPECT_EQ(listed(m_c, OxQelTableDef::AllTypes | OxQelTableDef::Unknown),
              (Tables{{L"CUSTOMERS", OxQelTableDef::Table},
                      {L"EXTERNAL_T", OxQelTableDef::Unknown},
                      {L"ORDERS_VIEW", OxQelTableDef::View}}));
}

#else

// Gives the shared fixture the base name L"oxqel_cat"; the test uses the fixture's m_table,
// m_connection and run().
class OdbcCatalogue : public OdbcTest::ConnectionTest {
protected:
    OdbcCatalogue() : ConnectionTest(L"oxqel_cat") {}
};

TEST_P(OdbcCatalogue, ListsTablesAndViewsByTheMask) {
    // A unique name keeps runs against the same server from colliding.
    const std::wstring view = OdbcTest::uniqueName(L"oxqel_catview");
    run(L"CREATE TABLE " + m_table + L" (n INTEGER)");
    run(L"CREATE OR REPLACE VIEW " + view + L" AS SELECT n FROM " + m_table);
    const Tables all = listed(m_connection, OxQelTableDef::Table | OxQelTableDef::View);
    EXPECT_TRUE(has(all, m_table, OxQelTableDef::Table));
    EXPECT_TRUE(has(all, view, OxQelTableDef::View));
    const Tables views = listed(m_connection, OxQelTableDef::View);
    EXPECT_TRUE(has(views, view, OxQelTableDef::View));
    EXPECT_FALSE(has(views, m_table, OxQelTableDef::Table));
    EXPECT_TRUE(std::all_of(views.begin(), views.end(),
                            [](const auto& t) { return t.second == OxQelTableDef::View; }));
    const Tables tables = listed(m_connection, OxQelTableDef::Table);
    EXPECT_FALSE(has(tables, view, OxQelTableDef::View));
    // PostgreSQL lists its catalogue under every database: those relations are the system's.
    EXPECT_FALSE(std::any_of(all.begin(), all.end(),
                             [](const auto& t) { return t.first.rfind(L"pg_", 0) == 0; }));
    const Tables system =
        listed(m_connection, OxQelTableDef::SystemTable | OxQelTableDef::SystemView);
    EXPECT_TRUE(has(system, L"pg_class", OxQelTableDef::SystemTable));
    // The server lists its information-schema relations in lower case.
    EXPECT_TRUE(has(system, L"tables", OxQelTableDef::SystemView));
    EXPECT_FALSE(has(system, m_table, OxQelTableDef::Table));
    run(L"DROP VIEW " + view);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcCatalogue, testing::ValuesIn(OdbcTest::driversUnderTest()),
                         OdbcTest::driverCaseName);
#endif
}  // namespace
