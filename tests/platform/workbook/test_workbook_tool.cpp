// "oxqel dump" on workbooks, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Puts OXQEL_TOOL in front as the program to run, so each test passes only the subcommand and its
// arguments; the result carries the exit code and standard output.
OxTest::ProcessResult oxqel(std::vector<std::string> args) {
    args.insert(args.begin(), OXQEL_TOOL);
    return OxTest::run(args);
}
// Resolves a path relative to the test data directory and returns it as a string, ready to go into
// an argument list.
std::string data(const char* rel) {
    return OxTest::testdata(rel).string();
}
}  // namespace

TEST(WorkbookTool, ListsSheetsAndPrintsOne) {
    // Given only a file, dump prints a header and then one tab-separated line per sheet with its
    // visibility and extent; here the two hidden sheets report 0 rows and 0 columns.
    auto r = oxqel({"dump", data("xls/any_sheets.xls")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "sheet\tvisibility\trows\tcolumns\nVisible\tvisible\t5\t2\n"
              "Hidden\thidden\t0\t0\nVeryHidden\tveryhidden\t0\t0\n");

    // With a sheet name and --csv the rows are printed. The first 100 characters are exactly the
    // first two lines (59 plus 41), so dates come out as ISO days, date-times with a T, and an
    // empty cell as an empty field.
    r = oxqel({"dump", data("xls/Test_num_double_date_bool_string.xls"), "Sheet1", "--csv"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 100),
              "1,1.02,2009-05-11,1,next value is null,2009-05-07T11:01:02\n"
              "2,2.04,2009-05-18,1,,2009-05-08T11:01:02\n");

    // The name is asked for as "feuil1" but the JSON names the sheet "Feuil1", so sheet lookup
    // ignores case; each error cell is printed as its error text.
    r = oxqel({"dump", data("xlsx/errors.xlsx"), "feuil1", "--json"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "{\"sheet\":\"Feuil1\",\"columns\":1,\"rows\":[[\"#DIV/0!\"],[\"#NAME?\"],"
              "[\"#VALUE!\"],[\"#NULL!\"],[\"#REF!\"],[\"#NUM!\"],[\"#N/A\"]]}\n");
}

TEST(WorkbookTool, FailuresExitNonZero) {
    OxTest::TempDir dir;
    const std::string in = dir.file("in.csv").string(), broken = dir.file("broken.csv").string();
    OxTest::writeFile(in, "a,b\n");
    OxTest::writeFile(broken, "\"open");
    // Each case is the argument list after "dump": two files that cannot be read, a sheet that
    // does not exist, an output extension that is not a workbook, an input whose sheet name has a
    // colon, and CSV with an unterminated quote.
    const std::vector<std::string> cases[] = {
        {data("xls/Test_git_issue_242_xor_pwd_password.xls")},
        {data("xls/as3xls_BIFF2.xls")},
        {data("xls/any_sheets.xls"), "NoSuchSheet"},
        {"--write", dir.file("out.txt").string(), in},
        {"--write", dir.file("out.xls").string(), "a:b=" + in},  // not a sheet name
        {"--write", dir.file("out.xlsx").string(), broken}};
    for (const auto& args : cases) {
        std::vector<std::string> argv{"dump"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Every failure must exit with exactly 1, and the failing arguments are printed with the
        // message.
        EXPECT_EQ(oxqel(argv).exitCode, 1) << testing::PrintToString(args);
    }
    // Only the two inputs are left, so no failed --write leaves behind an output or a temporary
    // file.
    EXPECT_EQ(OxTest::fileNames(dir.path()), (std::vector<std::string>{"broken.csv", "in.csv"}));
}

TEST(WorkbookTool, WritesWorkbooksFromCsvThatDumpBackTheSame) {
    OxTest::TempDir dir;
    // Quoted fields stay texts; unquoted ones are typed. The dump quotes the texts that
    // would otherwise read as another type, so the text comes back unchanged.
    const std::string csv =
        "name,when,n,flag,err,empty\n"
        "\"123\",2021-01-01,1.5,TRUE,#N/A,\n"
        "\"say \"\"hi\"\", then go\",2021-01-01T10:10:10,-0,FALSE,#DIV/0!,\"\"\n"
        ",,\n"
        "ünï,10:30:00,1e+300,\"TRUE\",x,\" padded \"\n";
    OxTest::writeFile(dir.file("first.csv"), csv);
    OxTest::writeFile(dir.file("second.csv"), "only\n");
    for (const char* out : {"book.xls", "book.xlsx"}) {
        const std::string path = dir.file(out).string();
        // The first input is not named, so its sheet is named after the file stem ("first");
        // "Name=path" gives the second input its sheet name.
        auto w = oxqel({"dump", "--write", path, dir.file("first.csv").string(),
                        "Named Sheet=" + dir.file("second.csv").string()});
        ASSERT_EQ(w.exitCode, 0) << out;
        auto list = oxqel({"dump", path});
        // "first" has 5 rows (the header plus four) and 6 columns, the width of the header row.
        EXPECT_EQ(list.out,
                  "sheet\tvisibility\trows\tcolumns\nfirst\tvisible\t5\t6\n"
                  "Named Sheet\tvisible\t1\t1\n")
            << out;
        auto back = oxqel({"dump", path, "first", "--csv"});
        EXPECT_EQ(back.exitCode, 0);
        // The empty third row comes back as a row of empty fields across the sheet.
        std::string expected = csv;
        // The third CSV row has three empty fields, but it is dumped across the sheet's 6 columns,
        // which needs five commas.
        expected.replace(expected.find(",,\n"), 3, ",,,,,\n");
        EXPECT_EQ(back.out, expected) << out;
    }
}

TEST(WorkbookTool, AnExistingFileIsWrittenAnewOnlyWhenAskedAndOnlyAWorkbook) {
    OxTest::TempDir dir;
    const std::string in = dir.file("in.csv").string();
    const std::string out = dir.file("book.xlsx").string();
    OxTest::writeFile(in, "a,b\n");
    ASSERT_EQ(oxqel({"dump", "--write", out, in}).exitCode, 0);
    const std::string first = OxTest::readFile(out);
    OxTest::writeFile(in, "c\n");
    // The target now exists, so a write without --replace fails and leaves the earlier bytes
    // untouched.
    EXPECT_EQ(oxqel({"dump", "--write", out, in}).exitCode, 1);
    EXPECT_EQ(OxTest::readFile(out), first);
    // With --replace the workbook is written anew; its only sheet takes the input's stem, "in".
    ASSERT_EQ(oxqel({"dump", "--write", out, in, "--replace"}).exitCode, 0);
    EXPECT_EQ(oxqel({"dump", out, "in", "--csv"}).out, "c\n");

    // A database under a workbook's name is not a workbook to replace.
    const std::string db = dir.file("data.xls").string();
    // A SQLite database is given an .xls name, so the extension alone cannot decide whether the
    // file may be replaced.
    fs::copy_file(OxTest::testdata("sqlite/Chinook_Sqlite.sqlite"), db);
    const std::string database = OxTest::readFile(db);
    EXPECT_EQ(oxqel({"dump", "--write", db, in}).exitCode, 1);
    // Even --replace refuses, and the database bytes stay as they were.
    EXPECT_EQ(oxqel({"dump", "--write", db, in, "--replace"}).exitCode, 1);
    EXPECT_EQ(OxTest::readFile(db), database);
    // Only in.csv, book.xlsx and data.xls remain, so no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);  // nothing beside
}
