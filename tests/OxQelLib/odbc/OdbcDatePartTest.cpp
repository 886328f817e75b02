// Date columns that hold a day or a time of day alone keep that part through copies to and
// from database servers: their types on the server and their values, read back by the
// server's own client or by SQLite itself.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestEnv.h"
#include "support/TestSupport.h"

namespace {
using Part = OxQelFieldDef::DatePart;

std::string env(const std::string& key) {
    return OdbcTest::Env::get().value(key);
}

// A database of its own on one of the fixture's servers, dropped at the end.
class ServerDatabase {
public:
    explicit ServerDatabase(bool postgres)
        : m_postgres(postgres),
          m_name("oxqel_part" + std::to_string(::getpid()) + (postgres ? "p" : "m")) {
        m_made = run(env(key("DATABASE")), "CREATE DATABASE " + m_name).empty();
    }
    ~ServerDatabase() {
        if (m_made)
            run(env(key("DATABASE")), "DROP DATABASE " + m_name);
    }
    bool made() const { return m_made; }

    // The rows the client prints, one a line, tab between values; "failed: ..." on failure.
    std::string query(const std::string& sql) const {
        std::string out;
        const std::string error = run(m_name, sql, &out);
        return error.empty() ? out : "failed: " + error;
    }
    std::wstring connect() const {
        return OxText::fromUtf8(
            std::string(m_postgres ? "DRIVER={PostgreSQL Unicode}" : "DRIVER={MariaDB Unicode}") +
            ";SERVER=" + env(key("HOST")) + ";PORT=" + env(key("PORT")) + ";DATABASE=" + m_name +
            ";UID=" + env(key("USER")) + ";PWD=" + env(key("PASSWORD")));
    }

private:
    std::string key(const std::string& name) const {
        return (m_postgres ? "PG_" : "MARIA_") + name;
    }
    std::string run(const std::string& database, const std::string& sql,
                    std::string* out = nullptr) const {
        OxTest::ProcessOptions options;
        options.input = sql;
        options.env = {(m_postgres ? "PGPASSWORD=" : "MYSQL_PWD=") + env(key("PASSWORD"))};
        const OxTest::ProcessResult r =
            m_postgres ? OxTest::run({"psql", "-X", "-q", "-A", "-t", "-F", "\t", "-v",
                                      "ON_ERROR_STOP=1", "-h", env(key("HOST")), "-p",
                                      env(key("PORT")), "-U", env(key("USER")), "-d", database},
                                     options)
                       : OxTest::run({"mariadb", "--no-defaults", "--batch", "--skip-column-names",
                                      "-h", env(key("HOST")), "-P", env(key("PORT")), "-u",
                                      env(key("USER")), database},
                                     options);
        if (out)
            *out = r.out;
        return r.exitCode == 0 ? std::string() : r.out + r.err;
    }

    bool m_postgres;
    std::string m_name;
    bool m_made = false;
};

// Runs the statements on the file by SQLite itself; the rows they give, one a line, tab
// between values, or "failed: ..." when SQLite refused them.
std::string sqlite(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string rows;
    char* error = nullptr;
    sqlite3_open(file.c_str(), &db);
    const auto row = [](void* out, int count, char** values, char**) {
        for (int i = 0; i < count; ++i)
            *static_cast<std::string*>(out) +=
                std::string(values[i] ? values[i] : "NULL") + (i + 1 < count ? "\t" : "\n");
        return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), row, &rows, &error) != SQLITE_OK)
        rows = std::string("failed: ") + (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return rows;
}

OxQel::SQLError copy(OxQelIConnection& source, OxQelIConnection& destination,
                     const std::wstring& table, std::string& failure) {
    OxQelImportExportDatabase copier(source, destination, nullptr);
    copier.selectTables({table});
    const OxQel::SQLError result = copier.run();
    failure = OxText::toUtf8(copier.getFailure());
    return result;
}

bool hasServer(bool postgres) {
    const OdbcTest::Env& e = OdbcTest::Env::get();
    return e.hasPostgres() &&
           (postgres || (e.value("MARIA_MISSING").empty() && !e.value("MARIA_PORT").empty()));
}

#define REQUIRE_SERVER(postgres)                                                \
    do {                                                                        \
        if (!hasServer(postgres)) {                                             \
            if (OdbcTest::Env::get().fromFixture() && (postgres))               \
                FAIL() << "the server fixture gave no server";                  \
            GTEST_SKIP() << "no test server: run through ctest (label server)"; \
        }                                                                       \
    } while (0)

constexpr const char* kPostgresTypes =
    "SELECT column_name || ' ' || data_type FROM information_schema.columns "
    "WHERE table_name = 't' ORDER BY ordinal_position";
constexpr const char* kRows = "SELECT id, day, tod, at FROM t ORDER BY id";

// Copies table t into a database of its own on PostgreSQL and reads back its column types and
// its rows; the rows must be those written, a time of 24:00 in the last one.
void expectInPostgres(OxQelIConnection& source, bool lastTimeIsEndOfDay) {
    ServerDatabase server(true);
    ASSERT_TRUE(server.made());
    OxQelConnectionODBC destination;
    ASSERT_TRUE(destination.openConnection(L"", server.connect(), L"", L""));
    std::string failure;
    ASSERT_EQ(copy(source, destination, L"t", failure), OxQel::NoError) << failure;
    EXPECT_EQ(server.query(kPostgresTypes),
              "id bigint\nday date\ntod time without time zone\nat timestamp without time zone\n");
    EXPECT_EQ(server.query(kRows), std::string("1\t2021-03-04\t05:06:07.25\t2021-03-04 05:06:07.5\n"
                                               "2\t0001-01-01\t00:00:00\t9999-12-31 23:59:59\n") +
                                       (lastTimeIsEndOfDay ? "3\t\t24:00:00\t\n" : "3\t\t\t\n"));
}
}  // namespace

// A SQLite table of days, times and both arrives in PostgreSQL's DATE, TIME and TIMESTAMP
// columns with every value as written; a value with the part its column lacks fails the
// table by column and value instead of losing that part.
TEST(OdbcDatePart, SqliteDaysAndTimesArriveInTheirOwnServerTypes) {
    REQUIRE_SERVER(true);
    OxTest::TempDir dir;
    const auto file = dir.file("parts.db");
    ASSERT_EQ(
        sqlite(file,
               "CREATE TABLE t (id INTEGER PRIMARY KEY, day DATE, tod TIME, at DATETIME);"
               "INSERT INTO t VALUES (1, '2021-03-04', '05:06:07.25', '2021-03-04 05:06:07.5'),"
               " (2, '0001-01-01', '00:00:00', '9999-12-31 23:59:59'), (3, NULL, '24:00', NULL);"
               "CREATE TABLE day_with_time (day DATE);"
               "INSERT INTO day_with_time VALUES ('2021-03-04'), ('2021-03-05 10:00:00');"
               "CREATE TABLE time_with_day (tod TIME);"
               "INSERT INTO time_with_day VALUES ('2021-03-04 10:00:00');"),
        "");
    OxQelConnectionSQLite source;
    ASSERT_TRUE(source.openConnection(file.wstring(), L"", L"", L""));
    expectInPostgres(source, true);

    ServerDatabase server(true);
    ASSERT_TRUE(server.made());
    OxQelConnectionODBC destination;
    ASSERT_TRUE(destination.openConnection(L"", server.connect(), L"", L""));
    std::string failure;
    for (const auto& [table, value] :
         {std::pair<std::wstring, std::string>{L"day_with_time", "2021-03-05 10:00:00"},
          {L"time_with_day", "2021-03-04 10:00:00"}}) {
        SCOPED_TRACE(OxText::toUtf8(table));
        EXPECT_NE(copy(source, destination, table, failure), OxQel::NoError);
        EXPECT_NE(failure.find(value), std::string::npos) << failure;
        EXPECT_NE(failure.find(table == L"day_with_time" ? "column day" : "column tod"),
                  std::string::npos)
            << failure;
    }
}

// MariaDB's DATE and TIME columns are read as days and times of day: into SQLite they arrive
// as the texts of that part alone (no day zero before a time), into PostgreSQL in its types.
TEST(OdbcDatePart, MariaDbDaysAndTimesKeepTheirPartInEveryDestination) {
    REQUIRE_SERVER(false);
    ServerDatabase maria(false);
    ASSERT_TRUE(maria.made());
    ASSERT_EQ(maria.query("CREATE TABLE t (id BIGINT PRIMARY KEY, day DATE, tod TIME(6), "
                          "at DATETIME(6));"
                          "INSERT INTO t VALUES (1, '2021-03-04', '05:06:07.25', "
                          "'2021-03-04 05:06:07.5'), (2, '0001-01-01', '00:00:00', "
                          "'9999-12-31 23:59:59'), (3, NULL, NULL, NULL);"),
              "");
    OxQelConnectionODBC source;
    ASSERT_TRUE(source.openConnection(L"", maria.connect(), L"", L""));
    OxQelFieldDefArray fields;
    ASSERT_TRUE(source.getFieldDef(L"t", L"*", fields));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[1].getDatePart(), Part::Day);
    EXPECT_EQ(fields[2].getDatePart(), Part::TimeOfDay);
    EXPECT_EQ(fields[3].getDatePart(), Part::DayAndTime);

    OxTest::TempDir dir;
    const auto file = dir.file("from-mariadb.db");
    {
        OxQelConnectionSQLite destination;
        ASSERT_TRUE(destination.createDatabase(file.wstring(), L"", L"", L""));
        ASSERT_TRUE(destination.openConnection(file.wstring(), L"", L"", L""));
        std::string failure;
        ASSERT_EQ(copy(source, destination, L"t", failure), OxQel::NoError) << failure;
    }
    EXPECT_EQ(sqlite(file, kRows),
              "1\t2021-03-04\t05:06:07.25\t2021-03-04 05:06:07.5\n"
              "2\t0001-01-01\t00:00:00\t9999-12-31 23:59:59\n"
              "3\tNULL\tNULL\tNULL\n");
    if (hasServer(true))
        expectInPostgres(source, false);
}
