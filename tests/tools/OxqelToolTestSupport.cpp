/*
 * Runs the oxqel tool and a python3 interpreter as child processes so that tests can check the
 * tool's output against an independent reader. Tool::run puts the tool's path in front of the
 * given arguments and pipes the input to it. Tool::sample uses run to build a SQLite file in the
 * private folder from kSampleScript. python runs a program text; sqliteRows and sqliteScript build
 * on python so that files are read or changed through python's sqlite3 module, not the tool.
 * Failures are reported with EXPECT_EQ, which records the failure but lets the test go on.
 */
#include "OxqelToolTestSupport.h"

#include <gtest/gtest.h>

namespace OxqelTest {
// Semicolons appear inside values and inside both comment forms, not only at statement ends, so a
// statement splitter must not break at every ';'.
const char* const kSampleScript =
    "CREATE TABLE [t] ([id] INTEGER PRIMARY KEY, [name] TEXT NOT NULL DEFAULT ]]x[[, "
    "[price] REAL, [note] TEXT);\n"
    "INSERT INTO [t] VALUES (1, ]]plain[[, 1.5, NULL), "
    "(2, ]]it's; \"quoted\", with comma[[, -2, ]]line\nbreak[[),\n"
    "  (3, ]]\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97[[, 1e300, ]][[);\n"
    "-- a comment; with a semicolon\n"
    "CREATE VIEW [v] AS SELECT [id] FROM [t];\n"
    "CREATE UNIQUE INDEX [ix_name] ON [t] ([name]);\n"
    "/* a block; comment */ CREATE TABLE [pk2] ([a] TEXT, [b] INTEGER, PRIMARY KEY ([a], [b]));\n"
    "INSERT INTO [pk2] VALUES (]]k[[, 1), (]]k[[, 2);\n";

OxTest::ProcessResult Tool::run(const std::vector<std::string>& args, const std::string& input,
                                bool errToTerminal) const {
    // The tool's path becomes the first argv entry, as a process's program name does.
    std::vector<std::string> argv{OXQEL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    OxTest::ProcessOptions options;
    options.input = input;
    options.errToTerminal = errToTerminal;
    return OxTest::run(argv, options);
}

std::string Tool::sample(const std::string& name) const {
    const std::string file = path(name);
    // The script reaches the tool on standard input. A failed build is recorded and the path is
    // still returned, so later checks run against a missing or partial file.
    const auto r = run({"sql", file, "--create"}, kSampleScript);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return file;
}

std::string python(const std::string& program, const std::string& input,
                   const std::vector<std::string>& args) {
    OxTest::ProcessOptions options;
    options.input = input;
    // PYTHONIOENCODING=utf-8 makes python read and print UTF-8 whatever the locale is, so the
    // non-ASCII sample values compare byte for byte.
    options.env = {"PYTHONIOENCODING=utf-8"};
    // With "-c" the program is passed as an argument, and the extra arguments become sys.argv[1:].
    std::vector<std::string> argv{OXQEL_PYTHON3, "-c", program};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = OxTest::run(argv, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string sqliteRows(const std::string& file, const std::string& query) {
    // The file is opened read-only through a URI with mode=ro, so a check cannot change it. The
    // query arrives on standard input, and NULL prints as an empty field, so NULL and empty text
    // look the same here.
    return python(
        "import sqlite3, sys\n"
        "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
        "for row in db.execute(sys.stdin.read()):\n"
        "    print('|'.join('' if v is None else str(v) for v in row))\n",
        query, {file});
}

void sqliteScript(const std::string& file, const std::string& script) {
    // executescript runs any number of statements, and the explicit commit keeps the changes
    // before the connection goes away.
    python(
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "db.executescript(sys.stdin.read())\n"
        "db.commit()\n",
        script, {file});
}
}  // namespace OxqelTest
