// Access files other programs made, changed through the provider and written back: the
// changes are there for mdbtools and our reader, and everything the provider does not model
// (saved queries, the application's tables, links, the password, untouched tables) comes
// back as the file had it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "FileProviderTestSupport.h"
#include "JetIndependentReaders.h"
#include "JetTestTools.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/jet/OxJetChecker.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/jet/OxJetRewrite.h"

using FileTest::errorOf;
using FileTest::run;
namespace fs = std::filesystem;

namespace {
using Rows = std::vector<std::vector<std::string>>;
using Exported = std::vector<std::vector<std::optional<std::string>>>;

// What a file holds that a test does not change, as our reader and mdb-export see it.
struct Snapshot {
    // Each entry joins the kind number, the name and linkedDatabase|connect|foreignName. The list
    // is sorted, so catalog order does not count.
    std::vector<std::string> catalog;  // kind, name and link target of every entry
    // ObjectId is left out because the catalog hands out the ids, and adding entries may change
    // them.
    Rows queryRows;                    // MSysQueries without the ids the catalog gives
    std::map<std::wstring, Rows> tables;
    std::map<std::wstring, Exported> exported;
    std::wstring password;
};

// Each value is written as "kind:text", so a change of type with the same text still shows. A
// skipColumn of -1 keeps every column.
Rows rowsOf(const OxJetDatabase& db, const std::wstring& table, int skipColumn = -1) {
    Rows out;
    for (const auto& row : JetTest::readAll(db, table)) {
        std::vector<std::string> values;
        for (size_t i = 0; i < row.size(); ++i)
            if (static_cast<int>(i) != skipColumn)
                values.push_back(std::to_string(row[i].kind) + ":" +
                                 OxText::toUtf8(row[i].toText()));
        out.push_back(std::move(values));
    }
    return out;
}

Snapshot snapshot(const fs::path& path) {
    Snapshot s;
    auto db = JetTest::open(path);
    s.password = db->header().password;
    for (const OxJetCatalogEntry& e : db->catalog()) {
        s.catalog.push_back(
            std::to_string(int(e.kind)) + " " + OxText::toUtf8(e.name) + " " +
            OxText::toUtf8(e.linkedDatabase + L"|" + e.connect + L"|" + e.foreignName));
        if (e.kind != OxJetObjectKind::Table)
            continue;
        // Compared in reader order, while the exported rows are sorted.
        s.tables[e.name] = rowsOf(*db, e.name);
        // Rows the engine kept elsewhere may come back in another place on their pages.
        Exported& exported = s.exported[e.name];
        exported = JetReaders::mdbExport(path, OxText::toUtf8(e.name));
        std::sort(exported.begin(), exported.end());
    }
    std::sort(s.catalog.begin(), s.catalog.end());
    std::wstring error;
    // Fails the test, without stopping it, when MSysQueries cannot be read.
    auto queries = db->tableDef(L"MSysQueries", error);
    EXPECT_TRUE(queries) << OxText::toUtf8(error);
    if (queries) {
        s.queryRows = rowsOf(*db, L"MSysQueries", queries->columnIndex(L"ObjectId"));
        std::sort(s.queryRows.begin(), s.queryRows.end());
    }
    return s;
}

std::wstring passwordOption(const Snapshot& s) {
    // No option when there is no password. Otherwise the option ends in ";" to join the connection
    // string's extra part.
    return s.password.empty() ? std::wstring()
                              : L"Jet OLEDB:Database Password=" + s.password + L";";
}

void expectChecked(const fs::path& path) {
    auto db = JetTest::open(path);
    // Each problem the checker finds is reported as its own failure.
    for (const auto& p : OxJetChecker::check(*db).problems) ADD_FAILURE() << OxText::toUtf8(p);
}

// The rows mdb-export gives, each field as text or "NULL".
std::vector<std::string> exportedLines(const fs::path& path, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& row : JetReaders::mdbExport(path, table)) {
        std::string line;
        // Fields are joined by "|", with NULL for a missing one. For example 1, "two", NULL gives
        // "1|two|NULL".
        for (const auto& field : row) line += (line.empty() ? "" : "|") + field.value_or("NULL");
        out.push_back(line);
    }
    return out;
}
}  // namespace

TEST(FileProviderAccessRewrite, ChangedFilesKeepWhatTheProviderDoesNotModel) {
    // snapshot and exportedLines run mdb-export, so the whole test needs mdbtools.
    if (!JetTest::haveMdbTools())
        GTEST_SKIP() << "mdbtools is not installed";
    for (const char* name : {"access/jet4_queryTestV2003.mdb", "access/jet4_overflowTestV2003.mdb",
                             "access/jet4_password.mdb"}) {
        SCOPED_TRACE(name);
        OxTest::TempDir dir;
        const fs::path path = FileTest::copyOf(dir, name);
        const Snapshot before = snapshot(path);
        {
            auto c = FileTest::open(path, passwordOption(before));
            // The first write at commit, the second at close: it starts from the first.
            c->beginTrans();
            run(*c,
                L"CREATE TABLE Added (Id COUNTER PRIMARY KEY, Name TEXT(30), Amount CURRENCY, "
                L"Note MEMO)");
            run(*c, L"INSERT INTO Added (Name, Amount, Note) VALUES ('Ωne', 1.5, NULL)");
            run(*c, L"INSERT INTO Added (Name, Amount, Note) VALUES ('two', -2, '')");
            c->commitTrans();
            EXPECT_EQ(exportedLines(path, "Added").size(), 2u);
            run(*c, L"INSERT INTO Added (Name, Amount, Note) VALUES ('three', 3, 'x')");
            c->close();
        }
        EXPECT_EQ(exportedLines(path, "Added").size(), 3u);
        {
            auto c = FileTest::open(path, passwordOption(before));
            // Trace: two's -2 becomes -20, three is deleted, and four gets Id 4, because the
            // counter goes on past 3. Currency prints with four decimals.
            run(*c, L"UPDATE Added SET Amount = Amount * 10 WHERE Name = 'two'");
            run(*c, L"DELETE FROM Added WHERE Name = 'three'");
            run(*c, L"INSERT INTO Added (Name) VALUES ('four')");
            c->close();
        }
        EXPECT_EQ(exportedLines(path, "Added"),
                  (std::vector<std::string>{"1|Ωne|1.5000|NULL", "2|two|-20.0000|NULL",
                                            "4|four|NULL|NULL"}));
        const Snapshot after = snapshot(path);
        std::vector<std::string> catalog = after.catalog;
        // Exactly one catalog entry names Added, and with it removed the catalog must equal the
        // one from before.
        EXPECT_EQ(std::erase_if(catalog,
                                [](const std::string& e) { return e.find(" Added ") != e.npos; }),
                  1u);
        EXPECT_EQ(catalog, before.catalog);
        EXPECT_EQ(after.queryRows, before.queryRows);
        EXPECT_EQ(after.password, before.password);
        for (const auto& [table, rows] : before.tables) {
            EXPECT_EQ(after.tables.at(table), rows) << OxText::toUtf8(table);
            EXPECT_EQ(after.exported.at(table), before.exported.at(table)) << OxText::toUtf8(table);
        }
        ASSERT_EQ(after.tables.at(L"Added").size(), 3u);
        // Row two's Note, inserted as '', reads as empty text in our reader, while the mdb-export
        // line above shows NULL for it.
        EXPECT_EQ(after.tables.at(L"Added")[1][3], std::to_string(OxJetValue::Text) + ":");
        expectChecked(path);
    }
}

TEST(FileProviderAccessRewrite, TablesChangedRenamedAndDroppedBesideSavedQueries) {
    if (!JetTest::haveMdbTools())
        GTEST_SKIP() << "mdbtools is not installed";
    OxTest::TempDir dir;
    const fs::path path = FileTest::copyOf(dir, "access/jet4_queryTestV2003.mdb");
    const Snapshot before = snapshot(path);
    // Copied before any change, so the link made later points to a file where Table3 still exists.
    fs::copy_file(path, dir.file("other.mdb"));
    {
        auto c = FileTest::open(path);
        run(*c, L"INSERT INTO Table1 VALUES ('a', 'b', 'c')");
        run(*c, L"INSERT INTO Table1 VALUES ('d', NULL, 'f')");
        run(*c, L"INSERT INTO Table1 VALUES ('g', 'h', 'i')");
        c->close();
    }
    {
        auto c = FileTest::open(path);
        run(*c, L"UPDATE Table1 SET col2 = 'e' WHERE col1 = 'd'");
        run(*c, L"DELETE FROM Table1 WHERE col1 = 'a'");
        run(*c, L"ALTER TABLE Table1 ADD COLUMN col4 LONG");
        run(*c, L"UPDATE Table1 SET col4 = 7 WHERE col1 = 'g'");
        // col2 narrows to 10 characters and col3 goes, so the two-value INSERT below fits.
        run(*c, L"ALTER TABLE Table2 ALTER COLUMN col2 TEXT(10)");
        run(*c, L"ALTER TABLE Table2 DROP COLUMN col3");
        run(*c, L"INSERT INTO Table2 VALUES ('x', 'y')");
        auto catalog = OxAdoxCatalog::create();
        catalog->setActiveConnection(c);
        // The rename goes through the catalog, and the statements after it use the new name
        // Second.
        catalog->tables().item(L"Table2")->setName(L"Second");
        run(*c, L"DROP TABLE Table3");
        // A new view becomes the catalog's query rows; a shape they cannot keep is refused.
        run(*c,
            L"CREATE VIEW V AS SELECT TOP 2 t.col1 AS c1, s.col2 FROM Table1 AS t LEFT JOIN "
            L"Second AS s ON t.col1 = s.col1 WHERE t.col3 > 'a' ORDER BY t.col1 DESC");
        // A UNION view and an IN-subquery view each raise an error whose text holds "saved query
        // cannot keep".
        for (const wchar_t* refused :
             {L"CREATE VIEW U AS SELECT col1 FROM Table1 UNION SELECT col1 FROM Second",
              L"CREATE VIEW U AS SELECT col1 FROM Table1 WHERE col1 IN (SELECT col1 FROM Second)"})
            EXPECT_NE(errorOf([&] { run(*c, refused); }).find(L"saved query cannot keep"),
                      std::wstring::npos);
        run(*c, L"DROP VIEW SelectQuery");
        // The link's datasource is the bare file name "other.mdb".
        FileTest::appendLink(catalog, L"Linked", L"other.mdb", L"Table3");
        c->close();
    }
    {
        // A write that leaves the link alone keeps it.
        auto c = FileTest::open(path);
        run(*c, L"INSERT INTO Second VALUES ('z', NULL)");
        c->close();
    }
    // Trace: 'a' is deleted, d's col2 becomes 'e', and the added col4 is NULL except for g's 7.
    EXPECT_EQ(exportedLines(path, "Table1"), (std::vector<std::string>{"d|e|f|NULL", "g|h|i|7"}));
    EXPECT_EQ(exportedLines(path, "Second"), (std::vector<std::string>{"x|y", "z|NULL"}));
    auto db = JetTest::open(path);
    std::wstring error;
    auto second = db->tableDef(L"Second", error);
    ASSERT_TRUE(second) << OxText::toUtf8(error);
    ASSERT_EQ(second->columns.size(), 2u);
    EXPECT_EQ(second->columns[1].size, 10u);
    EXPECT_FALSE(db->find(L"Table3"));
    EXPECT_FALSE(db->find(L"SelectQuery"));
    const OxJetCatalogEntry* linked = db->find(L"Linked");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->kind, OxJetObjectKind::LinkedTable);
    EXPECT_EQ(linked->linkedDatabase, L"other.mdb");
    EXPECT_EQ(linked->foreignName, L"Table3");
    size_t queries = 0;
    for (const OxJetCatalogEntry& e : db->catalog()) queries += e.kind == OxJetObjectKind::Query;
    EXPECT_EQ(queries, 9u);
    // The other queries' rows as the engine stored them; the view's read back as written.
    const Snapshot after = snapshot(path);
    size_t added = 0;
    for (const auto& row : after.queryRows)
        added += std::find(before.queryRows.begin(), before.queryRows.end(), row) ==
                 before.queryRows.end();
    // Its start, kind, flags, two tables, two columns, join, where, order and end.
    EXPECT_EQ(added, 11u);
    {
        auto c = FileTest::open(path);
        const FileTest::Rows v = FileTest::query(*c, L"SELECT * FROM V");
        ASSERT_EQ(v.values.size(), 2u);
        EXPECT_EQ(v.values[0][0].str(), L"g");
        EXPECT_EQ(v.values[1][0].str(), L"d");
        // V orders col1 descending with TOP 2, giving g and then d. Neither appears in Second (x,
        // z), so the LEFT JOIN gives g a NULL col2.
        EXPECT_EQ(v.values[0][1].vt(), VT_NULL);
    }
    if (JetTest::haveMdbTools()) {
        const std::string sql = OxTest::run({"mdb-queries", path.string(), "V"}).out;
        EXPECT_NE(sql.find("TOP 2"), std::string::npos) << sql;
        // mdbtools lists the tables of a join apart, as it does for the engine's queries.
        EXPECT_NE(sql.find("[Second]"), std::string::npos) << sql;
    }
    expectChecked(path);
}

TEST(FileProviderAccessRewrite, RelationshipsFollowTheirTablesAndColumns) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("related.mdb");
    // Creates a new, empty file through the catalog.
    OxAdoxCatalog::create()->create(FileTest::connectionString(path));
    {
        auto c = FileTest::open(path);
        run(*c, L"CREATE TABLE Parent (Id LONG PRIMARY KEY, Name TEXT(20))");
        run(*c, L"CREATE TABLE Child (Id LONG PRIMARY KEY, ParentId LONG, Qty LONG NOT NULL)");
        run(*c, L"CREATE TABLE Extra (ChildId LONG)");
        run(*c, L"CREATE INDEX ByParent ON Child (ParentId)");
        run(*c, L"CREATE INDEX ByChild ON Extra (ChildId)");
        run(*c, L"INSERT INTO Parent VALUES (1, 'one')");
        run(*c, L"INSERT INTO Child VALUES (1, 1, 2)");
        c->close();
    }
    {
        // The provider makes no relationships: the rewrite adds them.
        std::wstring error;
        // The rewrite opens the file directly, after the connection has closed.
        auto rewrite = OxJetRewrite::open(path.wstring(), error);
        ASSERT_TRUE(rewrite) << OxText::toUtf8(error);
        OxJetRelationship owned, extra;
        owned.name = L"ParentChild";
        owned.table = L"Child";
        owned.referencedTable = L"Parent";
        owned.columns = {{L"ParentId", L"Id"}};
        extra.name = L"ChildExtra";
        extra.table = L"Extra";
        extra.referencedTable = L"Child";
        extra.columns = {{L"ChildId", L"Id"}};
        ASSERT_TRUE(rewrite->addRelationship(owned)) << OxText::toUtf8(rewrite->error());
        ASSERT_TRUE(rewrite->addRelationship(extra)) << OxText::toUtf8(rewrite->error());
        ASSERT_TRUE(rewrite->commit()) << OxText::toUtf8(rewrite->error());
    }
    {
        auto c = FileTest::open(path);
        auto catalog = OxAdoxCatalog::create();
        catalog->setActiveConnection(c);
        // Written at commit; the next write starts from the table under its new name.
        c->beginTrans();
        // The rename is written at commit, and the relationship's referencedTable follows it to
        // Owner.
        catalog->tables().item(L"Parent")->setName(L"Owner");
        c->commitTrans();
        // A column of the relationship made again: the relationship goes with it.
        run(*c, L"ALTER TABLE Child ALTER COLUMN ParentId LONG NOT NULL");
        // Made nullable: the file's Required property must not survive it.
        run(*c, L"ALTER TABLE Child ALTER COLUMN Qty LONG NULL");
        run(*c, L"INSERT INTO Child VALUES (2, 1, NULL)");
        // Dropping Extra also removes ChildExtra, which is why only one relationship remains.
        run(*c, L"DROP TABLE Extra");
        c->close();
    }
    EXPECT_EQ(exportedLines(path, "Child"), (std::vector<std::string>{"1|1|2", "2|1|NULL"}));
    auto db = JetTest::open(path);
    std::vector<OxJetRelationship> relationships;
    std::wstring error;
    ASSERT_TRUE(db->relationships(relationships, error)) << OxText::toUtf8(error);
    ASSERT_EQ(relationships.size(), 1u);
    EXPECT_EQ(relationships[0].name, L"ParentChild");
    EXPECT_EQ(relationships[0].table, L"Child");
    EXPECT_EQ(relationships[0].referencedTable, L"Owner");
    EXPECT_EQ(relationships[0].columns,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"ParentId", L"Id"}}));
    auto child = db->tableDef(L"Child", error);
    ASSERT_TRUE(child) << OxText::toUtf8(error);
    // columns[1] is ParentId and columns[2] is Qty, in CREATE TABLE order.
    EXPECT_TRUE(child->columns[1].required);
    EXPECT_FALSE(child->columns[2].required);
    EXPECT_FALSE(db->find(L"Extra"));
    expectChecked(path);
}
