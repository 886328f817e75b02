// Copies from ODBC sources into SQLite, each compared with its source by an independent
// reader: the hostile database read through the SQLite driver, and (in the server suite)
// the private PostgreSQL server loaded with the same data as far as its types hold it.
// ODBC sources describe no keys or indexes: what a copy cannot keep is said per table.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "TestParamName.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestEnv.h"
#include "support/HostileDatabase.h"
#include "support/TestSupport.h"

namespace {
std::wstring wide(const std::string& s) {
    return OxText::fromUtf8(s);
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    return std::to_string(info.index) + "_" + testParamName(info.param.substr(0, 20));
}

// Copies one table from an open ODBC source into a new SQLite file; the copier's failure
// and what it could not keep are the test's to look at.
struct OdbcCopy {
    OdbcCopy(OxQelConnectionODBC& source, const std::string& table) {
        to.openConnection(dir.wfile("copy.db"), L"", L"", L"");
        OxQelImportExportDatabase copier(source, to, nullptr);
        copier.selectTables({wide(table)});
        result = copier.run();
        failure = OxText::toUtf8(copier.getFailure());
        for (const OxQelNotKept& n : copier.getNotKept())
            notKept.push_back(OxText::toUtf8(n.element));
        to.closeDatabase();
    }
    std::filesystem::path path() const { return dir.file("copy.db"); }

    OxTest::TempDir dir;
    OxQelConnectionSQLite to;
    OxQel::SQLError result = OxQel::ErrorUnknown;
    std::string failure;
    std::vector<std::string> notKept;
};

#ifndef OXQEL_ODBC_TEST_SERVER
std::vector<std::string> hostileTables() {
    std::vector<std::string> tables = OxTest::hostileNameTables();
    tables.push_back(OxTest::kHostileValuesTable);
    for (const auto& t : OxTest::hostileSchemaTables()) tables.push_back(t);
    return tables;
}

class SQLiteDriverCopyTest : public testing::TestWithParam<std::string> {
protected:
    static const std::filesystem::path& hostile() {
        static OxTest::TempDir dir;
        static const std::filesystem::path path = [] {
            OxTest::writeHostileDatabase(dir.file("hostile.db"), OxTest::TextEncoding::Utf8);
            return dir.file("hostile.db");
        }();
        return path;
    }
};

// Every table of the hostile database through the SQLite driver: names, values and
// column order arrive; the keys and indexes the driver does not describe are said.
TEST_P(SQLiteDriverCopyTest, EveryValueArrives) {
    OdbcTest::Env::get();
    OxQelConnectionODBC source;
    ASSERT_TRUE(source.openConnection(L"", OdbcTest::sqliteConnect(hostile()), L"", L""));
    OdbcCopy copy(source, GetParam());
    ASSERT_EQ(copy.result, OxQel::NoError) << copy.failure;
    EXPECT_NE(std::find(copy.notKept.begin(), copy.notKept.end(),
                        "its indexes (the source does not list them)"),
              copy.notKept.end());
    std::vector<std::string> options = {"--schema", "names", "--table", GetParam()};
    if (GetParam() == OxTest::kHostileValuesTable) {
        // What the driver destroys: it gives every value as its text, a real with 15
        // digits and no negative zero ('smallest normal'), a text up to its first NUL
        // byte; it describes a column of no type by its first value, so that u reads as
        // INTEGER: its blobs come as the texts X'..' and its texts that read as numbers as
        // numbers. What the copy changes: numbers in a date column are written as texts,
        // the type a date column gets; a date variant cannot tell day zero from a time at
        // midnight, so it is written as the time.
        const char* notCarried =
            "kind IN ('nul bytes', 'julian', 'unix', 'day zero', 'smallest normal')";
        options.insert(options.end(),
                       {"--ignore", GetParam(), "u", "--except", GetParam(), notCarried});
    }
    EXPECT_EQ(OxTest::compareDatabases(hostile(), copy.path(), options), "");
}

INSTANTIATE_TEST_SUITE_P(HostileTables, SQLiteDriverCopyTest, testing::ValuesIn(hostileTables()),
                         testName);

// The other way: a SQLite file filled through the SQLite driver, the file's values as they
// were and its keys kept (a second row of a key is refused).
TEST(SQLiteDriverDestination, ValuesAndKeysArrive) {
    OdbcTest::Env::get();
    OxTest::TempDir dir;
    OxTest::writeHostileDatabase(dir.file("hostile.db"), OxTest::TextEncoding::Utf8);
    OxTest::writeEmptyDatabase(dir.file("copy.db"), OxTest::TextEncoding::Utf8);
    OxQelConnectionSQLite source;
    ASSERT_TRUE(source.openConnection(dir.wfile("hostile.db"), L"", L"", L""));
    OxQelConnectionODBC destination;
    ASSERT_TRUE(
        destination.openConnection(L"", OdbcTest::sqliteConnect(dir.file("copy.db")), L"", L""));
    const std::vector<std::string> tables = {"order", "naïve 日本表", "Artist", "composite"};
    OxQelImportExportDatabase copier(source, destination, nullptr);
    std::vector<std::wstring> names;
    for (const std::string& t : tables) names.push_back(wide(t));
    copier.selectTables(names);
    ASSERT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    destination.closeDatabase();
    std::vector<std::string> options = {"--schema", "none"};
    for (const std::string& t : tables) options.insert(options.end(), {"--table", t});
    EXPECT_EQ(OxTest::compareDatabases(dir.file("hostile.db"), dir.file("copy.db"), options), "");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("copy.db").c_str(), &db), SQLITE_OK);
    EXPECT_NE(
        sqlite3_exec(db, "INSERT INTO composite VALUES ('x', 2, 0)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}
#else
// The same data in PostgreSQL's own types, loaded by its own client, in a database of this
// process; and the SQLite file the copies must equal, written by the engine alone.
class PostgresCopyTest : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        const OdbcTest::Env& env = OdbcTest::Env::get();
        if (!env.hasPostgres())
            return;
        s_database = "oxqel_copy_" + std::to_string(::getpid());
        ASSERT_EQ(psql(env.value("PG_DATABASE"), "DROP DATABASE IF EXISTS " + s_database +
                                                     "; CREATE DATABASE " + s_database +
                                                     " ENCODING 'UTF8' TEMPLATE template0;"),
                  "");
        ASSERT_EQ(psql(s_database, kPostgresData), "");
        s_expected = new OxTest::TempDir();
        OxSQLiteExpected(s_expected->file("expected.db"));
    }
    static void TearDownTestSuite() {
        if (!s_database.empty())
            psql(OdbcTest::Env::get().value("PG_DATABASE"), "DROP DATABASE " + s_database);
        delete s_expected;
    }
    // Runs a script through psql; empty on success, else what it said.
    static std::string psql(const std::string& database, const std::string& script) {
        const OdbcTest::Env& env = OdbcTest::Env::get();
        OxTest::ProcessOptions options;
        options.input = script;
        options.env = {"PGPASSWORD=" + env.value("PG_PASSWORD")};
        const OxTest::ProcessResult r =
            OxTest::run({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", env.value("PG_HOST"),
                         "-p", env.value("PG_PORT"), "-U", env.value("PG_USER"), "-d", database},
                        options);
        return r.exitCode == 0 ? std::string() : r.out + r.err;
    }
    static void OxSQLiteExpected(const std::filesystem::path& path);

    static const char* const kPostgresData;
    static std::string s_database;
    static OxTest::TempDir* s_expected;
};

std::string PostgresCopyTest::s_database;
OxTest::TempDir* PostgresCopyTest::s_expected = nullptr;

// Names the server keeps as they are (it cuts identifiers at 63 bytes), and values its
// types hold: no NUL in a text, no text that is no valid UTF-8, one kind per column.
const char* const PostgresCopyTest::kPostgresData = R"SQL(
CREATE TABLE "order" ("group" integer, "from" text, "with blanks" text);
INSERT INTO "order" VALUES (1, 'it''s', NULL), (2, NULL, ' ');
CREATE TABLE "it's ""quoted""" (a integer, "]]x[[" text, "a,b" text, "100%" text);
INSERT INTO "it's ""quoted""" VALUES (1, ']]x[[ [[', 'a,b', '100%');
CREATE TABLE "naïve 日本表" ("ключ" integer, "值" text);
INSERT INTO "naïve 日本表" VALUES (1, '日本語 é 😀');
CREATE TABLE victim (id integer, note text);
INSERT INTO victim VALUES (1, 'victim');
CREATE TABLE "main.victim" (id integer, note text);
INSERT INTO "main.victim" VALUES (1, 'main.victim');
CREATE TABLE "values" (id integer PRIMARY KEY, kind text NOT NULL, i bigint,
  r double precision, t text, b bytea, d timestamp, dt date, tm time, flag boolean);
INSERT INTO "values" (id, kind, i) VALUES (1, 'int64 max', 9223372036854775807),
  (2, 'int64 min', -9223372036854775808), (3, 'above int32', 2147483648), (4, 'zero', 0);
INSERT INTO "values" (id, kind, r) VALUES (5, 'infinity', 'Infinity'),
  (6, 'minus infinity', '-Infinity'), (7, '1e308', 1e308), (8, 'denormal', '4.9e-324'),
  (9, 'smallest normal', 2.2250738585072014e-308), (10, 'tenth', 0.1);
INSERT INTO "values" (id, kind, t) VALUES (11, 'empty text', ''), (12, 'null', NULL),
  (13, 'unicode', '日本語 é 😀 ﬁ'), (14, 'apostrophes', 'it''s ''q'''),
  (15, 'markers', ']]x[[ ]]]1[[[ [['), (16, 'top', ' TOP 5');
INSERT INTO "values" (id, kind, b) VALUES (17, 'empty blob', '\x'), (18, 'bytes', '\x00ff00fe'),
  (19, 'ten megabytes', decode(repeat('00', 10485760), 'hex'));
INSERT INTO "values" (id, kind, d, dt, tm) VALUES
  (20, 'fraction', '2021-03-04 05:06:07.123456', '2021-03-04', '23:59:59.999'),
  (21, 'first day', '0001-01-01 00:00:00', '0001-01-01', '00:00:00'),
  (22, 'last day', '9999-12-31 23:59:59.999', '9999-12-31', '12:34:56'),
  (23, 'day zero', '1899-12-30 00:00:00', '1899-12-30', NULL);
INSERT INTO "values" (id, kind, flag) VALUES (24, 'true', true), (25, 'false', false);
CREATE TABLE composite (b text NOT NULL, a integer NOT NULL, c double precision,
  PRIMARY KEY (a, b));
INSERT INTO composite VALUES ('x', 2, 1.5), ('y', 1, NULL);
CREATE TABLE numbers (id integer, n numeric, m numeric(12,3), w numeric(30,10));
INSERT INTO numbers VALUES (1, 123456789012345678901234567890.123456789, 1.5,
  12345678901234567890.0123456789), (2, 2.5, NULL, 0.5);
)SQL";

// What the copies must hold: the same script as the engine takes it, its literals for
// infinities and bytes in place of the server's; dates and times stay ISO 8601 texts, truth
// values become 1 and 0; a numeric of no precision, or of more digits than a double keeps,
// keeps them in a column of no type.
void PostgresCopyTest::OxSQLiteExpected(const std::filesystem::path& path) {
    std::string script = kPostgresData;
    for (const auto& [server, engine] : std::vector<std::pair<std::string, std::string> >{
             {"'Infinity'", "9e999"},
             {"'-Infinity'", "-9e999"},
             {"'\\x'", "X''"},
             {"'\\x00ff00fe'", "X'00ff00fe'"},
             {"decode(repeat('00', 10485760), 'hex')", "zeroblob(10485760)"},
             {"n numeric,", "n,"},
             {"w numeric(30,10)", "w"},
             {"12345678901234567890.0123456789", "'12345678901234567890.0123456789'"},
             {"(1, 123456789012345678901234567890.123456789,",
              "(1, '123456789012345678901234567890.123456789',"}}) {
        const size_t at = script.find(server);
        ASSERT_NE(at, std::string::npos) << server;
        script.replace(at, server.size(), engine);
    }
    OxTest::writeEmptyDatabase(path, OxTest::TextEncoding::Utf8);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_P(PostgresCopyTest, EveryValueArrives) {
    ODBC_REQUIRE_POSTGRES();
    const OdbcTest::Env& env = OdbcTest::Env::get();
    OxQelConnectionODBC source;
    ASSERT_TRUE(source.openConnection(wide(s_database), env.postgresHost() + L";BoolsAsChar=0",
                                      env.postgresUser(), env.postgresPassword()));
    OdbcCopy copy(source, GetParam());
    ASSERT_EQ(copy.result, OxQel::NoError) << copy.failure;
    EXPECT_NE(std::find(copy.notKept.begin(), copy.notKept.end(),
                        "its indexes (the source does not list them)"),
              copy.notKept.end());
    std::vector<std::string> options = {"--schema", "names", "--table", GetParam()};
    // A date variant cannot tell day zero from a time at midnight: it is written as the time.
    if (GetParam() == std::string("values"))
        options.insert(options.end(), {"--except", GetParam(), "kind = 'day zero'"});
    EXPECT_EQ(OxTest::compareDatabases(s_expected->file("expected.db"), copy.path(), options), "");
}

INSTANTIATE_TEST_SUITE_P(Tables, PostgresCopyTest,
                         testing::Values("order", "it's \"quoted\"", "naïve 日本表", "victim",
                                         "main.victim", "values", "composite", "numbers"),
                         testName);
#endif
}  // namespace
