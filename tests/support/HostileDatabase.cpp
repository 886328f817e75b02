/*
 * Builds SQLite test files by driving the engine directly through sqlite3_exec, then compares two
 * files by running a Python script as a child process. openRaw deletes any earlier file and sets
 * the text encoding before anything is written, because SQLite fixes the encoding when the first
 * page is written. writeHostileDatabase then runs three kinds of script inside one transaction:
 * the awkwardly named tables from namesSql, the value rows, and the schema elements. The name
 * lists returned by hostileNameTables and hostileSchemaTables repeat names spelled out in those
 * scripts.
 */
#include "support/HostileDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "support/TestSupport.h"

namespace OxTest {
// VALUES is an SQL keyword, so every statement below writes this table's name in double quotes.
const char* const kHostileValuesTable = "values";
// Only the rows inserted from the invalid-text list fill this column; every other row leaves it
// NULL.
const char* const kHostileInvalidTextColumn = "bad";

namespace {
// The text between two of the quote, every quote inside doubled.
std::string enclosed(const std::string& text, char quote) {
    std::string out(1, quote);
    // Doubling is how SQL escapes a quote inside a quoted token: enclosed("it's", '\'') gives
    // 'it''s'.
    for (char c : text) out += c == quote ? std::string(2, c) : std::string(1, c);
    return out + quote;
}

// A double-quoted identifier, so keywords, blanks and brackets in a name are kept as they are.
std::string quoted(const std::string& name) {
    return enclosed(name, '"');
}

std::string literal(const std::string& text) {
    return enclosed(text, '\'');
}

std::string longName(const std::string& tail) {
    // Pads with 'L' so that the result is 200 bytes long: longName("_col") is 196 'L's followed by
    // "_col".
    return std::string(200 - tail.size(), 'L') + tail;
}

// sqlite3_exec runs every statement in the string and stops at the first one that fails.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite may leave error null, so "?" stands in for the message; only the first 300
        // characters of the SQL go into the exception.
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("hostile database: " + message + "\n" + sql.substr(0, 300));
    }
}

sqlite3* openRaw(const std::filesystem::path& path, TextEncoding encoding) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("hostile database: cannot open " + path.string());
    exec(db, encoding == TextEncoding::Utf8 ? "PRAGMA encoding = 'UTF-8'"
                                            : "PRAGMA encoding = 'UTF-16le'");
    return db;
}

// Tables named and with columns named as no statement may take them unquoted; each with
// an index of an awkward name on an awkward column.
std::string namesSql() {
    struct Table {
        std::string name;
        std::vector<std::string> columns;
    };
    // In each table the first column becomes INTEGER and the others TEXT. "main.victim" is one
    // quoted identifier that contains a dot, so it is a table of its own beside "victim".
    const std::vector<Table> tables = {
        {"order", {"group", "from", "with blanks"}},
        {"group", {"select", "it's \"quoted\""}},
        {"from", {"[br]acket]", "naïve 日本"}},
        {"with blanks", {longName("_col"), "a,b", "100%"}},
        {"it's \"quoted\"", {"a", "]]x[["}},
        {"[bracketed]", {"x", "y"}},
        {"naïve 日本表", {"ключ", "值"}},
        {longName("_table"), {"v"}},
        {"]]marked[[", {"TOP 1", "where"}},
        {"victim", {"id", "note"}},
        {"main.victim", {"id", "note"}},
    };
    std::string sql;
    // Gives each table's row of NULLs a different id: the first table gets 2, the second 3, and so
    // on.
    int n = 0;
    for (const Table& t : tables) {
        std::string columns;
        // Every table gets two rows. For "order" these are (1, 'it''s order.from', 'it''s
        // order.with blanks') and (2, NULL, NULL).
        std::string values = "1";
        std::string nulls = std::to_string(2 + n++);
        for (size_t i = 0; i < t.columns.size(); ++i) {
            columns += (i ? ", " : "") + quoted(t.columns[i]) + (i == 0 ? " INTEGER" : " TEXT");
            if (i > 0) {
                values += ", " + literal("it's " + t.name + "." + t.columns[i]);
                nulls += ", NULL";
            }
        }
        const std::string table = quoted(t.name);
        sql += "CREATE TABLE " + table + " (" + columns + ");";
        sql += "INSERT INTO " + table + " VALUES (" + values + "), (" + nulls + ");";
        // The index name wraps the table name in double quotes and the last column in brackets.
        // The whole name is then quoted, so for "victim" it becomes "ix ""victim"" [note]". The
        // index is built on that last column.
        sql += "CREATE INDEX " + quoted("ix \"" + t.name + "\" [" + t.columns.back() + "]") +
               " ON " + table + " (" + quoted(t.columns.back()) + ");";
    }
    return sql;
}
}  // namespace

// Same names and order as the tables vector in namesSql; the two must be changed together.
std::vector<std::string> hostileNameTables() {
    return {"order",           "group",       "from",         "with blanks",
            "it's \"quoted\"", "[bracketed]", "naïve 日本表", longName("_table"),
            "]]marked[[",      "victim",      "main.victim"};
}

// These are the tables created by the schema script in writeHostileDatabase.
std::vector<std::string> hostileSchemaTables() {
    return {"Artist", "Album", "counter", "composite", "norowid", "indexed"};
}

void writeHostileDatabase(const std::filesystem::path& path, TextEncoding encoding) {
    sqlite3* db = openRaw(path, encoding);
    try {
        // Everything is written in one transaction, so a failing statement leaves no committed
        // table behind.
        exec(db, "BEGIN");
        exec(db, namesSql());
        // Every kind of value, one kind a row, in columns of every declared type.
        exec(db,
             "CREATE TABLE \"values\" (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, i INTEGER, "
             "r REAL, t TEXT, bad TEXT, b BLOB, u, d DATETIME, tm TIME, flag BOOLEAN, "
             "n NUMERIC);"
             "INSERT INTO \"values\" (kind, i, u) VALUES"
             " ('int64 max', 9223372036854775807, 9223372036854775807),"
             " ('int64 min', -9223372036854775808, -9223372036854775808),"
             " ('above int32', 2147483648, -2147483649), ('zero', 0, -1);"
             "INSERT INTO \"values\" (kind, r, u) VALUES"
             " ('negative zero', -0.0, -0.0), ('infinity', 9e999, -9e999),"
             " ('1e308', 1e308, -1.7976931348623157e308), ('denormal', 5e-324, 4.9e-322),"
             " ('smallest normal', 2.2250738585072014e-308, 0.1);"
             "INSERT INTO \"values\" (kind, t, u) VALUES"
             " ('empty text', '', ''), ('null', NULL, NULL),"
             " ('nul bytes', 'a' || char(0) || 'b', char(0)),"
             " ('unicode', '日本語 é 😀 ﬁ', 'Ωmega'), ('apostrophes', 'it''s ''q''', 'x'''),"
             " ('markers', ']]x[[ ]]]1[[[ [[', '[[ ]]'), ('top', ' TOP 5', 'SELECT TOP 1'),"
             " ('blanks', '  both ends  ', ' '),"
             " ('escapes', 'back\\slash \\N \\. tab' || char(9) || 'lf' || char(10) || 'cr' ||"
             " char(13), '\\');"
             "INSERT INTO \"values\" (kind, b, u) VALUES"
             " ('empty blob', X'', X''), ('bytes', X'00ff00fe', X'00'),"
             " ('ten megabytes', randomblob(10485760), zeroblob(3));"
             "INSERT INTO \"values\" (kind, d, tm) VALUES"
             " ('fraction', '2021-03-04 05:06:07.123456', '23:59:59.999'),"
             " ('zone', '2021-03-04T05:06:07.5+02:00', '12:34:56+05:30'),"
             " ('utc', '2021-03-04 05:06:07Z', '00:00:00'),"
             " ('first day', '0001-01-01 00:00:00', '00:00'),"
             " ('last day', '9999-12-31 23:59:59.999', '24:00:00'),"
             " ('day zero', '1899-12-30', NULL), ('julian', 2459000.5, 0.5),"
             " ('unix', 1614834367, 45296);"
             "INSERT INTO \"values\" (kind, flag, n) VALUES"
             " ('false', 0, '1.10'), ('true', 1, 123), ('two', 2, '12abc'), ('minus', -1, 1e20),"
             " ('word', 'yes', 'NaN'), ('real', 0.5, -0.0);");
        // Texts that are no valid Unicode in the file's own encoding.
        const char* invalid = encoding == TextEncoding::Utf8
                                  ? "X'61ff62', X'e4b8', X'eda080', X'c0af', X'f4908080', X'80'"
                                  : "X'00d8', X'80dc6100', X'00dc', X'3dd87800'";
        // Each literal in the list gets its own row, named 'invalid 0', 'invalid 1' and so on.
        // CAST of a blob to TEXT stores the blob's bytes as text in the database encoding.
        std::string inserts;
        int k = 0;
        // The last entry has no ", " after it, so find returns npos: substr takes the whole rest,
        // and the list then becomes empty, which ends the loop.
        for (std::string list = invalid; !list.empty(); ++k) {
            const size_t comma = list.find(", ");
            const std::string blob = list.substr(0, comma);
            inserts += "INSERT INTO \"values\" (kind, bad) VALUES ('invalid " + std::to_string(k) +
                       "', CAST(" + blob + " AS TEXT));";
            list = comma == std::string::npos ? "" : list.substr(comma + 2);
        }
        exec(db, inserts);

        // Schema elements; the rows make the trigger, the checks and the counter matter.
        exec(db,
             "CREATE TABLE Artist (ArtistId INTEGER PRIMARY KEY, Name NVARCHAR(120) COLLATE "
             "NOCASE UNIQUE);"
             "CREATE TABLE Album (AlbumId INTEGER PRIMARY KEY, Title NVARCHAR(160) NOT NULL, "
             "ArtistId INTEGER NOT NULL REFERENCES Artist (ArtistId) ON DELETE CASCADE, "
             "CHECK (length(Title) > 0));"
             "CREATE INDEX IFK_AlbumArtistId ON Album (ArtistId);"
             "INSERT INTO Artist VALUES (1, 'AC/DC'), (2, 'accept'), (5, 'Aerosmith');"
             "INSERT INTO Album VALUES (1, 'For Those About To Rock', 1), (4, 'Balls', 2),"
             " (9, 'Big Ones', 5);"
             "CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT DEFAULT "
             "'none', at DATETIME DEFAULT CURRENT_TIMESTAMP, stamp INTEGER DEFAULT "
             "(strftime('%s', 'now')), qty INT NOT NULL CHECK (qty >= 0), price REAL NOT NULL "
             "DEFAULT 0.5, code TEXT NOT NULL);"
             "INSERT INTO counter (label, at, stamp, qty, code) VALUES ('a', '2020-01-01', 1, 1, "
             "'x'), ('b', '2020-01-02', 2, 2, 'y'), ('c', '2020-01-03', 3, 3, 'z');"
             "DELETE FROM counter WHERE id = 3;"
             "CREATE TABLE composite (b TEXT NOT NULL, a INTEGER NOT NULL, c REAL, PRIMARY KEY "
             "(a, b));"
             "INSERT INTO composite VALUES ('x', 2, 1.5), ('y', 1, NULL), ('x', 1, -2.5);"
             "CREATE TABLE norowid (k1 TEXT, k2 INTEGER, v BLOB, PRIMARY KEY (k2 DESC, k1)) "
             "WITHOUT ROWID;"
             "INSERT INTO norowid VALUES ('a', 1, X'01'), ('b', 1, NULL), ('a', 2, X'');"
             "CREATE TABLE indexed (id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, qty INT, "
             "code TEXT);"
             "CREATE INDEX ix_desc ON indexed (qty DESC, name);"
             "CREATE INDEX ix_partial ON indexed (qty) WHERE qty > 10;"
             "CREATE UNIQUE INDEX ux_partial ON indexed (code) WHERE code IS NOT NULL;"
             "CREATE INDEX ix_expr ON indexed (lower(name), qty + 1);"
             "CREATE INDEX ix_coll ON indexed (code COLLATE NOCASE);"
             "INSERT INTO indexed VALUES (1, 'Alpha', 5, NULL), (2, 'beta', 50, 'B'),"
             " (3, 'ALPHA', 50, NULL), (4, 'gamma', 7, 'g');"
             "CREATE TRIGGER tr_indexed AFTER INSERT ON indexed BEGIN UPDATE indexed SET qty = "
             "qty + 1000 WHERE id = new.id; END;"
             "CREATE VIEW v_album AS SELECT Title, Name FROM Album JOIN Artist USING "
             "(ArtistId);");
        // The deleted row keeps counter's AUTOINCREMENT sequence at 3 while its highest id is 2.
        // tr_indexed is created after the rows of indexed, so none of those rows got the 1000
        // added. A copy that inserts rows after creating the trigger would change qty.
        exec(db, "COMMIT");
    } catch (...) {
        // Closing the handle with the transaction still open rolls it back, and the caller gets
        // the original exception.
        sqlite3_close(db);
        throw;
    }
    // Reached only after COMMIT has succeeded.
    sqlite3_close(db);
}

void writeEmptyDatabase(const std::filesystem::path& path, TextEncoding encoding) {
    sqlite3* db = openRaw(path, encoding);
    // The encoding is written with the first page.
    exec(db, "CREATE TABLE oxqel_empty (a); DROP TABLE oxqel_empty;");
    sqlite3_close(db);
}

std::string compareDatabases(const std::filesystem::path& expected,
                             const std::filesystem::path& actual,
                             const std::vector<std::string>& options) {
    // The script is given the expected file, then the actual file, then any options.
    std::vector<std::string> argv = {
        OXQEL_PYTHON3, std::string(OXQEL_SOURCE_DIR) + "/tests/support/sqlite_compare.py",
        expected.string(), actual.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessResult r = run(argv);
    // Exit code 0 from the script means the two databases agree.
    if (r.exitCode == 0)
        return {};
    // When the script could not be started, run returns exit code -1 with no output. The fixed
    // text keeps the result non-empty in that case, so the caller still sees a disagreement.
    return r.out + r.err + (r.out.empty() && r.err.empty() ? "the comparison did not run" : "");
}
}  // namespace OxTest
