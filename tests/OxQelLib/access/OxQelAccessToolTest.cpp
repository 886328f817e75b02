// The tool takes Access files wherever it takes a database, chosen by their content.
#include <gtest/gtest.h>

#include <filesystem>

#include "AccessTestSupport.h"
#include "SQLiteTestSupport.h"

namespace fs = std::filesystem;

namespace {
// Runs the built tool, whose path OXQEL_TOOL supplies, with these arguments after the program
// path, and returns its exit code and captured output.
OxTest::ProcessResult oxqel(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OXQEL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return OxTest::run(argv);
}
}  // namespace

TEST(AccessTool, SqlTablesDescribeAndCopyBothWays) {
    AccessTest::NewFile f("tool.mdb");
    ASSERT_TRUE(f.conn.createTable(L"T", L"Id", OxQel::Integer, 0, L"", true));
    ASSERT_TRUE(f.conn.createField(L"T", L"Name", OxQel::WString, 20, L"", true));
    ASSERT_TRUE(f.conn.closeDatabase());
    // Named without its extension: the content decides.
    const std::string db = f.dir.file("tool").string();
    // With no extension left, the tool can only recognise the file as Access by its content.
    fs::rename(f.path(), db);

    // The ]]…[[ markers make a text literal, so the apostrophe inside needs no escaping here.
    auto r = oxqel({"sql", db, "INSERT INTO [T] VALUES (1, ]]it's[[)"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = oxqel({"sql", db, "SELECT TOP 1 [Name] FROM [T]", "--csv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // In CSV the header stays bare and the text value is quoted.
    EXPECT_EQ(r.out, "Name\n\"it's\"\n");
    r = oxqel({"tables", db});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("T"), std::string::npos) << r.out;
    r = oxqel({"describe", db, "T"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Name"), std::string::npos) << r.out;

    // Out into a new SQLite file, and from SQLite into the Access file.
    const std::string out = f.dir.file("out.sqlite").string();
    // Without --table every table is copied, here only T, into a SQLite file the copy creates.
    r = oxqel({"copy", db, out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(OxSQLiteTest::RawDb(out).rows("SELECT Id, Name FROM T"),
              std::vector<std::string>({"1|it's"}));
    OxSQLiteTest::RawDb(out).exec(
        "CREATE TABLE U (a INTEGER, b TEXT); INSERT INTO U VALUES (2, 'x');");
    // --table U copies only the new table into the Access file, next to the existing T.
    r = oxqel({"copy", out, db, "--table", "U"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = oxqel({"sql", db, "SELECT [a], [b] FROM [U]", "--csv"});
    // The number is written bare and the text quoted.
    EXPECT_EQ(r.out, "a,b\n2,\"x\"\n") << r.err;
    // Each table is checked for its expected row count: T from the first insert, U from the copy.
    AccessTest::expectSoundFile(db, {{"T", 1}, {"U", 1}});
}
