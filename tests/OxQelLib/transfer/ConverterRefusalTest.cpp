// A value an Access file cannot hold is refused by its column and value: by the provider
// at the insert, and by the converter, which adds the table and the row.
#include <gtest/gtest.h>

#include <filesystem>

#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/transfer/OxQelDatabaseConverter.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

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
    EXPECT_FALSE(fs::exists(out));
}

TEST(ConverterRefusal, AColumnOfNoTypeIsNamed) {
    OxTest::TempDir dir;
    const fs::path in = dir.file("in.sqlite");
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
    ASSERT_TRUE(other.createDatabase(dir.wfile("a"), L"", L"", L""));
    const fs::path in = dir.file("a;b.mdb");
    OxTest::writeFile(in, std::string(4096, 'x'));
    OxQelDatabaseConverter converter(OxQelDatabaseConverter::AccessToSQLite, {});
    ASSERT_TRUE(converter.init(in.wstring(), dir.wfile("out.sqlite")));
    const OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(converter.convert());
    EXPECT_FALSE(fs::exists(dir.file("out.sqlite")));
}
