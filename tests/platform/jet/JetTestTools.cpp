/*
 * Shared test helpers that find the Access test files, run outside programs, open and check
 * databases, and run probes in a child process. open, expectSound and readAll record gtest
 * failures and return what they got, so callers must still check for null or short results.
 * runInChild forks, then polls the child until it exits or its time limit passes.
 */
#include "JetTestTools.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/core/OxText.h"

namespace JetTest {
std::vector<std::filesystem::path> accessFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(OxTest::testdata("access"))) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".mdb" || ext == ".accdb"))
            files.push_back(e.path());
    }
    // Sorted so that tests over every file run in a fixed order.
    std::sort(files.begin(), files.end());
    return files;
}

std::filesystem::path accessFile(const std::string& name) {
    return OxTest::testdata("access/" + name);
}

std::vector<std::filesystem::path> readableFiles() {
    auto files = accessFiles();
    // Removed by comparing paths, so accessFile must build exactly the path the directory listing
    // yields.
    std::erase(files, accessFile("ace14_db2007-enc.accdb"));
    return files;
}

ProcessResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    OxTest::ProcessOptions options;
    options.env = env;
    return OxTest::run(argv, options);
}

bool haveMdbTools() {
    // A static local, so mdb-ver runs at most once per process.
    static const bool have = run({"mdb-ver", "--version"}).exitCode == 0;
    return have;
}

std::shared_ptr<OxJetDatabase> open(const std::filesystem::path& path,
                                    const OxJetOpenOptions& options) {
    std::wstring error;
    auto db = OxJetDatabase::open(path.wstring(), options, error);
    EXPECT_TRUE(db) << OxText::toUtf8(error);
    return db;
}

OxJetCheckResult expectSound(const OxJetDatabase& db, OxJetCheckMode mode) {
    const OxJetCheckResult r = OxJetChecker::check(db, mode);
    // Every problem becomes its own failure, and the result is still returned for further checks.
    for (const auto& p : r.problems) ADD_FAILURE() << OxText::toUtf8(p);
    return r;
}

void expectSound(const std::filesystem::path& path) {
    auto db = open(path);
    if (db)
        expectSound(*db);
}

std::vector<std::vector<OxJetValue>> readAll(const OxJetDatabase& db, const std::wstring& table) {
    std::vector<std::vector<OxJetValue>> rows;
    std::wstring error;
    auto def = db.tableDef(table, error);
    EXPECT_TRUE(def) << OxText::toUtf8(error);
    if (!def)
        return rows;
    // Decoding stops at the first false from next(); failed() then tells a cursor error from the
    // end of the table.
    auto cursor = db.openCursor(def);
    while (cursor->next()) rows.push_back(cursor->values());
    EXPECT_FALSE(cursor->failed()) << OxText::toUtf8(cursor->error());
    return rows;
}

ChildResult runInChild(const std::function<void()>& probe, std::chrono::milliseconds limit) {
    // Flushed before forking so buffered output is not written twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        probe();
        ::_exit(0);
    }
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // Polls every 2 ms without blocking, so the deadline can be checked between polls.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFSIGNALED(status)) {
                result.outcome = ChildOutcome::Crashed;
                result.status = WTERMSIG(status);
            } else {
                result.status = WEXITSTATUS(status);
                // Sanitizers report through a non-zero exit code.
                result.outcome =
                    result.status == 0 ? ChildOutcome::Finished : ChildOutcome::Crashed;
            }
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.outcome = ChildOutcome::TimedOut;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
}  // namespace JetTest
