// Copies into database servers through ODBC: the private PostgreSQL and MariaDB of the
// server fixture. Each copy is read back by the server's own client (psql, mariadb --batch)
// and compared with its SQLite source value by value and column type by column type
// (tests/support/server_compare.py). Every test works in a database of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>

#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/odbc/OxQelPreparedQueryODBC.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestEnv.h"
#include "support/HostileDatabase.h"
#include "support/TestSupport.h"

namespace {
std::wstring wide(const std::string& s) {
    return OxText::fromUtf8(s);
}

void sqliteExec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

class ServerCopyTest : public testing::TestWithParam<std::string> {
protected:
    bool postgres() const { return GetParam() == "postgres"; }
    std::string key(const std::string& name) const {
        return (postgres() ? "PG_" : "MARIA_") + name;
    }
    std::string env(const std::string& name) const { return OdbcTest::Env::get().value(key(name)); }

    void SetUp() override {
        const OdbcTest::Env& e = OdbcTest::Env::get();
        const std::string missing = postgres() ? "" : e.value("MARIA_MISSING");
        if (!e.hasPostgres() || !missing.empty() || (!postgres() && env("PORT").empty())) {
            if (e.fromFixture() && missing.empty())
                FAIL() << "the server fixture gave no " << GetParam() << " server";
            GTEST_SKIP() << "no " << GetParam() << " test server: "
                         << (missing.empty() ? "run through ctest (label server)" : missing);
        }
        static std::atomic<int> counter{0};
        m_database = "oxqel_w" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        ASSERT_EQ(client(env("DATABASE"), "CREATE DATABASE " + m_database), "");
    }
    void TearDown() override {
        if (!m_database.empty())
            client(env("DATABASE"), "DROP DATABASE " + m_database);
    }

    // Runs SQL through the server's own client; empty on success, else what it said.
    std::string client(const std::string& database, const std::string& sql,
                       std::string* out = nullptr) const {
        OxTest::ProcessOptions options;
        options.input = sql;
        OxTest::ProcessResult r;
        if (postgres()) {
            options.env = {"PGPASSWORD=" + env("PASSWORD")};
            r = OxTest::run(
                {"psql", "-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-h",
                 env("HOST"), "-p", env("PORT"), "-U", env("USER"), "-d", database},
                options);
        } else {
            options.env = {"MYSQL_PWD=" + env("PASSWORD")};
            r = OxTest::run({"mariadb", "--no-defaults", "--batch", "--skip-column-names", "-h",
                             env("HOST"), "-P", env("PORT"), "-u", env("USER"), database},
                            options);
        }
        if (out)
            *out = r.out;
        return r.exitCode == 0 ? std::string() : r.out + r.err;
    }
    std::string query(const std::string& sql) const {
        std::string out;
        const std::string error = client(m_database, sql, &out);
        return error.empty() ? out : "failed: " + error;
    }

    std::string connect() const {
        return std::string(postgres() ? "DRIVER={PostgreSQL Unicode}"
                                      : "DRIVER={MariaDB Unicode}") +
               ";SERVER=" + env("HOST") + ";PORT=" + env("PORT") + ";DATABASE=" + m_database +
               ";UID=" + env("USER") + ";PWD=" + env("PASSWORD");
    }

    OxTest::ProcessResult tool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {OXQEL_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        return OxTest::run(argv);
    }

    // The server's copy of the SQLite file's tables against the file; empty when they agree.
    std::string compare(const std::filesystem::path& file,
                        const std::vector<std::string>& options = {}) const {
        std::vector<std::string> argv = {
            OXQEL_PYTHON3, std::string(OXQEL_SOURCE_DIR) + "/tests/support/server_compare.py",
            file.string(), "--server",
            GetParam(),    "--database",
            m_database};
        argv.insert(argv.end(), options.begin(), options.end());
        OxTest::ProcessOptions run;
        for (const char* name : {"HOST", "PORT", "USER", "PASSWORD"})
            run.env.push_back(key(name) + "=" + env(name));
        const OxTest::ProcessResult r = OxTest::run(argv, run);
        return r.exitCode == 0 ? std::string() : r.out + r.err;
    }

    std::string m_database;
};

// Every readable SQLite file of the shared test data, whole, by the tool: the copy is the
// file, value for value, in the server's own types. Chinook goes on worker threads.
TEST_P(ServerCopyTest, TestDataFilesArriveWhole) {
    for (const char* name :
         {"Chinook_Sqlite.sqlite", "attributes.gpkg", "dbfuzz2-seed1.db", "plain_1.mbtiles"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(client(env("DATABASE"),
                         "DROP DATABASE " + m_database + "; CREATE DATABASE " + m_database),
                  "");
        const auto file = OxTest::testdata(std::string("sqlite/") + name);
        std::vector<std::string> args = {"copy", file.string(), "odbc:" + connect()};
        if (std::string(name) == "Chinook_Sqlite.sqlite")
            args.push_back("--threads");
        const OxTest::ProcessResult r = tool(args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("copied"), std::string::npos) << r.out;
        EXPECT_EQ(compare(file), "");
    }
    // The keys came along: a second copy of a row is refused.
    EXPECT_NE(query("INSERT INTO " + std::string(postgres() ? "\"Album\"" : "`Album`") +
                    " VALUES (1, 'again', 1)")
                  .rfind("failed", 0),
              std::string::npos);
}

// The hostile database table by table through the library: names, keys and values arrive
// where the server can hold them; a table it cannot hold fails naming the column and value.
TEST_P(ServerCopyTest, HostileTablesArriveOrFailByName) {
    OxTest::TempDir dir;
    const auto file = dir.file("hostile.db");
    OxTest::writeHostileDatabase(file, OxTest::TextEncoding::Utf8);
    OxQelConnectionSQLite source;
    ASSERT_TRUE(source.openConnection(file.wstring(), L"", L"", L""));
    OxQelConnectionODBC destination;
    ASSERT_TRUE(destination.openConnection(L"", wide(connect()), L"", L""));
    const auto copy = [&](const std::string& table, std::string& failure) {
        OxQelImportExportDatabase copier(source, destination, nullptr);
        copier.selectTables({wide(table)});
        const OxQel::SQLError result = copier.run();
        failure = OxText::toUtf8(copier.getFailure());
        return result;
    };

    std::vector<std::string> copied;
    std::vector<std::string> tables = OxTest::hostileNameTables();
    for (const auto& t : OxTest::hostileSchemaTables()) tables.push_back(t);
    for (const std::string& table : tables) {
        std::string failure;
        const OxQel::SQLError result = copy(table, failure);
        // Names longer than a server keeps (PostgreSQL would cut them without a word) fail
        // before anything is made, and say so.
        if (table.size() > 64 || table == "with blanks") {
            EXPECT_NE(result, OxQel::NoError) << table;
            EXPECT_NE(failure.find("table"), std::string::npos) << failure;
            continue;
        }
        EXPECT_EQ(result, OxQel::NoError) << table << ": " << failure;
        copied.push_back(table);
    }
    EXPECT_EQ(query(std::string("SELECT count(*) FROM information_schema.tables WHERE "
                                "(table_name LIKE 'LLL%' OR table_name = 'with blanks')") +
                    (postgres() ? "" : " AND table_schema = DATABASE()")),
              "0\n");
    std::vector<std::string> options;
    for (const std::string& t : copied) options.insert(options.end(), {"--table", t});
    EXPECT_EQ(compare(file, options), "");

    // The values table holds what no server holds (NUL characters for PostgreSQL, bytes
    // that are no UTF-8, a zone, a truth value 2, a word in a number column): it fails and
    // names a column and its value, and leaves no table behind.
    std::string failure;
    EXPECT_NE(copy(OxTest::kHostileValuesTable, failure), OxQel::NoError);
    EXPECT_NE(failure.find("column"), std::string::npos) << failure;
    EXPECT_NE(failure.find("value"), std::string::npos) << failure;
    EXPECT_FALSE(destination.findTable(wide(OxTest::kHostileValuesTable)));

    // Without those rows (and the bytes in the column of no type, which a server column
    // holds only with texts of its own kind) every value arrives, each type's limits included.
    const std::string unheld =
        std::string("kind IN ('zone', 'two', 'minus', 'word', 'julian', 'unix', 'real') OR ") +
        "kind LIKE 'invalid %'" +
        (postgres() ? " OR kind = 'nul bytes'" : " OR kind IN ('infinity', 'negative zero')");
    sqliteExec(file, "DELETE FROM \"values\" WHERE " + unheld +
                         "; UPDATE \"values\" SET u = NULL WHERE typeof(u) = 'blob'");
    EXPECT_EQ(copy(OxTest::kHostileValuesTable, failure), OxQel::NoError) << failure;
    EXPECT_EQ(compare(file, {"--table", OxTest::kHostileValuesTable}), "");
}

// A failure after rows were sent rolls the table back: a value refused when it is bound
// (the message names it, never the password), and a row the server refuses among many
// sent together into a table that was there, whose rows stay as they were.
TEST_P(ServerCopyTest, FailureMidTableLeavesNothing) {
    OxTest::TempDir dir;
    const auto file = dir.file("rows.db");
    sqliteExec(file,
               "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT);"
               "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2500) "
               "INSERT INTO t SELECT i, i * 3, 'row ' || i FROM k;"
               "UPDATE t SET n = 'seventeen hundred' WHERE id = 1700;");
    OxTest::ProcessResult r = tool({"copy", file.string(), "odbc:" + connect()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("'seventeen hundred' of column n in row 1700"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find(env("PASSWORD")), std::string::npos);
    EXPECT_EQ(r.err.find(env("PASSWORD")), std::string::npos) << r.err;
    EXPECT_EQ(query(postgres() ? "SELECT count(*) FROM pg_tables WHERE tablename = 't'"
                               : "SELECT count(*) FROM information_schema.tables WHERE "
                                 "table_name = 't' AND table_schema = DATABASE()"),
              "0\n");

    // A row the server itself refuses (a NULL in a key, which SQLite lets a text key hold)
    // is named with the server's reason, and the table goes with it.
    sqliteExec(file,
               "UPDATE t SET n = 0 WHERE id = 1700;"
               "CREATE TABLE k (name TEXT PRIMARY KEY, n INTEGER);"
               "INSERT INTO k SELECT 'key ' || id, id FROM t;"
               "UPDATE k SET name = NULL WHERE n = 1700;");
    r = tool({"copy", file.string(), "odbc:" + connect(), "--table", "k"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("refused row 1700 of table k"), std::string::npos) << r.err;
    if (postgres()) {
        EXPECT_NE(r.err.find("null value in column \"name\""), std::string::npos) << r.err;
    }
    EXPECT_EQ(query(postgres() ? "SELECT count(*) FROM pg_tables WHERE tablename = 'k'"
                               : "SELECT count(*) FROM information_schema.tables WHERE "
                                 "table_name = 'k' AND table_schema = DATABASE()"),
              "0\n");

    ASSERT_EQ(client(m_database,
                     "CREATE TABLE t (id BIGINT PRIMARY KEY, n BIGINT, s TEXT);"
                     "INSERT INTO t VALUES (1700, 1, 'kept');"),
              "");
    r = tool({"copy", file.string(), "odbc:" + connect(), "--append"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    // The refused row among those sent together is found and named, with the server's reason.
    EXPECT_NE(r.err.find("refused row 1700 of"), std::string::npos) << r.err;
    EXPECT_EQ(query("SELECT id, n, s FROM t"), "1700\t1\tkept\n");
}

// A prepared insert sends rows in arrays where the driver takes them, and a host's own
// executions still run one at a time, each checked.
TEST_P(ServerCopyTest, PreparedInsertsGoInArrays) {
    OxQelConnectionODBC c;
    ASSERT_TRUE(c.openConnection(L"", wide(connect()), L"", L""));
    ASSERT_TRUE(c.createTable(L"p", L"id", OxQel::Integer, 0, L"", false));
    ASSERT_TRUE(c.createField(L"p", L"name", OxQel::WString, 40, L"]]none[[", true));
    ASSERT_TRUE(c.createIndex(L"pk_p", true, true, false, L"p", L"id"));
    OxQelPreparedQueryODBC insert(&c);
    ASSERT_TRUE(insert.prepareQuery(L"INSERT INTO p (id, name) VALUES (]]]1[[[, ]]]2[[[)"));
    EXPECT_GT(insert.rowsPerCall(), 1u);
    ASSERT_TRUE(c.startTransaction());
    for (long i = 1; i <= 2100; ++i) {
        ASSERT_TRUE(insert.bindParameter(1, i));
        ASSERT_TRUE(i % 7 == 0 ? insert.bindParameterVariant(2, OxVariant::null(), OxQel::WString)
                               : insert.bindParameter(2, L"n" + std::to_wstring(i)));
        ASSERT_TRUE(insert.executeBatched());
    }
    ASSERT_TRUE(insert.flushBatch());
    ASSERT_TRUE(c.closeTransaction());
    EXPECT_EQ(query("SELECT count(*), count(name), sum(id) FROM p"), "2100\t1800\t2206050\n");

    ASSERT_TRUE(insert.bindParameter(1, 5L));
    EXPECT_FALSE(insert.executePreparedQuery());  // the key is taken
    ASSERT_TRUE(insert.bindParameter(1, 5000L));
    ASSERT_TRUE(insert.bindParameter(2, L"last"));
    EXPECT_TRUE(insert.executePreparedQuery());
    EXPECT_EQ(query("SELECT name FROM p WHERE id = 5000"), "last\n");
    EXPECT_TRUE(c.deleteTable(L"p"));
    EXPECT_FALSE(c.findTable(L"p"));
}

// A decimal (as a numeric column read through ODBC gives it) bound for a column of no type
// or a text column keeps every digit; as a double it kept fifteen.
TEST_P(ServerCopyTest, DecimalsKeepEveryDigit) {
    OxQelConnectionODBC c;
    ASSERT_TRUE(c.openConnection(L"", wide(connect()), L"", L""));
    ASSERT_TRUE(c.createTable(L"d", L"u", OxQel::Unknown, 0, L"", true));
    ASSERT_TRUE(c.createField(L"d", L"t", OxQel::WString, 0, L"", true));
    OxQelPreparedQueryODBC insert(&c);
    ASSERT_TRUE(insert.prepareQuery(L"INSERT INTO d (u, t) VALUES (]]]1[[[, ]]]2[[[)"));
    OxDecimal digits;  // -1234567890123456789.0123456789: 29 digits
    digits.scale = 10;
    digits.sign = OxDecimal::kNegative;
    digits.hi32 = 0x27e41b32;
    digits.lo64 = 0x46bec9b16e398115;
    const OxVariant decimal(digits);
    ASSERT_TRUE(insert.bindParameterVariant(1, decimal, OxQel::Unknown));
    ASSERT_TRUE(insert.bindParameterVariant(2, decimal, OxQel::WString));
    ASSERT_TRUE(insert.executePreparedQuery());
    EXPECT_EQ(query("SELECT u, t FROM d"),
              "-1234567890123456789.0123456789\t-1234567890123456789.0123456789\n");
}

// Fixed-point decimals are made NUMERIC(p,s) or DECIMAL(p,s) with their source's digits
// (they were DOUBLE PRECISION, or BIGINT from Access), and arrive as the server's numbers:
// SQLite's values (38 digits from a real, negative, zero, NULL), Access's decimals. A
// value with more digits before the point than the column holds, once rounded to its
// scale, fails its table by column and value.
TEST_P(ServerCopyTest, DecimalsKeepPrecisionScaleAndDigits) {
    OxTest::TempDir dir;
    const auto file = dir.file("decimals.db");
    sqliteExec(file,
               "CREATE TABLE d (id INTEGER PRIMARY KEY, wide NUMERIC(38,0), money DECIMAL(10,2), "
               "fine NUMERIC(28,27), whole DECIMAL(5));"
               "INSERT INTO d VALUES (1, 12345678901234567890123456789012345678, 99999999.99, "
               "9.5, -99999), (2, -1e37, -0.005, 0.1, 0), (3, NULL, NULL, NULL, NULL), "
               "(4, 0, 0.125, -0.000000000000000000000000001, '42');");
    OxTest::ProcessResult r = tool({"copy", file.string(), "odbc:" + connect()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(compare(file), "");

    sqliteExec(file, "CREATE TABLE o (m DECIMAL(10,2)); INSERT INTO o VALUES (99999999.995);");
    r = tool({"copy", file.string(), "odbc:" + connect(), "--table", "o"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("99999999.995' of column m"), std::string::npos) << r.err;

    OxQelConnectionADOAccess access;
    ASSERT_TRUE(access.createDatabase(dir.wfile("decimals.mdb"), L"", L"", L""));
    ASSERT_TRUE(access.openConnection(dir.wfile("decimals.mdb"), L"", L"", L""));
    ASSERT_TRUE(access.execute(L"CREATE TABLE [a] ([id] LONG, [big] DECIMAL(28,10))"));
    ASSERT_TRUE(access.execute(L"INSERT INTO [a] VALUES (1, '-123456789012345678.0123456789')"));
    ASSERT_TRUE(access.execute(L"INSERT INTO [a] VALUES (2, '0.0000000001')"));
    OxQelConnectionODBC destination;
    ASSERT_TRUE(destination.openConnection(L"", wide(connect()), L"", L""));
    OxQelImportExportDatabase copier(access, destination, nullptr);
    ASSERT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    EXPECT_EQ(query("SELECT big FROM a ORDER BY id"),
              "-123456789012345678.0123456789\n0.0000000001\n");
    EXPECT_EQ(query(std::string("SELECT numeric_precision, numeric_scale FROM "
                                "information_schema.columns WHERE table_name = 'a' AND "
                                "column_name = 'big'") +
                    (postgres() ? "" : " AND table_schema = DATABASE()")),
              "28\t10\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerCopyTest, testing::Values("postgres", "mariadb"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });
}  // namespace
