#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OxQelLib/ado/LogCapture.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServer.h"
#include "platform/ado/OxAdoDefs.h"
#include "support/TestSupport.h"
#include "testprovider/OxAdoTestProvider.h"

// A SQL Server connection on the scriptable provider: what it would send to the server is
// recorded, and the answers are queued by the test. Nothing here proves that a server
// takes the statements; the suite against a real server does.
namespace SqlServerTest {
using AdoTest::LogCapture;
using OxAdoTest::Result;

// The protected helpers, for the tests.
class Connection : public OxQelConnectionADOSqlServer {
public:
    using OxQelConnectionADOSqlServer::_formatTemporaryTableName;
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn.setOLEDBProvider(OxAdoTest::kProvider);
        ASSERT_TRUE(conn.openConnection(L"", L"srv", L"u", L"p"));
        script->statements.clear();
        script->calls.clear();
    }

    // The next statements answer with these rows (one column "c" each), no rows, a
    // failure, or the columns of a table.
    void rows(const std::vector<std::vector<OxVariant>>& values, const std::wstring& name = L"c") {
        script->results.push_back(
            Result::rowsOf({OxAdoTest::column(name, OxAdo::adVarWChar, 100)}, values));
    }
    void noRows(const std::wstring& name = L"c") { rows({}, name); }
    void fails() {
        script->results.push_back(Result::failure(OxAdo::Hr::DB_E_ERRORSINCOMMAND, L"no"));
    }
    void succeeds() { script->results.push_back(Result::affected(0)); }
    void columns(std::vector<OxAdoColumnInfo> cs) {
        script->results.push_back(Result::rowsOf(std::move(cs), {}));
    }
    // The stored default of the next column read (none for an empty text).
    void storedDefault(const std::wstring& definition) {
        if (definition.empty())
            noRows(L"Definition");
        else
            rows({{OxVariant(definition)}}, L"Definition");
    }

    std::shared_ptr<OxAdoTest::Script> script = std::make_shared<OxAdoTest::Script>();
    OxAdoTest::Install install{script};
    Connection conn;
};
}  // namespace SqlServerTest
