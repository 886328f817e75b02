#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/OxUserLocale.h"

// Helpers every suite shares: the shared test files and private temporary folders.
namespace OxTest {
// A file of the shared test data ("sqlite/Chinook_Sqlite.sqlite"); the test fails when
// the folder is missing.
std::filesystem::path testdata(const std::string& relative);

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }
    std::wstring wfile(const std::string& name) const { return file(name).wstring(); }

private:
    std::filesystem::path m_path;
};

// Sets the user locale by name ("de_DE.UTF-8") and restores the previous one.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    void use(const char* name);

private:
    OxUserLocale m_saved;
};

struct ProcessResult {
    int exitCode = -1;  // 128 + the signal when a signal ended it
    std::string out;
    std::string err;
};
struct ProcessOptions {
    std::string input;             // standard input, closed after it
    std::vector<std::string> env;  // extra environment entries ("NAME=value")
    bool errToTerminal = false;    // standard error on a pseudo-terminal (read into err)
    // Called on a thread of its own while the child runs (to signal it, say); the child is
    // reaped only after it returns.
    std::function<void(pid_t)> whileRunning;
};
// Runs argv[0] (searched on PATH) and captures standard output and standard error apart.
ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

std::string readFile(const std::filesystem::path& path);
// The names of the entries of a folder, hidden ones included, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& dir);
void writeFile(const std::filesystem::path& path, const std::string& content);
}  // namespace OxTest
