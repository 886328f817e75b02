/*
 * Exercises the ADO connection class against the scripted test provider, without any database.
 * Each fixture builds a Script, shares it with Install for its whole lifetime and opens its
 * connection in SetUp. Tests queue results, one-shot failures keyed by call name and catalog
 * contents into the script, then read back the statements, calls, opens and timeouts it recorded.
 * LogCapture collects what the library reports, and SilentReporting keeps expected failures out of
 * the output.
 */
#include <gtest/gtest.h>

#include <memory>

#include "OxQelLib/ado/LogCapture.h"
#include "OxQelLib/ado/OxQelPreparedQueryADO.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/interfaces/OxQelConnectionDefault.h"
#include "TestConnectionADO.h"
#include "platform/ado/OxAdoDefs.h"
#include "testprovider/OxAdoTestProvider.h"

using OxAdoTest::Result;

namespace {
using AdoTest::LogCapture;

class ConnectionADOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(conn.openConnection(L"", OxAdoTest::kConnectionString, L"", L""));
        // Clears what opening wrote, so statements holds only the test's own.
        script->statements.clear();
    }

    // The next statement fails with this provider error.
    void failNext(OxHResult number, int32_t native = 1, const std::wstring& text = L"failed") {
        // Queues one failing result with this number and native code; the next statement is
        // expected to take it.
        script->results.push_back(Result::failure(number, text, native));
    }

    // Members are built in order: the script, then Install with it, then conn, which is destroyed
    // first, while the provider is still installed.
    std::shared_ptr<OxAdoTest::Script> script = std::make_shared<OxAdoTest::Script>();
    OxAdoTest::Install install{script};
    TestConnectionADO conn;
};
}  // namespace

TEST(ConnectionADOMessagesTest, ComErrorTexts) {
    // The description, else the system's text, else a stand-in; line ends dropped.
    const std::pair<OxComError, const wchar_t*> cases[] = {
        {OxComError(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"Bad SQL"), L"Bad SQL (HRESULT: 0x80040e14)"},
        {OxComError(OxHr::E_POINTER), L"Invalid pointer (HRESULT: 0x80004003)"},
        {OxComError(static_cast<OxHResult>(0x80040200)),
         L"Unknown error 0x80040200 (HRESULT: 0x80040200)"},
        {OxComError(OxHr::E_FAIL, L"line\r\n"), L"line (HRESULT: 0x80004005)"}};
    // Each case fills the same m. E_POINTER has no description, so the system's text Invalid
    // pointer is used; 0x80040200 has neither. The last case's trailing CR LF is dropped.
    std::wstring m;
    for (const auto& [error, text] : cases) {
        OxQelConnectionADO::getComError(m, error);
        EXPECT_EQ(m, text);
    }
    // Without a connection there are no provider errors.
    TestConnectionADO closed;
    // m still holds the last case's text, so an empty result shows that getProviderError clears
    // it.
    closed.getProviderError(m);
    EXPECT_TRUE(m.empty());
}

TEST_F(ConnectionADOTest, ProviderErrorTextsAndTheirReport) {
    script->results.push_back(Result());
    // One result carries two provider errors, and the text joins them, each with its number as a
    // signed 32-bit value: 0x80040E14 is -2147217900 and 0x80004005 is -2147467259. The empty
    // description gets a fixed text.
    script->results.back().error =
        OxAdoProviderError({{OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"first", 102, L"42000", {}},
                            {static_cast<OxHResult>(0x80004005), L"", 0, L"01000", {}}});
    LogCapture log;
    EXPECT_FALSE(conn.execute(L"SELEC 1"));
    std::wstring m;
    conn.getProviderError(m);
    EXPECT_EQ(m, L"first (Number : -2147217900)Unknow connection error (Number : -2147467259)");
    // The log line holds the message, the statement as PARAM, the function and the source file.
    const std::string line = log.text();
    EXPECT_NE(line.find("MESSAGE: first (Number : -2147217900)"), std::string::npos) << line;
    EXPECT_NE(line.find("PARAM: SELEC 1 FUNCTION: OxQelConnectionADO::execute FILE: "
                        "OxQelLib/OxQelConnectionADO"),
              std::string::npos)
        << line;

    // A later failure of the object model itself is reported with its own text, not with
    // the provider's old errors.
    EXPECT_FALSE(conn.renameField(L"nowhere", L"a", L"b"));
    EXPECT_NE(log.text().find("Item cannot be found in the collection"), std::string::npos);
}

TEST_F(ConnectionADOTest, LastErrorClassesTheFirstErrorNumber) {
    // The number of the queued failure decides the class. 0 classes as NoError even though the
    // statement fails, and 42, which fits no class, as ErrorUnknown.
    const std::pair<uint32_t, OxQel::SQLError> cases[] = {{0, OxQel::NoError},
                                                          {3709, OxQel::ErrorConnection},
                                                          {0x80040E14, OxQel::ErrorStatement},
                                                          {3246, OxQel::ErrorTransaction},
                                                          {0x80040E31, OxQel::ErrorTimeout},
                                                          {3719, OxQel::ErrorIntegrity},
                                                          {0x80004005, OxQel::ErrorUnspecified},
                                                          {42, OxQel::ErrorUnknown}};
    OxQel::Util::SilentReporting quiet;
    for (const auto& [number, expected] : cases) {
        failNext(static_cast<OxHResult>(number));
        EXPECT_FALSE(conn.execute(L"X"));
        // std::hex prints a failing number in hex.
        EXPECT_EQ(conn.getLastError(), expected) << std::hex << number;
    }
}

TEST_F(ConnectionADOTest, DroppedConnectionsAreNotOpen) {
    {
        OxQel::Util::SilentReporting quiet;
        // Each native code with state 08S01 marks the connection dropped; the next failure of
        // another kind, native 4060, clears that mark.
        for (int32_t native : {10054, 232, 0}) {
            script->results.push_back(Result::failure(OxHr::E_FAIL, L"link", native, L"08S01"));
            EXPECT_FALSE(conn.execute(L"SELECT 1"));
            EXPECT_FALSE(conn.isOpen()) << native;
            // Another kind of error and the connection is usable again.
            failNext(OxHr::E_FAIL, 4060);
            EXPECT_FALSE(conn.execute(L"SELECT 1"));
            EXPECT_TRUE(conn.isOpen()) << native;
        }
        // Native error 0 without a state also marks a dropped connection; with the state of
        // an ordinary statement error it does not.
        script->results.push_back(Result::failure(OxHr::E_FAIL, L"gone", 0, L""));
        EXPECT_FALSE(conn.execute(L"SELECT 1"));
        EXPECT_FALSE(conn.isOpen());
        script->results.push_back(
            Result::failure(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"syntax", 0, L"42000"));
        EXPECT_FALSE(conn.execute(L"SELECT 1"));
        EXPECT_TRUE(conn.isOpen());
        // A source that lost its link.
        script->broken = true;
        EXPECT_FALSE(conn.isOpen());
        EXPECT_FALSE(conn.startTransaction());
        script->broken = false;
        EXPECT_TRUE(conn.closeDatabase());
    }
    // Closing twice is reported as the invalid pointer it is.
    LogCapture log;
    // The connection was closed above, so this close fails and is reported with E_POINTER's
    // number.
    EXPECT_FALSE(conn.closeDatabase());
    EXPECT_NE(log.text().find("(HRESULT: 0x80004003)"), std::string::npos);
}

TEST_F(ConnectionADOTest, FailureReportsMaskThePassword) {
    LogCapture log;
    // The first open fails once with an authentication error, and the second succeeds. Both the
    // failed open and a failed transaction are logged with the password shown as ***, while the
    // provider got it in clear.
    script->failOnce.emplace(L"open",
                             OxAdoTest::error(OxAdo::Hr::DB_SEC_E_AUTH_FAILED, L"login failed"));
    TestConnectionADO other;
    EXPECT_FALSE(other.openConnection(L"", OxAdoTest::kConnectionString, L"sa", L"s3cr3t!"));
    EXPECT_FALSE(other.isOpen());
    // The provider saw the real password.
    EXPECT_NE(script->opens.back().connectionString.find(L"PWD=s3cr3t!"), std::wstring::npos);
    ASSERT_TRUE(other.openConnection(L"", OxAdoTest::kConnectionString, L"sa", L"s3cr3t!"));
    script->failOnce.emplace(L"beginTrans", OxAdoTest::error(OxHr::E_FAIL, L"no transactions"));
    EXPECT_FALSE(other.startTransaction());
    const std::string text = log.text();
    for (const char* part : {"login failed", "OxQelConnectionADO::openADOConn",
                             "FUNCTION: OxQelConnectionADO::startTransaction", "PWD=***"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("s3cr3t!"), std::string::npos) << text;
}

TEST_F(ConnectionADOTest, TheLibrarysTimeoutsReachTheConnection) {
    // Both globals are read at openConnection; they are restored before the ASSERT, so a failed
    // open cannot leave them changed for other tests.
    const int32_t connection = OxQel::_lConnectionTimeout;
    const int32_t command = OxQel::_lCommandTimeout;
    OxQel::_lConnectionTimeout = 11;
    OxQel::_lCommandTimeout = 7;
    TestConnectionADO other;
    const bool opened = other.openConnection(L"", OxAdoTest::kConnectionString, L"", L"");
    OxQel::_lConnectionTimeout = connection;
    OxQel::_lCommandTimeout = command;
    ASSERT_TRUE(opened);
    EXPECT_EQ(script->opens.back().connectionTimeout, 11);
    EXPECT_EQ(script->opens.back().commandTimeout, 7);
    // Each execute passes the command timeout on to the provider.
    EXPECT_TRUE(other.execute(L"DELETE FROM t"));
    EXPECT_EQ(script->timeouts.back(), 7);
}

TEST_F(ConnectionADOTest, ScriptModeCollectsInsteadOfRunning) {
    conn.startScriptMode();
    // Ending a script mode that collected nothing gives nullptr.
    EXPECT_EQ(conn.endScriptMode(), nullptr);
    conn.startScriptMode();
    EXPECT_TRUE(conn.execute(L"UPDATE t SET a = 'it''s'"));
    EXPECT_TRUE(conn.deleteTable(L"it's"));
    const auto script_ = conn.endScriptMode();
    ASSERT_NE(script_, nullptr);
    // Each statement is wrapped in EXEC(N'...') with its quotes doubled again, so 'it''s' becomes
    // ''it''''s''; deleteTable first quotes the name with double quotes. Each statement ends with
    // a newline and a carriage return.
    EXPECT_EQ(*script_,
              L"EXEC(N'UPDATE t SET a = ''it''''s''');\n\rEXEC(N'DROP TABLE \"it''s\"');\n\r");
    // Nothing reached the provider. Once script mode has ended, addQueryToScript fails and execute
    // runs statements again.
    EXPECT_TRUE(script->statements.empty());
    EXPECT_FALSE(conn.addQueryToScript(L"x"));
    EXPECT_TRUE(conn.execute(L"DELETE FROM t"));
    EXPECT_EQ(script->log(), L"DELETE FROM t");
}

TEST_F(ConnectionADOTest, Transactions) {
    EXPECT_FALSE(conn.closeTransaction());  // nothing started
    EXPECT_TRUE(conn.startTransaction());
    // A second start while a transaction is open fails.
    EXPECT_FALSE(conn.startTransaction());
    EXPECT_TRUE(conn.closeTransaction());
    EXPECT_TRUE(script->sawCall(L"commitTrans"));

    // A commit that fails leaves the transaction open, to be rolled back.
    OxQel::Util::SilentReporting quiet;
    ASSERT_TRUE(conn.startTransaction());
    script->failOnce.emplace(L"commitTrans", OxAdoTest::error(OxHr::E_FAIL, L"no", 1));
    EXPECT_FALSE(conn.closeTransaction());
    EXPECT_TRUE(conn.isInTransaction());
    // A rollback that fails has ended it all the same: a new one can start.
    script->failOnce.emplace(L"rollbackTrans", OxAdoTest::error(OxHr::E_FAIL, L"no", 1));
    EXPECT_FALSE(conn.rollbackTransaction(false));
    EXPECT_FALSE(conn.isInTransaction());
    EXPECT_TRUE(conn.startTransaction());
}

// The generated statements name everything as the provider quotes it (here the standard
// double quote): no name is read as anything else. Dropping columns and tables with such
// names on real engines: EngineTest.HostileNamesLiteralsAndParametersReachTheEngine.
TEST_F(ConnectionADOTest, ProbesAndPlainDdl) {
    {
        LogCapture log;
        failNext(OxHr::E_FAIL);
        // The probe runs a query that returns no rows. With the queued failure, findTable returns
        // false; with the default result, findField returns true. Neither writes to the log.
        EXPECT_FALSE(conn.findTable(L"main.missing"));
        EXPECT_TRUE(conn.findField(L"order", L"it's \"a\""));
        EXPECT_TRUE(log.text().empty());
    }
    // main.missing stays one identifier rather than a schema and a table; the double quotes inside
    // the column name are doubled.
    EXPECT_EQ(script->statements[0], L"SELECT * FROM \"main.missing\" WHERE 1 = 0;");
    EXPECT_EQ(script->statements[1], L"SELECT \"it's \"\"a\"\"\" FROM \"order\" WHERE 1 = 0;");
    // Resizing asks for the column first and writes the type of its kind.
    script->results.push_back(
        Result::rowsOf({OxAdoTest::column(L"name", OxAdo::adVarWChar, 20, L"t")}, {}));
    EXPECT_TRUE(conn.resizeFieldString(L"t", L"name", 80));
    EXPECT_EQ(script->statements.back(), L"ALTER TABLE \"t\" ALTER COLUMN \"name\" NVARCHAR (80);");
    script->results.push_back(
        Result::rowsOf({OxAdoTest::column(L"n", OxAdo::adInteger, 4, L"t")}, {}));
    const size_t before = script->statements.size();
    EXPECT_FALSE(conn.resizeFieldString(L"t", L"n", 80));
    EXPECT_EQ(script->statements.size(), before + 1);
}

TEST_F(ConnectionADOTest, RenamesGoThroughTheCatalog) {
    script->addTable(L"people");
    script->addTable(L"v", L"VIEW");
    OxAdoColumnDesc c;
    c.name = L"name";
    script->columns[L"people"] = {c};
    script->calls.clear();
    // Renaming to the same name makes no provider call at all.
    EXPECT_TRUE(conn.renameTable(L"people", L"people"));
    EXPECT_TRUE(script->calls.empty());
    EXPECT_TRUE(conn.renameTable(L"people", L"persons"));
    EXPECT_TRUE(script->sawCall(L"renameTable people persons"));
    EXPECT_TRUE(conn.renameField(L"persons", L"name", L"full"));
    EXPECT_TRUE(script->sawCall(L"renameColumn persons name full"));
    {
        LogCapture log;
        // Renaming a column of a view fails without reporting anything.
        EXPECT_FALSE(conn.renameField(L"v", L"a", L"b"));
        EXPECT_TRUE(log.text().empty());
    }
}

TEST_F(ConnectionADOTest, TableListWithViewsAddsProcedures) {
    script->addTable(L"t1");
    script->addTable(L"v1", L"VIEW");
    script->addTable(L"s1", L"SYSTEM TABLE");
    script->addTable(L"odd", L"GLOBAL TEMPORARY");
    script->procedures.push_back({{}, {}, L"p1", 2});
    // Prefilled with three entries, yet the result holds two, so the list replaces the contents.
    // Views bring the procedures with them, listed as views; the system table is in neither list,
    // and the unknown type is logged and listed as Unknown.
    std::vector<OxQelTableDef> tables(3);
    LogCapture log;
    EXPECT_TRUE(conn.getTableDef(tables, OxQelTableDef::View));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].getTableName(), L"v1");
    EXPECT_EQ(tables[1].getTableName(), L"p1");
    EXPECT_EQ(tables[1].getTableType(), OxQelTableDef::View);
    EXPECT_NE(log.text().find("Unknown table's type: GLOBAL TEMPORARY"), std::string::npos);

    EXPECT_TRUE(conn.getTableDef(tables, OxQelTableDef::Table | OxQelTableDef::Unknown));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].getTableName(), L"t1");
    EXPECT_EQ(tables[1].getTableName(), L"odd");
    // A failing catalog fails the list: a copy must not take it for every table there is.
    OxQel::Util::SilentReporting quiet;
    script->failOnce.emplace(L"tables", OxAdoTest::error(OxHr::E_FAIL, L"no"));
    // The failure empties the vector as well.
    EXPECT_FALSE(conn.getTableDef(tables, OxQelTableDef::AllTypes));
    EXPECT_TRUE(tables.empty());
}

TEST_F(ConnectionADOTest, IndexListMergesIntoTheArray) {
    // Rows of t and T both feed pk, so table names match without regard to case, and its columns
    // come in ordinal order, a then b; the row of other is left out.
    script->indexes = {{{}, {}, L"t", L"pk", true, true, false, 1, L"a", false},
                       {{}, {}, L"T", L"pk", true, true, false, 2, L"b", false},
                       {{}, {}, L"other", L"x", false, false, false, 1, L"z", false},
                       {{}, {}, L"t", L"ix", false, false, false, 1, L"c", false}};
    std::vector<OxQelIndexDef> indexes;
    EXPECT_TRUE(conn.getIndexDef(L"t", indexes));
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].getListFieldInString(), L"a,b");
    EXPECT_TRUE(indexes[0].isPrimaryKey());
    EXPECT_EQ(indexes[1].getIndexName(), L"ix");
    // A failing catalog fails the list, so that a copy does not take it for no indexes.
    OxQel::Util::SilentReporting quiet;
    // getIndexDef also goes through the tables call, so failing it fails the list.
    script->failOnce.emplace(L"tables", OxAdoTest::error(OxHr::E_FAIL, L"no"));
    indexes.clear();
    EXPECT_FALSE(conn.getIndexDef(L"t", indexes));
}

TEST_F(ConnectionADOTest, ModifyTableCreatesOnlyNewTables) {
    script->addTable(L"plain");
    script->addTable(L"aview", L"VIEW");
    OxQelFieldDefArray fields;
    fields.resize(2);
    fields[0].setFieldName(L"id");
    fields[0].setFieldType(OxQel::Integer);
    fields[0].setNoAuto(true);
    fields[1].setFieldName(L"title");
    fields[1].setFieldType(OxQel::WString);
    fields[1].setFieldSize(50);
    fields[1].setDefaultValue(L"'none'");
    {
        LogCapture log;
        // plain already exists and aview is a view: neither is changed, the view's refusal is
        // logged, and createTable is never called for plain.
        EXPECT_FALSE(conn.modifyTable(L"plain", fields));
        EXPECT_FALSE(conn.modifyTable(L"aview", fields));
        EXPECT_NE(log.text().find("Update failed: aview it's not a TABLE"), std::string::npos);
    }
    EXPECT_FALSE(script->sawCall(L"createTable plain"));

    script->calls.clear();
    // A new name creates the table in one catalog call; the expected text lists each column with
    // its type number, size, default and properties.
    EXPECT_TRUE(conn.modifyTable(L"fresh", fields));
    EXPECT_TRUE(script->sawCall(
        L"createTable fresh id:3:0[Nullable=-1][AutoIncrement=-1][Jet OLEDB:Allow Zero "
        L"Length=0][Jet OLEDB:Compressed UNICODE Strings=0] title:202:50[Default='none']"
        L"[Nullable=-1][AutoIncrement=0][Jet OLEDB:Allow Zero Length=0][Jet "
        L"OLEDB:Compressed UNICODE Strings=-1]"))
        << script->calls[0];
}

TEST_F(ConnectionADOTest, PreparedQueriesWantAnOpenConnectionOfTheirKind) {
    OxQelPreparedQueryADO direct;
    OxQelConnectionDefault other;
    // setConnection refuses a connection of another kind, null, and a closed ADO connection; a
    // closed connection also gives no prepared query.
    EXPECT_FALSE(direct.setConnection(&other));
    EXPECT_FALSE(direct.setConnection(nullptr));
    TestConnectionADO closed;
    EXPECT_FALSE(direct.setConnection(&closed));
    EXPECT_EQ(closed.createOxQelIPrepraredQuery(), nullptr);
    // A copy shares the live connection.
    TestConnectionADO copy;
    // copyFrom shares the live connection object rather than opening another.
    copy.copyFrom(conn);
    EXPECT_EQ(copy.getConnection(), conn.getConnection());
}
