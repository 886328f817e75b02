/*
 * Runs connection tests of the ODBC backend against a PostgreSQL server from the shared test
 * environment. TimeOuts swaps the library's global login and command time-outs for one test and
 * puts the old values back when it goes out of scope. SilentServer gives a loopback port that
 * accepts connections but never answers, so login time-outs can be measured. Tests that need the
 * silent port build it before the time-outs and before the connection attempts, so it outlives
 * them.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "OxQelLib/foundation/OxQelGlobal.h"
#include "OxQelLib/odbc/OdbcConnectionTest.h"
#include "platform/core/OxText.h"

namespace {
using Clock = std::chrono::steady_clock;

// Sets the process-wide time-outs for one test.
class TimeOuts {
public:
    // Saves the current globals in the initializer list before the body overwrites them, so the
    // destructor can restore exactly what was there.
    TimeOuts(int32_t login, int32_t command)
        : m_login(OxQel::_lConnectionTimeout), m_command(OxQel::_lCommandTimeout) {
        OxQel::_lConnectionTimeout = login;
        OxQel::_lCommandTimeout = command;
    }
    // Restores the saved values on scope exit, also when an ASSERT ends the test early, so later
    // tests see the original time-outs.
    ~TimeOuts() {
        OxQel::_lConnectionTimeout = m_login;
        OxQel::_lCommandTimeout = m_command;
    }

private:
    int32_t m_login, m_command;
};

// A port on loopback where the kernel accepts connections and nobody ever answers. It
// closes after a while, so that a time-out that does not work ends the test all the same.
class SilentServer {
public:
    // Binding with sin_port left at 0 lets the kernel choose a free port; getsockname then reads
    // the chosen port back into a, which is why length is passed.
    SilentServer() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        // With listen active the kernel completes handshakes by itself and nothing ever calls
        // accept, so a client connects and then waits for a greeting that never comes.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            ADD_FAILURE() << "no silent listener";
        m_port = ntohs(a.sin_port);
        // The guard thread shuts the socket down after 30 seconds at most, or as soon as the
        // destructor sets m_stop; this bounds a test whose time-out does not fire.
        m_guard = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // The predicate form copes with a notify that comes before the wait starts and with
            // spurious wake-ups, and m_stop is only read under m_mutex.
            m_done.wait_for(lock, std::chrono::seconds(30), [this] { return m_stop; });
            ::shutdown(m_fd, SHUT_RDWR);
        });
    }
    // Sets m_stop under the lock, wakes the guard and joins it before closing the descriptor, so
    // the thread never calls shutdown on a closed descriptor.
    ~SilentServer() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_guard.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::thread m_guard;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class OdbcPostgres : public testing::Test {
protected:
    void SetUp() override { ODBC_REQUIRE_POSTGRES(); }
    const OdbcTest::Env& env() const { return OdbcTest::Env::get(); }
};

// The host string carries its own DATABASE, uid and Pwd keys, and the explicit arguments must win;
// current_database() and current_user show which values reached the server.
TEST_F(OdbcPostgres, DatabaseUserAndPasswordReplaceTheKeysOfTheHost) {
    OxQelConnectionODBC c;
    ASSERT_TRUE(c.openConnection(env().postgresDatabase(),
                                 env().postgresHost() + L";DATABASE=postgres;uid=nobody;Pwd=wrong",
                                 env().postgresUser(), env().postgresPassword()));
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    ASSERT_TRUE(rs->openSQL(&c, L"SELECT current_database(), current_user"));
    EXPECT_EQ(rs->getlFieldString(0), env().postgresDatabase());
    EXPECT_EQ(rs->getlFieldString(1), env().postgresUser());
    // The recordset is released before the same connection is opened again.
    rs.reset();

    // Empty arguments leave the host's own keys alone.
    EXPECT_TRUE(c.openConnection(L"", env().postgresConnect(), L"", L""));
}

TEST_F(OdbcPostgres, PasswordsWithSeparatorsAndBracesStillConnect) {
    OxQelConnectionODBC admin;
    ASSERT_TRUE(admin.openConnection(L"", env().postgresConnect(), L"", L""));
    const std::wstring role = OdbcTest::uniqueName(L"oxqel_role");
    // ';', '}', '=' and '{' all have meaning in an ODBC connection string, so the password must
    // reach the driver as one value.
    const std::wstring password = L"p;w}d={x";
    // Removes a role of that name left behind, so CREATE ROLE cannot fail on a duplicate.
    admin.execute(L"DROP ROLE IF EXISTS " + role);
    ASSERT_TRUE(admin.execute(L"CREATE ROLE " + role + L" LOGIN PASSWORD '" + password + L"'"));
    OxQelConnectionODBC c;
    EXPECT_TRUE(c.openConnection(env().postgresDatabase(), env().postgresHost(), role, password));
    c.closeDatabase();
    admin.execute(L"DROP ROLE " + role);
}

TEST_F(OdbcPostgres, BooleansAsTextAndUuidsAreDescribedAsTheDriverReportsThem) {
    OxQelConnectionODBC c;  // the driver's default: booleans as text
    ASSERT_TRUE(c.openConnection(L"", env().postgresConnect(), L"", L""));
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    ASSERT_TRUE(
        rs->openSQL(&c,
                    L"SELECT TRUE AS flag, '6ba7b810-9dad-11d1-80b4-00c04fd430c8'::uuid AS id, "
                    L"12.50::numeric(6,2) AS amount"));
    EXPECT_EQ(rs->getFieldType(L"flag"), OxQel::String);
    EXPECT_EQ(rs->getFieldType(L"id"), OxQel::Guid);
    EXPECT_TRUE(
        OxText::equalsNoCase(rs->getlFieldString(1), L"6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    EXPECT_EQ(rs->getFieldType(L"amount"), OxQel::Unknown);
    // Decimals keep every digit, the scale's zeros too.
    const OxVariant amount = rs->getlFieldValue(2);
    // Worked: 12.50 is held as the integer 1250 with scale 2, since 1250 × 10^-2 gives 12.50, and
    // the string keeps the trailing zero.
    ASSERT_EQ(amount.vt(), VT_DECIMAL);
    EXPECT_EQ(amount.decVal().lo64, 1250u);
    EXPECT_EQ(amount.decVal().scale, 2);
    EXPECT_EQ(rs->getlFieldString(2), L"12.50");
}

TEST_F(OdbcPostgres, LoginTimeOutExpiresOnAServerThatNeverAnswers) {
    SilentServer silent;
    const TimeOuts timeOuts(1, 0);
    OxQelConnectionODBC c;
    const auto start = Clock::now();
    EXPECT_FALSE(c.openConnection(
        env().postgresDatabase(),
        L"DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + std::to_wstring(silent.port()),
        env().postgresUser(), env().postgresPassword()));
    // The driver rounds a time-out of one second up to two; the listener closes after 30.
    EXPECT_LT(secondsSince(start), 15.0);
    EXPECT_FALSE(c.isOpen());
}

TEST_F(OdbcPostgres, QueryTimeOutStopsALongStatement) {
    // A one-second command time-out against a ten-second sleep; the 8-second bound shows the
    // statement was stopped well before it would have ended.
    const TimeOuts timeOuts(0, 1);
    OxQelConnectionODBC c;
    ASSERT_TRUE(c.openConnection(L"", env().postgresConnect(), L"", L""));
    OdbcTest::Reports reports;
    auto start = Clock::now();
    EXPECT_FALSE(c.execute(L"SELECT pg_sleep(10)"));
    EXPECT_LT(secondsSince(start), 8.0);
    // 57014 is PostgreSQL's SQLSTATE for a cancelled query; the collected report text is printed
    // if it is missing.
    EXPECT_NE(reports.text().find(L"57014"), std::wstring::npos) << OxText::toUtf8(reports.text());
    std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
    start = Clock::now();
    EXPECT_FALSE(rs->openSQL(&c, L"SELECT pg_sleep(10)"));
    EXPECT_LT(secondsSince(start), 8.0);
    // The connection goes on working.
    EXPECT_TRUE(rs->openSQL(&c, L"SELECT 1"));
}

TEST_F(OdbcPostgres, ANewConnectionOfAGoneDataSourceIsClosed) {
    OxQelConnectionODBC c;
    ASSERT_TRUE(c.openConnection(env().postgresDatabase(), env().postgresHost(),
                                 env().postgresUser(), env().postgresPassword()));
    // A new connection made from an open one is open too.
    std::unique_ptr<OxQelIConnection> same(c.createNewConnection());
    EXPECT_TRUE(same->isOpen());
    SilentServer gone;
    const TimeOuts timeOuts(1, 0);
    OdbcTest::Reports reports;
    // This reopen against the silent port fails under the one-second login time-out, and its
    // result is ignored; the check is on what createNewConnection makes afterwards.
    c.openConnection(
        L"", L"DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + std::to_wstring(gone.port()),
        L"", L"");
    std::unique_ptr<OxQelIConnection> other(c.createNewConnection());
    ASSERT_NE(other, nullptr);
    // The factory still returns an object for the unreachable source, but a closed one rather than
    // null.
    EXPECT_FALSE(other->isOpen());
}
}  // namespace
