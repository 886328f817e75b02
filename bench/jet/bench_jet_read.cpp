// Reading every row and value of the large Access files, against mdb-export on the same
// table in the same run. CPU time (user + system), median of three runs each:
//   decode   our cursor, every value decoded (in process)
//   text     the same, each value also turned into CSV text (in process)
//   dump     "oxqel dump FILE TABLE --csv" to /dev/null (a process, like mdb-export)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/OxBench.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetDatabase.h"

// The environment, handed unchanged to each spawned process.
extern char** environ;

namespace {
// Runs argv with stdout to /dev/null; its CPU time, or a negative value on failure.
double childCpu(const std::vector<std::string>& argv, const std::string& outFile = "/dev/null") {
    // Standard output goes to outFile, created or truncated, and standard error is discarded, so
    // neither reaches the terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks args[0] up in PATH, so the tools need no full path.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage use{};
    // A failed wait, an abnormal end or a nonzero status all answer -1, so a tool that errors is
    // never timed.
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // The usage is this child's alone, user plus system time.
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Makes three runs. The first failure ends it with -1 instead of a median taken over fewer runs.
double measure(const std::function<double()>& once) {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const double t = once();
        if (t < 0)
            return -1;
        runs.push_back(t);
    }
    return OxBench::median(runs);
}

// Opens the file and reads the table; asText also renders each value as CSV would.
double readInProcess(const std::string& path, const std::wstring& table, bool asText,
                     uint64_t& rows) {
    // Timing starts before open, so the in-process figures include opening the file, as the
    // spawned tools' figures do.
    const double start = OxBench::cpuNow();
    std::wstring error;
    auto db = OxJetDatabase::open(OxText::fromUtf8(path), {}, error);
    if (!db) {
        std::fprintf(stderr, "bench: %s\n", OxText::toUtf8(error).c_str());
        return -1;
    }
    auto def = db->tableDef(table, error);
    if (!def) {
        std::fprintf(stderr, "bench: %s\n", OxText::toUtf8(error).c_str());
        return -1;
    }
    auto cursor = db->openCursor(def);
    std::wstring line;
    std::string utf8;
    size_t checksum = 0;
    // rows is counted afresh on each call. Every run reads the same table, so the last count
    // stands.
    rows = 0;
    while (cursor->next()) {
        ++rows;
        line.clear();
        for (const auto& v : cursor->values()) {
            if (asText) {
                // Every value is followed by a comma, including the last one on a line, and lines
                // get no newline.
                v.appendText(line);
                line.push_back(L',');
            } else {
                checksum += v.kind + v.text.size() + v.bytes.size();
            }
        }
        if (asText) {
            utf8.clear();
            // The conversion to UTF-8 is part of what is timed, as a tool writing CSV would pay
            // for it.
            OxText::appendUtf8(utf8, line);
            checksum += utf8.size();
        }
    }
    // next answers false both at the end and on an error; failed tells the two apart.
    if (cursor->failed()) {
        std::fprintf(stderr, "bench: %s\n", OxText::toUtf8(cursor->error()).c_str());
        return -1;
    }
    const double used = OxBench::cpuNow() - start;
    // Only a warning: the time is still returned.
    if (checksum == 0)
        std::fprintf(stderr, "bench: nothing read\n");
    return used;
}
}  // namespace

int main() {
    const std::filesystem::path data = OxBench::testData("access/bench", OXQEL_SOURCE_DIR);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("oxqel-bench-jet-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* gz;
        const char* table;
    };
    const Case cases[] = {{"narrow_500k_jet4.mdb.gz", "Narrow"},
                          {"big_200k_ace14.accdb.gz", "Big"}};
    int status = 0;
    std::printf("%-22s %-7s %8s %11s %9s %9s %9s %8s %8s\n", "file", "table", "rows", "mdb-export",
                "decode", "text", "dump", "x decode", "x dump");
    for (const Case& c : cases) {
        // The decompressed file keeps the archive's name without .gz, in the per-run directory.
        const std::string file = (dir / std::filesystem::path(c.gz).stem()).string();
        // gzip writes the decompressed bytes to standard output, which childCpu sends to file.
        if (childCpu({"gzip", "-dc", (data / c.gz).string()}, file) < 0) {
            std::fprintf(stderr, "bench: cannot decompress %s\n", (data / c.gz).c_str());
            status = 1;
            continue;
        }
        const double theirs = measure([&] { return childCpu({"mdb-export", file, c.table}); });
        // A failed exporter only marks the exit status; the in-process measures still run.
        if (theirs < 0) {
            std::fprintf(stderr, "bench: mdb-export failed (install mdbtools)\n");
            status = 1;
        }
        uint64_t rows = 0;
        const std::wstring table = OxText::fromUtf8(c.table);
        const double decode = measure([&] { return readInProcess(file, table, false, rows); });
        const double text = measure([&] { return readInProcess(file, table, true, rows); });
        const double dump = measure([&] {
            return childCpu({OXQEL_TOOL, "dump", file, c.table, "--csv"});
        });
        // The x columns divide the exporter's time by ours, so above 1 means ours is faster. A
        // zero or negative time of ours prints 0.
        std::printf("%-22s %-7s %8llu %10.3fs %8.3fs %8.3fs %8.3fs %7.1fx %7.1fx\n",
                    std::filesystem::path(file).filename().c_str(), c.table,
                    static_cast<unsigned long long>(rows), theirs, decode, text, dump,
                    decode > 0 ? theirs / decode : 0.0, dump > 0 ? theirs / dump : 0.0);
        // Each decompressed file is removed as soon as its case is done.
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(dir);
    std::printf("(CPU seconds, median of 3; x = mdb-export time / ours: above 1 is faster)\n");
    return status;
}
