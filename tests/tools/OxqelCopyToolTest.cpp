// "oxqel copy": what it says it copied is what the destination holds, whole databases and
// chosen tables, with its progress bar on a terminal only.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "OxqelToolTestSupport.h"

namespace fs = std::filesystem;
using OxqelTest::sqliteRows;

namespace {
// Fields start at -1 and empty so that output summaryOf cannot parse fails every count and "how"
// check, instead of passing by chance.
struct Summary {
    long tables = -1;
    long rows = -1;
    std::string how;
};

Summary summaryOf(const std::string& out) {
    // The whole output must be this one line; for example "copied 1 table, 3 rows in 0.02 s (table
    // by table)\n" gives tables 1, rows 3 and how "table by table". Any extra line makes it fail
    // to match.
    static const std::regex line(R"(^copied (\d+) tables?, (\d+) rows? in [0-9.]+ s \((.*)\)\n$)");
    std::smatch m;
    Summary s;
    if (std::regex_match(out, m, line)) {
        s.tables = std::stol(m[1]);
        s.rows = std::stol(m[2]);
        s.how = m[3];
    }
    return s;
}

// Every table of a SQLite file with its row count, by python's own sqlite3 module.
std::string tableCounts(const std::string& file) {
    // Prints the table count, the total row count, then name=count pairs sorted by name, as in "2
    // 5 pk2=2 t=3\n". The source is opened read-only, and names starting with sqlite are left out.
    return OxqelTest::python(
        "import sqlite3, sys\n"
        "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
        "names = [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'table' "
        "AND name NOT LIKE 'sqlite%' ORDER BY name\")]\n"
        "counts = [db.execute('SELECT count(*) FROM \"%s\"' % n).fetchone()[0] for n in names]\n"
        "print(len(names), sum(counts), ' '.join('%s=%d' % p for p in zip(names, counts)))\n",
        "", {file});
}

class OxqelCopy : public ::testing::Test {
protected:
    OxqelTest::Tool tool;
};

TEST_F(OxqelCopy, AWholeDatabaseBecomesANewFileAndTheSummaryCountsIt) {
    const std::string chinook = OxTest::testdata("sqlite/Chinook_Sqlite.sqlite").string();
    const std::string copy = tool.path("chinook-copy.sqlite");
    const auto r = tool.run({"copy", chinook, copy});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress bar outside a terminal";
    const Summary s = summaryOf(r.out);
    EXPECT_EQ(s.how, "as a file") << r.out;
    // rfind(prefix, 0) == 0 means the real counts begin with the summary's own figures, so the
    // summary cannot claim more or fewer tables or rows than the copy holds.
    EXPECT_EQ(tableCounts(copy), tableCounts(chinook));
    EXPECT_EQ(
        tableCounts(copy).rfind(std::to_string(s.tables) + " " + std::to_string(s.rows) + " ", 0),
        0u)
        << r.out << tableCounts(copy);
    // Nothing is left beside it.
    size_t files = 0;
    // Any name containing ".oxqel-" adds 100, so one leftover work file makes the total at least
    // 101. A total of exactly 1 means the copy is the only file in its folder.
    for (const auto& e : fs::directory_iterator(fs::path(copy).parent_path()))
        files += e.path().filename().string().find(".oxqel-") == std::string::npos ? 1 : 100;
    EXPECT_EQ(files, 1u);
}

TEST_F(OxqelCopy, ChosenTablesAreAddedTableByTable) {
    const std::string sample = tool.sample();
    const std::string target = tool.path("target.sqlite");
    // "t" and "T" name the same table: the summary below counts it once.
    const auto first = tool.run({"copy", sample, target, "--table", "t", "--table", "T"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "") << "no progress bar outside a terminal";
    Summary s = summaryOf(first.out);
    EXPECT_EQ(s.tables, 1);
    EXPECT_EQ(s.rows, 3);
    EXPECT_EQ(s.how, "table by table");
    EXPECT_EQ(tableCounts(target), "1 3 t=3\n");
    // Comparing "note IS NULL" checks that NULLs arrive as NULL and not as empty text.
    EXPECT_EQ(sqliteRows(target, "SELECT id, name, note IS NULL FROM t ORDER BY id"),
              sqliteRows(sample, "SELECT id, name, note IS NULL FROM t ORDER BY id"));

    // An existing destination takes further tables; --threads says why it stays on one.
    const auto second = tool.run({"copy", sample, target, "--table", "pk2", "--threads"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    s = summaryOf(second.out);
    EXPECT_EQ(s.rows, 2);
    // With --threads, the reason for staying on one thread is part of the summary's parenthesis.
    EXPECT_EQ(s.how, "table by table on one thread: the destination takes one writer at a time");
    EXPECT_EQ(tableCounts(target), "2 5 pk2=2 t=3\n");

    // A table the destination has takes the rows again only when asked.
    ASSERT_EQ(tool.run({"sql", sample,
                        "CREATE TABLE [plain] ([v] TEXT); "
                        "INSERT INTO [plain] VALUES (]]a[[), (]]b[[)"})
                  .exitCode,
              0);
    // The first copy of plain succeeds because the destination lacks it. The second one below is
    // refused, and the counts show the target unchanged at 3 tables and 7 rows.
    ASSERT_EQ(tool.run({"copy", sample, target, "--table", "plain"}).exitCode, 0);
    const auto again = tool.run({"copy", sample, target, "--table", "plain"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "oxqel: copy: " + target +
                             " already has a table plain: --append adds the source's rows to it\n");
    EXPECT_EQ(tableCounts(target), "3 7 pk2=2 plain=2 t=3\n");
    const auto appended = tool.run({"copy", sample, target, "--table", "plain", "--append"});
    ASSERT_EQ(appended.exitCode, 0) << appended.err;
    // The append adds plain's 2 source rows again: plain goes from 2 to 4 and the total from 7 to
    // 9.
    EXPECT_EQ(tableCounts(target), "3 9 pk2=2 plain=4 t=3\n");
}

// Outside a terminal there is none: AWholeDatabaseBecomesANewFileAndTheSummaryCountsIt.
TEST_F(OxqelCopy, TheProgressBarIsDrawnOnATerminalOnly) {
    // This is the only run in this file given true as the third argument; the test's name makes it
    // the terminal case.
    const auto shown =
        tool.run({"copy", tool.sample(), tool.path("new.sqlite"), "--table", "t", "--table", "pk2"},
                 "", true);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // Two tables make two steps of a 30-wide bar: after the first, 15 of 30 are filled, after the
    // second all 30. Each redraw starts with a carriage return.
    EXPECT_NE(shown.err.find("\r[###############               ] 1/2 tables"), std::string::npos)
        << shown.err;
    EXPECT_NE(shown.err.find("\r[##############################] 2/2 tables"), std::string::npos);
    // 5 rows are t's 3 plus pk2's 2.
    EXPECT_EQ(summaryOf(shown.out).rows, 5) << shown.out;
}

TEST_F(OxqelCopy, WorkbooksAreTakenBothWaysChosenByTheirContent) {
    const std::string sample = tool.sample();
    auto r = tool.run({"copy", sample, tool.path("book.xlsx"), "--table", "pk2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Under a name with no workbook extension, tables and copy must still read it, so the format
    // is judged from the bytes.
    fs::rename(tool.path("book.xlsx"), tool.path("book.data"));
    r = tool.run({"tables", tool.path("book.data")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("pk2"), std::string::npos) << r.out;
    r = tool.run({"copy", tool.path("book.data"), tool.path("back.sqlite")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tableCounts(tool.path("back.sqlite")), "1 2 pk2=2\n");

    // A table the format cannot hold fails the copy; the new workbook is not left behind.
    const std::string longText = tool.path("long.sqlite");
    // hex of a 20000-byte zeroblob is 40000 '0' characters, turned into 40000 'x'. One text that
    // long is what the .xls destination is expected to refuse.
    OxqelTest::sqliteScript(
        longText,
        "CREATE TABLE b(t TEXT); INSERT INTO b VALUES (replace(hex(zeroblob(20000)), '0', 'x'));");
    r = tool.run({"copy", longText, tool.path("new.xls")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("copy failed: table b"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tool.path("new.xls")));
}

TEST_F(OxqelCopy, NothingIsOverwrittenOrLeftHalfWritten) {
    const std::string sample = tool.sample();
    const std::string other = tool.sample("other.sqlite");
    const std::string before = OxTest::readFile(other);

    // Without --replace an existing destination is refused, and its bytes are compared to show it
    // was not touched.
    auto r = tool.run({"copy", sample, other});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("exists: --replace makes it anew"), std::string::npos) << r.err;
    EXPECT_EQ(OxTest::readFile(other), before);

    r = tool.run({"copy", sample, sample, "--table", "t"});
    EXPECT_NE(r.err.find("the same file"), std::string::npos) << r.err;

    // Rows the destination refuses: the table's copy is undone and the failure said.
    r = tool.run({"copy", sample, other, "--table", "t", "--append"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("oxqel: copy failed: table t: the destination refused row 1 of table t"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tableCounts(other), "2 5 pk2=2 t=3\n");

    OxTest::writeFile(tool.path("notes.txt"), "text");
    r = tool.run({"copy", sample, tool.path("notes.txt"), "--replace"});
    EXPECT_NE(r.err.find("not a SQLite database; not replaced"), std::string::npos) << r.err;
    EXPECT_EQ(OxTest::readFile(tool.path("notes.txt")), "text");

    // --replace makes the file anew: only pk2 is in it afterwards, and the t that was there is
    // gone.
    r = tool.run({"copy", sample, other, "--replace", "--table", "pk2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tableCounts(other), "1 2 pk2=2\n");

    for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"copy", sample, tool.path("new.sqlite"), "--table", "nope"},
              "no table nope in the source"},
             {{"copy", tool.path("missing.sqlite"), tool.path("new.sqlite")}, "no such file"},
             {{"copy", sample, tool.path("no/folder/new.sqlite")}, "does not exist"},
             {{"copy", sample}, "usage: oxqel copy"},
             {{"copy", sample, tool.path("new.sqlite"), "--fast"}, "unknown option --fast"},
         }) {
        // Each case must exit 1 and name its reason. None may create new.sqlite, which is checked
        // once after the loop.
        r = tool.run(args);
        EXPECT_EQ(r.exitCode, 1) << says;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(tool.path("new.sqlite")));
}

TEST_F(OxqelCopy, NewAccessFilesAppearOnlyWhenComplete) {
    const std::string sample = tool.sample();
    // Each Access file is read back into SQLite to check that the pk2 rows survived the trip.
    for (const std::string name : {"new.accdb", "new.mdb"}) {
        auto r = tool.run({"copy", sample, tool.path(name), "--table", "pk2"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = tool.run({"copy", tool.path(name), tool.path(name + ".sqlite")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(tableCounts(tool.path(name + ".sqlite")), "1 2 pk2=2\n");
    }
    // A 64-bit integer has no place in an .mdb: no file, and nothing hidden left beside it.
    const std::string big = tool.path("big.sqlite");
    OxqelTest::sqliteScript(big,
                            "CREATE TABLE b(n INTEGER); INSERT INTO b VALUES (1099511627776);");
    // Entries in the tool's folder are counted before the failing copy. An equal count afterwards
    // rules out both lost.mdb and any hidden work file.
    const auto before = std::distance(fs::directory_iterator(tool.path("")), {});
    const auto r = tool.run({"copy", big, tool.path("lost.mdb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("copy failed: table b"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(tool.path("")), {}), before);
}
}  // namespace
