// How the SQL Server backend builds its connection strings, opens, and works on databases
// through second connections, as the scriptable provider records it.
#include <memory>

#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServerLocalDB.h"
#include "SqlServerScriptFixture.h"

using namespace SqlServerTest;
using Type = OxQelConnectionADOSqlServer::ConnectionStringType;

// Each form's text: SqlServerDriverMapping.ConnectionStringsOfEitherPlatformReachTheDriverHere.
TEST(SqlServerConnectionString, DriverNamesAndTemplatesFillTheirPlaceholders) {
    OxQelConnectionADOSqlServer c;
    c.setConnectionStringType(Type::ChosenDriver);
    // Without a database the driver strings name none.
    EXPECT_EQ(c.formatConnectionString(L"", L"srv", L"u", L"p"),
              L"Driver={SQL Server Native Client 11.0};Server=srv;Uid=u;Pwd=p;");
    // The braces are part of the driver name and come through as given.
    c.setODBCDriver(L"{ODBC Driver 18 for SQL Server}");
    EXPECT_EQ(c.formatConnectionString(L"db", L"srv", L"u", L"p"),
              L"Driver={ODBC Driver 18 for SQL Server};Server=srv;Uid=u;Pwd=p;Database=db;");
    // A type without a template builds no string.
    c.setConnectionStringType(static_cast<Type>(42));
    // The value 42 has no template, so the formatter returns an empty string rather than failing.
    EXPECT_EQ(c.formatConnectionString(L"db", L"srv", L"u", L"p"), L"");
    c.setConnectionStringType(Type::IntegratedNativeClient11);
    // A template set by hand replaces the type's own. Its one %s takes the server, and the empty
    // user and password add nothing.
    c.setConnectionString(L"Provider=MSOLEDBSQL;Server=%s;Trusted_Connection=yes;");
    EXPECT_EQ(c.formatConnectionString(L"", L"h", L"", L""),
              L"Provider=MSOLEDBSQL;Server=h;Trusted_Connection=yes;");
}

TEST_F(ScriptTest, OpeningSetsIsolationChoosesTheDatabaseAndRecordsTheStrings) {
    // The fixture's own open is recorded first, with the keys in the provider's order.
    EXPECT_EQ(script->opens[0].connectionString, L"Provider=OxTest.Script;Uid=u;Pwd=p;Server=srv;");
    Connection c;
    c.setOLEDBProvider(OxAdoTest::kProvider);
    // Given a driver string as the server, the connection keeps its driver name (checked below)
    // and then chooses the database with a USE statement.
    ASSERT_TRUE(c.openConnection(L"db", L"DRIVER={x};SERVER=s", L"u", L"p"));
    EXPECT_TRUE(script->sawCall(L"setIsolationLevel 1048576"));
    EXPECT_EQ(script->statements, std::vector<std::wstring>{L"USE [db];"});
    EXPECT_EQ(c.getConnectionParameter().getDriverName(), L"{x}");

    // An empty server is no server: nothing is opened.
    const size_t opens = script->opens.size();
    EXPECT_FALSE(c.openConnection(L"db", L"", L"u", L"p"));
    // Nothing reaches the provider, so the number of opens stays the same.
    EXPECT_EQ(script->opens.size(), opens);

    // A database that cannot be used closes the connection again.
    fails();
    // After fails(), the open returns false and leaves the connection closed.
    EXPECT_FALSE(c.openConnection(L"nope", L"srv", L"u", L"p"));
    EXPECT_FALSE(c.isOpen());
}

TEST_F(ScriptTest, DatabasesAreFoundMadeAndDroppedOnASecondConnection) {
    succeeds();
    rows({{OxVariant(L"db")}});
    // The quote in d'b is doubled inside the N'' literal, as the expected statements show.
    EXPECT_TRUE(conn.findDatabase(L"d'b", L"srv2", L"u2", L"p2"));
    // The second connection keeps this one's settings, and is closed again.
    EXPECT_EQ(script->opens.back().connectionString,
              L"Provider=OxTest.Script;Uid=u2;Pwd=p2;Server=srv2;");
    // openSessions counts the sessions still open. A value of 1 means the second connection was
    // closed and only the fixture's own is left.
    EXPECT_EQ(script->openSessions, 1);
    const std::vector<std::wstring> found = {
        L"USE [master];", L"SELECT [name] FROM [sysdatabases] WHERE [name] = N'd''b'"};
    EXPECT_EQ(script->statements, found);
    succeeds();
    noRows();
    // With no rows primed, the lookup answers false.
    EXPECT_FALSE(conn.findDatabase(L"db", L"srv", L"u", L"p"));

    script->statements.clear();
    // A ] in the name is doubled inside the brackets.
    EXPECT_TRUE(conn.createDatabase(L"new]db", L"srv", L"u", L"p"));
    // The drop first sets the database to single user with an immediate rollback, so other
    // sessions cannot block the DROP. All of it runs in one batch on master.
    EXPECT_TRUE(conn.dropDatabase(L"old", L"srv", L"u", L"p"));
    const std::vector<std::wstring> made = {
        L"create database [new]]db]",
        L"USE [master];ALTER DATABASE [old] SET SINGLE_USER WITH ROLLBACK IMMEDIATE;DROP "
        L"DATABASE [old];"};
    // The create runs without a USE [master], while the drop carries its own.
    EXPECT_EQ(script->statements, made);
    EXPECT_EQ(script->openSessions, 1);

    // A server that cannot be reached answers false and runs nothing.
    script->statements.clear();
    // failAlways makes every open fail, so each of the three calls below stops before any
    // statement runs.
    script->failAlways.emplace(L"open", OxAdoTest::error(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"no"));
    OxQel::Util::SilentReporting silent;
    EXPECT_FALSE(conn.findDatabase(L"db", L"srv", L"u", L"p"));
    EXPECT_FALSE(conn.createDatabase(L"db", L"srv", L"u", L"p"));
    EXPECT_FALSE(conn.dropDatabase(L"db", L"srv", L"u", L"p"));
    EXPECT_TRUE(script->statements.empty());
}

TEST_F(ScriptTest, NewConnectionsOpenWithTheSameStringsForParallelWorkers) {
    // The new connection is a separate session opened with the first one's recorded string, so it
    // can work beside the original.
    std::unique_ptr<OxQelIConnection> other(conn.createNewConnection());
    EXPECT_TRUE(other->isOpen());
    EXPECT_EQ(script->opens.back().connectionString, script->opens.front().connectionString);
    // Both sessions are open at the same time.
    EXPECT_EQ(script->openSessions, 2);
}

TEST_F(ScriptTest, WholeConnectionStringsInEitherForm) {
    Connection c;
    // The provider-form string is taken apart. Data Source becomes Server, Initial Catalog becomes
    // a USE, and the quoted password keeps its ; and %s as plain text.
    ASSERT_TRUE(
        c.openConnectionString(L"Provider=OxTest.Script;Data Source=h,1433;Initial Catalog=db;User "
                               L"ID=u;Password=\"p;w%s\";"
                               L"Encrypt=yes"));
    EXPECT_EQ(script->opens.back().connectionString,
              L"Provider=OxTest.Script;Uid=u;Pwd=\"p;w%s\";Server=h,1433;Encrypt=yes;");
    EXPECT_EQ(script->statements.back(), L"USE [db];");
    // The stored password has its quotes removed.
    EXPECT_EQ(c.getConnectionParameter().getPassword(), L"p;w%s");

    // The driver form with its braces; the driver name is kept for the mapping. Without a
    // server nothing is opened.
    Connection d;
    // The driver form gives no Server, so the open fails. The type, the driver name and the
    // remaining keys are still kept from the string.
    EXPECT_FALSE(
        d.openConnectionString(L"Driver={SQL Server};Database=db;UID=u;PWD={p}};w};Port=5"));
    EXPECT_EQ(d.getConnectionStringType(), Type::ChosenDriver);
    EXPECT_EQ(d.getODBCDriver(), L"{SQL Server}");
    // The kept Port=5 comes back after the password. The } in p}w is doubled and the whole value
    // is braced.
    EXPECT_EQ(d.formatConnectionString(L"db", L"h", L"u", L"p}w"),
              L"Driver={SQL Server};Server=h;Uid=u;Pwd={p}}w};Port=5;Database=db;");
}

TEST_F(ScriptTest, LocalDbDatabasesAreMadeWithTheirFiles) {
    OxQelConnectionADOSqlServerLocalDB local;
    // LocalDB's template puts the instance name where the %s stands.
    local.setConnectionString(L"Provider=OxTest.Script;Data Source=%s;");
    // Here the third and fourth arguments are a file path and a logical name.
    EXPECT_TRUE(local.createDatabase(L"db", L"(localdb)\\v11", L"/data/o'db", L"logical"));
    EXPECT_EQ(script->opens.back().connectionString,
              L"Provider=OxTest.Script;Data Source=(localdb)\\v11;");
    // The path gets .mdf and _log.ldf, the logical name gets _log for the log file, and the quote
    // in the path is doubled.
    EXPECT_EQ(script->statements.back(),
              L"create database [db]\n ON  PRIMARY\n (NAME = N'logical', FILENAME = "
              L"N'/data/o''db.mdf', SIZE = 10MB, FILEGROWTH = 5MB)\n LOG ON\n(NAME = "
              L"N'logical_log', FILENAME = N'/data/o''db_log.ldf', SIZE = 10MB, FILEGROWTH = "
              L"5MB)\n");
    // The session is closed again after the create.
    EXPECT_EQ(script->openSessions, 1);

    script->statements.clear();
    // failOnce makes only the first open fail. createDatabase then gives up and runs no statement.
    script->failOnce.emplace(L"open", OxAdoTest::error(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"no"));
    OxQel::Util::SilentReporting silent;
    EXPECT_FALSE(local.createDatabase(L"db", L"(localdb)\\v11", L"/data/db", L"logical"));
    EXPECT_TRUE(script->statements.empty());
}
