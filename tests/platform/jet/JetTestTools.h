#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/OxJetChecker.h"
#include "platform/jet/OxJetDatabase.h"
#include "support/TestSupport.h"

// CI installs the independent readers (scripts/packages/jet.txt, scripts/setup): there a
// missing one fails the test, elsewhere it skips it.
#define JET_REQUIRE(present, what)                                     \
    do {                                                               \
        if (!(present)) {                                              \
            if (std::getenv("CI"))                                     \
                FAIL() << what << " is missing (run scripts/setup)";   \
            GTEST_SKIP() << what << " is missing (run scripts/setup)"; \
        }                                                              \
    } while (0)

// Helpers the Access reader's suites share: the test files, running the independent
// command-line reader, and running a probe in a child process with a time limit.
namespace JetTest {
// Every .mdb and .accdb file of the shared test data (not the benchmark files).
std::vector<std::filesystem::path> accessFiles();
std::filesystem::path accessFile(const std::string& name);
// The same without the one file no reader can open (encrypted).
std::vector<std::filesystem::path> readableFiles();

using ProcessResult = OxTest::ProcessResult;
// Runs argv[0] (searched on PATH) with extra environment entries ("NAME=value").
ProcessResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
bool haveMdbTools();

// Opens or fails the test.
std::shared_ptr<OxJetDatabase> open(const std::filesystem::path& path,
                                    const OxJetOpenOptions& options = {});
// Checks the file's structure; every problem fails the test.
OxJetCheckResult expectSound(const OxJetDatabase& db, OxJetCheckMode mode = OxJetCheckMode::Strict);
void expectSound(const std::filesystem::path& path);
// Every row of a table as decoded values; fails the test on a cursor error.
std::vector<std::vector<OxJetValue>> readAll(const OxJetDatabase& db, const std::wstring& table);

enum class ChildOutcome { Finished, Crashed, TimedOut };
struct ChildResult {
    ChildOutcome outcome = ChildOutcome::Finished;
    int status = 0;  // the exit code, or the signal of a crash
};
// Runs probe in a forked child and kills it after the limit.
ChildResult runInChild(const std::function<void()>& probe, std::chrono::milliseconds limit);
}  // namespace JetTest
