// "oxqel demo": the library's main job end to end on a small SQLite database: schema calls,
// a prepared insert, neutral-dialect queries (TOP, natural sort, a literal with an
// apostrophe), an IN list through a temporary table, and both kinds of copy.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "OxClasses/OxObject2.h"
#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "OxqelCommand.h"
#include "OxqelCopy.h"
#include "OxqelOutput.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace fs = std::filesystem;

namespace {
// One row of the sample table; the demo's Id is not stored here but counted from 1 in array order
// as the rows are inserted.
struct Track {
    const wchar_t* name;
    long milliseconds;
    double price;
};
// Names whose digits sort wrongly as text (Track 10 before Track 2), and one apostrophe.
const Track kTracks[] = {
    {L"Track 10", 241000, 1.29}, {L"Track 2", 187000, 0.99}, {L"Track 1", 203000, 0.99},
    {L"Track 21", 355000, 1.29}, {L"Track 3", 198000, 0.99}, {L"Don't Stop", 269000, 1.29},
    {L"Track 11", 312000, 1.29}, {L"Intro", 45000, 0.49},
};

// Every demo line goes through oxqelPrint, so it leaves as UTF-8 with a line break appended.
void say(const std::wstring& text) {
    oxqelPrint(text + L"\n");
}

// Runs a neutral statement, showing it before and after the rewriting, then its rows.
bool query(OxQelIConnection& db, const std::wstring& statement) {
    // formatBeforeExecute turns the neutral statement into the engine's own SQL; only that
    // rewritten text is run, and both forms are printed so the rewriting can be seen.
    const std::wstring engine = db.formatBeforeExecute(statement);
    say(L"   neutral: " + statement);
    say(L"   SQLite:  " + engine);
    std::unique_ptr<OxQelIRecordset> rs(db.createOxQelIRecordset());
    // A failure prints its message and returns the comparison of oxqelFail's exit code with zero;
    // the caller stops at the first false.
    if (!rs->openSQL(&db, engine))
        return oxqelFail("demo: the query failed") == 0;
    oxqelPrintRows(*rs, OxqelFormat::Table);
    return true;
}

// The file is made by opening it, then the table is built with schema calls alone, and the rows
// are inserted through one prepared statement inside one transaction.
bool makeSample(OxQelConnectionSQLite& db, const fs::path& file) {
    if (!db.openConnection(file.wstring(), L"", L"", L""))
        return oxqelFail("demo: cannot make " + file.string()) == 0;
    const bool made = db.createTable(L"Track", L"Id", OxQel::Integer, 0, L"", false) &&
                      db.createField(L"Track", L"Name", OxQel::WString, 80, L"", false) &&
                      db.createField(L"Track", L"Milliseconds", OxQel::Integer, 0, L"0", false) &&
                      db.createField(L"Track", L"Price", OxQel::Double, 0, L"0", true) &&
                      db.createIndex(L"IX_Track_Name", false, true, false, L"Track", L"Name");
    if (!made)
        return oxqelFail("demo: the schema calls failed") == 0;
    std::unique_ptr<OxQelIPreparedQuery> insert(db.createOxQelIPrepraredQuery());
    // The four ]]]n[[[ places are the statement's numbered parameters; bindParameter 1 to 4 below
    // fill them in that order for each row.
    if (!insert || !insert->prepareQuery(L"INSERT INTO [Track] ([Id], [Name], [Milliseconds], "
                                         L"[Price]) VALUES (]]]1[[[, ]]]2[[[, ]]]3[[[, ]]]4[[[)"))
        return oxqelFail("demo: the insert was not prepared") == 0;
    // The transaction holds all eight inserts; the first failing bind or execute rolls back every
    // row inserted so far, so the table is either full or empty.
    db.startTransaction();
    long id = 0;
    for (const Track& t : kTracks) {
        // ++id gives the rows the Ids 1 to 8 in the order of kTracks.
        if (!insert->bindParameter(1, ++id) || !insert->bindParameter(2, std::wstring(t.name)) ||
            !insert->bindParameter(3, t.milliseconds) || !insert->bindParameter(4, t.price) ||
            !insert->executePreparedQuery()) {
            db.rollbackTransaction(true);
            return oxqelFail("demo: a row was not inserted") == 0;
        }
    }
    // Reached only after every row was inserted, so the transaction is closed only when all of
    // them went in.
    db.closeTransaction();
    say(
        oxFormat(L"   table Track made by the schema calls, %d rows inserted through one "
                 L"prepared statement",
                 std::size(kTracks)));
    return true;
}

// Sets the price of three named tracks to 0.49 through executeIn, then shows every track under
// 0.5: the three named ones and Intro, which already cost 0.49.
bool changeThroughInList(OxQelConnectionSQLite& db) {
    OxObject2Array names;
    for (const wchar_t* name : {L"Track 1", L"Track 2", L"Don't Stop"})
        names.add(new OxObject2({name}));
    const wchar_t* head = L"UPDATE [Track] SET [Price] = 0.49 WHERE [Name]";
    say(oxFormat(L"   executeIn(\"%s\", 3 names): the names go into a temporary table", head));
    if (!db.executeIn(head, names, 0, OxQel::WString, 0))
        return oxqelFail("demo: executeIn failed") == 0;
    return query(db, L"SELECT [Name], [Price] FROM [Track] WHERE [Price] < 0.5 ORDER BY [Name]");
}

// Copies the source into a new SQLite file at target: the whole database when table is null,
// otherwise only that table through selectTables.
bool copy(OxQelIConnection& source, const fs::path& target, const wchar_t* table) {
    OxQelConnectionSQLite destination;
    if (!destination.openConnection(target.wstring(), L"", L"", L""))
        return oxqelFail("demo: cannot make " + target.string()) == 0;
    OxqelProgressBar progress(false);
    OxQelImportExportDatabase copier(source, destination, &progress);
    if (table)
        copier.selectTables({table});
    const auto start = std::chrono::steady_clock::now();
    const OxQel::SQLError result = copier.run();
    // Only copier.run lies between the two steady_clock readings, so the time shown is the copy's
    // alone and not the opening of the target.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (result != OxQel::NoError)
        return oxqelFail("demo: copy failed: " +
                         OxText::toUtf8(oxqelCopyFailure(result, !progress.tableByTable()))) == 0;
    say(oxFormat(L"   %s -> %s: %s in %.3f s", table ? table : L"whole database",
                 target.filename().wstring(),
                 progress.tableByTable() ? L"table by table, rows through a prepared insert"
                                         : L"as a file (the engine's backup)",
                 took.count()));
    return true;
}

// Takes at most one argument, the folder; without one a fresh temporary folder is made and removed
// at the end.
int runDemo(const OxqelArgs& args) {
    if (args.size() > 1)
        return oxqelFail("demo: usage: oxqel demo [FOLDER]");
    fs::path folder;
    bool temporary = args.empty();
    std::error_code ec;
    if (temporary) {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the new folder's name afterwards;
        // the error code of temp_directory_path is not looked at.
        std::string pattern = (fs::temp_directory_path(ec) / "oxqel-demo-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return oxqelFail("demo: cannot make a temporary folder");
        folder = pattern;
    } else {
        folder = args[0];
        fs::create_directories(folder, ec);
        // create_directories may fail silently into ec; is_directory then decides, so an existing
        // folder is accepted as well.
        if (!fs::is_directory(folder, ec))
            return oxqelFail("demo: " + folder.string() + " is not a folder that can be made");
    }
    // The demonstration's own files, made anew on every run.
    for (const char* name : {"sample.sqlite", "copy.sqlite", "tracks.sqlite"})
        fs::remove(folder / name, ec);

    say(L"OxQel demonstration in " + folder.wstring() +
        (temporary ? L" (a temporary folder, removed at the end)" : L""));
    bool ok;
    {
        OxQelConnectionSQLite db;
        say(L"\n1. A new SQLite database, sample.sqlite");
        ok = makeSample(db, folder / "sample.sqlite");
        // Each step runs only while every step before it succeeded; ok keeps the first failure,
        // which sets the exit code.
        if (ok) {
            say(L"\n2. TOP n becomes the engine's LIMIT");
            ok = query(db,
                       L"SELECT TOP 3 [Name], [Milliseconds] FROM [Track] ORDER BY "
                       L"[Milliseconds] DESC");
        }
        if (ok) {
            say(L"\n3. Natural sort: Track 2 before Track 10 (the engine's function " +
                db.getNameFunctionNaturalSort() + L")");
            ok = query(db, L"SELECT [Name] FROM [Track] WHERE [Name] LIKE ]]Track%[[ ORDER BY " +
                               db.getNameFunctionNaturalSort() + L"([Name])");
        }
        if (ok) {
            say(L"\n4. Literals between ]] and [[, apostrophes doubled for the engine");
            ok = query(db, L"SELECT [Id], [Name] FROM [Track] WHERE [Name] = ]]Don't Stop[[");
        }
        if (ok) {
            say(L"\n5. An IN list through a temporary table");
            ok = changeThroughInList(db);
        }
        if (ok) {
            say(L"\n6. Copies by the copy engine");
            ok = copy(db, folder / "copy.sqlite", nullptr) &&
                 copy(db, folder / "tracks.sqlite", L"Track");
        }
    }
    // remove_all reports into ec, so a folder that cannot be fully removed still prints the
    // removal line.
    if (temporary) {
        fs::remove_all(folder, ec);
        say(L"\nremoved " + folder.wstring());
    } else {
        say(L"\nthe files stay in " + folder.wstring() +
            L"; look at them with oxqel tables, "
            L"oxqel describe and oxqel sql");
    }
    // 0 only when every step succeeded; usage and folder errors return oxqelFail's code earlier.
    return ok ? 0 : 1;
}

// A namespace-scope object, so the command is registered while static objects are constructed,
// before main runs.
const OxqelRegisterCommand demo({"demo", "[FOLDER]",
                                 "shows the library at work on a small SQLite database made in "
                                 "FOLDER or a temporary one (the default command)",
                                 runDemo});
}  // namespace
