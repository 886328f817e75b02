// How the SQL Server backend builds its connection strings, opens, and works on databases
// through second connections, as the scriptable provider records it.
#include <memory>

#include "OxQelLib/ado/OxQelRecordsetADOSqlServer.h"
#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServerLocalDB.h"
#include "SqlServerScriptFixture.h"
#include "platform/ado/OxAdoConnectionString.h"

using namespace SqlServerTest;
using Type = OxQelConnectionADOSqlServer::ConnectionStringType;

TEST(SqlServerConnectionString, TheElevenFormsAndTheirPlaceholders) {
    OxQelConnectionADOSqlServer c;
    EXPECT_EQ(c.getConnectionStringType(), Type::ChosenProvider);
    EXPECT_EQ(c.getOLEDBProvider(), L"SQLNCLI11");
    EXPECT_EQ(c.getODBCDriver(), L"{SQL Server Native Client 11.0}");
    const std::wstring expected[] = {
        L"Provider=SQLNCLI11;Data Source=srv;Integrated Security=SSPI;",
        L"Provider=SQLNCLI10;Uid=u;Pwd=p;Server=srv;",
        L"Driver={SQL Server Native Client 10.0};Server=srv;Uid=u;Pwd=p;Database=db;",
        L"Provider=SQLNCLI;Uid=u;Pwd=p;Server=srv;",
        L"Driver={SQL Native Client};Server=srv;Uid=u;Pwd=p;Database=db;",
        L"Provider=SQLOLEDB;Persist Security Info=True;User ID=u;Password=p;Data Source=srv;",
        L"Provider=SQLOLEDB;Integrated Security=SSPI;Persist Security Info=False;Data "
        L"Source=srv;",
        L"Driver={SQL Server};Server=srv;Uid=u;Pwd=p;Database=db;",
        L"Provider=SQLOLEDB;User ID=u;Password=p;Data Source=srv;",
        L"Provider=SQLNCLI11;Uid=u;Pwd=p;Server=srv;",
        L"Driver={SQL Server Native Client 11.0};Server=srv;Uid=u;Pwd=p;Database=db;"};
    for (int type = 1; type <= 11; ++type) {
        c.setConnectionStringType(static_cast<Type>(type));
        EXPECT_EQ(c.getConnectionStringType(), type);
        EXPECT_EQ(c.formatConnectionString(L"db", L"srv", L"u", L"p"), expected[type - 1]) << type;
    }
    // Without a database the driver strings name none.
    EXPECT_EQ(c.formatConnectionString(L"", L"srv", L"u", L"p"),
              L"Driver={SQL Server Native Client 11.0};Server=srv;Uid=u;Pwd=p;");
    c.setODBCDriver(L"{ODBC Driver 18 for SQL Server}");
    EXPECT_EQ(c.formatConnectionString(L"", L"srv", L"u", L"p"),
              L"Driver={ODBC Driver 18 for SQL Server};Server=srv;Uid=u;Pwd=p;");

    // A type without a template keeps the template and builds no string.
    c.setConnectionStringType(static_cast<Type>(42));
    EXPECT_EQ(c.getConnectionStringType(), 42);
    EXPECT_EQ(c.getConnectionString(), L"Driver=%s;Server=%s;Uid=%s;Pwd=%s;");
    EXPECT_EQ(c.formatConnectionString(L"db", L"srv", L"u", L"p"), L"");

    c.setConnectionStringType(Type::IntegratedNativeClient11);
    c.setConnectionString(L"Provider=MSOLEDBSQL;Server=%s;Trusted_Connection=yes;");
    EXPECT_EQ(c.formatConnectionString(L"", L"h", L"", L""),
              L"Provider=MSOLEDBSQL;Server=h;Trusted_Connection=yes;");
}

TEST(SqlServerConnectionString, ValuesReadBackAsThemselvesInEitherForm) {
    const std::wstring server = L"host,1433";
    const std::wstring user = L"us;er=1";
    const std::wstring password = L"p}w;'\"=x ";
    const std::wstring database = L"d{b};2";
    OxQelConnectionADOSqlServer c;
    for (Type type : {Type::DriverSqlServer, Type::OleDb}) {
        c.setConnectionStringType(type);
        const std::wstring text = c.formatConnectionString(database, server, user, password);
        const OxAdoConnectionString cs(text);
        // Braces escape in driver strings, quotes in provider ones.
        auto value = [&](const wchar_t* key) {
            return type == Type::DriverSqlServer ? OxAdoConnectionString::unbraced(cs.get(key))
                                                 : cs.get(key);
        };
        EXPECT_EQ(cs.pairs().size(), type == Type::DriverSqlServer ? 5u : 4u) << text;
        EXPECT_EQ(value(type == Type::DriverSqlServer ? L"Server" : L"Data Source"), server);
        EXPECT_EQ(value(type == Type::DriverSqlServer ? L"Uid" : L"User ID"), user);
        EXPECT_EQ(value(type == Type::DriverSqlServer ? L"Pwd" : L"Password"), password);
        if (type == Type::DriverSqlServer) {
            EXPECT_EQ(value(L"Database"), database);
        }
    }
}

TEST_F(ScriptTest, OpeningSetsIsolationChoosesTheDatabaseAndRecordsTheStrings) {
    EXPECT_TRUE(script->opens.size() == 1);
    EXPECT_EQ(script->opens[0].connectionString, L"Provider=OxTest.Script;Uid=u;Pwd=p;Server=srv;");
    Connection c;
    c.setOLEDBProvider(OxAdoTest::kProvider);
    ASSERT_TRUE(c.openConnection(L"db", L"DRIVER={x};SERVER=s", L"u", L"p"));
    EXPECT_TRUE(script->sawCall(L"setIsolationLevel 1048576"));
    EXPECT_EQ(script->statements, std::vector<std::wstring>{L"USE [db];"});
    const OxConnectionParameter p = c.getConnectionParameter();
    EXPECT_EQ(p.getDatabase(), L"db");
    EXPECT_EQ(p.getHost(), L"DRIVER={x};SERVER=s");
    EXPECT_EQ(p.getDriverName(), L"{x}");
    EXPECT_EQ(p.getUserId(), L"u");
    EXPECT_EQ(p.getPassword(), L"p");

    // An empty server is no server: nothing is opened.
    const size_t opens = script->opens.size();
    EXPECT_FALSE(c.openConnection(L"db", L"", L"u", L"p"));
    EXPECT_EQ(script->opens.size(), opens);

    // A database that cannot be used closes the connection again.
    fails();
    EXPECT_FALSE(c.openConnection(L"nope", L"srv", L"u", L"p"));
    EXPECT_FALSE(c.isOpen());
}

TEST_F(ScriptTest, AFailedOpenIsReportedWithItsPasswordMasked) {
    script->failOnce.emplace(L"open",
                             OxAdoTest::error(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"refused"));
    LogCapture log;
    Connection c;
    c.setOLEDBProvider(OxAdoTest::kProvider);
    EXPECT_FALSE(c.openConnection(L"", L"srv", L"u", L"s3cret;x"));
    const std::string text = log.text();
    EXPECT_NE(text.find("refused"), std::string::npos);
    EXPECT_NE(text.find("Pwd=***"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(ScriptTest, DatabasesAreFoundMadeAndDroppedOnASecondConnection) {
    succeeds();
    rows({{OxVariant(L"db")}});
    EXPECT_TRUE(conn.findDatabase(L"d'b", L"srv2", L"u2", L"p2"));
    // The second connection keeps this one's settings, and is closed again.
    EXPECT_EQ(script->opens.back().connectionString,
              L"Provider=OxTest.Script;Uid=u2;Pwd=p2;Server=srv2;");
    EXPECT_EQ(script->openSessions, 1);
    const std::vector<std::wstring> found = {
        L"USE [master];", L"SELECT [name] FROM [sysdatabases] WHERE [name] = N'd''b'"};
    EXPECT_EQ(script->statements, found);
    succeeds();
    noRows();
    EXPECT_FALSE(conn.findDatabase(L"db", L"srv", L"u", L"p"));

    script->statements.clear();
    EXPECT_TRUE(conn.createDatabase(L"new]db", L"srv", L"u", L"p"));
    EXPECT_TRUE(conn.dropDatabase(L"old", L"srv", L"u", L"p"));
    const std::vector<std::wstring> made = {
        L"create database [new]]db]",
        L"USE [master];ALTER DATABASE [old] SET SINGLE_USER WITH ROLLBACK IMMEDIATE;DROP "
        L"DATABASE [old];"};
    EXPECT_EQ(script->statements, made);
    EXPECT_EQ(script->openSessions, 1);

    // A server that cannot be reached answers false and runs nothing.
    script->statements.clear();
    script->failAlways.emplace(L"open", OxAdoTest::error(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"no"));
    OxQel::Util::SilentReporting silent;
    EXPECT_FALSE(conn.findDatabase(L"db", L"srv", L"u", L"p"));
    EXPECT_FALSE(conn.createDatabase(L"db", L"srv", L"u", L"p"));
    EXPECT_FALSE(conn.dropDatabase(L"db", L"srv", L"u", L"p"));
    EXPECT_TRUE(script->statements.empty());
}

TEST_F(ScriptTest, NewConnectionsOpenWithTheSameStringsForParallelWorkers) {
    EXPECT_TRUE(conn.canReadMultithread());
    EXPECT_TRUE(conn.canWriteMultiThread());
    std::unique_ptr<OxQelIConnection> other(conn.createNewConnection());
    ASSERT_NE(OxQelConnectionADOSqlServer::cast(other.get()), nullptr);
    EXPECT_TRUE(other->isOpen());
    EXPECT_EQ(script->opens.back().connectionString, script->opens.front().connectionString);
    EXPECT_EQ(script->openSessions, 2);
    std::unique_ptr<OxQelIRecordset> rs(conn.createOxQelIRecordset());
    EXPECT_NE(OxQelRecordsetADOSqlServer::cast(rs.get()), nullptr);
    std::unique_ptr<OxObject> copy(conn.clone());
    EXPECT_NE(OxQelConnectionADOSqlServer::cast(copy.get()), nullptr);
}

TEST_F(ScriptTest, WholeConnectionStringsInEitherForm) {
    Connection c;
    ASSERT_TRUE(
        c.openConnectionString(L"Provider=OxTest.Script;Data Source=h,1433;Initial Catalog=db;User "
                               L"ID=u;Password=\"p;w%s\";"
                               L"Encrypt=yes"));
    EXPECT_EQ(script->opens.back().connectionString,
              L"Provider=OxTest.Script;Uid=u;Pwd=\"p;w%s\";Server=h,1433;Encrypt=yes;");
    EXPECT_EQ(script->statements.back(), L"USE [db];");
    EXPECT_EQ(c.getConnectionParameter().getPassword(), L"p;w%s");

    // The driver form with its braces; the driver name is kept for the mapping. Without a
    // server nothing is opened.
    Connection d;
    EXPECT_EQ(d.formatConnectionString(L"", L"", L"", L""),
              L"Provider=SQLNCLI11;Uid=;Pwd=;Server=;");
    EXPECT_FALSE(
        d.openConnectionString(L"Driver={SQL Server};Database=db;UID=u;PWD={p}};w};Port=5"));
    EXPECT_EQ(d.getConnectionStringType(), Type::ChosenDriver);
    EXPECT_EQ(d.getODBCDriver(), L"{SQL Server}");
    EXPECT_EQ(d.formatConnectionString(L"db", L"h", L"u", L"p}w"),
              L"Driver={SQL Server};Server=h;Uid=u;Pwd={p}}w};Port=5;Database=db;");
}

TEST_F(ScriptTest, LocalDbDatabasesAreMadeWithTheirFiles) {
    OxQelConnectionADOSqlServerLocalDB local;
    EXPECT_EQ(local.getConnectionStringType(), Type::IntegratedNativeClient11);
    local.setConnectionString(L"Provider=OxTest.Script;Data Source=%s;");
    EXPECT_TRUE(local.createDatabase(L"db", L"(localdb)\\v11", L"/data/o'db", L"logical"));
    EXPECT_EQ(script->opens.back().connectionString,
              L"Provider=OxTest.Script;Data Source=(localdb)\\v11;");
    EXPECT_EQ(script->statements.back(),
              L"create database [db]\n ON  PRIMARY\n (NAME = N'logical', FILENAME = "
              L"N'/data/o''db.mdf', SIZE = 10MB, FILEGROWTH = 5MB)\n LOG ON\n(NAME = "
              L"N'logical_log', FILENAME = N'/data/o''db_log.ldf', SIZE = 10MB, FILEGROWTH = "
              L"5MB)\n");
    EXPECT_EQ(script->openSessions, 1);

    script->statements.clear();
    script->failOnce.emplace(L"open", OxAdoTest::error(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"no"));
    OxQel::Util::SilentReporting silent;
    EXPECT_FALSE(local.createDatabase(L"db", L"(localdb)\\v11", L"/data/db", L"logical"));
    EXPECT_TRUE(script->statements.empty());
}
