// The one statement runner of the benchmarks that prepare SQLite files.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace OxBench {

// Runs statements on a benchmark's own file; a failure ends the benchmark, naming it.
inline void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s: %s\n", sql.substr(0, 80).c_str(), error ? error : "?");
        std::exit(1);
    }
}

}  // namespace OxBench
