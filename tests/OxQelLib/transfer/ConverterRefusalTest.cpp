// What an output cannot hold is refused by its column and value (by the Access provider at
// the insert, by a workbook when it is written out), and the converter adds the table and the
// row; with losses accepted such a value becomes NULL and is listed. Inputs it cannot read
// fail without touching another file.
#include <gtest/gtest.h>

#include <filesystem>

#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/transfer/OxQelDatabaseConverter.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

// Each INSERT exceeds its column's limit: 300 is too large for BYTE, eight characters are too long
// for TEXT(5), and `x` is not a number for LONG. The final INSERT, holding exactly 255 and five
// characters, is accepted.
TEST(ConverterRefusal, TheProviderNamesTheColumnAndTheValue) {
    OxTest::TempDir dir;
    OxQelConnectionADOAccess db;
    ASSERT_TRUE(db.createDatabase(dir.wfile("db.mdb"), L"", L"", L""));
    ASSERT_TRUE(db.openConnection(dir.wfile("db.mdb"), L"", L"", L""));
    ASSERT_TRUE(db.execute(L"CREATE TABLE [t] ([b] BYTE, [s] TEXT(5), [n] LONG)"));
    const struct {
        const wchar_t* insert;
        const char* named;
    } refused[] = {
        {L"INSERT INTO [t] ([b]) VALUES (300)", "(column b, value 300)"},
        {L"INSERT INTO [t] ([s]) VALUES ('abcdefgh')", "(column s, value 'abcdefgh')"},
        {L"INSERT INTO [t] ([n]) VALUES ('x')", "(column n, value 'x')"},
    };
    for (const auto& r : refused) {
        // The trace attaches the expected wording to any failure in the loop, so it is clear which
        // insert was being checked.
        SCOPED_TRACE(r.named);
        OxSQLiteTest::LogCapture log;
        EXPECT_FALSE(db.execute(r.insert));
        EXPECT_TRUE(log.contains(r.named)) << log.text();
    }
    EXPECT_TRUE(db.execute(L"INSERT INTO [t] ([b], [s], [n]) VALUES (255, 'abcde', 7)"));
}

TEST(ConverterRefusal, AConversionNamesTableRowColumnAndValue) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
    // 1099511627776 is 2^40, more than Access's 32-bit LONG holds, so the second row is refused;
    // without accepting losses the conversion fails.
    OxSQLiteTest::RawDb(in).exec(
        "CREATE TABLE big(id INTEGER, v INTEGER); INSERT INTO big VALUES (1, 1), (2, "
        "1099511627776);");
    const fs::path out = dir.file("out.mdb");
    OxQelDatabaseConverter converter(OxQelDatabaseConverter::SQLiteToAccess, {});
    ASSERT_TRUE(converter.init(in.wstring(), out.wstring()));
    const OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(converter.convert());
    const std::string failure = OxText::toUtf8(converter.getFailure());
    for (const char* named : {"table big", "row 2", "column v", "1099511627776"})
        EXPECT_NE(failure.find(named), std::string::npos) << failure;
    // A failed conversion leaves no output file behind.
    EXPECT_FALSE(fs::exists(out));
}

TEST(ConverterRefusal, AWorkbookRefusingAtItsWriteNamesColumnAndValue) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
    OxSQLiteTest::RawDb(in).exec(
        "CREATE TABLE t(d DATETIME); INSERT INTO t VALUES ('1850-01-01');");
    const fs::path out = dir.file("out.xlsx");
    // Accepting losses covers values refused at the insert; this one is refused later.
    OxQelDatabaseConverter converter(OxQelDatabaseConverter::SQLiteToExcel,
                                     {OxQelDatabaseConverter::AcceptLosses});
    ASSERT_TRUE(converter.init(in.wstring(), out.wstring()));
    const OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(converter.convert());
    const std::string failure = OxText::toUtf8(converter.getFailure());
    for (const char* named : {"table t", "column d", "1850-01-01"})
        EXPECT_NE(failure.find(named), std::string::npos) << failure;
    EXPECT_FALSE(fs::exists(out));
}

TEST(ConverterRefusal, AColumnOfNoTypeIsNamed) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
    // Column `a` is declared without a type, and the converter refuses it by name rather than
    // choosing one.
    OxSQLiteTest::RawDb(in).exec("CREATE TABLE u(a, b TEXT); INSERT INTO u VALUES (1, 'x');");
    const fs::path out = dir.file("out.mdb");
    OxQelDatabaseConverter converter(OxQelDatabaseConverter::SQLiteToAccess, {});
    ASSERT_TRUE(converter.init(in.wstring(), out.wstring()));
    OxSQLiteTest::LogCapture log;
    EXPECT_FALSE(converter.convert());
    EXPECT_TRUE(log.contains("The column a of table u has no type")) << log.text();
    EXPECT_FALSE(fs::exists(out));
}

TEST(ConverterRefusal, ADamagedInputWithASemicolonInItsPathNamesNoOtherFile) {
    OxTest::TempDir dir;
    OxQelConnectionADOAccess other;
    // A real database named `a` sits beside the input, so a path cut at its semicolon would find
    // that file; the conversion must still fail on the input itself.
    ASSERT_TRUE(other.createDatabase(dir.wfile("a"), L"", L"", L""));
    const fs::path in = dir.file("a;b.mdb");
    // 4096 bytes of `x` are no valid Access file.
    OxTest::writeFile(in, std::string(4096, 'x'));
    OxQelDatabaseConverter converter(OxQelDatabaseConverter::AccessToSQLite, {});
    ASSERT_TRUE(converter.init(in.wstring(), dir.wfile("out.sqlite")));
    const OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(converter.convert());
    EXPECT_FALSE(fs::exists(dir.file("out.sqlite")));
}

// Rows 2 and 4 hold the too-large integer, and rows 3 and 4 the year-50 date. Each loss is listed
// in row order; within row 4 the date, refused at binding, comes before the integer refused at the
// insert.
TEST(ConverterRefusal, AcceptedLossesAreWrittenAsNullAndListed) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
    // v: a 64-bit integer the provider refuses at the insert; d: a date refused at binding.
    OxSQLiteTest::RawDb(in).exec(
        "CREATE TABLE t(id INTEGER, v INTEGER, d DATETIME); INSERT INTO t VALUES "
        "(1, 1, '2020-01-02'), (2, 1099511627776, '2020-01-03'), (3, 5, '0050-01-01'), "
        "(4, 1099511627776, '0050-01-01');");
    const fs::path out = dir.file("out.mdb");
    OxQelDatabaseConverter converter(OxQelDatabaseConverter::SQLiteToAccess,
                                     {OxQelDatabaseConverter::AcceptLosses});
    ASSERT_TRUE(converter.init(in.wstring(), out.wstring()));
    const OxQel::Util::SilentReporting quiet;
    ASSERT_TRUE(converter.convert()) << OxText::toUtf8(converter.getFailure());
    std::vector<std::string> listed;
    for (const OxQelNotKept& lost : converter.getNotKept())
        listed.push_back(OxText::toUtf8(lost.table + L": " + lost.element));
    const std::vector<std::string> expected = {
        "t: the value '1099511627776' of column v in row 2 (written as NULL)",
        "t: the value '0050-01-01' of column d in row 3 (written as NULL)",
        "t: the value '0050-01-01' of column d in row 4 (written as NULL)",
        "t: the value '1099511627776' of column v in row 4 (written as NULL)"};
    EXPECT_EQ(listed, expected);
    // In mdb-export's CSV an empty field is a NULL, so v is empty in rows 2 and 4 and d in rows 3
    // and 4, while the other values survive.
    const OxTest::ProcessResult rows = OxTest::run({"mdb-export", "-T", "%F", out.string(), "t"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    EXPECT_EQ(rows.out, "id,v,d\n1,1,\"2020-01-02\"\n2,,\"2020-01-03\"\n3,5,\n4,,\n");
}
