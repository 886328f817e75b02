// Links from an Access file to a table of the private PostgreSQL server, through ODBC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "AccessTestSupport.h"
#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestEnv.h"

namespace {
// Re-exports the protected createAttachedTable so the test can link a table from a raw ODBC
// connect string, not only through the library's PostgreSQL form.
class LinkingAccess : public OxQelConnectionADOAccess {
public:
    using OxQelConnectionADOAccess::createAttachedTable;
};
}  // namespace

TEST(AccessServerLink, PostgreSqlTablesReadThroughLinks) {
    ODBC_REQUIRE_POSTGRES();
    const auto& env = OdbcTest::Env::get();
    // The process id in the remote table name keeps two runs against the same server from meeting
    // on one table.
    const std::wstring remote = L"access_link_" + std::to_wstring(::getpid());
    OxQelConnectionODBC pg;
    ASSERT_TRUE(pg.openConnection(L"", env.postgresConnect(), L"", L""));
    ASSERT_TRUE(pg.execute(L"CREATE TABLE " + remote +
                           L" (id integer, name varchar(20), amount numeric(28,10))"));
    ASSERT_TRUE(pg.execute(L"INSERT INTO " + remote +
                           L" VALUES (1, 'één', -123456789012345678.0123456789), (2, NULL, 0.5)"));

    OxSQLiteTest::LogCapture log;
    AccessTest::NewFile f;
    {
        LinkingAccess c;
        ASSERT_TRUE(c.openConnection(f.path().wstring(), L"", L"", L""));
        // The connect string is "ODBC;" plus the server's own connect string and a closing ";",
        // and the local name Pg differs from the remote name.
        ASSERT_TRUE(
            c.createAttachedTable(L"", L"ODBC;" + env.postgresConnect() + L";", remote, L"Pg"));
        // The second row's NULL name comes back from rows as the text "NULL", and the accented
        // text keeps its characters across the link.
        EXPECT_EQ(AccessTest::rows(c, L"SELECT [id], [name] FROM [Pg] ORDER BY [id]"),
                  std::vector<std::vector<std::wstring>>({{L"1", L"één"}, {L"2", L"NULL"}}));
        // A decimal beyond a double's digits arrives whole.
        EXPECT_EQ(AccessTest::rows(c, L"SELECT [amount] FROM [Pg] ORDER BY [id]"),
                  std::vector<std::vector<std::wstring>>(
                      {{L"-123456789012345678.0123456789"}, {L"0.5"}}));
        // Closing here releases the file before f.conn, a second connection to the same file, uses
        // it.
        c.closeDatabase();
    }
    // The library's own form names port 5432, whatever the server's.
    auto& c = f.conn;
    EXPECT_TRUE(c.attachPostGreSQLTable(L"{PostgreSQL Unicode}", L"127.0.0.1", env.postgresUser(),
                                        env.postgresPassword(), env.postgresDatabase(), remote,
                                        L"Pg5432"));
    // This reads through Pg, the link made by the first connection, so that link was saved in the
    // file and not only in that connection.
    EXPECT_EQ(AccessTest::rows(c, L"SELECT * FROM [Pg]").size(), 2u);
    ASSERT_TRUE(c.closeDatabase());
    AccessTest::expectSoundFile(f.path());
    // storedLink reads the saved connect text of Pg5432 from the closed file, which the check
    // below searches for the port.
    const std::wstring stored = AccessTest::storedLink(f.path(), L"Pg5432");
    EXPECT_NE(stored.find(L";PORT=5432;"), std::wstring::npos) << OxText::toUtf8(stored);
    // The remote table is dropped only after both links were read and the Access file closed.
    pg.execute(L"DROP TABLE " + remote);
    pg.closeDatabase();
    const std::string password = OxText::toUtf8(env.postgresPassword());
    // An empty password is skipped because find of an empty string always matches at 0.
    if (!password.empty()) {
        EXPECT_EQ(log.text().find(password), std::string::npos);
    }
}
