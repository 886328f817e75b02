// The converter on real files of the three engines, each output read back by a reader that
// shares no code with ours, and the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "AccessTestSupport.h"
#include "ExcelTestSupport.h"
#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/excel/OxQelConnectionADOExcel.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelDatabaseConverter.h"
#include "SQLiteTestSupport.h"
#include "TestParamName.h"
#include "platform/core/OxText.h"
#include "support/HostileDatabase.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using Converter = OxQelDatabaseConverter;

namespace {
// Converts in into out; the converter's words for a failure in the test's output.
bool convert(Converter::ConversionMode mode, const fs::path& in, const fs::path& out,
             std::set<Converter::ConversionOption> options = {},
             OxQelProgressReactor* reactor = nullptr, std::wstring* failure = nullptr) {
    Converter converter(mode, std::move(options));
    converter.setProgressReactor(reactor);
    if (!converter.init(in.wstring(), out.wstring())) {
        ADD_FAILURE() << "init refused " << in << " -> " << out;
        return false;
    }
    const bool done = converter.convert();
    if (failure)
        *failure = converter.getFailure();
    else
        EXPECT_TRUE(done) << OxText::toUtf8(converter.getFailure());
    return done;
}

Converter::ConversionMode toSQLite(const fs::path& in) {
    return in.extension() == ".mdb" || in.extension() == ".accdb" ? Converter::AccessToSQLite
                                                                  : Converter::ExcelToSQLite;
}

std::vector<std::string> filesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(OxTest::testdata(folder)))
        if (e.is_regular_file())
            names.push_back(folder + "/" + e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The files the readers open at all: encrypted ones and damaged ones are refused on open,
// which the backends' own tests cover.
bool readable(const fs::path& file) {
    const std::wstring path = file.wstring();
    const OxQel::Util::SilentReporting quiet;
    std::unique_ptr<OxQelIConnection> c;
    if (file.extension() == ".mdb" || file.extension() == ".accdb")
        c = std::make_unique<OxQelConnectionADOAccess>();
    else if (file.extension() == ".xls" || file.extension() == ".xlsx")
        c = std::make_unique<OxQelConnectionADOExcel>();
    else
        c = std::make_unique<OxQelConnectionSQLite>();
    std::vector<OxQelTableDef> tables;
    const bool ok = c->openConnection(path, L"", L"", L"") &&
                    c->getTableDef(tables, OxQelTableDef::Table) && !tables.empty();
    c->closeDatabase();
    return ok;
}
}  // namespace

// A conversion that succeeds, or fails naming the table it could not convert and leaves
// no file: whatever the output engine cannot hold is refused, never changed.
bool convertOrRefuse(Converter::ConversionMode mode, const fs::path& in, const fs::path& out) {
    std::wstring failure;
    const OxQel::Util::SilentReporting quiet;
    if (convert(mode, in, out, {}, nullptr, &failure))
        return true;
    EXPECT_EQ(failure.rfind(L"table ", 0), 0u) << OxText::toUtf8(failure);
    EXPECT_FALSE(fs::exists(out));
    return false;
}

// A number bound for a column the model calls text (SQLite columns without a type, Access
// currency and decimal columns) becomes a text cell holding every digit: these files'
// workbooks hold the same values, but not the same kinds, so they are not compared.
const std::set<std::string> kNumbersAsText = {"sqlite/dbfuzz2-seed1.db",
                                              "access/ace14_calcFieldTestV2010.accdb",
                                              "access/ace14_testV2010.accdb"};

// Every readable test file, into each engine it is not, checked value for value.
class ConvertFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(ConvertFiles, EveryValueArrivesOrTheTableIsRefused) {
    const fs::path original = OxTest::testdata(GetParam());
    OxTest::TempDir dir;
    // A copy: the converter must never touch its input, and a test file stays as it is.
    const fs::path in = dir.file("in" + original.extension().string());
    fs::copy_file(original, in);
    // A workbook is opened for writing: the shared files may be read-only.
    fs::permissions(in, fs::perms::owner_write, fs::perm_options::add);
    if (!readable(in))
        GTEST_SKIP() << "no reader opens it";
    const std::string before = OxTest::readFile(in);
    const std::string ext = in.extension().string();
    const bool fromAccess = ext == ".mdb" || ext == ".accdb";
    const bool fromBook = ext == ".xls" || ext == ".xlsx";
    if (!fromAccess && !fromBook) {
        // SQLite into Access and back: dates as the same instants, everything else exactly.
        for (const char* kind : {".mdb", ".accdb"}) {
            SCOPED_TRACE(kind);
            const fs::path access = dir.file(std::string("out") + kind);
            const fs::path back = dir.file(std::string("back") + kind + ".sqlite");
            if (!convertOrRefuse(Converter::SQLiteToAccess, in, access))
                continue;
            AccessTest::expectSoundFile(access);
            ASSERT_TRUE(convert(Converter::AccessToSQLite, access, back));
            std::vector<std::string> options = {"--schema", "names"};
            for (const auto& [table, date] :
                 std::vector<std::pair<std::string, std::string>>{{"Employee", "BirthDate"},
                                                                  {"Employee", "HireDate"},
                                                                  {"Invoice", "InvoiceDate"}}) {
                if (GetParam() != "sqlite/Chinook_Sqlite.sqlite")
                    break;
                options.insert(options.end(), {"--ignore", table, date});
                const std::string instants =
                    "SELECT datetime(" + date + ") FROM " + table + " ORDER BY 1";
                EXPECT_EQ(OxSQLiteTest::RawDb(in).rows(instants),
                          OxSQLiteTest::RawDb(back).rows(instants));
            }
            EXPECT_EQ(OxTest::compareDatabases(in, back, options), "");
        }
        // SQLite into workbooks, read by xlrd and openpyxl, and back.
        for (const char* kind : {".xls", ".xlsx"}) {
            SCOPED_TRACE(kind);
            const fs::path book = dir.file(std::string("out") + kind);
            const fs::path back = dir.file(std::string("book") + kind + ".sqlite");
            if (!convertOrRefuse(Converter::SQLiteToExcel, in, book) ||
                kNumbersAsText.count(GetParam()))
                continue;
            EXPECT_EQ(OxExcelTest::compare("book", in, book), std::vector<std::string>{});
            ASSERT_TRUE(convert(Converter::ExcelToSQLite, book, back));
            EXPECT_EQ(OxExcelTest::compare("roundtrip", in, back), std::vector<std::string>{});
        }
    } else {
        // Into SQLite, and into the third engine: an Access file's workbook read by
        // xlrd against its SQLite file; a workbook's Access file back in SQLite against its
        // SQLite file.
        const fs::path sqlite = dir.file("out.sqlite");
        if (convertOrRefuse(toSQLite(in), in, sqlite)) {
            const fs::path third = dir.file(fromAccess ? "out.xls" : "out.mdb");
            if (convertOrRefuse(fromAccess ? Converter::AccessToExcel : Converter::ExcelToAccess,
                                in, third)) {
                if (fromAccess) {
                    if (!kNumbersAsText.count(GetParam())) {
                        EXPECT_EQ(OxExcelTest::compare("book", sqlite, third),
                                  std::vector<std::string>{});
                    }
                } else {
                    const fs::path back = dir.file("back.sqlite");
                    AccessTest::expectSoundFile(third);
                    ASSERT_TRUE(convert(Converter::AccessToSQLite, third, back));
                    EXPECT_EQ(OxTest::compareDatabases(sqlite, back, {"--schema", "none"}), "");
                }
            }
        }
    }
    EXPECT_EQ(OxTest::readFile(in), before);
}

std::vector<std::string> allFiles() {
    std::vector<std::string> all;
    for (const char* folder : {"sqlite", "access", "xls", "xlsx"}) {
        const auto names = filesOf(folder);
        all.insert(all.end(), names.begin(), names.end());
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(TestData, ConvertFiles, ::testing::ValuesIn(allFiles()),
                         [](const auto& info) { return testParamName(info.param); });

TEST(Converter, InitNamesTheOutputAndNeverOverwrites) {
    OxTest::TempDir dir;
    OxSQLiteTest::RawDb(dir.file("base.sqlite")).exec("CREATE TABLE t(a INTEGER);");
    Converter toAccess(Converter::SQLiteToAccess, {});
    ASSERT_TRUE(toAccess.init(dir.wfile("base.sqlite")));
    EXPECT_EQ(toAccess.getOutputPath(), dir.wfile("base.mdb"));
    OxTest::writeFile(dir.file("base.mdb"), "");
    for (const auto& [mode, in] : std::vector<std::pair<Converter::ConversionMode, std::string>>{
             {Converter::SQLiteToAccess, "base.sqlite"},  // the output is there
             {Converter::AccessToExcel, "missing.mdb"},
             {static_cast<Converter::ConversionMode>(6), "base.sqlite"}}) {
        Converter refusing(mode, {});
        EXPECT_FALSE(refusing.init(dir.wfile(in))) << in;
        EXPECT_FALSE(refusing.convert());
    }
    EXPECT_EQ(OxTest::readFile(dir.file("base.mdb")), "");
    EXPECT_EQ(Converter::outputExtension(Converter::AccessToExcel), L".xls");
}

// Reports the rows written, and throws once the last row of the last table is written.
class ThrowingReactor : public OxQelProgressReactor {
public:
    explicit ThrowingReactor(int tables, long lastRows) : m_tables(tables), m_last(lastRows) {}
    void setStepCount(int steps) override { EXPECT_EQ(steps, m_tables); }
    void advance(int steps) override { m_done += steps; }
    void rowsWritten(long rows) override {
        if (m_done == m_tables - 1 && rows == m_last)
            throw std::runtime_error("stopped by the test");
    }

private:
    int m_tables;
    long m_last;
    int m_done = 0;
};

TEST(Converter, AFailureAtTheLastRowLeavesNothing) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
    OxSQLiteTest::RawDb(in).exec(
        "CREATE TABLE a(x INTEGER); INSERT INTO a VALUES (1), (2);"
        "CREATE TABLE b(y TEXT); INSERT INTO b VALUES ('p'), ('q'), ('r');");
    const std::string before = OxTest::readFile(in);
    for (const auto mode : {Converter::SQLiteToAccess, Converter::SQLiteToExcel}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir.file(mode == Converter::SQLiteToAccess ? "o.accdb" : "o.xlsx");
        ThrowingReactor reactor(2, 3);
        OxSQLiteTest::LogCapture log;
        std::wstring failure;
        EXPECT_FALSE(convert(mode, in, out, {}, &reactor, &failure));
        EXPECT_NE(failure.find(L"table b"), std::wstring::npos) << OxText::toUtf8(failure);
    }
    EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"in.sqlite"});
    EXPECT_EQ(OxTest::readFile(in), before);
}

// A value the output cannot hold fails the conversion naming the table and the row; the
// names the engines find hardest arrive as they were.
TEST(Converter, LossFailsAndHardNamesArrive) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
    OxSQLiteTest::RawDb raw(in);
    raw.exec(
        "CREATE TABLE \"select\"(\"from\" INTEGER, \"a b\" TEXT, \"it's\" REAL);"
        "CREATE INDEX \"where\" ON \"select\"(\"a b\");"
        "INSERT INTO \"select\" VALUES (1, 'x', 2.5), (NULL, 'ü', -1e-5);"
        "CREATE TABLE empty(k INTEGER PRIMARY KEY, n TEXT); CREATE UNIQUE INDEX en ON empty(n);");
    for (const char* kind : {".mdb", ".xlsx"}) {
        SCOPED_TRACE(kind);
        // The Access writer refuses these names at its commit for now.
        if (kind == std::string(".xlsx"))
            raw.exec(
                "CREATE TABLE \"Ωmega 'q' x\"(v INTEGER); INSERT INTO \"Ωmega 'q' x\" VALUES (7);");
        const fs::path out = dir.file(std::string("out") + kind);
        ASSERT_TRUE(convert(
            kind == std::string(".mdb") ? Converter::SQLiteToAccess : Converter::SQLiteToExcel, in,
            out));
        const fs::path back = dir.file(std::string("back") + kind + ".sqlite");
        ASSERT_TRUE(convert(toSQLite(out), out, back));
        if (kind == std::string(".xlsx")) {
            // A sheet holds only doubles: numbers compare by value.
            EXPECT_EQ(OxExcelTest::compare("roundtrip", in, back), std::vector<std::string>{});
        } else {
            EXPECT_EQ(OxTest::compareDatabases(in, back, {"--schema", "none"}), "");
            // An empty table keeps its indexes.
            OxQelConnectionADOAccess access;
            ASSERT_TRUE(access.openConnection(out.wstring(), L"", L"", L""));
            std::vector<OxQelIndexDef> indexes;
            ASSERT_TRUE(access.getIndexDef(L"empty", indexes));
            EXPECT_EQ(indexes.size(), 2u);
        }
    }
    const fs::path loss = dir.file("loss.sqlite");
    OxSQLiteTest::RawDb(loss).exec(
        "CREATE TABLE big(id INTEGER, v INTEGER); INSERT INTO big VALUES (1, 1), (2, "
        "1099511627776);");
    const fs::path out = dir.file("loss.mdb");
    OxSQLiteTest::LogCapture log;
    std::wstring failure;
    EXPECT_FALSE(convert(Converter::SQLiteToAccess, loss, out, {}, nullptr, &failure));
    // The Access provider refuses the row when it runs: the table and the row are named.
    for (const wchar_t* named : {L"table big", L"row 2"})
        EXPECT_NE(failure.find(named), std::wstring::npos) << OxText::toUtf8(failure);
    EXPECT_FALSE(fs::exists(out));
}

// Numbers travel as numbers whatever the decimal separator of the user's locale, and the
// option makes dated text a date only for a SQLite input.
TEST(Converter, NumbersAndForcedDates) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
    OxSQLiteTest::RawDb(in).exec(
        "CREATE TABLE t(r REAL, i INTEGER, BirthDate TEXT, Name TEXT);"
        "INSERT INTO t VALUES (2.5, 1234567, '2020-01-02 03:04:05', 'Ann'),"
        "(1e-7, -3, NULL, '2,5');");
    for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        OxTest::ScopedLocale scoped(locale);
        const std::string tag = locale[0] == 'd' ? "de" : "en";
        const fs::path mdb = dir.file(tag + ".mdb");
        const fs::path back = dir.file(tag + ".sqlite");
        ASSERT_TRUE(convert(Converter::SQLiteToAccess, in, mdb, {Converter::ForceDateTypeByName}));
        OxQelConnectionADOAccess access;
        ASSERT_TRUE(access.openConnection(mdb.wstring(), L"", L"", L""));
        OxQelFieldDefArray fields;
        ASSERT_TRUE(access.getFieldDef(L"t", L"*", fields));
        EXPECT_EQ(fields[static_cast<size_t>(fields.getIndex(L"BirthDate"))].getFieldType(),
                  OxQel::Date);
        EXPECT_NE(fields[static_cast<size_t>(fields.getIndex(L"Name"))].getFieldType(),
                  OxQel::Date);
        access.closeDatabase();
        // From Access the option changes nothing: the date stays a date.
        ASSERT_TRUE(
            convert(Converter::AccessToSQLite, mdb, back, {Converter::ForceDateTypeByName}));
        EXPECT_EQ(OxSQLiteTest::RawDb(back).rows(
                      "SELECT typeof(r), r, typeof(i), i, datetime(BirthDate), Name FROM t"),
                  (std::vector<std::string>{"real|2.5|integer|1234567|2020-01-02 03:04:05|Ann",
                                            "real|1.0e-07|integer|-3|NULL|2,5"}));
    }
}

// The command picks the mode from the files, says what it made, and refuses to overwrite.
TEST(ConvertCommand, ModeFromTheFilesAndNoOverwrite) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("music.sqlite");
    OxSQLiteTest::RawDb(in).exec("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES (1), (2);");
    const fs::path out = dir.file("music.accdb");
    OxTest::ProcessResult made = OxTest::run({OXQEL_TOOL, "convert", in.string(), out.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("converted 1 table, 2 rows"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("SQLiteToAccess"), std::string::npos) << made.out;
    const std::string written = OxTest::readFile(out);
    OxTest::ProcessResult again = OxTest::run({OXQEL_TOOL, "convert", in.string(), out.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(OxTest::readFile(out), written);
    // The content decides the input's kind, whatever its name.
    const fs::path renamed = dir.file("named-like-a-book.xls");
    fs::copy_file(out, renamed);
    OxTest::ProcessResult back =
        OxTest::run({OXQEL_TOOL, "convert", renamed.string(), dir.file("back.db").string()});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.out.find("AccessToSQLite"), std::string::npos) << back.out;
}
