#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A loopback listener that plays a SQL Server for the real driver: it answers the pre-login
// without encryption and keeps the login packet the driver sends (password included). Without
// a script it hangs up there; with one it accepts the login and answers every batch of SQL
// with the results the script gives for its text, keeping the texts.
class FakeTdsServer {
public:
    // What one statement of a batch did: rows changed (-1: no count), or an error.
    struct Result {
        long rows = -1;
        std::wstring error;
    };
    using Script = std::function<std::vector<Result>(const std::wstring& sql)>;

    struct Login {
        uint32_t tdsVersion = 0;
        std::wstring userName;
        std::wstring password;
        std::wstring appName;
        std::wstring database;
    };

    explicit FakeTdsServer(Script script = {});
    ~FakeTdsServer();
    FakeTdsServer(const FakeTdsServer&) = delete;
    FakeTdsServer& operator=(const FakeTdsServer&) = delete;

    int port() const { return m_port; }
    // What came, once the driver has given up (waits for the listener to finish).
    bool sawPrelogin();
    std::optional<Login> login();
    std::vector<std::wstring> batches();

    // A loopback port that nothing listens on (one just bound and let go).
    static int closedPort();

private:
    void serve();
    void answerBatches(int client);
    void finish();

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_sawPrelogin{false};
    std::optional<Login> m_login;
    Script m_script;
    std::vector<std::wstring> m_batches;
};
