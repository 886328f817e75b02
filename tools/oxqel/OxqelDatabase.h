#pragma once

#include <functional>
#include <memory>
#include <string>

#include "OxQelLib/interfaces/OxQelIConnection.h"

// A database named on the command line: "odbc:CONNECTION-STRING" for an ODBC data source,
// "mssql:CONNECTION-STRING" for a SQL Server (either platform's form), otherwise a file whose
// backend its content decides (its extension where it is empty or not there yet).
struct OxqelDatabase {
    std::unique_ptr<OxQelIConnection> connection;
    std::string path;  // the file; empty for a data source
};

enum class OxqelOpenMode {
    Existing,     // the database must be there
    NewSQLite,    // a new SQLite database: the file is not there or was made empty
    NewWorkbook,  // a new workbook (.xls or .xlsx by its name): the file is not there
    NewAccess,    // a new Access file (.mdb or .accdb by its name): the file is not there
};

// Opens the database; on failure says why in one line on standard error and leaves the
// connection null. A file that is missing, a folder, unreadable or of a kind without a
// backend here fails before any file is touched.
OxqelDatabase oxqelOpenDatabase(const std::string& argument, OxqelOpenMode mode);

// Why no new SQLite database can be made at the path (a file kind without a writer here,
// a missing folder); empty when one can.
std::string oxqelWhyNotCreatable(const std::string& path);

// True when the path names a workbook that can be made new (.xls, .xlsx).
bool oxqelIsNewWorkbook(const std::string& path);

// The extension of an Access file the path names (".mdb", ".accdb", lower case); empty for
// any other path.
std::string oxqelAccessExtension(const std::string& path);

// True when the argument names a file (not a data source).
bool oxqelIsFileArgument(const std::string& argument);

// The argument as messages show it: a data source's passwords masked.
std::string oxqelShown(const std::string& argument);

// Stops the statement running on the database, from another thread: the engine rolls back
// the change it was making. Empty where the backend cannot be stopped so.
std::function<void()> oxqelStopper(OxQelIConnection& connection);
