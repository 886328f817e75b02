#include <gtest/gtest.h>

#include <functional>

#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "TransferTestSupport.h"
#include "platform/core/OxText.h"

using namespace OxTransferTest;

namespace {
// A table as its connection describes it.
OxQelTableDef describedTable(OxQelIConnection& connection, const std::wstring& name) {
    OxQelTableDef def;
    def.setTableName(name);
    EXPECT_TRUE(connection.getFieldDef(name, L"*", def.getFields()));
    return def;
}

// A source database with one table as the copy reads it, and an empty destination.
class TableCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.reset(
            new DbFile("CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(40) DEFAULT "
                       "'none', qty INT, note TEXT);"
                       "CREATE UNIQUE INDEX ux_name ON items (name);"
                       "CREATE INDEX ix_qty_note ON items (qty, note);"
                       "INSERT INTO items VALUES (1, 'it''s', 5, NULL), (2, 'b', "
                       "9223372036854775807, 'x'), (3, 'c', -1, '');"));
        ASSERT_TRUE(source->open(from) && destination.open(to));
        table = definition(L"items");
    }
    OxQelTableDef definition(const std::wstring& name) { return describedTable(from, name); }

    std::unique_ptr<DbFile> source;
    DbFile destination;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    ScriptedSQLite from{script};
    ScriptedSQLite to{script};
    OxQelTableDef table;
};

// What a table copy makes and fills is compared value by value and element by element in
// SharedFilesCopyTest and HostileTableByTableTest; here what it must do with what it meets.
TEST_F(TableCopyTest, AnExistingTableKeepsItsStructureAndGetsTheRowsAgain) {
    destination.raw().exec(
        "CREATE TABLE items (id INTEGER, name TEXT, qty INT, note TEXT, extra INT DEFAULT 7);");
    EXPECT_EQ(OxQelImportExportTable(from, to, table).run(), OxQel::NoError);
    EXPECT_EQ(OxQelImportExportTable(from, to, table).run(),
              OxQel::ErrorExecute);  // ux_name now refuses the rows
    auto raw = destination.raw();
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM items"), "3");
    EXPECT_EQ(raw.scalar("SELECT sum(extra) FROM items"),
              "21");  // the column the source lacks stayed
}

TEST_F(TableCopyTest, AFailingInsertRollsTheWholeTableBack) {
    // The destination's own constraint refuses the third row.
    destination.raw().exec(
        "CREATE TABLE items (id INTEGER, name TEXT, qty INT CHECK (qty >= 0), note TEXT);");
    EXPECT_EQ(OxQelImportExportTable(from, to, table).run(), OxQel::ErrorExecute);
    EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM items"), "0");
    EXPECT_FALSE(to.isInTransaction());
}

// Every result that decides the copy is looked at: a failure is a failure, the table is
// rolled back, and the failure says which side failed and what.
TEST_F(TableCopyTest, EveryFailureIsRolledBackAndSaysWhichSideFailed) {
    struct Case {
        std::function<void(Script&)> set;
        OxQel::SQLError result;
        const char* says;
    };
    const Case cases[] = {
        {[](Script& s) { s.failBegin = true; }, OxQel::ErrorTransaction,
         "the destination could not begin a transaction"},
        {[](Script& s) { s.refuseCreateTable = {L"items"}; }, OxQel::ErrorStatement,
         "the destination refused to make table items"},
        {[](Script& s) { s.failIndexesOf = {L"items"}; }, OxQel::ErrorConnection,
         "the source cannot describe table items"},
        // A throwing backend is caught where it throws: the table fails, not the caller.
        {[](Script& s) { s.throwOnIndexesOf = {L"items"}; }, OxQel::ErrorConnection,
         "the source cannot describe table items"},
        {[](Script& s) { s.breakReadAfter = 2; }, OxQel::ErrorConnection,
         "the source broke off reading table items after row 2"},
        {[](Script& s) { s.failCommit = true; }, OxQel::ErrorTransaction,
         "the destination could not commit table items"},
    };
    for (const Case& c : cases) {
        c.set(*script);
        OxSQLiteTest::LogCapture log;
        OxQelImportExportTable copier(from, to, table);
        EXPECT_EQ(copier.run(), c.result) << c.says;
        EXPECT_EQ(OxText::toUtf8(copier.getFailure()), c.says);
        EXPECT_TRUE(log.contains(c.says)) << log.text();
        EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM sqlite_master"), "0") << c.says;
        EXPECT_FALSE(to.isInTransaction()) << c.says;
        script->clearFailures();
    }
}

// Index names belong to the whole database and compare without case: another table's index
// of the same name stays, and the copy says what it could not make; the table's own index
// of that name is the one it has.
TEST_F(TableCopyTest, AnIndexNameTakenByAnotherTableIsReportedNotKept) {
    destination.raw().exec(
        "CREATE TABLE other (a); CREATE INDEX IX_QTY_NOTE ON other (a);"
        "CREATE TABLE items (id INTEGER, name TEXT, qty INT, note TEXT);"
        "CREATE INDEX UX_NAME ON items (qty);");
    OxQelImportExportTable copier(from, to, table);
    EXPECT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    ASSERT_EQ(copier.getNotKept().size(), 1u);
    EXPECT_EQ(copier.getNotKept()[0].table, L"items");
    EXPECT_EQ(copier.getNotKept()[0].element,
              L"index ix_qty_note (the destination has another object of that name)");
    EXPECT_EQ(destination.raw().rows("SELECT name, tbl_name FROM sqlite_master WHERE type = "
                                     "'index' ORDER BY name"),
              (std::vector<std::string>{"IX_QTY_NOTE|other", "UX_NAME|items"}));
    EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM items"), "3");
}

TEST_F(TableCopyTest, EmptyTablesAndEmptyDefinitions) {
    source->raw().exec("CREATE TABLE vacant (a TEXT, b INT);");
    const OxQelTableDef empty = definition(L"vacant");
    EXPECT_EQ(OxQelImportExportTable(from, to, empty).run(), OxQel::NoError);
    EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM vacant"), "0");

    OxQelTableDef noFields;
    noFields.setTableName(L"ghost");
    // Nothing is created, and a table the source lacks has no rows to read.
    EXPECT_EQ(OxQelImportExportTable(from, to, noFields).run(), OxQel::ErrorConnection);
    EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM sqlite_master WHERE name = 'ghost'"),
              "0");
}

TEST(TableCopyDamagedSourceTest, ATableThatCannotBeReadFailsInsteadOfCopyingARowOfNothing) {
    // The catalogue is whole but the table's last page is not: the file opens and the
    // table is described, yet reading its rows breaks off.
    DbFile source(OxSQLiteTest::kBigTable);
    OxSQLiteTest::breakLastPage(source.path());
    DbFile destination;
    OxQelConnectionSQLite from, to;
    ASSERT_TRUE(source.open(from) && destination.open(to));
    const OxQelTableDef table = describedTable(from, L"big");
    OxSQLiteTest::LogCapture log;
    EXPECT_EQ(OxQelImportExportTable(from, to, table).run(), OxQel::ErrorConnection);
    EXPECT_TRUE(log.contains("The database disk image is malformed "));
    EXPECT_EQ(destination.raw().scalar("SELECT count(*) FROM sqlite_master"), "0");
}

TEST(TableCopyIntoItsOwnDatabaseTest, EachRowIsAddedOnce) {
    // The rows are read before they go in, or a read still open would meet its own inserts.
    DbFile file("CREATE TABLE log (n INTEGER); INSERT INTO log VALUES (1), (2), (3);");
    OxQelConnectionSQLite one, other;
    ASSERT_TRUE(file.open(one) && file.open(other));
    const OxQelTableDef table = describedTable(one, L"log");
    EXPECT_EQ(OxQelImportExportTable(one, one, table).run(), OxQel::NoError);
    EXPECT_EQ(file.raw().scalar("SELECT group_concat(n) FROM log"), "1,2,3,1,2,3");
    EXPECT_EQ(OxQelImportExportTable(other, one, table).run(), OxQel::NoError);
    EXPECT_EQ(file.raw().scalar("SELECT count(*) FROM log"), "12");
}

TEST_F(TableCopyTest, ClosedConnectionsStartNothing) {
    to.closeDatabase();
    EXPECT_EQ(OxQelImportExportTable(from, to, table).run(), OxQel::ErrorConnection);
    EXPECT_FALSE(from.isInTransaction());
}
}  // namespace
