// "oxqel sql": statements in the library's neutral dialect, rewritten for the database's
// engine by its connection, with their rows printed or their changes counted.
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>

#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxqelCommand.h"
#include "OxqelDatabase.h"
#include "OxqelOutput.h"
#include "OxqelSignals.h"
#include "OxqelStatements.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace fs = std::filesystem;

namespace {
// Reads every byte until end of input, undecoded; runSql converts it from UTF-8.
std::string readStandardInput() {
    return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

// The first line of a statement, for a message about it.
std::string excerpt(const std::wstring& statement) {
    // Up to the first line break, or the whole text when there is none; a line over 60 characters
    // keeps 57 and gains "...", so an 80-character line becomes 60.
    std::wstring line = statement.substr(0, statement.find(L'\n'));
    if (line.size() > 60)
        line = line.substr(0, 57) + L"...";
    return OxText::toUtf8(line);
}

// The connection rewrites the statement for its engine before it runs, but messages quote the text
// as given; a result with columns is printed as rows, otherwise the affected count is shown, e.g.
// 1 gives "1 row changed" and -1 gives "done".
int runStatement(OxQelIConnection& connection, const std::wstring& statement, OxqelFormat format) {
    std::unique_ptr<OxQelIRecordset> rs(connection.createOxQelIRecordset());
    if (!rs)
        return oxqelFail("sql: this backend runs no statements");
    if (!rs->openSQL(&connection, connection.formatBeforeExecute(statement)))
        return oxqelFail("sql: the statement failed: " + excerpt(statement));
    if (rs->getFieldCount() > 0) {
        oxqelPrintRows(*rs, format);
        return 0;
    }
    const long changed = rs->getRecordsAffected();
    const std::wstring what =
        changed < 0 ? L"done"
                    : oxFormat(L"%d %s changed", changed, changed == 1 ? L"row" : L"rows");
    // Machine-read output keeps standard output for the rows alone.
    if (format == OxqelFormat::Table)
        oxqelPrint(what + L"\n");
    else
        std::fprintf(stderr, "%s\n", OxText::toUtf8(what).c_str());
    return 0;
}

int runSql(const OxqelArgs& given) {
    OxqelArgs args = given;
    // Flags are removed first, so they may stand anywhere; only the database and an optional
    // statement should remain.
    const bool csv = oxqelTakeFlag(args, "--csv");
    const bool json = oxqelTakeFlag(args, "--json");
    const bool create = oxqelTakeFlag(args, "--create");
    if (csv && json)
        return oxqelFail("sql: choose one of --csv and --json");
    if (args.empty() || args.size() > 2)
        return oxqelFail("sql: usage: oxqel sql DB [STATEMENT] [--csv|--json] [--create]");
    const OxqelFormat format = csv    ? OxqelFormat::Csv
                               : json ? OxqelFormat::Json
                                      : OxqelFormat::Table;

    std::error_code ec;
    // A new file is made only with --create, for a file argument that is not already there; an
    // error while checking counts as missing, and oxqelWhyNotCreatable then decides.
    const bool makeNew = create && oxqelIsFileArgument(args[0]) && !fs::exists(args[0], ec);
    if (makeNew)
        if (const std::string why = oxqelWhyNotCreatable(args[0]); !why.empty())
            return oxqelFail(why);
    OxqelDatabase db =
        oxqelOpenDatabase(args[0], makeNew ? OxqelOpenMode::NewSQLite : OxqelOpenMode::Existing);
    if (!db.connection)
        return 1;
    // With a statement on the line, standard input is never read.
    const std::string script = args.size() == 2 ? args[1] : readStandardInput();
    const std::vector<std::wstring> statements = oxqelSplitStatements(OxText::fromUtf8(script));
    if (statements.empty())
        return oxqelFail("sql: no statement given");
    // A signal stops the statement under way; the engine rolls back what it changed.
    auto stop = oxqelStopper(*db.connection);
    // With no stopper the stop function is empty, so the signal thread calls nothing and the
    // message adds no outcome.
    const std::string outcome = stop ? "the statement under way is rolled back" : "";
    const OxqelStoppable stoppable(std::move(stop), outcome);
    for (size_t i = 0; i < statements.size(); ++i) {
        // Only the table format puts a blank line between results; CSV and JSON output stays
        // unbroken.
        if (i && format == OxqelFormat::Table)
            oxqelPrint(L"\n");
        const int status = runStatement(*db.connection, statements[i], format);
        // Checked after every statement: by the time this answers true the stop has already been
        // made, so the connection can be closed before the process ends.
        if (oxqelInterrupted()) {
            db.connection->closeDatabase();
            oxqelEndOnSignal();
        }
        if (status)
            return status;  // the statements after a failing one are not run
    }
    return 0;
}

const OxqelRegisterCommand sql({"sql", "DB [STATEMENT] [--csv|--json] [--create]",
                                "runs statements in the neutral dialect (from standard input "
                                "when none is given) and prints their rows or changes; "
                                "--create makes DB a new SQLite file when it is not there",
                                runSql});
}  // namespace
