#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/odbc/OdbcTestEnv.h"
#include "support/TestSupport.h"

// The drivers a suite runs against: the SQLite driver in the suites without a server, the
// PostgreSQL driver in the server suites (OXQEL_ODBC_TEST_SERVER), with the little that
// differs between their dialects.
namespace OdbcTest {
struct DriverCase {
    const char* name;
    bool postgres;

    std::wstring blobType() const { return postgres ? L"BYTEA" : L"BLOB"; }
    std::wstring trueLiteral() const { return postgres ? L"TRUE" : L"1"; }
    // Connection options under which rows come from the engine as they are fetched, so that
    // a row the engine fails fails its own fetch: the SQLite driver steps the statement,
    // PostgreSQL's reads through a cursor two rows at a time.
    std::wstring rowByRow() const {
        return postgres ? L";UseDeclareFetch=1;Fetch=2" : L";StepAPI=1";
    }
    // A table whose third row the engine cannot compute in failingOnThirdRow (a division by
    // zero, an integer overflow), and that query: rows n = 1 and 2, then the failure.
    std::vector<std::wstring> tableFailingOnThirdRow(const std::wstring& table) const {
        return {L"CREATE TABLE " + table + L" (x INTEGER)",
                L"INSERT INTO " + table + L" VALUES (1), (2), (" +
                    (postgres ? L"0" : L"-9223372036854775808") + L"), (4)"};
    }
    std::wstring failingOnThirdRow(const std::wstring& table) const {
        return L"SELECT x AS n FROM " + table +
               (postgres ? L" WHERE 10 / x <> 0" : L" WHERE abs(x) <> 0");
    }
};

// Names the case in test listings (instead of its bytes).
inline void PrintTo(const DriverCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::vector<DriverCase> driversUnderTest() {
#ifdef OXQEL_ODBC_TEST_SERVER
    return {{"PostgreSQL", true}};
#else
    return {{"SQLite", false}};
#endif
}

inline std::string driverCaseName(const testing::TestParamInfo<DriverCase>& info) {
    return info.param.name;
}

// A table name of this process alone: server suites run side by side in one database.
inline std::wstring uniqueName(const std::wstring& base) {
    return base + L"_" + std::to_wstring(::getpid());
}

// A test on one driver: a scratch database (a file, or the server's database) and its
// connection string; booleans come back as bits on both drivers.
class DriverTest : public testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override {
        Env::get();
        if (GetParam().postgres) {
            ODBC_REQUIRE_POSTGRES();
            m_connect = Env::get().postgresConnect() + L";BoolsAsChar=0";
        } else {
            m_connect = sqliteConnect(m_dir.file("scratch.db"));
        }
    }
    bool postgres() const { return GetParam().postgres; }
    const std::wstring& connectString() const { return m_connect; }
    OxTest::TempDir m_dir;
    std::wstring m_connect;
};
}  // namespace OdbcTest
