// The core on real engines through the ODBC provider: the SQLite ODBC driver, and (built
// with OXQEL_ADO_TEST_SERVER) the private PostgreSQL server of the test fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "OxQelLib/ado/OxQelPreparedQueryADO.h"
#include "OxQelLib/ado/OxQelRecordsetADOSqlServer.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/odbc/OdbcHostileValues.h"
#include "TestConnectionADO.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestDrivers.h"
#include "platform/odbc/OdbcTestEnv.h"
#include "support/TestSupport.h"

using namespace OxAdo;

// The two programs built from this file name their suites apart: CTest needs one name
// per test.
#ifdef OXQEL_ADO_TEST_SERVER
#define EngineTest PostgresEngineTest
#else
#define EngineTest SqliteEngineTest
#endif

namespace {
#ifdef OXQEL_ADO_TEST_SERVER
// A constant rather than more preprocessor branches, so both arms of each if (kServer) still
// compile in either build and the helpers pick the engine's spelling at run time.
constexpr bool kServer = true;
#else
constexpr bool kServer = false;
#endif

// Gives each test one open connection: to the PostgreSQL server named by the ODBC test environment
// when kServer is set, otherwise to a new SQLite file in the fixture's temporary directory. Every
// table a test creates is named through table(), so SetUp and TearDown can drop them all by name.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& env = OdbcTest::Env::get();
        if (kServer) {
            ODBC_REQUIRE_POSTGRES();
            conn = std::make_unique<TestConnectionADO>(TestConnectionADO::Dialect::PostgreSQL);
            host = env.postgresHost() + L";DATABASE=" + env.postgresDatabase();
            user = env.postgresUser();
            password = env.postgresPassword();
        } else {
            conn = std::make_unique<TestConnectionADO>();
            // The database file lives in dir, so each test starts on an empty SQLite database;
            // user and password stay empty for this engine.
            host = OdbcTest::sqliteConnect(dir.file("ado.db"));
        }
        // A fatal failure here keeps gtest from running the test body.
        ASSERT_TRUE(conn->openConnection(L"", host, user, password));
        // Tables are named after the test, so that suites running at once never meet.
        prefix = OxText::fromUtf8(std::string("ado_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Lowercased because PostgreSQL folds unquoted names to lower case, so catalog lookups by
        // table() match what CREATE TABLE made; the test FindFilterAndSort, for example, gets the
        // prefix ado_findfilterandsort.
        prefix = OxText::toLower(prefix);
        // Runs the drops once before the test, so tables left by an interrupted earlier run of the
        // same test cannot make its CREATE statements fail; it needs prefix, hence after it is
        // set.
        TearDown();
    }

    void TearDown() override {
        // Nothing to drop when SetUp failed before a connection was opened.
        if (!conn || !conn->isOpen())
            return;
        OxQel::Util::SilentReporting quiet;
        // The view goes first: it selects from the base table, and PostgreSQL refuses to drop a
        // table that a view still depends on. Failed drops are silenced, as most of these objects
        // never exist.
        conn->execute(L"DROP VIEW IF EXISTS " + table(L"_v"));
        // The suffixes cover every name the tests pass to table(); the index _ix goes with its
        // table. The hostile-named table carries no prefix, and its own test drops it before
        // creating it.
        for (const wchar_t* t : {L"", L"_b", L"_new", L"_made", L"_keyless"})
            conn->execute(L"DROP TABLE IF EXISTS " + table(t));
    }

    std::wstring table(const std::wstring& suffix = {}) const { return prefix + suffix; }

    // Opens another connection to the same database and takes ownership of it; tests use it to see
    // only what has reached the database. The check is EXPECT because gtest's ASSERT macros only
    // work in functions that return void.
    std::unique_ptr<TestConnectionADO> second() {
        auto* c = static_cast<TestConnectionADO*>(conn->createNewConnection());
        EXPECT_TRUE(c->isOpen());
        return std::unique_ptr<TestConnectionADO>(c);
    }

    // A static cursor on the client, with the given locking.
    static void onClient(OxQelRecordsetADO& rs, int lock = adLockReadOnly) {
        rs.setServerSideCursor(false);
        rs.setAdoCursorType(adOpenStatic);
        rs.setAdoLockType(lock);
    }

    // The rows of a query on the given connection, every value as text, "NULL" for NULL.
    std::vector<std::wstring> rows(OxQelIConnection& c, const std::wstring& sql) {
        // Each row becomes its values joined by |, e.g. 7|none|NULL; a NULL and the text NULL look
        // the same here.
        std::vector<std::wstring> out;
        OxQelRecordsetADO rs;
        onClient(rs);
        EXPECT_TRUE(rs.openSQL(&c, sql)) << sql;
        while (!rs.getEOF()) {
            std::wstring line;
            for (long i = 0; i < rs.getFieldCount(); ++i) {
                if (i)
                    line += L"|";
                line += rs.isFieldNull(i) ? L"NULL" : rs.getlFieldString(i);
            }
            out.push_back(line);
            rs.moveNext();
        }
        return out;
    }

    long count(OxQelIConnection& c, const std::wstring& tableName) {
        const auto r = rows(c, L"SELECT COUNT(*) FROM " + tableName);
        // Returns -1 when the query produced no row, e.g. because it failed; std::stol throws if
        // the first value is not a number.
        return r.empty() ? -1 : std::stol(r[0]);
    }

    // PostgreSQL has neither BLOB nor plain DOUBLE, so each engine gets its own spelling.
    std::wstring binaryType() const { return kServer ? L"BYTEA" : L"BLOB"; }
    std::wstring doubleType() const { return kServer ? L"DOUBLE PRECISION" : L"DOUBLE"; }

    // Declared before conn, so it is destroyed after it: the connection, and with it the SQLite
    // file, is closed before dir goes.
    OxTest::TempDir dir;
    std::unique_ptr<TestConnectionADO> conn;
    std::wstring host, user, password, prefix;
};
}  // namespace

TEST_F(EngineTest, OpenExecuteAndTransactions) {
    {
        OxQel::Util::SilentReporting quiet;
        // Silenced because this probe is meant to fail.
        EXPECT_FALSE(conn->findTable(table()));
    }
    ASSERT_TRUE(
        conn->execute(L"CREATE TABLE " + table() + L" (id INTEGER PRIMARY KEY, a VARCHAR(20))"));
    EXPECT_TRUE(conn->findTable(table()));
    EXPECT_TRUE(conn->findField(table(), L"a"));
    // The [name] brackets and the ]] [[ around the literal are the core's notation, which
    // formatAndExecute rewrites for the provider; the read-back shows that the apostrophe inside
    // the literal reaches the row unchanged.
    ASSERT_TRUE(conn->formatAndExecute(L"INSERT INTO [" + table() + L"] VALUES (1, ]]it's[[)"));
    EXPECT_EQ(rows(*conn, L"SELECT a FROM " + table()), std::vector<std::wstring>{L"it's"});

    auto other = second();
    ASSERT_TRUE(conn->startTransaction());
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table() + L" VALUES (2, 'b')"));
    ASSERT_TRUE(conn->rollbackTransaction(true));
    // other sees only committed rows: after the rollback the count stays 1, and after
    // closeTransaction commits row 3 it is 2.
    EXPECT_EQ(count(*other, table()), 1);
    ASSERT_TRUE(conn->startTransaction());
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table() + L" VALUES (3, 'c')"));
    ASSERT_TRUE(conn->closeTransaction());
    EXPECT_EQ(count(*other, table()), 2);

    // The engine's errors are classed.
    OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(conn->execute(L"SELEC nothing"));
    EXPECT_EQ(conn->getLastError(), OxQel::ErrorStatement);
    // Row 3 was committed above, so a second id 3 breaks the primary key.
    EXPECT_FALSE(conn->execute(L"INSERT INTO " + table() + L" VALUES (3, 'again')"));
    EXPECT_EQ(conn->getLastError(), OxQel::ErrorIntegrity);
    EXPECT_TRUE(conn->isOpen());
}

TEST_F(EngineTest, SchemaIndexesAndRenames) {
    ASSERT_TRUE(conn->execute(L"CREATE TABLE " + table() +
                              L" (id INTEGER PRIMARY KEY, name VARCHAR(30), qty INTEGER)"));
    ASSERT_TRUE(conn->execute(L"CREATE VIEW " + table(L"_v") + L" AS SELECT id FROM " + table()));
    ASSERT_TRUE(conn->createIndex(table(L"_ix"), false, true, false, table(), L"name,qty"));

    std::vector<OxQelTableDef> tables;
    ASSERT_TRUE(conn->getTableDef(tables, OxQelTableDef::Table));
    auto has = [&](const std::wstring& name, OxQelTableDef::TableType type) {
        return std::any_of(tables.begin(), tables.end(), [&](const OxQelTableDef& t) {
            return t.getTableName() == name && t.getTableType() == type;
        });
    };
    EXPECT_TRUE(has(table(), OxQelTableDef::Table));
    // Asking for tables alone leaves the view out; the next call fills the vector with views
    // instead.
    EXPECT_FALSE(has(table(L"_v"), OxQelTableDef::View));
    ASSERT_TRUE(conn->getTableDef(tables, OxQelTableDef::View));
    EXPECT_TRUE(has(table(L"_v"), OxQelTableDef::View));

    // Indexes merge into what the array holds.
    std::vector<OxQelIndexDef> indexes(1);
    indexes[0].setIndexName(L"kept");
    ASSERT_TRUE(conn->getIndexDef(table(), indexes));
    ASSERT_GE(indexes.size(), 3u);
    EXPECT_EQ(indexes[0].getIndexName(), L"kept");
    const auto ix = std::find_if(indexes.begin(), indexes.end(), [&](const OxQelIndexDef& d) {
        return d.getIndexName() == table(L"_ix");
    });
    ASSERT_NE(ix, indexes.end());
    EXPECT_EQ(ix->getListFieldInString(), L"name,qty");
    EXPECT_TRUE(ix->isUnique());
    EXPECT_TRUE(std::any_of(indexes.begin(), indexes.end(), [](const OxQelIndexDef& d) {
        return d.isPrimaryKey() && d.getListFieldInString() == L"id";
    }));

    // The view is dropped before the renames, since it selects from the table they change.
    ASSERT_TRUE(conn->execute(L"DROP VIEW " + table(L"_v")));
    ASSERT_TRUE(conn->renameField(table(), L"qty", L"amount"));
    EXPECT_TRUE(conn->findField(table(), L"amount"));
    ASSERT_TRUE(conn->renameTable(table(), table(L"_new")));
    EXPECT_TRUE(conn->findTable(table(L"_new")));
    OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(conn->findTable(table()));
    // The old name is gone, so renaming it again fails.
    EXPECT_FALSE(conn->renameTable(table(), table(L"_b")));
}

// The core's statements name a table and columns that hold keywords, quotes, brackets and
// markers through the provider's quoting; literals and parameters arrive as written.
TEST_F(EngineTest, HostileNamesLiteralsAndParametersReachTheEngine) {
    // Short enough for the server's 63 characters.
    const std::wstring name = L"ado_hostile it's \"q\" ]]x[[";
    // quoteIdentifier is needed only for the raw SQL below; createTable, createField and the other
    // DDL methods take the bare name.
    const std::wstring quoted = conn->quoteIdentifier(name);
    // The result is ignored: this only clears a table left by an earlier run.
    conn->execute(L"DROP TABLE IF EXISTS " + quoted);
    ASSERT_TRUE(conn->createTable(name, L"order", OxQel::String, 60, L"", true));
    ASSERT_TRUE(conn->createField(name, L"from", OxQel::Integer, 0, L"", true));
    ASSERT_TRUE(conn->createField(name, L"group", OxQel::Integer, 0, L"", true));
    EXPECT_TRUE(conn->findTable(name));
    EXPECT_TRUE(conn->findField(name, L"from"));

    const std::wstring values[] = {L"it's", L"x TOP 3 ]]y", L"[a] [b]", L"-- /*"};
    // Even rows wrap the literal in ]] and [[, odd rows in ]]] and [[[; for example, i = 1 gives
    // ]]]x TOP 3 ]]y[[[ with from = 1. The from values 0 to 3 fix the read-back order.
    for (size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(conn->formatAndExecute(oxFormat(
            L"INSERT INTO %s ([order], [from]) VALUES (%s%s%s, %d)", quoted, i % 2 ? L"]]]" : L"]]",
            values[i], i % 2 ? L"[[[" : L"[[", static_cast<int>(i))));
    std::unique_ptr<OxQelIPreparedQuery> q(conn->createOxQelIPrepraredQuery());
    // Markers 12 and 1 are bound by number, not by position. The bound string looks like a marker
    // itself yet is stored as text, and from = 4 sorts it last.
    ASSERT_TRUE(q->prepareQuery(L"INSERT INTO " + quoted +
                                L" (\"order\", \"from\") VALUES (]]]12[[[, ]]]1[[[)"));
    ASSERT_TRUE(q->bindParameter(12, std::wstring(L"]]]1x[[[")) && q->bindParameter(1, 4L) &&
                q->executePreparedQuery());
    q.reset();
    EXPECT_EQ(
        rows(*conn,
             conn->formatBeforeExecute(L"SELECT [order] FROM " + quoted + L" ORDER BY [from]")),
        (std::vector<std::wstring>{L"it's", L"x TOP 3 ]]y", L"[a] [b]", L"-- /*", L"]]]1x[[["}));

    ASSERT_TRUE(conn->deleteField(name, L"group"));
    ASSERT_TRUE(conn->deleteTable(name));
    OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(conn->findField(name, L"group"));
    EXPECT_FALSE(conn->findTable(name));
}

TEST_F(EngineTest, ModifyTableMakesNewTablesThroughTheCatalog) {
    OxQelFieldDefArray fields;
    fields.resize(3);
    fields[0].setFieldName(L"code");
    fields[0].setFieldType(OxQel::Integer);
    fields[1].setFieldName(L"title");
    fields[1].setFieldType(OxQel::WString);
    fields[1].setFieldSize(40);
    // The default is an SQL expression, hence the quotes inside the string.
    fields[1].setDefaultValue(L"'none'");
    fields[2].setFieldName(L"born");
    fields[2].setFieldType(OxQel::Date);
    // On a name with no table, modifyTable creates it from the field definitions; the last call,
    // on the same name again, fails.
    ASSERT_TRUE(conn->modifyTable(table(L"_made"), fields));
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table(L"_made") + L" (code) VALUES (7)"));
    // Only code is given: title takes its default and born stays NULL.
    EXPECT_EQ(rows(*conn, L"SELECT code, title, born FROM " + table(L"_made")),
              std::vector<std::wstring>{L"7|none|NULL"});
    OxQelFieldDefArray read;
    ASSERT_TRUE(conn->getFieldDef(table(L"_made"), L"*", read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].getFieldSize(), 40);
    EXPECT_EQ(read[2].getFieldType(), OxQel::Date);
    // The default comes back from the catalog in the engine's own words.
    EXPECT_NE(read[1].getDefaultValue().find(L"none"), std::wstring::npos);
    OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(conn->modifyTable(table(L"_made"), fields));
}

TEST_F(EngineTest, EveryCursorTypeReadsEveryColumnType) {
    ASSERT_TRUE(conn->execute(
        oxFormat(L"CREATE TABLE %s (id INTEGER PRIMARY KEY, i INTEGER, bi BIGINT, d %s, n "
                 L"NUMERIC(10,2), s VARCHAR(40), t TEXT, dt DATE, ts TIMESTAMP, b BOOLEAN, bin %s)",
                 table(), doubleType(), binaryType())));
    // The literals differ by engine: PostgreSQL takes TRUE and a bytea hex string, SQLite takes 1
    // and an X'' blob literal. 2024-02-29 is a leap day, so reading back day 29 of month 2 shows
    // the date was not shifted.
    ASSERT_TRUE(conn->execute(oxFormat(
        L"INSERT INTO %s VALUES (1, -7, 9007199254740993, 2.5, 12.34, 'Grüße', 'long text', "
        L"'2024-02-29', '2024-02-29 13:14:15', %s, %s)",
        table(), kServer ? L"TRUE" : L"1", kServer ? L"'\\xdeadbeef'" : L"X'DEADBEEF'")));
    // Row 2 has only its key, so every other column in it is NULL.
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table() + L" (id) VALUES (2)"));

    // Four server-side cursor types and the client-side static cursor, each put through the same
    // checks.
    const struct {
        bool server;
        int cursor;
    } kinds[] = {{true, adOpenForwardOnly},
                 {true, adOpenKeyset},
                 {true, adOpenDynamic},
                 {true, adOpenStatic},
                 {false, adOpenStatic}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(oxFormat(L"server %d cursor %d", k.server, k.cursor));
        OxQelRecordsetADO rs;
        rs.setServerSideCursor(k.server);
        rs.setAdoCursorType(k.cursor);
        ASSERT_TRUE(rs.openSQL(conn.get(), L"SELECT * FROM " + table() + L" ORDER BY id"));
        long l = 0;
        EXPECT_TRUE(rs.getField(L"i", l));
        EXPECT_EQ(l, -7);
        // 9007199254740993 is 2^53 + 1, which a double cannot hold (it rounds to ...992), so an
        // exact match shows the BIGINT never passed through a double.
        EXPECT_EQ(rs.getszFieldValue(L"bi").llVal(), 9007199254740993LL);
        double d = 0;
        EXPECT_TRUE(rs.getField(L"d", d));
        // 2.5 is exact in binary, so EXPECT_EQ holds; 12.34 is not, hence EXPECT_DOUBLE_EQ.
        EXPECT_EQ(d, 2.5);
        EXPECT_TRUE(rs.getField(L"n", d));
        EXPECT_DOUBLE_EQ(d, 12.34);
        // Non-ASCII text must survive the round trip through the driver.
        EXPECT_EQ(rs.getszFieldString(L"s"), L"Grüße");
        EXPECT_EQ(rs.getszFieldString(L"t"), L"long text");
        const OxVariant dt = rs.getszFieldValue(L"ts");
        // Timestamps and dates arrive as VT_DATE variants, which OxDateTime takes apart.
        ASSERT_EQ(dt.vt(), VT_DATE);
        const OxDateTime when(dt.date());
        EXPECT_EQ(when.getDay(), 29);
        EXPECT_EQ(when.getSecond(), 15);
        EXPECT_EQ(OxDateTime(rs.getszFieldValue(L"dt").date()).getMonth(), 2);
        bool b = false;
        EXPECT_TRUE(rs.getField(L"b", b));
        EXPECT_TRUE(b);
        const OxVariant bin = rs.getszFieldValue(L"bin");
        ASSERT_TRUE(bin.isByteArray());
        EXPECT_EQ(bin.bytes(), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
        EXPECT_EQ(rs.getFieldType(L"s"), OxQel::String);
        EXPECT_EQ(rs.getFieldSize(L"s"), 40);
        // Every cursor kind, forward-only included, counts both rows.
        EXPECT_EQ(rs.getRecordCount(), 2);
        EXPECT_EQ(rs.getszFieldString(L"id"), L"1");  // counting put the cursor back
        ASSERT_TRUE(rs.moveNext());
        for (const wchar_t* c : {L"i", L"bi", L"d", L"n", L"s", L"t", L"dt", L"ts", L"b", L"bin"})
            EXPECT_TRUE(rs.isFieldNull(c)) << c;
        // Moving past the last row succeeds and leaves the cursor at EOF.
        ASSERT_TRUE(rs.moveNext());
        EXPECT_TRUE(rs.getEOF());
    }
}

TEST_F(EngineTest, EditsReachTheDatabase) {
    ASSERT_TRUE(conn->execute(L"CREATE TABLE " + table() +
                              L" (id INTEGER PRIMARY KEY, name VARCHAR(20), qty INTEGER)"));
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table() + L" VALUES (1, 'Ann', 5)"));
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table() + L" VALUES (2, 'Bob', 6)"));
    auto other = second();
    const std::wstring all = L"SELECT id, name, qty FROM " + table() + L" ORDER BY id";
    {
        // Immediate edits on a client cursor.
        std::unique_ptr<OxQelRecordsetADO> rs(
            static_cast<OxQelRecordsetADO*>(conn->createOxQelIRecordset()));
        // The connection's default recordset, whose updates and removals other sees at once.
        // Trace: row 2 is renamed Bobby, row 3 (Cy) is added with qty NULL, then the first row,
        // Ann, is removed.
        ASSERT_TRUE(rs->openSQL(conn.get(), L"SELECT * FROM " + table() + L" ORDER BY id"));
        ASSERT_TRUE(rs->moveNext());
        EXPECT_TRUE(rs->setField(L"name", std::wstring(L"Bobby")));
        EXPECT_TRUE(rs->update());
        EXPECT_TRUE(rs->addNew());
        EXPECT_TRUE(rs->setField(L"id", 3));
        EXPECT_TRUE(rs->setField(L"name", std::wstring(L"Cy")));
        EXPECT_TRUE(rs->update());
        EXPECT_TRUE(rs->moveFirst());
        EXPECT_TRUE(rs->remove());
        EXPECT_EQ(rows(*other, all), (std::vector<std::wstring>{L"2|Bobby|6", L"3|Cy|NULL"}));
    }
    {
        // A server-side keyset cursor with pessimistic locking writes at once too.
        OxQelRecordsetADOSqlServer rs;
        ASSERT_TRUE(rs.openSQL(conn.get(), L"SELECT * FROM " + table() + L" WHERE id = 3"));
        // The WHERE leaves one row, so the cursor starts on it.
        EXPECT_TRUE(rs.setField(L"qty", 9L));
        EXPECT_TRUE(rs.update());
        EXPECT_EQ(rows(*other, all).back(), L"3|Cy|9");
    }
    {
        // Batch edits wait for updateBatch.
        OxQelRecordsetADO rs;
        onClient(rs, adLockBatchOptimistic);
        ASSERT_TRUE(rs.openSQL(conn.get(), L"SELECT * FROM " + table() + L" ORDER BY id"));
        // Trace: row 2 gets qty 1, row 3 is removed and row 4 is added, all held on the client.
        // other still sees rows 2 and 3 until updateBatch sends the changes.
        EXPECT_TRUE(rs.setField(L"qty", 1L));
        EXPECT_TRUE(rs.moveNext());
        EXPECT_TRUE(rs.remove());
        EXPECT_TRUE(rs.addNew());
        EXPECT_TRUE(rs.setField(L"id", 4));
        EXPECT_TRUE(rs.update());
        EXPECT_EQ(rows(*other, all).size(), 2u);
        EXPECT_TRUE(rs.updateBatch());
        EXPECT_EQ(rows(*other, all), (std::vector<std::wstring>{L"2|Bobby|1", L"4|NULL|NULL"}));
    }
    {
        // A row changed behind the cursor's back is not overwritten.
        OxQelRecordsetADO rs;
        onClient(rs, adLockOptimistic);
        ASSERT_TRUE(rs.openSQL(conn.get(), L"SELECT * FROM " + table() + L" WHERE id = 2"));
        // other changes the row after the cursor read it, so the update no longer finds the row as
        // read and fails, and the 50 stays.
        ASSERT_TRUE(other->execute(L"UPDATE " + table() + L" SET qty = 50 WHERE id = 2"));
        EXPECT_TRUE(rs.setField(L"qty", 60L));
        OxQel::Util::SilentReporting quiet;
        EXPECT_FALSE(rs.update());
        EXPECT_EQ(rows(*other, all).front(), L"2|Bobby|50");
    }
}

TEST_F(EngineTest, TablesWithoutKeyNeverChangeTwoRowsAtOnce) {
    ASSERT_TRUE(
        conn->execute(L"CREATE TABLE " + table(L"_keyless") + L" (a INTEGER, b VARCHAR(5))"));
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table(L"_keyless") + L" VALUES (1, 'x')"));
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table(L"_keyless") + L" VALUES (1, 'x')"));
    ASSERT_TRUE(conn->execute(L"INSERT INTO " + table(L"_keyless") + L" VALUES (2, 'y')"));
    OxQelRecordsetADO rs;
    onClient(rs, adLockOptimistic);
    // The first row read is one of the two identical (1, 'x') rows. Without a key, an update or
    // delete of it would match both, so both are refused, and cancelUpdate drops the pending
    // value.
    ASSERT_TRUE(rs.openSQL(conn.get(), L"SELECT a, b FROM " + table(L"_keyless") + L" ORDER BY a"));
    {
        OxQel::Util::SilentReporting quiet;
        EXPECT_TRUE(rs.setField(L"b", std::wstring(L"z")));
        EXPECT_FALSE(rs.update());
        EXPECT_TRUE(rs.cancelUpdate());
        EXPECT_FALSE(rs.remove());
    }
    // The last row, (2, 'y'), is unique, so its update goes through and changes only that row.
    ASSERT_TRUE(rs.moveLast());
    EXPECT_TRUE(rs.setField(L"b", std::wstring(L"w")));
    EXPECT_TRUE(rs.update());
    EXPECT_EQ(rows(*conn, L"SELECT a, b FROM " + table(L"_keyless") + L" ORDER BY a, b"),
              (std::vector<std::wstring>{L"1|x", L"1|x", L"2|w"}));
}

TEST_F(EngineTest, FindFilterAndSort) {
    ASSERT_TRUE(conn->execute(L"CREATE TABLE " + table() + L" (id INTEGER, name VARCHAR(20))"));
    for (const wchar_t* v : {L"(1, 'delta')", L"(2, 'Alpha')", L"(3, 'charlie')", L"(4, 'bravo')"})
        ASSERT_TRUE(conn->execute(L"INSERT INTO " + table() + L" VALUES " + v));
    std::unique_ptr<OxQelRecordsetADO> rs(
        static_cast<OxQelRecordsetADO*>(conn->createOxQelIRecordset()));
    ASSERT_TRUE(rs->openSQL(conn.get(), L"SELECT id, name FROM " + table() + L" ORDER BY id"));
    // The pattern uses * as its wildcard and matches charlie, id 3. The find calls return 1 when a
    // row is found and 0 when none is.
    EXPECT_EQ(rs->findFirst(L"name LIKE 'c*'"), 1);
    EXPECT_EQ(rs->getszFieldString(L"id"), L"3");
    // findNext searches from the row after the current one: from id 3 it finds 4, then nothing.
    EXPECT_EQ(rs->findNext(L"id > 1"), 1);
    EXPECT_EQ(rs->getszFieldString(L"id"), L"4");
    EXPECT_EQ(rs->findNext(L"id > 1"), 0);
    // The filter keeps ids 2 and 3: id 1 fails id >= 2, and id 4 is bravo.
    EXPECT_EQ(rs->setFilter(std::wstring(L"id >= 2 AND name <> 'bravo'")), 1);
    EXPECT_EQ(rs->getRecordCount(), 2);
    // An empty filter clears it, so the sort sees all four rows.
    EXPECT_TRUE(rs->setFilter(OxVariant(L"")));
    // Trace: delta (1), charlie (3), bravo (4), Alpha (2) in descending order; Alpha comes last
    // although its capital letter sorts first by code.
    EXPECT_TRUE(rs->setSort(L"name DESC"));
    std::wstring order;
    while (!rs->getEOF()) {
        order += rs->getszFieldString(L"id");
        rs->moveNext();
    }
    EXPECT_EQ(order, L"1342");  // without regard to case
}

TEST_F(EngineTest, PreparedInsertsCreateThenRevalueTheirParameters) {
    ASSERT_TRUE(conn->execute(oxFormat(
        L"CREATE TABLE %s (a INTEGER, b VARCHAR(10), c TIMESTAMP, d %s)", table(), binaryType())));
    std::unique_ptr<OxQelIPreparedQuery> q(conn->createOxQelIPrepraredQuery());
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->prepareQuery(L"INSERT INTO " + table() +
                                L" (a, b, c, d) VALUES (]]]1[[[, ]]]2[[[, ]]]3[[[, ]]]4[[[)"));
    EXPECT_TRUE(q->bindParameter(1, 5L));
    EXPECT_TRUE(q->bindParameter(2, std::wstring(L"x")));
    EXPECT_TRUE(q->bindParameter(3, OxDateTime(2024, 5, 6, 7, 8, 9)));
    // The binary value is bound as a variant, with its type given explicitly.
    EXPECT_TRUE(q->bindParameterVariant(4, OxVariant::fromBytes({1, 2, 3}), OxQel::Binary));
    ASSERT_TRUE(q->executePreparedQuery());
    // Only parameter 2 is rebound: the second row reuses 5, the time and the bytes from the first,
    // as the a of row y shows.
    EXPECT_TRUE(q->bindParameter(2, std::wstring(L"y")));
    ASSERT_TRUE(q->executePreparedQuery());
    OxQelRecordsetADO rs;
    onClient(rs);
    // Ordered by b, so the x row comes first.
    ASSERT_TRUE(rs.openSQL(conn.get(), L"SELECT a, b, c, d FROM " + table() + L" ORDER BY b"));
    ASSERT_EQ(rs.getRecordCount(), 2);
    EXPECT_EQ(rs.getszFieldString(L"b"), L"x");
    EXPECT_EQ(OxDateTime(rs.getszFieldValue(L"c").date()).getHour(), 7);  // time kept
    EXPECT_EQ(rs.getszFieldValue(L"d").bytes(), (std::vector<uint8_t>{1, 2, 3}));
    rs.moveNext();
    EXPECT_EQ(rs.getszFieldString(L"a"), L"5");
    EXPECT_EQ(rs.getszFieldString(L"b"), L"y");
    rs.close();

    // A gap in the bound indexes stops the walk: the insert fails and writes nothing.
    OxQelPreparedQueryADO gap;
    // Built directly and tied to the connection by hand, rather than obtained from
    // createOxQelIPrepraredQuery.
    ASSERT_TRUE(gap.setConnection(conn.get()));
    ASSERT_TRUE(gap.prepareQuery(L"INSERT INTO " + table() + L" (a, b) VALUES (]]]1[[[, ]]]2[[[)"));
    // Marker 1 is never bound, so the execution fails and the count stays at the two rows written
    // above.
    gap.bindParameter(2, std::wstring(L"z"));
    {
        OxQel::Util::SilentReporting quiet;
        EXPECT_FALSE(gap.executePreparedQuery());
    }
    EXPECT_EQ(count(*conn, table()), 2);
}

#ifdef OXQEL_ADO_TEST_SERVER
TEST_F(EngineTest, TheCommandTimeOutStopsALongStatement) {
    const int32_t saved = OxQel::_lCommandTimeout;
    // The global command timeout is read when the connection opens, so it is set only around
    // openConnection. It is restored before the ASSERT, which would otherwise leave it at 1 for
    // later tests.
    OxQel::_lCommandTimeout = 1;
    TestConnectionADO timed(TestConnectionADO::Dialect::PostgreSQL);
    const bool opened = timed.openConnection(L"", host, user, password);
    OxQel::_lCommandTimeout = saved;
    ASSERT_TRUE(opened);
    OxQel::Util::SilentReporting quiet;
    const auto start = std::chrono::steady_clock::now();
    // pg_sleep(10) would run for 10 seconds; with a 1-second timeout the statement must stop well
    // within the 8-second bound.
    EXPECT_FALSE(timed.execute(L"SELECT pg_sleep(10)"));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
    EXPECT_EQ(timed.getLastError(), OxQel::ErrorTimeout);
    // A statement that ran out of time leaves the connection usable.
    EXPECT_TRUE(timed.isOpen());
    EXPECT_TRUE(timed.execute(L"SELECT 1"));
}

TEST_F(EngineTest, ADroppedConnectionIsNotOpen) {
    // The backend process id of conn's session; the second connection ends that session through
    // pg_terminate_backend.
    const auto pid = rows(*conn, L"SELECT pg_backend_pid()");
    ASSERT_EQ(pid.size(), 1u);
    auto other = second();
    ASSERT_EQ(rows(*other, L"SELECT pg_terminate_backend(" + pid[0] + L")").size(), 1u);
    OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(conn->execute(L"SELECT 1"));
    EXPECT_FALSE(conn->isOpen());
    EXPECT_FALSE(conn->startTransaction());
    // Closing a connection that the server has already dropped still succeeds.
    EXPECT_TRUE(conn->closeDatabase());
}
#endif

// The provider reads with the ODBC backend's type map: the same values arrive the same way.
TEST_F(EngineTest, HostileValuesArriveAsTheyWereWritten) {
    // Booleans as bits on PostgreSQL, as the ODBC backend's tests read them.
    TestConnectionADO c(kServer ? TestConnectionADO::Dialect::PostgreSQL
                                : TestConnectionADO::Dialect::Brackets);
    ASSERT_TRUE(c.openConnection(L"", host + (kServer ? L";BoolsAsChar=0" : L""), user, password));
    const OdbcTest::HostileValues values(kServer);
    values.create(c, table());
    // create makes and fills the table with its own assertions; a fatal failure inside a helper
    // only leaves the helper, hence the HasFatalFailure check.
    ASSERT_FALSE(HasFatalFailure());
    OxQelRecordsetADO rs;
    ASSERT_TRUE(rs.openSQL(&c, values.select(table())));
    values.expectRows(rs);
}

// A row the engine fails fails the read: the provider neither ends the rows quietly nor
// gives the row before again.
TEST_F(EngineTest, AFetchTheDriverFailsFailsTheRead) {
    const OdbcTest::DriverCase driver{"", kServer};
    TestConnectionADO c(kServer ? TestConnectionADO::Dialect::PostgreSQL
                                : TestConnectionADO::Dialect::Brackets);
    ASSERT_TRUE(c.openConnection(L"", host + driver.rowByRow(), user, password));
    // The connection string carries the driver options from rowByRow; these statements build a
    // table whose third row fails when it is fetched.
    for (const auto& statement : driver.tableFailingOnThirdRow(table()))
        ASSERT_TRUE(c.execute(statement));
    OxQelRecordsetADO rs;  // forward only, on the server: rows come as they are read
    ASSERT_TRUE(rs.openSQL(&c, driver.failingOnThirdRow(table())));
    OxQel::Util::SilentReporting quiet;
    std::vector<long> seen;
    bool moved = true;
    // The loop stops at the first failed moveNext or at EOF; the expected trace is rows 1 and 2
    // read, then moveNext failing on the third.
    while (moved && !rs.getEOF()) {
        long n = 0;
        ASSERT_TRUE(rs.getField(0L, n));
        seen.push_back(n);
        moved = rs.moveNext();
    }
    EXPECT_FALSE(moved);
    EXPECT_EQ(seen, (std::vector<long>{1, 2}));
    // After the failure the cursor reports EOF, and moving further fails as well.
    EXPECT_TRUE(rs.getEOF());
    EXPECT_FALSE(rs.moveNext());
}
