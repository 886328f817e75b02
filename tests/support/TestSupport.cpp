/*
 * Helpers shared by the test suites: locating test data, temporary folders, a locale switch undone
 * on destruction, whole-file reads and writes, and running a child process. run creates pipes, or
 * a pseudo-terminal for standard error, and starts the child with posix_spawnp using the parent's
 * environment plus extra entries. pump then writes the input and drains both outputs until they
 * close, and only after that is the child reaped. An optional callback runs on its own thread
 * during the pump and is joined before waitpid.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace OxTest {
std::filesystem::path testdata(const std::string& relative) {
    const std::filesystem::path dir = OXQEL_TESTDATA_DIR;
    // ADD_FAILURE does not stop the test, so the path is still returned and later steps fail on
    // the missing file.
    if (dir.empty() || !std::filesystem::exists(dir / "README.md"))
        ADD_FAILURE() << "shared test data not found (set OXQEL_TESTDATA_DIR)";
    return dir / relative;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "oxqel-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template's writable buffer
    // is passed.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failure to remove the folder
    // is ignored.
    std::filesystem::remove_all(m_path, ec);
}

// The locale is saved before the first switch, so the destructor restores it even after later
// calls to use.
ScopedLocale::ScopedLocale(const char* name) : m_saved(OxUserLocale::current()) {
    use(name);
}
ScopedLocale::~ScopedLocale() {
    OxUserLocale::setCurrent(m_saved);
}
void ScopedLocale::use(const char* name) {
    OxUserLocale::setCurrent(OxUserLocale::fromName(name));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> fileNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Sorted so that comparisons do not depend on the order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
}  // namespace OxTest

namespace OxTest {
namespace {
// Every read end polled until it closes (a terminal whose last writer left reads EIO),
// while the input is written as the child takes it.
void pump(int in, const std::string& input, int out, int err, ProcessResult& result) {
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    size_t written = 0;
    // With nothing to write, standard input is closed at once so the child sees end of file. A
    // negative fd makes poll skip that entry.
    if (input.empty() && in >= 0) {
        ::close(in);
        fds[0].fd = -1;
    }
    char buffer[65536];
    // The loop ends when both read ends are closed or poll fails; any input not yet written is
    // then left unwritten.
    while ((fds[1].fd >= 0 || fds[2].fd >= 0) && ::poll(fds, 3, -1) >= 0) {
        if (fds[0].fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // If the child closed its end, POLLERR or POLLHUP arrives without POLLOUT, and n = -1
            // closes our side. Partial writes move written forward.
            const ssize_t n =
                (fds[0].revents & POLLOUT)
                    ? ::write(fds[0].fd, input.data() + written, input.size() - written)
                    : -1;
            written += n > 0 ? static_cast<size_t>(n) : 0;
            if (n < 0 || written == input.size()) {
                ::close(fds[0].fd);
                fds[0].fd = -1;
            }
        }
        for (int i = 1; i < 3; ++i) {
            // POLLHUP is included so that a closed end is read, and that read returns 0 or fails.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            } else {
                (i == 1 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
}
}  // namespace

ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    // Only errPipe is initialised, because in terminal mode its write end is never set and must
    // stay -1 for the check after spawning.
    int inPipe[2], outPipe[2], errPipe[2] = {-1, -1};
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    ::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
    if (options.errToTerminal) {
        // The child's side of the terminal is opened in the child, so that its last close
        // there ends our reading.
        errPipe[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // grantpt and unlockpt must succeed before the child can open the terminal's other side
        // through ptsname.
        if (errPipe[0] < 0 || ::grantpt(errPipe[0]) != 0 || ::unlockpt(errPipe[0]) != 0)
            return result;
    } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    if (options.errToTerminal)
        posix_spawn_file_actions_addopen(&actions, 2, ::ptsname(errPipe[0]), O_RDWR | O_NOCTTY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    // The extra entries come after the inherited ones.
    envStrings.insert(envStrings.end(), options.env.begin(), options.env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns an error number rather than setting errno.
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    if (errPipe[1] >= 0)
        ::close(errPipe[1]);
    if (rc != 0) {
        // When spawning fails, the result keeps exit code -1 and empty outputs.
        for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) ::close(fd);
        return result;
    }
    std::thread watcher;
    if (options.whileRunning)
        watcher = std::thread(options.whileRunning, pid);
    pump(inPipe[1], options.input, outPipe[0], errPipe[0], result);
    if (watcher.joinable())
        watcher.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by SIGINT (2) gives 130, and one ended by SIGTERM (15) gives 143.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
}  // namespace OxTest
