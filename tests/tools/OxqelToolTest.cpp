// "oxqel sql", "tables", "describe", "demo" and the tool's handling of what it is given.
#include <gtest/gtest.h>

#include <filesystem>

#include "OxqelToolTestSupport.h"

namespace fs = std::filesystem;
using OxqelTest::python;
using OxqelTest::sqliteRows;

namespace {
// The failure is one line on standard error, with the exit code 1.
void expectOneLineFailure(const OxTest::ProcessResult& r, const std::string& says) {
    // err must hold exactly one newline, as its last character. With an empty err both sides are
    // npos, so the find(says) check is what catches a silent failure.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    // rfind(..., 0) == 0 is a starts-with check on the "oxqel: " prefix.
    EXPECT_EQ(r.err.rfind("oxqel: ", 0), 0u) << r.err;
}

class OxqelTool : public ::testing::Test {
protected:
    OxqelTest::Tool tool;
};

TEST_F(OxqelTool, ScriptsFromStandardInputRunStatementByStatement) {
    const std::string db = tool.path("new.sqlite");
    // The script comes on standard input. Each statement prints its own change count, and a blank
    // line separates consecutive results.
    const auto made = tool.run({"sql", db, "--create"}, OxqelTest::kSampleScript);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out,
              "0 rows changed\n\n3 rows changed\n\n0 rows changed\n\n0 rows changed\n\n"
              "0 rows changed\n\n2 rows changed\n");
    // The embedded line break survives the insert, so a newline inside a literal does not split
    // the statement.
    EXPECT_EQ(sqliteRows(db, "SELECT note FROM t WHERE id = 2"), "line\nbreak\n");

    // A trigger's body keeps its semicolons; its own changes are not counted.
    const auto trigger = tool.run(
        {"sql", db},
        "CREATE TRIGGER [tr] AFTER INSERT ON [t] BEGIN UPDATE [t] SET [note] = ]]new;[[ "
        "WHERE [id] = NEW.[id]; END;\nINSERT INTO [t] ([id], [name]) VALUES (4, ]]four[[);\n"
        "UPDATE [t] SET [price] = 0 WHERE [id] > 100;");
    ASSERT_EQ(trigger.exitCode, 0) << trigger.err;
    // The insert reports 1 row even though the trigger also updated one.
    EXPECT_EQ(trigger.out, "0 rows changed\n\n1 row changed\n\n0 rows changed\n");
    EXPECT_EQ(sqliteRows(db, "SELECT note FROM t WHERE id = 4"), "new;\n");

    // Without --create a missing file is an error, not a new database.
    const std::string typo = tool.path("typo.sqlite");
    // The file must not be created as a side effect of the failed open.
    expectOneLineFailure(tool.run({"sql", typo, "SELECT 1"}), "no such file");
    EXPECT_FALSE(fs::exists(typo));
}

TEST_F(OxqelTool, RowsPrintAsAnAlignedTable) {
    const std::string db = tool.sample();
    const auto r =
        tool.run({"sql", db, "SELECT [id], [name] FROM [t] WHERE [id] <> 2 ORDER BY [id]"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Numbers are right-aligned under their header, and each dash row is as wide as its column.
    EXPECT_EQ(r.out,
              "id  name\n"
              "--  ------------\n"
              " 1  plain\n"
              " 3  \xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97\n"
              "(2 rows)\n");

    // TOP n and the literal markers are rewritten for the engine.
    const auto top = tool.run(
        {"sql", db, "SELECT TOP 1 [name] FROM [t] WHERE [name] <> ]]plain[[ ORDER BY [id]"});
    // The dash row is 26 wide, the length of the one selected name, so the header row stretches to
    // the widest value.
    EXPECT_EQ(top.out, "name\n--------------------------\nit's; \"quoted\", with comma\n(1 row)\n");
}

TEST_F(OxqelTool, CsvAndJsonReadBackThroughRealParsers) {
    const std::string db = tool.sample();
    const std::string query = "SELECT [id], [name], [price], [note] FROM [t] ORDER BY [id]";
    const auto csv = tool.run({"sql", db, query, "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // Python's csv reader turns the output back into lists, so quoting, the embedded comma, quotes
    // and line break are checked by a real parser. Every field comes back as text.
    EXPECT_EQ(python("import csv, json, sys\n"
                     "print(json.dumps(list(csv.reader(sys.stdin)), ensure_ascii=False))",
                     csv.out),
              "[[\"id\", \"name\", \"price\", \"note\"], [\"1\", \"plain\", \"1.5\", \"\"], "
              "[\"2\", \"it's; \\\"quoted\\\", with comma\", \"-2\", \"line\\nbreak\"], "
              "[\"3\", \"\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97\", "
              "\"1e+300\", \"\"]]\n");
    // NULL is an empty field, an empty text a quoted one.
    EXPECT_NE(csv.out.find("1,\"plain\",1.5,\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",1e+300,\"\"\n"), std::string::npos) << csv.out;

    // The last line prints the Python type of each value in the first row: ints, floats and nulls
    // must stay typed in the JSON.
    const auto json = tool.run({"sql", db, query, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(python("import json, sys\n"
                     "rows = json.load(sys.stdin)\n"
                     "print(json.dumps([[r[k] for k in ('id', 'name', 'price', 'note')] "
                     "for r in rows], ensure_ascii=False))\n"
                     "print(' '.join(type(v).__name__ for v in rows[0].values()))",
                     json.out),
              "[[1, \"plain\", 1.5, null], [2, \"it's; \\\"quoted\\\", with comma\", -2, "
              "\"line\\nbreak\"], [3, \"\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 "
              "\xE6\xBC\xA2\xE5\xAD\x97\", 1e+300, \"\"]]\n"
              "int str float NoneType\n");

    // Repeated column names stay apart; no rows is an empty array; changes go to stderr.
    const auto same = tool.run({"sql", db, "SELECT 1 AS a, 2 AS a WHERE 0", "--json"});
    // WHERE 0 yields no rows, and the output must still be a valid empty array.
    EXPECT_EQ(python("import json, sys\nprint(json.load(sys.stdin))", same.out), "[]\n");
    const auto dup = tool.run({"sql", db, "SELECT 1 AS a, 2 AS a", "--json"});
    // The second "a" becomes "a_2", so no value is lost to a duplicate object key.
    EXPECT_EQ(python("import json, sys\nprint(json.load(sys.stdin))", dup.out),
              "[{'a': 1, 'a_2': 2}]\n");
    // With --csv, the change count goes to stderr so stdout stays parseable and is empty here.
    const auto change = tool.run({"sql", db, "UPDATE [t] SET [price] = 1 WHERE [id] = 1", "--csv"});
    EXPECT_EQ(change.out, "");
    EXPECT_EQ(change.err, "1 row changed\n");
}

TEST_F(OxqelTool, BadInputsSayWhyInOneLine) {
    const std::string db = tool.sample();
    expectOneLineFailure(tool.run({"sql", tool.path("missing.sqlite"), "SELECT 1"}),
                         "missing.sqlite: no such file");
    OxTest::writeFile(tool.path("notes.txt"), "just some text\n");
    expectOneLineFailure(tool.run({"tables", tool.path("notes.txt")}), "not a database file");
    // tool.path("") names the test's folder itself.
    expectOneLineFailure(tool.run({"tables", tool.path("")}), "a folder, not a database file");
    expectOneLineFailure(
        tool.run({"tables", OxTest::testdata("sqlite/sqlcipher-4.0-testkey.db").string()}),
        "not a database file");
    // The backend's own report of why comes first.
    const auto encrypted =
        tool.run({"describe", OxTest::testdata("access/ace14_db2007-enc.accdb").string(), "T"});
    EXPECT_EQ(encrypted.exitCode, 1);
    EXPECT_NE(encrypted.err.find("the database is encrypted"), std::string::npos) << encrypted.err;
    EXPECT_NE(encrypted.err.find("cannot be opened as an Access database\n"), std::string::npos);
    expectOneLineFailure(tool.run({"describe", db, "nope"}), "no table or view nope in");
    expectOneLineFailure(tool.run({"sql", db, "--csv", "--json", "SELECT 1"}),
                         "choose one of --csv and --json");
    // A script holding only a comment counts as no statement.
    expectOneLineFailure(tool.run({"sql", db}, "-- nothing but a comment;\n"),
                         "no statement given");
    expectOneLineFailure(tool.run({"nonsense"}), "unknown command: nonsense");
    expectOneLineFailure(tool.run({"--log"}), "--log needs a file name");
}

TEST_F(OxqelTool, FailingStatementsReachStandardErrorAndTheLog) {
    const std::string db = tool.sample();
    const std::string log = tool.path("oxqel.log");
    // The middle statement is misspelled, so only the first CREATE may run. stdout holds just its
    // count.
    const auto r = tool.run({"sql", db, "--log", log},
                            "CREATE TABLE [before] ([x]);\nSELEC 1;\nCREATE TABLE [after] ([x]);");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "0 rows changed\n\n");
    EXPECT_NE(r.err.find("oxqel: library: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("syntax error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("oxqel: sql: the statement failed: SELEC 1\n"), std::string::npos);
    EXPECT_NE(OxTest::readFile(log).find("syntax error"), std::string::npos);
    // The statements after the failing one were not run.
    EXPECT_EQ(sqliteRows(db, "SELECT name FROM sqlite_master WHERE name IN ('before', 'after')"),
              "before\n");
}

TEST_F(OxqelTool, DataSourcesAreNamedByAnOdbcConnectionString) {
    // The "odbc:" prefix makes the rest a connection string, and the same sample file is reached
    // through the SQLite ODBC driver.
    const std::string db = "odbc:Driver=SQLite3;Database=" + tool.sample();
    const auto rows =
        tool.run({"sql", db, "SELECT [id], [name] FROM [t] WHERE [id] < 3 ORDER BY [id]", "--csv"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    EXPECT_EQ(
        python("import csv, json, sys\nprint(json.dumps(list(csv.reader(sys.stdin))))", rows.out),
        "[[\"id\", \"name\"], [\"1\", \"plain\"], [\"2\", \"it's; \\\"quoted\\\", with "
        "comma\"]]\n");
    const auto change = tool.run({"sql", db, "UPDATE [t] SET [price] = 0 WHERE [id] = 1"});
    EXPECT_EQ(change.exitCode, 0) << change.err;
    EXPECT_EQ(change.out, "1 row changed\n");
    // The SQLite driver has no standard catalogue views: the driver's catalog lists it.
    const auto tables = tool.run({"tables", db});
    EXPECT_EQ(tables.exitCode, 0) << tables.err;
    EXPECT_NE(tables.out.find("\nt "), std::string::npos) << tables.out;

    // The DSN does not exist. The error must echo the connection string with the PWD value
    // removed.
    const auto missing = tool.run({"tables", "odbc:DSN=oxqel-no-such-source;PWD=secret"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("oxqel: library: "), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("\noxqel: cannot connect to DSN=oxqel-no-such-source;PWD="),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.err.find("secret"), std::string::npos) << "passwords are masked";

    // A source that opens keeps its password out of later messages too.
    const auto describe = tool.run({"describe", db + ";PWD=secret", "nosuch"});
    EXPECT_EQ(describe.exitCode, 1);
    EXPECT_NE(describe.err.find("no table or view nosuch in odbc:"), std::string::npos)
        << describe.err;
    EXPECT_EQ(describe.err.find("secret"), std::string::npos) << describe.err;
}

TEST_F(OxqelTool, TablesAndDescribeShowTheSchema) {
    const std::string db = tool.sample();
    const auto tables = tool.run({"tables", db});
    ASSERT_EQ(tables.exitCode, 0) << tables.err;
    // Tables come in this order, t, v, pk2, not sorted by name. A view shows no row count.
    EXPECT_EQ(tables.out,
              "name  kind   rows\n"
              "----  -----  ----\n"
              "t     table     3\n"
              "v     view\n"
              "pk2   table     2\n");

    // "T" finds table t, and the header prints the stored name.
    const auto t = tool.run({"describe", db, "T"});
    ASSERT_EQ(t.exitCode, 0) << t.err;
    EXPECT_EQ(t.out,
              "table t\n\n"
              "column  type     size  nullable  default  filled  key\n"
              "------  -------  ----  --------  -------  ------  ---\n"
              "id      integer        null               auto      1\n"
              "name    wstring        not null  x\n"
              "price   double         null\n"
              "note    wstring        null\n"
              "\nprimary key: id\n"
              "\nindexes:\n"
              "  ix_name (name) UNIQUE\n");
    // A composite key: its columns are the caller's to fill, in key order.
    const auto pk = tool.run({"describe", db, "pk2"});
    // Column a has nothing under "filled", unlike id's "auto", and key position 1.
    EXPECT_NE(pk.out.find("\nprimary key: a, b\n"), std::string::npos) << pk.out;
    EXPECT_NE(pk.out.find("\na       wstring        null                         1\n"),
              std::string::npos)
        << pk.out;
    EXPECT_NE(pk.out.find("  sqlite_autoindex_pk2_1 (a, b) PRIMARY KEY\n"), std::string::npos)
        << pk.out;

    const std::string chinook = OxTest::testdata("sqlite/Chinook_Sqlite.sqlite").string();
    const auto listed = tool.run({"tables", chinook});
    // "Album" is padded to the width of Chinook's longest table name, and its 347 rows are
    // right-aligned.
    EXPECT_NE(listed.out.find("\nAlbum          table   347\n"), std::string::npos) << listed.out;
    // Lookup is case-insensitive here as well: "album" finds Album.
    const auto album = tool.run({"describe", chinook, "album"});
    EXPECT_NE(album.out.find("table Album\n"), std::string::npos) << album.out;
    EXPECT_NE(album.out.find("\nAlbumId "), std::string::npos) << album.out;
    EXPECT_NE(album.out.find("\nprimary key: AlbumId\n"), std::string::npos) << album.out;
    EXPECT_NE(album.out.find("IFK_AlbumArtistId (ArtistId)"), std::string::npos) << album.out;
}

TEST_F(OxqelTool, NamesAreCountedWhateverTheyHoldAndShownHarmlessly) {
    // Names written by another program: brackets, apostrophes, a terminal escape sequence.
    const std::string db = tool.path("names.sqlite");
    // Python creates three tables of 2, 3 and 4 rows, each name quoted with doubled double quotes.
    // Every row holds the same escape sequence.
    python(
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "for name, rows in (('a]b', 2), (\"it's\", 3), ('\\x1b[2J\\x1b[31mred', 4)):\n"
        "    q = '\"' + name.replace('\"', '\"\"') + '\"'\n"
        "    db.execute('CREATE TABLE %s (v TEXT)' % q)\n"
        "    db.executemany('INSERT INTO %s VALUES (?)' % q, [('\\x1b]0;title\\x07',)] * rows)\n"
        "db.commit()\n",
        "", {db});
    const auto tables = tool.run({"tables", db});
    ASSERT_EQ(tables.exitCode, 0) << tables.err;
    // The escape character shows as the four characters \x1b, so the last name is 18 wide and sets
    // the column width.
    EXPECT_EQ(tables.out,
              "name                kind   rows\n"
              "------------------  -----  ----\n"
              "a]b                 table     2\n"
              "it's                table     3\n"
              "\\x1b[2J\\x1b[31mred  table     4\n");

    // The aligned table escapes what a terminal would obey; CSV and JSON keep it exact.
    const std::string query = "SELECT v FROM \"\x1b[2J\x1b[31mred\" LIMIT 1";
    const auto shown = tool.run({"sql", db, query});
    // The dash row is 16 wide, the escaped value's length, not the raw value's.
    EXPECT_EQ(shown.out, "v\n----------------\n\\x1b]0;title\\x07\n(1 row)\n");
    const auto csv = tool.run({"sql", db, query, "--csv"});
    EXPECT_EQ(csv.out, "v\n\"\x1b]0;title\x07\"\n");
    const auto json = tool.run({"sql", db, query, "--json"});
    // repr of the parsed value shows the raw control characters came through JSON unchanged.
    EXPECT_EQ(python("import json, sys\nprint(repr(json.load(sys.stdin)[0]['v']))", json.out),
              "'\\x1b]0;title\\x07'\n");
    const auto missing = tool.run({"describe", db, "\x1b[31mnone"});
    // Error messages escape a name the same way as tables.
    EXPECT_EQ(missing.err, "oxqel: describe: no table or view \\x1b[31mnone in " + db + "\n");
}

TEST_F(OxqelTool, DemoRunsInAGivenFolderAndInATemporaryOne) {
    const std::string folder = tool.path("demo");
    const auto r = tool.run({"demo", folder});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // What it shows is the SQLite tests' (rewriting, natural order); here what it leaves.
    EXPECT_EQ(sqliteRows(folder + "/sample.sqlite",
                         "SELECT name FROM Track WHERE price < 0.5 "
                         "ORDER BY name"),
              "Don't Stop\nIntro\nTrack 1\nTrack 2\n");
    EXPECT_EQ(sqliteRows(folder + "/copy.sqlite", "SELECT count(*) FROM Track"), "8\n");
    EXPECT_EQ(sqliteRows(folder + "/tracks.sqlite", "SELECT count(*) FROM Track"), "8\n");
    // A second run in the same folder makes its files anew.
    EXPECT_EQ(tool.run({"demo", folder}).exitCode, 0);

    // With no arguments the tool runs the demo in a temporary folder, and "removed <path>" on its
    // own line reports what it deleted.
    const auto temporary = tool.run({});
    ASSERT_EQ(temporary.exitCode, 0) << temporary.err;
    const size_t removed = temporary.out.find("\nremoved ");
    ASSERT_NE(removed, std::string::npos) << temporary.out;
    // 9 is the length of "\nremoved ". The path runs from there to the next newline.
    const std::string path =
        temporary.out.substr(removed + 9, temporary.out.find('\n', removed + 1) - removed - 9);
    EXPECT_NE(path.find("oxqel-demo-"), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
}
}  // namespace
