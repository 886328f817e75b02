#pragma once

#include <ctime>

// The CPU time the process has spent, in seconds. Benchmarks of one thread time themselves
// so: on a machine others share, the wall clock measures them more than the engine.
inline double benchCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
