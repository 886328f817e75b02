// The SQL Server backend on the real driver (FreeTDS through unixODBC, registered in the
// tests' private configuration). No server runs here: the driver meets a closed port, or a
// listener that plays a server as far as the login and shows what the driver sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "FakeTdsServer.h"
#include "OxQelLib/ado/LogCapture.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServerLocalDB.h"
#include "platform/ado/OxAdoSqlServerSession.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestEnv.h"
#include "support/TestSupport.h"

using Type = OxQelConnectionADOSqlServer::ConnectionStringType;
using Args = OxAdoSession::OpenArgs;
using AdoTest::LogCapture;

namespace {
std::wstring at(int port) {
    // Gives the host,port form that the driver strings use for a TCP port.
    return oxFormat(L"127.0.0.1,%d", port);
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When FreeTDS is missing the test fails rather than being skipped. Clearing the
        // environment variable and the installed-driver setting makes each test start from the
        // default driver.
        const auto& env = OdbcTest::Env::get();
        if (env.value("ODBC_FREETDS_DRIVER").empty())
            FAIL() << "FreeTDS's ODBC driver is not installed (Debian: tdsodbc, scripts/setup)";
        ::unsetenv("OXQEL_MSSQL_DRIVER");
        OxQelConnectionADOSqlServer::_setInstalledDriver(L"");
    }
    // The installed-driver setting is static, so it is reset after each test as well.
    void TearDown() override { OxQelConnectionADOSqlServer::_setInstalledDriver(L""); }
};
}  // namespace

TEST(SqlServerDriverMapping, ConnectionStringsOfEitherPlatformReachTheDriverHere) {
    // Builds the driver's string from a backend string, for the given driver name; FreeTDS unless
    // another is named.
    auto odbc = [](const std::wstring& text, const std::wstring& driver = L"FreeTDS") {
        Args args;
        args.connectionString = text;
        return OxAdoSqlServerSession::driverConnectionString(args, driver);
    };
    // Every FreeTDS string ends with these two keys. An input that sets its own TDS_Version keeps
    // it, and only ClientCharset is added, as the fourth case shows.
    const std::wstring tail = L"TDS_Version=7.4;ClientCharset=UTF-8;";
    // The provider forms: keys translated, provider-only keys dropped.
    EXPECT_EQ(odbc(L"Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=pw;Data "
                   L"Source=db1\\SQLEXPRESS;Initial Catalog=Orders;Application Name=Plant;"
                   L"Workstation ID=ws7;Network Library=DBMSSOCN"),
              L"Driver=FreeTDS;Server=db1\\SQLEXPRESS;Database=Orders;UID=sa;PWD=pw;APP=Plant;"
              L"WSID=ws7;" +
                  tail);
    // (local) becomes localhost, and SSPI integrated security becomes Trusted_Connection=Yes.
    EXPECT_EQ(odbc(L"Provider=SQLNCLI11;Data Source=(local);Integrated Security=SSPI;"),
              L"Driver=FreeTDS;Server=localhost;Trusted_Connection=Yes;" + tail);
    // A leading . before an instance name becomes localhost. Encrypt=yes maps to
    // Encryption=require and MARS Connection to MARS_Connection.
    EXPECT_EQ(
        odbc(L"Provider=MSOLEDBSQL;Server=.\\SQL2019;Encrypt=yes;MARS Connection=True"),
        L"Driver=FreeTDS;Server=localhost\\SQL2019;Encryption=require;MARS_Connection=Yes;" + tail);
    // The driver forms: braces read, and written as FreeTDS 1.3 reads them (only around a
    // ";", nothing doubled); the port after a comma; unknown keys passed on.
    EXPECT_EQ(odbc(L"Driver={SQL Server Native Client 11.0};Server=tcp:10.0.0.5,1500;"
                   L"Uid={we;ird}}};Pwd={a=}}b};Trusted_Connection=no;Encrypt=no;Port=1500;"
                   L"TDS_Version=7.3"),
              L"Driver=FreeTDS;Server=10.0.0.5,1500;UID={we;ird}};PWD=a=}b;"
              L"Encryption=request;Port=1500;TDS_Version=7.3;ClientCharset=UTF-8;");
    // FreeTDS reads the string as Latin-1: a value it cannot read back is refused, without
    // its text, and a database beyond Latin-1 is chosen by USE once connected.
    for (const auto& [password, why] :
         {std::pair{L"x};y", L"it holds \"};\""}, {L"\u4e2d", L"it takes Latin-1 text only"}}) {
        try {
            odbc(L"Provider=SQLOLEDB;Data Source=h;Password=\"" + std::wstring(password) + L"\"");
            ADD_FAILURE() << "accepted";
        } catch (const OxAdoProviderError& e) {
            EXPECT_EQ(e.description(),
                      L"FreeTDS cannot take the value of PWD: " + std::wstring(why));
        }
    }
    // The database outside Latin-1 is left out of the string. The Latin-1 é in the user name is
    // kept.
    EXPECT_EQ(odbc(L"Server=h;Database=\u4e2d\u6587;UID=\u00e9"),
              L"Driver=FreeTDS;Server=h;UID=\u00e9;" + tail);
    // Microsoft's driver takes its own keys.
    EXPECT_EQ(odbc(L"Provider=SQLOLEDB;Data Source=tcp:h,1433;User ID=u;Password=p;"
                   L"Encrypt=strict;TrustServerCertificate=yes",
                   L"ODBC Driver 18 for SQL Server"),
              L"Driver=ODBC Driver 18 for SQL Server;Server=tcp:h,1433;UID=u;PWD=p;"
              L"Encrypt=strict;TrustServerCertificate=Yes;");
    // A quoted provider value is its text, braced for the driver as it reads braces.
    EXPECT_EQ(odbc(L"Provider=SQLOLEDB;Data Source=h;Password=\"x;}y\""),
              L"Driver=FreeTDS;Server=h;PWD={x;}y};" + tail);
    // This driver reads braces differently, so the } inside is doubled, unlike the FreeTDS form
    // above.
    EXPECT_EQ(odbc(L"Provider=SQLOLEDB;Data Source=h;Password=\"x;}y\"",
                   L"ODBC Driver 18 for SQL Server"),
              L"Driver=ODBC Driver 18 for SQL Server;Server=h;PWD={x;}}y};");

    // Each of the backend's eleven forms, as it builds them, reaches the driver here whole.
    const std::wstring withLogin = L"Driver=FreeTDS;Server=srv;UID=u;PWD=p;" + tail;
    const std::wstring withDatabase = L"Driver=FreeTDS;Server=srv;Database=db;UID=u;PWD=p;" + tail;
    const std::wstring integrated = L"Driver=FreeTDS;Server=srv;Trusted_Connection=Yes;" + tail;
    // Indexed by form number minus one: entry 0 belongs to form 1.
    const std::wstring fromForm[] = {integrated,   withLogin, withDatabase, withLogin,
                                     withDatabase, withLogin, integrated,   withDatabase,
                                     withLogin,    withLogin, withDatabase};
    OxQelConnectionADOSqlServer built;
    for (int type = 1; type <= 11; ++type) {
        built.setConnectionStringType(static_cast<Type>(type));
        // The << type after the check names the form that failed.
        EXPECT_EQ(odbc(built.formatConnectionString(L"db", L"srv", L"u", L"p")), fromForm[type - 1])
            << type;
    }

    // A lowercase name without braces still counts as a SQL Server driver.
    EXPECT_TRUE(OxAdoSqlServerSession::isSqlServerDriver(L"sql native client"));
    EXPECT_TRUE(OxAdoSqlServerSession::isSqlServerDriver(L"{ODBC Driver 17 for SQL Server}"));
    EXPECT_FALSE(OxAdoSqlServerSession::isSqlServerDriver(L"{PostgreSQL Unicode}"));
    // takes decides from the string alone whether this session handles it. An SQLite driver string
    // is declined.
    EXPECT_FALSE(OxAdoSqlServerSession::takes(L"Driver={SQLite3};Database=x"));
    EXPECT_TRUE(OxAdoSqlServerSession::takes(L"Driver=FreeTDS;Server=h"));
}

TEST_F(DriverTest, TheDriverChosenBySettingEnvironmentOrDefault) {
    // Once SetUp has cleared both the setting and the environment variable, the default is
    // FreeTDS.
    EXPECT_EQ(OxQelConnectionADOSqlServer::_getInstalledDriver(), L"FreeTDS");
    ::setenv("OXQEL_MSSQL_DRIVER", "{ODBC Driver 18 for SQL Server}", 1);
    // The environment variable wins over the default, and its braces are removed.
    EXPECT_EQ(OxQelConnectionADOSqlServer::_getInstalledDriver(), L"ODBC Driver 18 for SQL Server");
    OxQelConnectionADOSqlServer::_setInstalledDriver(L"FreeTDS");
    // An explicit setting wins over the environment variable, which is still set at this point.
    EXPECT_EQ(OxQelConnectionADOSqlServer::_getInstalledDriver(), L"FreeTDS");
    ::unsetenv("OXQEL_MSSQL_DRIVER");
}

TEST_F(DriverTest, TheLoginCarriesEveryValueAsWritten) {
    // A provider string and a driver string, each with values that need their escapes.
    struct Case {
        Type type;
        std::wstring extra;
    };
    // The provider form carries the database in its Initial Catalog, while the driver form gets it
    // as the argument to openConnection. Both must reach the login as d;b.
    for (const Case& c : {Case{Type::OleDb,
                               L"Initial Catalog=\"d;b\";Application Name=oxqel "
                               L"test;Connect Timeout=10;"},
                          Case{Type::DriverSqlServer, L"APP=oxqel test;Connect Timeout=10;"}}) {
        // A server without a script records the login and hangs up, so each open fails.
        FakeTdsServer server;
        OxQelConnectionADOSqlServer conn;
        conn.setConnectionStringType(c.type);
        // The extra keys are appended to the type's default template.
        conn.setConnectionString(conn.getConnectionString() + c.extra);
        // The password mixes a brace, a semicolon, a quote, an equals sign, a space and a Latin-1
        // letter. Each needs escaping or encoding on its way to the login.
        const std::wstring password = L"p}w;'=x \u00e9";
        LogCapture log;
        EXPECT_FALSE(conn.openConnection(c.type == Type::OleDb ? L"" : L"d;b", at(server.port()),
                                         L"us;er", password));
        // login() joins the server thread, so every field is complete here.
        const auto login = server.login();
        ASSERT_TRUE(login.has_value()) << log.text();
        EXPECT_EQ(login->tdsVersion, 0x74000004u);
        EXPECT_EQ(login->userName, L"us;er");
        EXPECT_EQ(login->password, password);
        EXPECT_EQ(login->database, L"d;b");
        EXPECT_EQ(login->appName, L"oxqel test");
        // The failure names the server and the driver, never the password.
        const std::string text = log.text();
        EXPECT_NE(text.find(OxText::toUtf8(L"SQL Server \"" + at(server.port()) +
                                           L"\" through the ODBC driver \"FreeTDS\"")),
                  std::string::npos)
            << text;
        // Searching for a piece of the password shows it appears nowhere in the log.
        EXPECT_EQ(text.find("p}w"), std::string::npos) << text;
    }
}

TEST_F(DriverTest, RequiredEncryptionSendsNoLoginToAServerWithout) {
    FakeTdsServer server;
    OxQelConnectionADOSqlServer conn;
    conn.setConnectionStringType(Type::OleDb);
    // Encrypt=yes requires encryption, but the fake server answers the pre-login without it. The
    // driver must therefore stop before it sends any credentials.
    conn.setConnectionString(conn.getConnectionString() + L"Encrypt=yes;Connect Timeout=10;");
    OxQel::Util::SilentReporting silent;
    EXPECT_FALSE(conn.openConnection(L"", at(server.port()), L"u", L"secret"));
    EXPECT_TRUE(server.sawPrelogin());
    // A pre-login arrived but no login, so the password never left the client.
    EXPECT_FALSE(server.login().has_value());
}

TEST_F(DriverTest, AClosedPortFailsNamingTheServer) {
    // Nothing listens on this port, so the connect fails at once.
    const int port = FakeTdsServer::closedPort();
    OxQelConnectionADOSqlServer conn;
    conn.setConnectionStringType(Type::DriverSqlServer);
    LogCapture log;
    EXPECT_FALSE(conn.openConnection(L"db", at(port), L"sa", L"Top$ecret"));
    EXPECT_FALSE(conn.isOpen());
    const std::string text = log.text();
    EXPECT_NE(text.find(OxText::toUtf8(L"Cannot connect to SQL Server \"" + at(port) + L"\"")),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Top$ecret"), std::string::npos) << text;
    // The logged connection string shows the password masked as ***.
    EXPECT_NE(text.find("Pwd=***"), std::string::npos) << text;
}

TEST_F(DriverTest, AnUnknownDriverOrLocalDbFailsWithWhatToDo) {
    {
        // With a driver name that is not registered, the open fails with a message saying the
        // driver is missing.
        OxQelConnectionADOSqlServer::_setInstalledDriver(L"No Such Driver");
        OxQelConnectionADOSqlServer conn;
        LogCapture log;
        EXPECT_FALSE(conn.openConnection(L"", at(FakeTdsServer::closedPort()), L"u", L"p"));
        EXPECT_NE(log.text().find("The ODBC driver \"No Such Driver\" for SQL Server is not "
                                  "installed"),
                  std::string::npos)
            << log.text();
        // The setting is reset inside the block, so the LocalDB part below runs with the default
        // driver.
        OxQelConnectionADOSqlServer::_setInstalledDriver(L"");
    }
    OxQelConnectionADOSqlServerLocalDB local;
    LogCapture log;
    // A LocalDB instance name fails on this platform, with advice to reach the server over TCP
    // instead.
    EXPECT_FALSE(local.openConnection(L"", L"(localdb)\\MSSQLLocalDB", L"", L""));
    EXPECT_NE(log.text().find("LocalDB does not exist on Linux"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("reachable over TCP"), std::string::npos);
}

// Past the login, on a listener that answers every batch: the statements reach it as
// they were built, and a batch whose later statement fails is a failure.
TEST_F(DriverTest, EveryStatementOfABatchIsReadSoALaterFailureFails) {
    // A batch naming [missing] gets a count for its first statement and an error for its second,
    // matching the two-statement INSERT below. Every other batch gets one result without a count.
    FakeTdsServer server([](const std::wstring& sql) -> std::vector<FakeTdsServer::Result> {
        if (sql.find(L"[missing]") != std::wstring::npos)
            return {{1, L""}, {-1, L"Invalid object name 'missing'."}};
        return {{-1, L""}};
    });
    OxQelConnectionADOSqlServer conn;
    conn.setConnectionStringType(Type::DriverSqlServer);
    conn.setConnectionString(conn.getConnectionString() + L"Connect Timeout=10;");
    // The database name lies outside Latin-1, so it is chosen by USE after the login, not sent in
    // the login (checked below).
    ASSERT_TRUE(conn.openConnection(L"\u4e2d\u6587", at(server.port()), L"u", L"p"));
    {
        LogCapture log;
        // The first result succeeds, but the second is read too, and its error fails the whole
        // call.
        EXPECT_FALSE(conn.execute(L"INSERT INTO [t] VALUES (1); INSERT INTO [missing] VALUES (1)"));
        EXPECT_NE(log.text().find("Invalid object name 'missing'"), std::string::npos)
            << log.text();
    }
    OxObject2Array values;
    values.add(new OxObject2({L"", L"\u00e9'1"}));
    // The value holds a quote and an é. It is sent through a temporary table whose column is
    // NVARCHAR (5), as the last batch shows.
    EXPECT_TRUE(conn.executeIn(L"DELETE FROM [t] WHERE [a]", values, 1, OxQel::WString, 5));
    // Closing ends the client's connection, so batches() can join the thread without waiting for
    // the timeout.
    conn.closeDatabase();
    const std::vector<std::wstring> batches = server.batches();
    auto sent = [&](const std::wstring& sql) {
        return std::find(batches.begin(), batches.end(), sql) != batches.end();
    };
    // Long values come whole; a database named beyond Latin-1 is chosen by statement.
    EXPECT_TRUE(sent(L"SET TEXTSIZE 2147483647"));
    EXPECT_TRUE(sent(L"USE [\u4e2d\u6587]"));
    // The login itself carried no database name.
    EXPECT_EQ(server.login()->database, L"");
    ASSERT_FALSE(batches.empty());
    // The quote in the value is doubled inside its N'' literal.
    EXPECT_EQ(
        batches.back(),
        L"IF OBJECT_ID(N'tempdb.dbo.[#ids]', N'U') IS NOT NULL DROP TABLE [#ids]; CREATE "
        L"TABLE [#ids] ( val NVARCHAR (5) );\nINSERT INTO [#ids] VALUES (N'\u00e9''1');DELETE "
        L"FROM [t] WHERE [a] IN (SELECT val FROM [#ids]);\n ");
}

// The driver serves one result at a time without MARS: a result still being read moves
// into memory before another statement runs. Shown on the SQLite driver reading row by
// row (StepAPI), whose open cursor would keep the table locked.
TEST_F(DriverTest, AResultStillReadIsHeldWhenTheConnectionIsWanted) {
    OxTest::TempDir dir;
    OxAdoSqlServerSession session(L"SQLOLEDB");
    session.openOdbc(OdbcTest::sqliteConnect(dir.file("held.db")) + L";StepAPI=1", 0, 0);
    long affected = 0;
    OxAdoExecArgs noRows;
    noRows.wantRows = false;
    session.execute(L"CREATE TABLE t (a INTEGER)", {}, noRows, affected);
    session.execute(L"INSERT INTO t VALUES (1), (2), (3)", {}, noRows, affected);
    auto first = session.execute(L"SELECT a FROM t ORDER BY a", {}, OxAdoExecArgs{}, affected);
    ASSERT_NE(first, nullptr);
    std::vector<OxVariant> row;
    ASSERT_TRUE(first->fetch(row));
    EXPECT_EQ(row[0].changedType(VT_I4).lVal(), 1);
    // The rest of the first result was moved into memory before the DROP ran, so rows 2 and 3 are
    // still read after the table is gone.
    EXPECT_NO_THROW(session.execute(L"DROP TABLE t", {}, noRows, affected));
    for (int expected : {2, 3}) {
        ASSERT_TRUE(first->fetch(row));
        EXPECT_EQ(row[0].changedType(VT_I4).lVal(), expected);
    }
    // Three rows in all, then the end.
    EXPECT_FALSE(first->fetch(row));
    // Quoting doubles a ] inside the brackets.
    EXPECT_EQ(session.quoteIdentifier(L"a]b"), L"[a]]b]");
}

#ifdef OXQEL_TOOL
// Built only when OXQEL_TOOL names the command-line tool. The tool's error output must name the
// server and show only the masked password.
TEST_F(DriverTest, TheToolNamesTheServerItCannotReachAndNeverThePassword) {
    const std::string server = "127.0.0.1," + std::to_string(FakeTdsServer::closedPort());
    const auto result = OxTest::run(
        {OXQEL_TOOL, "tables", "mssql:Server=" + server + ";Database=db;Uid=sa;Pwd={Sec;ret}"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("cannot connect to Server=" + server), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Pwd=***"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Sec;ret"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Sec;ret"), std::string::npos) << result.out;

    // The mssql: prefix with nothing after it is refused with a message saying what is missing.
    const auto empty = OxTest::run({OXQEL_TOOL, "tables", "mssql:"});
    EXPECT_NE(empty.err.find("mssql: needs a connection string"), std::string::npos) << empty.err;
}
#endif
