// Small pieces every benchmark needs: CPU time, the median of runs, and where the shared
// benchmark files are.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace OxBench {

// CPU time of this process (user + system), in seconds.
inline double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The folder of shared test files holding `sub`: $OXQEL_TESTDATA, else the shared folder
// beside the sources, else the machine's copy. The last candidate when none holds it, so the
// caller's message names a real place.
inline std::filesystem::path testData(const std::filesystem::path& sub, const char* sourceDir) {
    std::vector<std::filesystem::path> candidates;
    if (const char* env = std::getenv("OXQEL_TESTDATA"))
        candidates.emplace_back(env);
    candidates.emplace_back(std::filesystem::path(sourceDir) / ".." / "shared" / "testdata");
    candidates.emplace_back("/work/shared/testdata");
    for (const auto& c : candidates)
        if (std::filesystem::exists(c / sub))
            return c / sub;
    return candidates.back() / sub;
}

}  // namespace OxBench
