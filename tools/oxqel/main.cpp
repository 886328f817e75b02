/*
 * Entry point and shared helpers for every command. main sets up signal handling first, takes
 * "--log FILE" from anywhere on the line, then hands the remaining arguments to the registered
 * command whose name equals the first one. The command and dump-format lists are function-local
 * statics, so each is built on first use, whichever file's static objects reach it first. Helpers
 * here report failures, remove flags and options from the argument list, and route "dump" to the
 * first format that claims the file.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "OxClasses/OxUtString.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxqelCommand.h"
#include "OxqelOutput.h"
#include "OxqelSignals.h"
#include "platform/core/OxMessageSink.h"
#include "platform/core/OxText.h"

std::vector<OxqelCommand>& OxqelRegistry::commands() {
    static std::vector<OxqelCommand> list;
    return list;
}

std::vector<OxqelDumpFormat>& OxqelRegistry::dumpFormats() {
    static std::vector<OxqelDumpFormat> list;
    return list;
}

// Takes UTF-8 and shows control characters as escapes, since messages often carry file or table
// names; it always returns 1, so callers can return it directly.
int oxqelFail(const std::string& message) {
    const std::string shown = OxText::toUtf8(oxqelPrintable(OxText::fromUtf8(message)));
    std::fprintf(stderr, "oxqel: %s\n", shown.c_str());
    return 1;
}

bool oxqelTakeFlag(OxqelArgs& args, const std::string& flag) {
    // Only the first copy is removed; a repeated flag stays behind as an argument.
    const auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

std::string oxqelTakeOption(OxqelArgs& args, const std::string& option) {
    const auto it = std::find(args.begin(), args.end(), option);
    // An option written last, with no value after it, gives an empty result and stays in the list;
    // configureReporting relies on that to spot "--log" without a file.
    if (it == args.end() || it + 1 == args.end())
        return {};
    std::string value = *(it + 1);
    args.erase(it, it + 2);
    return value;
}

namespace {
void printUsage() {
    std::printf("usage: oxqel [--log FILE] COMMAND [ARGS]\n\ncommands:\n");
    // A sorted copy: the registry's own order is left as it is.
    auto commands = OxqelRegistry::commands();
    std::sort(commands.begin(), commands.end(), [](const OxqelCommand& a, const OxqelCommand& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    for (const auto& c : commands)
        std::printf("  oxqel %s %s\n      %s\n", c.name, c.usage, c.summary);
    std::printf(
        "\nDB is a file (SQLite now; Access files and workbooks are read by dump) or\n"
        "odbc:CONNECTION-STRING. The library's failure reports always reach standard error;\n"
        "--log FILE also appends them to FILE.\n");
}

// The first dump format whose handles() accepts the file runs with the full argument list, flags
// included.
int runDump(const OxqelArgs& args) {
    if (args.empty())
        return oxqelFail("dump: no file given");
    const std::string& path = args[0];
    // "--write OUT IN..." names no file to read: the writer of OUT's kind takes it.
    if (path == "--write") {
        // There is no file to read here, so formats are asked with FileMissing and OUT's name and
        // must choose by the name alone.
        const std::string out = args.size() > 1 ? args[1] : "";
        for (const auto& f : OxqelRegistry::dumpFormats())
            if (f.handles(OxFileInfo::FileMissing, out))
                return f.run(args);
        return oxqelFail("dump --write: no writer for " + out + " (.xls, .xlsx, .mdb, .accdb)");
    }
    // "--check FILE": the reader of FILE's kind checks it.
    const std::string& file = path == "--check" && args.size() > 1 ? args[1] : path;
    // Anything reported as missing stops here, before any format is asked.
    const auto type = OxFileInfo::_getFileType(OxUtString::LPCSTR_TO_LPCTSTR(file.c_str()));
    if (type == OxFileInfo::FileMissing)
        return oxqelFail("cannot read " + file);
    for (const auto& f : OxqelRegistry::dumpFormats())
        if (f.handles(type, file))
            return f.run(args);
    return oxqelFail(file + ": not a file kind that dump reads");
}

const OxqelRegisterCommand dump({"dump",
                                 "FILE [TABLE|SHEET] [--csv|--json|--schema] | --write OUT IN... "
                                 "[--replace] | --check FILE",
                                 "lists the tables or sheets of a file, or prints one of them",
                                 runDump});

// Combined as bit flags below; the second is added only when a log file is given.
constexpr int kShowMessages = 4;
constexpr int kWriteLogFile = 8;

// The library reports its failures on standard error, and also in the log file when one is
// given ("--log FILE", anywhere on the line).
bool configureReporting(OxqelArgs& args) {
    const std::string log = oxqelTakeOption(args, "--log");
    // A "--log" still present means none had a value, as in "oxqel sql DB --log", or there were
    // two, as in "--log a --log b"; oxqelFail gives 1, so the comparison yields false and main
    // returns 1.
    if (std::find(args.begin(), args.end(), "--log") != args.end())
        return oxqelFail("--log needs a file name") == 0;
    // Line breaks and tabs in the library's text are kept, and no newline is added: the text must
    // bring its own.
    OxMessageSink::setHandler([](const std::wstring& text) {
        // After a stopping signal the library's reports are about the stop itself.
        if (!oxqelInterrupted())
            std::fprintf(stderr, "oxqel: library: %s",
                         OxText::toUtf8(oxqelPrintable(text, true)).c_str());
    });
    OxQel::setDebugInfoType(kShowMessages | (log.empty() ? 0 : kWriteLogFile));
    OxQel::setDebugLogFilePath(OxText::fromUtf8(log));
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    // First of all, so the stopping signals are blocked before any other thread can start.
    oxqelHandleSignals();
    OxqelArgs args(argv + 1, argv + argc);
    if (!configureReporting(args))
        return 1;
    // With no arguments at all the command looked up is "demo"; the erase below only runs when
    // there is something to remove.
    const std::string name = args.empty() ? "demo" : args[0];
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage();
        return 0;
    }
    if (!args.empty())
        args.erase(args.begin());
    // Names must match exactly; if two commands share a name, the one registered first runs.
    for (const auto& c : OxqelRegistry::commands())
        if (name == c.name)
            return c.run(args);
    return oxqelFail("unknown command: " + name + " (oxqel help lists the commands)");
}
