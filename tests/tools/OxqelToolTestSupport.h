#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

// The tool in a private folder, and the independent readers its output is checked with.
namespace OxqelTest {
class Tool {
public:
    // Runs "oxqel ARGS..." with the given standard input.
    OxTest::ProcessResult run(const std::vector<std::string>& args, const std::string& input = "",
                              bool errToTerminal = false) const;
    // A path in the private folder.
    std::string path(const std::string& name) const { return m_dir.file(name).string(); }
    // A SQLite file made by the tool from a script in the neutral dialect.
    std::string sample(const std::string& name = "sample.sqlite") const;

private:
    OxTest::TempDir m_dir;
};

// The sample's script: a table of awkward values, a view, an index and a composite key.
extern const char* const kSampleScript;

// Runs a python3 program (with its arguments) on the text as its standard input; what it
// prints.
std::string python(const std::string& program, const std::string& input = "",
                   const std::vector<std::string>& args = {});
// The rows of a query run by python's own sqlite3 module, one line per row, values "|"-joined.
std::string sqliteRows(const std::string& file, const std::string& query);
// Makes or changes a SQLite file by a script run by python's own sqlite3 module.
void sqliteScript(const std::string& file, const std::string& script);
}  // namespace OxqelTest
