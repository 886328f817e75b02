// Reading rows of five columns through OxQelRecordsetODBC (moveNext and a typed read of
// every column) against a raw ODBC loop over the same driver, in the same run: the SQLite
// driver on a file, and the PostgreSQL driver on a private server (the one named by
// OXQEL_ODBC_ENV, or one started here with scripts/testservers).
//
// bench_odbc [ROWS [RUNS]]   (default 1000000 rows, best of 3 runs)
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/odbc/OxQelRecordsetODBC.h"
#include "bench/support/OxBench.h"
#include "platform/core/OxText.h"

namespace {
// The best times start at a huge value so that the first run always replaces them.
struct Times {
    double wall = 1e300;
    double cpu = 1e300;
};

// Runs f the given number of times and keeps the smallest wall and CPU seconds separately; the
// checksum left behind is the last run's.
template <class F>
Times best(int runs, F&& f, long long& checksum) {
    Times t;
    for (int i = 0; i < runs; ++i) {
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = OxBench::cpuNow();
        checksum = f();
        t.cpu = std::min(t.cpu, OxBench::cpuNow() - c0);
        t.wall = std::min(
            t.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
    }
    return t;
}

// Prints the handle's first diagnostic record, SQLSTATE and message, and ends the process with
// status 1.
void die(const char* what, SQLSMALLINT type, SQLHANDLE h) {
    // An SQLSTATE is five characters, so six bytes hold it with its terminator.
    SQLCHAR state[6] = {}, message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT n = 0;
    SQLGetDiagRecA(type, h, 1, state, &native, message, sizeof(message), &n);
    std::fprintf(stderr, "bench_odbc: %s failed: [%s] %s\n", what, state, message);
    std::exit(1);
}

// The loop an application writes against the ODBC interface itself.
long long rawLoop(const std::string& connect, bool staticCursor) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    // Handles are allocated in the order ODBC requires: the environment, then its ODBC version,
    // then the connection, then the statement.
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // The connect text is copied because SQLDriverConnectA takes a non-const buffer.
    std::string in = connect;
    if (!SQL_SUCCEEDED(SQLDriverConnectA(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        die("connect", SQL_HANDLE_DBC, dbc);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // With staticCursor the statement asks for a static cursor and rows come from SQLFetchScroll
    // with SQL_FETCH_NEXT; otherwise the default cursor and SQLFetch are used.
    if (staticCursor)
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC),
                       0);
    if (!SQL_SUCCEEDED(
            SQLExecDirectA(stmt, (SQLCHAR*)"SELECT id, b, d, s, ts FROM bench", SQL_NTS)))
        die("select", SQL_HANDLE_STMT, stmt);
    long long sum = 0;
    SQLINTEGER id;
    SQLBIGINT b;
    double d;
    char s[128];
    SQL_TIMESTAMP_STRUCT ts;
    SQLLEN ind;
    for (;;) {
        const SQLRETURN rc =
            staticCursor ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt);
        // SQL_NO_DATA is the normal end of the rows; any other non-success return ends the process
        // through die.
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            die("fetch", SQL_HANDLE_STMT, stmt);
        // Fixed-size C types take a buffer length of 0; the text goes into the 128-byte buffer s.
        SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &ind);
        SQLGetData(stmt, 2, SQL_C_SBIGINT, &b, 0, &ind);
        SQLGetData(stmt, 3, SQL_C_DOUBLE, &d, 0, &ind);
        SQLGetData(stmt, 4, SQL_C_CHAR, s, sizeof(s), &ind);
        SQLGetData(stmt, 5, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind);
        // The checksum touches every column (low byte of b, whole part of d, first character of s,
        // seconds of ts), so no read can be skipped and the three loops can be checked for equal
        // values.
        sum += id + (b & 0xFF) + static_cast<long long>(d) + (ind > 0 ? s[0] : 0) + ts.second;
    }
    // Handles are freed in reverse order of allocation, with the statement freed before the
    // disconnect.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return sum;
}

// The argument is the whole connect string, passed as the second argument of openConnection with
// the other three empty.
long long libraryLoop(const std::wstring& host) {
    OxQelConnectionODBC c;
    if (!c.openConnection(L"", host, L"", L"")) {
        std::fprintf(stderr, "bench_odbc: the library could not connect\n");
        std::exit(1);
    }
    // The recordset is created by the connection and owned here by the unique_ptr.
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    if (!rs->openSQL(&c, L"SELECT id, b, d, s, ts FROM bench")) {
        std::fprintf(stderr, "bench_odbc: the library could not open the rows\n");
        std::exit(1);
    }
    long long sum = 0;
    long id = 0, b = 0;
    double d = 0;
    std::wstring s;
    // Reads every column of the current row and then moves on, until EOF, summing by the same
    // formula as rawLoop.
    while (!rs->getEOF()) {
        rs->getField(0L, id);
        rs->getField(1L, b);
        rs->getField(2L, d);
        rs->getField(3L, s);
        // The timestamp is read as a variant and its seconds taken through OxDateTime, to match
        // ts.second in rawLoop.
        const OxVariant ts = rs->getlFieldValue(4);
        sum += id + (b & 0xFF) + static_cast<long long>(d) + (s.empty() ? 0 : s[0]) +
               OxDateTime(ts.date()).getSecond();
        rs->moveNext();
    }
    return sum;
}

// On failure it prints the statement and returns false; the callers here go on regardless.
bool execute(OxQelConnectionODBC& c, const std::wstring& statement) {
    if (c.execute(statement))
        return true;
    std::fprintf(stderr, "bench_odbc: failed: %s\n", OxText::toUtf8(statement).c_str());
    return false;
}

// Runs the default-cursor loop, the static-cursor loop and the library loop, each the best of
// runs, then prints their times and the library's ratio to each raw loop; a ratio above 1 means
// the library took longer.
void compare(const char* driver, const std::string& connect, int runs) {
    long long raw = 0, rawStatic = 0, lib = 0;
    const Times r = best(
        runs, [&] { return rawLoop(connect, false); }, raw);
    const Times rs = best(
        runs, [&] { return rawLoop(connect, true); }, rawStatic);
    const Times l = best(
        runs, [&] { return libraryLoop(OxText::fromUtf8(connect)); }, lib);
    // A mismatch only prints a warning; the times are printed anyway.
    if (raw != lib || raw != rawStatic)
        std::printf("  WARNING: the loops read different values (%lld, %lld, %lld)\n", raw,
                    rawStatic, lib);
    std::printf("%s\n", driver);
    std::printf("  raw ODBC, default cursor   wall %7.3f s  cpu %7.3f s\n", r.wall, r.cpu);
    std::printf("  raw ODBC, static cursor    wall %7.3f s  cpu %7.3f s\n", rs.wall, rs.cpu);
    std::printf("  OxQelRecordsetODBC         wall %7.3f s  cpu %7.3f s\n", l.wall, l.cpu);
    std::printf("  ratio to raw default       wall %7.2fx   cpu %7.2fx\n", l.wall / r.wall,
                l.cpu / r.cpu);
    std::printf("  ratio to raw static        wall %7.2fx   cpu %7.2fx\n", l.wall / rs.wall,
                l.cpu / rs.cpu);
}

// Reads KEY=VALUE lines: the key is everything before the first '=' and the value everything after
// it. Lines without '=' are skipped, a later duplicate key wins, and a missing file gives an empty
// map.
std::map<std::string, std::string> readEnv(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}
}  // namespace

int main(int argc, char** argv) {
    // Defaults are 1,000,000 rows and 3 runs.
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::filesystem::path scripts =
        std::filesystem::path(OXQEL_SOURCE_DIR) / "scripts/testservers";
    // mkdtemp replaces the XXXXXX in place with a new directory name, so each process works in a
    // directory of its own.
    char tmpl[] = "/tmp/oxqel-bench-XXXXXX";
    const std::filesystem::path work = ::mkdtemp(tmpl);

    // A server of our own unless the caller gave one.
    std::filesystem::path envFile = getenv("OXQEL_ODBC_ENV") ? getenv("OXQEL_ODBC_ENV") : "";
    const bool ownServer = envFile.empty();
    if (ownServer) {
        // The start script gets a server directory inside the work directory; a non-zero exit
        // stops the benchmark before anything is read.
        if (std::system(
                ("'" + scripts.string() + "/start' '" + (work / "server").string() + "' >/dev/null")
                    .c_str()) != 0) {
            std::fprintf(stderr, "bench_odbc: could not start PostgreSQL\n");
            return 1;
        }
        // The started server's settings are read from the env file in its directory, the same way
        // as a caller's file.
        envFile = work / "server/env";
    }
    auto env = readEnv(envFile);
    // These point the driver manager at the configuration the env file names; a missing key sets
    // an empty value.
    setenv("ODBCSYSINI", env["ODBCSYSINI"].c_str(), 1);
    setenv("ODBCINI", env["ODBCINI"].c_str(), 1);
    std::printf(
        "bench_odbc: %ld rows of 5 columns (int, bigint, double, varchar(40), timestamp), best of "
        "%d\n",
        rows, runs);

    // The SQLite file lives in the new work directory, so the CREATE below never meets an existing
    // table.
    const std::string sqlite = "DRIVER={SQLite3};DATABASE=" + (work / "bench.db").string();
    {
        OxQelConnectionODBC c;
        c.openConnection(L"", OxText::fromUtf8(sqlite), L"", L"");
        execute(
            c, L"CREATE TABLE bench (id INTEGER, b BIGINT, d DOUBLE, s VARCHAR(40), ts TIMESTAMP)");
        // A recursive CTE counts from 1 to rows and fills the table in one statement; s is x
        // zero-padded to 32 digits.
        execute(c, L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                       std::to_wstring(rows) +
                       L") INSERT INTO bench SELECT x, x * 1000003, x * 0.5, printf('%032d', x), "
                       L"datetime(1577836800 + x, 'unixepoch') FROM c");
    }
    // Leaving the block above closed the setup connection before the comparison opens its own
    // connections.
    compare("SQLite ODBC driver", sqlite, runs);

    // PostgreSQL is measured only when the env file gives a port.
    if (!env["PG_PORT"].empty()) {
        const std::string pg =
            "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + env["PG_PORT"] +
            ";DATABASE=" + env["PG_DATABASE"] + ";UID=" + env["PG_USER"] +
            ";PWD=" + env["PG_PASSWORD"];
        OxQelConnectionODBC c;
        c.openConnection(L"", OxText::fromUtf8(pg), L"", L"");
        // The server can keep a table from an earlier invocation, so it is dropped before being
        // created.
        execute(c, L"DROP TABLE IF EXISTS bench");
        execute(c,
                L"CREATE TABLE bench (id INTEGER, b BIGINT, d DOUBLE PRECISION, s VARCHAR(40), ts "
                L"TIMESTAMP)");
        // generate_series gives 1..rows; s is the 32-character md5 text of x, and ts adds x
        // seconds to a fixed timestamp.
        execute(c,
                L"INSERT INTO bench SELECT x, x::bigint * 1000003, x * 0.5, md5(x::text), "
                L"timestamp '2020-01-01' + x * interval '1 second' FROM generate_series(1, " +
                    std::to_wstring(rows) + L") x");
        compare("PostgreSQL ODBC driver", pg, runs);
        execute(c, L"DROP TABLE bench");
    }
    // Only a server started here is stopped; one named by OXQEL_ODBC_ENV is left running.
    if (ownServer)
        std::system(
            ("'" + scripts.string() + "/stop' '" + (work / "server").string() + "' >/dev/null")
                .c_str());
    std::filesystem::remove_all(work);
    return 0;
}
