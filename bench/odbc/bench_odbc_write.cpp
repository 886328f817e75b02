// Copying one SQLite table of 1,000,000 rows x 8 columns into database servers through the
// ODBC backend (OxQelImportExportDatabase), against each server's own bulk load of the same
// rows from a CSV file, in the same run: PostgreSQL's COPY (psql \copy), MariaDB's LOAD DATA
// LOCAL INFILE, and pgloader when it is installed (it is not a dependency: install it to
// compare). The servers are the ones named by OXQEL_ODBC_ENV, or private ones started here
// with scripts/testservers. Prints the median of the runs and the ratios.
//
// bench_odbc_write [ROWS [RUNS]]   (default 1000000 rows, 3 runs)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "bench/support/OxBench.h"
#include "platform/core/OxText.h"

namespace fs = std::filesystem;

namespace {
// Prints the reason after the program name and exits with status 1; it never returns.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_odbc_write: %s\n", what.c_str());
    std::exit(1);
}

// The command holds a password: a failure names what failed, not the command.
void shell(const std::string& command, const char* what = "a command") {
    // Any non-zero exit status from the shell ends the process through die.
    if (std::system(command.c_str()) != 0)
        die(std::string(what) + " failed");
}

// Wraps s in single quotes for the shell and writes each single quote as '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Integers of 64 bits, reals, short and 100-character unicode texts, dates, truth values
// and 16-byte blobs, about 5% NULLs.
void makeSource(const fs::path& path, int rows) {
    // A new file on each call, so the table is always created fresh.
    fs::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        die("cannot make " + path.string());
    // Wraps an expression so that about one cell in 20 gets NULL instead, decided by random() for
    // each cell.
    const auto maybeNull = [](const char* expr) {
        return std::string("CASE WHEN abs(random()) % 20 = 0 THEN NULL ELSE ") + expr + " END";
    };
    // One exec runs BEGIN, the CREATE, the recursive insert of rows 1..rows and COMMIT, so all
    // rows are written in a single transaction. The long text is the hex of 60 random bytes with
    // every 'A' replaced by two non-ASCII characters, cut to 100 characters.
    const std::string sql =
        "BEGIN; CREATE TABLE t (id INTEGER PRIMARY KEY, big INTEGER, ratio REAL, short_text TEXT, "
        "long_text TEXT, at DATETIME, flag BOOLEAN, data BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) + ") INSERT INTO t SELECT i, " + maybeNull("random()") + ", " +
        maybeNull("random() / 7.0") + ", " + maybeNull("'name ' || i") + ", " +
        maybeNull("substr(replace(hex(randomblob(60)), 'A', 'é中'), 1, 100)") + ", " +
        maybeNull(
            "datetime('2000-01-01', '+' || (i % 9000) || ' days', '+' || (i % 86400) || "
            "' seconds')") +
        ", " + maybeNull("i % 2") + ", " + maybeNull("randomblob(16)") + " FROM n; COMMIT;";
    char* error = nullptr;
    // On failure the engine's own message is printed when it gives one.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        die(error ? error : "cannot fill the source");
    sqlite3_close(db);
}

// Reads KEY=VALUE lines, split at the first '='; lines without '=' are skipped, a later duplicate
// key wins, and a missing file gives an empty map.
std::map<std::string, std::string> readEnv(const fs::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

// Wall seconds for one call of f.
double seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One target server; the prefix selects its keys in the shared env map, which the Server only
// points to.
struct Server {
    std::string name;
    std::string driver;
    std::string prefix;  // PG_ or MARIA_
    std::map<std::string, std::string>* env;

    // Reading through operator[] means a missing key gives an empty string and also adds that key
    // to the map.
    std::string value(const std::string& key) const { return (*env)[prefix + key]; }
    // An ODBC connect string for the named database, built from the server's host, port, user and
    // password.
    std::string connect(const std::string& database) const {
        return "DRIVER={" + driver + "};SERVER=" + value("HOST") + ";PORT=" + value("PORT") +
               ";DATABASE=" + database + ";UID=" + value("USER") + ";PWD=" + value("PASSWORD");
    }
    // The server's own client running SQL on a database.
    std::string client(const std::string& database, const std::string& sql) const {
        // Builds a shell command for psql, or for the mariadb client with any other prefix. The
        // password goes into the command's environment, not its arguments, and output is
        // discarded. ON_ERROR_STOP makes psql exit non-zero when the SQL fails, so shell() sees
        // the failure.
        if (prefix == "PG_")
            return "PGPASSWORD=" + quoted(value("PASSWORD")) +
                   " psql -X -q -v ON_ERROR_STOP=1 -h " + value("HOST") + " -p " + value("PORT") +
                   " -U " + value("USER") + " -d " + database + " -c " + quoted(sql) +
                   " >/dev/null";
        // --no-defaults ignores option files, and --local-infile=1 allows the LOAD DATA LOCAL
        // INFILE that the bulk load uses.
        return "MYSQL_PWD=" + quoted(value("PASSWORD")) +
               " mariadb --no-defaults --local-infile=1 -h " + value("HOST") + " -P " +
               value("PORT") + " -u " + value("USER") + " " + database + " -e " + quoted(sql) +
               " >/dev/null 2>&1";
    }
    // Drops and recreates the database through the admin database named in the env, not through
    // the one being replaced.
    void freshDatabase(const std::string& database) const {
        const std::string admin = value("DATABASE");
        shell(client(admin, "DROP DATABASE IF EXISTS " + database));
        shell(client(admin, "CREATE DATABASE " + database));
    }
};

// Only the copy is timed; recreating the database and opening both connections happen before the
// clock starts.
double libraryCopy(const Server& server, const fs::path& source, const std::string& database) {
    server.freshDatabase(database);
    OxQelConnectionSQLite from;
    OxQelConnectionODBC to;
    if (!from.openConnection(source.wstring(), L"", L"", L"") ||
        !to.openConnection(L"", OxText::fromUtf8(server.connect(database)), L"", L""))
        die("cannot connect to " + server.name);
    return seconds([&] {
        // The copier is built inside the timed call, so its setup counts toward the library's
        // time.
        OxQelImportExportDatabase copier(from, to, nullptr);
        // Any result other than NoError ends the benchmark with the copier's failure text.
        if (copier.run() != OxQel::NoError)
            die("the copy into " + server.name + " failed: " + OxText::toUtf8(copier.getFailure()));
    });
}
}  // namespace

int main(int argc, char** argv) {
    // Defaults are 1,000,000 rows and 3 runs.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // The process id in the name keeps concurrent runs from sharing a directory.
    const fs::path work =
        fs::temp_directory_path() / ("oxqel-bench-write." + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path scripts = fs::path(OXQEL_SOURCE_DIR) / "scripts/testservers";
    fs::path envFile = getenv("OXQEL_ODBC_ENV") ? getenv("OXQEL_ODBC_ENV") : "";
    const bool own = envFile.empty();
    // Without OXQEL_ODBC_ENV the script starts the servers inside the work directory, and the env
    // file it writes is read instead.
    if (own) {
        shell(quoted((scripts / "start").string()) + " " + quoted((work / "server").string()) +
              " >/dev/null");
        envFile = work / "server/env";
    }
    std::map<std::string, std::string> env = readEnv(envFile);
    // Only keys the env file gives with a non-empty value are exported; otherwise the process
    // keeps its existing setting.
    for (const char* key : {"ODBCSYSINI", "ODBCINI"})
        if (!env[key].empty())
            setenv(key, env[key].c_str(), 1);

    const fs::path source = work / "source.db";
    makeSource(source, rows);
    // These seven columns need no conversion; data is appended separately for each server, because
    // each takes bytes in its own form.
    const std::string columns = "id, big, ratio, short_text, long_text, at, flag";
    const fs::path pgCsv = work / "pg.csv";
    const fs::path myCsv = work / "my.csv";
    // For PostgreSQL the blob is written as '\x' followed by hex, the bytea hex form, and NULLs as
    // \N, matching the NULL '\N' option of the COPY below.
    shell("sqlite3 -csv -nullvalue '\\N' " + quoted(source.string()) + " " +
          quoted("SELECT " + columns +
                 ", CASE WHEN data IS NULL THEN NULL ELSE '\\x' || hex(data) "
                 "END FROM t") +
          " > " + quoted(pgCsv.string()));
    // For MariaDB the blob is written as plain hex, and UNHEX in the LOAD DATA statement turns it
    // back into bytes.
    shell("sqlite3 -csv -nullvalue '\\N' " + quoted(source.string()) + " " +
          quoted("SELECT " + columns + ", hex(data) FROM t") + " > " + quoted(myCsv.string()));

    // Prints the first line of /proc/loadavg so the results can be read against the machine's
    // load.
    std::printf("%d rows x 8 columns from SQLite, median of %d runs, load %s\n", rows, runs,
                [] {
                    std::ifstream in("/proc/loadavg");
                    std::string load;
                    std::getline(in, load);
                    return load;
                }()
                    .c_str());
    // Both servers read their settings from the same env map.
    Server servers[] = {{"PostgreSQL", "PostgreSQL Unicode", "PG_", &env},
                        {"MariaDB", "MariaDB Unicode", "MARIA_", &env}};
    // command -v succeeds only when pgloader is on the PATH.
    const bool havePgloader = std::system("command -v pgloader >/dev/null 2>&1") == 0;
    for (const Server& server : servers) {
        // A server with no port is skipped, and the reason printed is whatever MARIA_MISSING
        // holds.
        if (server.value("PORT").empty()) {
            std::printf("%s: no server (%s)\n", server.name.c_str(), env["MARIA_MISSING"].c_str());
            continue;
        }
        const bool pg = server.prefix == "PG_";
        const std::string database = "bench_write";
        std::vector<double> ours, bulk, loader;
        // Each run copies with the library into bench_write, then loads the CSV into a fresh
        // bench_write_bulk. For PostgreSQL with pgloader, it then loads the source file into
        // another fresh bench_write_bulk.
        for (int run = 0; run < runs; ++run) {
            ours.push_back(libraryCopy(server, source, database));
            // The bulk load fills a table of the types the library made.
            const std::string copied = database + "_bulk";
            server.freshDatabase(copied);
            const std::string create =
                pg ? "CREATE TABLE t (id BIGINT PRIMARY KEY, big BIGINT, ratio DOUBLE PRECISION, "
                     "short_text TEXT, long_text TEXT, at TIMESTAMP(6), flag BOOLEAN, data BYTEA)"
                   : "CREATE TABLE t (id BIGINT PRIMARY KEY, big BIGINT, ratio DOUBLE, short_text "
                     "LONGTEXT, long_text LONGTEXT, at DATETIME(6), flag BOOLEAN, data LONGBLOB)";
            // The table is created before the clock starts, so the bulk time covers the load
            // command alone.
            shell(server.client(copied, create));
            const std::string load =
                pg ? "\\copy t FROM " + quoted(pgCsv.string()) + " WITH (FORMAT csv, NULL '\\N')"
                   : "LOAD DATA LOCAL INFILE " + quoted(myCsv.string()) +
                         " INTO TABLE t FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' "
                         "(id, big, ratio, short_text, long_text, at, flag, @data) SET data = "
                         "UNHEX(@data)";
            // This time includes starting the client process, because the load is one shell
            // command.
            bulk.push_back(seconds([&] { shell(server.client(copied, load)); }));
            if (pg && havePgloader) {
                // pgloader gets an empty database and the SQLite file itself, with no table
                // created first.
                server.freshDatabase(copied);
                const std::string target = "postgresql://" + server.value("USER") + ":" +
                                           server.value("PASSWORD") + "@" + server.value("HOST") +
                                           ":" + server.value("PORT") + "/" + copied;
                loader.push_back(seconds([&] {
                    shell("pgloader --quiet " + quoted("sqlite://" + source.string()) + " " +
                          quoted(target) + " >/dev/null 2>&1");
                }));
            }
        }
        // A value of o / b above 1 means the library took longer than the server's bulk load.
        const double o = OxBench::median(ours), b = OxBench::median(bulk);
        std::printf("%s: library %.2f s, %s %.2f s: %.2fx its time\n", server.name.c_str(), o,
                    pg ? "COPY from CSV" : "LOAD DATA from CSV", b, o / b);
        // The pgloader ratio is inverted, pgloader's median over the library's, so a value above 1
        // means the library was faster.
        if (!loader.empty())
            std::printf("%s: pgloader %.2f s: the library is %.2fx faster\n", server.name.c_str(),
                        OxBench::median(loader), OxBench::median(loader) / o);
        else if (pg)
            std::printf("%s: pgloader is not installed (apt-get install pgloader to compare)\n\n",
                        server.name.c_str());
        // The library's database is recreated empty, so no copied rows are left behind.
        server.freshDatabase(database);
    }
    // Only servers started here are stopped.
    if (own)
        shell(quoted((scripts / "stop").string()) + " " + quoted((work / "server").string()) +
              " >/dev/null");
    fs::remove_all(work);
    return 0;
}
