/*
 * Runs OxQel::ODBC::selectODBCDataSource in a forked child and checks what it chose, the
 * connection string it returned, the messages it sent to the sink and what the terminal showed.
 * The child has either a pseudo-terminal as its controlling terminal or no terminal at all. When
 * the child finishes, it writes "1" or "0", a NUL, the connection string, a NUL and the messages
 * down a pipe, and parseResult splits them apart. runOnTerminal reads the pseudo-terminal until
 * each Step's prompt appears, then types the answer. After that it reads the pipe until the child
 * closes it, drains the rest of the screen and reaps the child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "OxQelLib/odbc/OdbcConnectionTest.h"
#include "OxQelLib/odbc/OxQelODBCDataSource.h"
#include "platform/core/OxMessageSink.h"
#include "platform/core/OxText.h"

namespace {
// One run of the chooser in a child process. On a pseudo-terminal (its controlling
// terminal) the test answers each prompt as it appears; without one, the child has no
// terminal at all.
struct ChooserRun {
    // Left false when the child wrote no parseable result.
    bool chosen = false;
    std::string connect;   // the connection string returned
    std::string messages;  // what went to the message sink
    std::string screen;    // what the terminal showed
};

struct Step {
    std::string prompt;  // waited for on the screen
    std::string answer;  // then typed, with Enter
};

// Loops because write may take only part of the text; it stops without notice on an error or a
// zero-byte write.
void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Everything until the writer closes, or what came within the time.
std::string readAll(int fd, std::chrono::seconds within = std::chrono::seconds(30)) {
    std::string text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The 200 ms poll timeout lets the deadline be checked regularly; a timeout or poll error
        // just loops.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        // End of file means every write end is closed, which needs the parent to have closed its
        // own copy before this call.
        if (n <= 0)
            return text;
        text.append(buffer, n);
    }
    ADD_FAILURE() << "the chooser's process did not finish";
    return text;
}

// The handler captures messages by reference, so everything sent to the sink during the chooser is
// gathered. _exit ends the forked copy of the test runner without running its exit handlers or
// returning into gtest, and it closes resultFd, which the parent sees as end of file.
[[noreturn]] void runInChild(int resultFd) {
    std::wstring messages;
    OxMessageSink::setHandler([&](const std::wstring& t) { messages += t; });
    std::wstring connect;
    const bool chosen = OxQel::ODBC::selectODBCDataSource(connect);
    // For example, choosing "DSN=x" with no messages writes "1\0DSN=x\0".
    writeAll(resultFd, std::string(chosen ? "1" : "0") + '\0' + OxText::toUtf8(connect) + '\0' +
                           OxText::toUtf8(messages));
    ::_exit(0);
}

// For "1\0DSN=x\0", a is 1 and b is 7, so chosen is true, connect is the five characters "DSN=x"
// and messages is empty. Without a second NUL the defaults are returned and the test fails.
ChooserRun parseResult(const std::string& result) {
    ChooserRun run;
    const size_t a = result.find('\0');
    const size_t b = a == std::string::npos ? a : result.find('\0', a + 1);
    if (b == std::string::npos) {
        ADD_FAILURE() << "the chooser's process gave no result";
        return run;
    }
    run.chosen = result.substr(0, a) == "1";
    run.connect = result.substr(a + 1, b - a - 1);
    run.messages = result.substr(b + 1);
    return run;
}

// On a terminal the steps answer the prompts; without one there is nothing to answer.
ChooserRun runOnTerminal(const std::vector<Step>& steps, bool withTerminal = true) {
    OdbcTest::Env::get();
    int result[2];
    EXPECT_EQ(::pipe(result), 0);
    int master = -1;
    // forkpty makes the child's terminal a new pseudo-terminal and gives the parent its master
    // side. A plain fork leaves master at -1.
    const pid_t pid = withTerminal ? ::forkpty(&master, nullptr, nullptr, nullptr) : ::fork();
    if (pid == 0) {
        ::close(result[0]);
        if (!withTerminal)
            ::setsid();  // a new session has no controlling terminal
        runInChild(result[1]);
    }
    ::close(result[1]);
    ChooserRun run;
    // The search for each prompt starts past everything already answered. When the same prompt
    // comes twice, as after a rejected name, the second answer waits for the new prompt.
    size_t seen = 0;  // the screen up to here answered a prompt already
    for (const Step& step : steps) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run.screen.find(step.prompt, seen) == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            // Each prompt gets 20 seconds. After a failure, the answer is still typed and the next
            // step goes on.
            if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 200) < 0) {
                ADD_FAILURE() << "no prompt \"" << step.prompt << "\" on:\n" << run.screen;
                break;
            }
            char buffer[1024];
            // Reads only when data is ready; a hang-up or error without data stops waiting for the
            // prompt.
            const ssize_t n = p.revents & POLLIN ? ::read(master, buffer, sizeof(buffer)) : 0;
            if (n > 0)
                run.screen.append(buffer, n);
            else if (p.revents & (POLLHUP | POLLERR))
                break;
        }
        seen = run.screen.size();
        // The newline stands for Enter.
        writeAll(master, step.answer + "\n");
    }
    // Returns once the child exits, because the parent's write end was closed above.
    const std::string output = readAll(result[0]);
    ::kill(pid, SIGKILL);  // gone already, unless it hangs
    // The rest of the screen, read until the child's side closes.
    for (;;) {
        // Drains the screen until 500 ms of silence, an error or end of file; with no terminal
        // there is nothing to read.
        pollfd p{master, POLLIN, 0};
        char buffer[1024];
        ssize_t n = 0;
        if (master < 0 || ::poll(&p, 1, 500) <= 0 ||
            (n = ::read(master, buffer, sizeof(buffer))) <= 0)
            break;
        run.screen.append(buffer, n);
    }
    ::close(result[0]);
    if (master >= 0)
        ::close(master);
    // Reaps the child, which has either exited or been killed just above.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only the screen comes from the parent's reading; the other fields come from the child's
    // result.
    const ChooserRun parsed = parseResult(output);
    run.chosen = parsed.chosen;
    run.connect = parsed.connect;
    run.messages = parsed.messages;
    return run;
}

#ifndef OXQEL_ODBC_TEST_SERVER
TEST(OdbcChooser, PicksADataSourceByNumberOrName) {
    // The first answer names no source, so the chooser must report it and ask again before
    // "sqlite_test" is accepted.
    const ChooserRun byName = runOnTerminal({{"empty to cancel): ", "nonsense"},
                                             {"empty to cancel): ", "sqlite_test"},
                                             {"User id", ""},
                                             {"Password", ""},
                                             {"Other keys", ""}});
    EXPECT_NE(byName.screen.find("sqlite_test"), std::string::npos) << byName.screen;
    EXPECT_NE(byName.screen.find("There is no data source nonsense."), std::string::npos);
    ASSERT_TRUE(byName.chosen) << byName.screen << byName.messages;
    EXPECT_NE(byName.connect.find("DSN=sqlite_test"), std::string::npos) << byName.connect;
    EXPECT_TRUE(byName.messages.empty()) << byName.messages;

    // The listing's order numbers the sources; the user's own keys are passed on.
    const size_t line = byName.screen.find("sqlite_test");
    // The first six characters of the line that lists sqlite_test are typed back. The number
    // leading that line, with whatever fills the six, must select the same source.
    const std::string number = byName.screen.substr(byName.screen.rfind('\n', line) + 1, 6);
    const ChooserRun byNumber = runOnTerminal({{"empty to cancel): ", number},
                                               {"User id", "someone"},
                                               {"Password", "hidden-word"},
                                               {"Other keys", "StepAPI=1"}});
    ASSERT_TRUE(byNumber.chosen) << byNumber.screen << byNumber.messages;
    EXPECT_NE(byNumber.connect.find("DSN=sqlite_test"), std::string::npos) << byNumber.connect;
    EXPECT_NE(byNumber.screen.find("someone"), std::string::npos);
    // Typed text of the password must not reach the screen.
    EXPECT_EQ(byNumber.screen.find("hidden-word"), std::string::npos)  // not echoed
        << byNumber.screen;
}

TEST(OdbcChooser, CancelledOrWithoutATerminalChoosesNothing) {
    // An empty answer at the first prompt cancels.
    EXPECT_FALSE(runOnTerminal({{"empty to cancel): ", ""}}).chosen);
    // With no steps and no terminal, the chooser gets no input at all.
    const ChooserRun none = runOnTerminal({}, false);
    EXPECT_FALSE(none.chosen);
    EXPECT_TRUE(none.connect.empty());
}

TEST(OdbcChooser, AFailedConnectionShowsItsDiagnostics) {
    // The extra DATABASE key points at a folder that does not exist, so the chosen source fails to
    // connect.
    const ChooserRun run = runOnTerminal({{"empty to cancel): ", "sqlite_test"},
                                          {"User id", ""},
                                          {"Password", ""},
                                          {"Other keys", "DATABASE=/nonexistent/folder/x.db"}});
    EXPECT_FALSE(run.chosen) << run.connect;
    ASSERT_FALSE(run.messages.empty()) << run.screen;
    // "[STATE] message (native)\n", one message each.
    EXPECT_EQ(run.messages.front(), '[');
    // The closing bracket at index 6 means five characters sit between the brackets of the state.
    EXPECT_EQ(run.messages[6], ']');
    EXPECT_NE(run.messages.find(")\n"), std::string::npos);
}
#else
TEST(OdbcChooser, CompletesTheCredentialsOfAServerDataSource) {
    ODBC_REQUIRE_POSTGRES();
    const auto& env = OdbcTest::Env::get();
    const ChooserRun run = runOnTerminal({{"empty to cancel): ", "pg_test"},
                                          {"User id", env.value("PG_USER")},
                                          {"Password", env.value("PG_PASSWORD")},
                                          {"Other keys", ""}});
    ASSERT_TRUE(run.chosen) << run.screen << run.messages;
    // The password must never be echoed to the screen.
    EXPECT_EQ(run.screen.find(env.value("PG_PASSWORD")), std::string::npos);
    // The completed string opens a connection of the library.
    OxQelConnectionODBC c;
    // The returned string must be complete on its own; no credentials are passed as arguments.
    EXPECT_TRUE(c.openConnection(L"", OxText::fromUtf8(run.connect), L"", L""));
    EXPECT_TRUE(c.execute(L"SELECT 1"));

    const ChooserRun wrong = runOnTerminal({{"empty to cancel): ", "pg_test"},
                                            {"User id", env.value("PG_USER")},
                                            {"Password", "wrong"},
                                            {"Other keys", ""}});
    EXPECT_FALSE(wrong.chosen);
    // A rejected password is reported with this state in brackets.
    EXPECT_NE(wrong.messages.find("[08001]"), std::string::npos) << wrong.messages;
}
#endif
}  // namespace
