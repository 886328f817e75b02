// Fixed-point decimals keep their precision and scale when a copy makes their table in
// another engine.
#include <gtest/gtest.h>

#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

// An Access Decimal column is made NUMERIC(p,s) in SQLite (it was INTEGER, which took the
// fractions' digits for text), and its values arrive as numbers.
TEST(DecimalCopy, AnAccessDecimalIsDeclaredWithItsPrecisionAndScaleInSQLite) {
    OxTest::TempDir dir;
    OxQelConnectionADOAccess access;
    ASSERT_TRUE(access.createDatabase(dir.wfile("d.mdb"), L"", L"", L""));
    ASSERT_TRUE(access.openConnection(dir.wfile("d.mdb"), L"", L"", L""));
    ASSERT_TRUE(
        access.execute(L"CREATE TABLE [d] ([id] LONG, [price] DECIMAL(28,10), "
                       L"[whole] DECIMAL(18,0), [plain] DOUBLE)"));
    ASSERT_TRUE(access.execute(L"INSERT INTO [d] VALUES (1, 12.5, -7, 0.5)"));
    ASSERT_TRUE(access.execute(L"INSERT INTO [d] VALUES (2, 0, NULL, NULL)"));
    OxQelConnectionSQLite sqlite;
    ASSERT_TRUE(sqlite.createDatabase(dir.wfile("d.sqlite"), L"", L"", L""));
    ASSERT_TRUE(sqlite.openConnection(dir.wfile("d.sqlite"), L"", L"", L""));
    OxQelImportExportDatabase copier(access, sqlite, nullptr);
    ASSERT_EQ(copier.run(), OxQel::NoError) << OxText::toUtf8(copier.getFailure());
    sqlite.closeDatabase();

    OxSQLiteTest::RawDb copy(dir.file("d.sqlite"));
    EXPECT_EQ(copy.rows("SELECT name, type FROM pragma_table_info('d')"),
              (std::vector<std::string>{"id|INTEGER", "price|NUMERIC(28,10)", "whole|NUMERIC(18,0)",
                                        "plain|REAL"}));
    EXPECT_EQ(copy.rows("SELECT id, price, typeof(price), whole FROM d ORDER BY id"),
              (std::vector<std::string>{"1|12.5|real|-7", "2|0|integer|NULL"}));
}
