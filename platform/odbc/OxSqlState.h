#pragma once

#include <sql.h>

#include <string_view>

#include "platform/odbc/OxDBException.h"

// What a diagnostic's SQLSTATE says went wrong: the one reading of that code space for the
// ODBC backend, the ADO provider over ODBC and the ADO connections. A state is two
// characters of class and three of subclass; classes are the standard's (ISO 9075, ODBC 3),
// with the few subclasses and driver codes that tell more than their class.
namespace OxSqlState {
inline constexpr std::wstring_view kStringTruncated = L"01004";
inline constexpr std::wstring_view kGeneralError = L"HY000";

enum class Kind {
    None,           // no state: a failure of our own, not the driver's
    Warning,        // 01: the call succeeded with a remark
    Parameters,     // 07: a parameter or its count does not fit the statement
    Connection,     // 08, 57P: no link to the server, or it was lost
    NotSupported,   // 0A, HYC00: the driver or engine cannot do it
    Overflow,       // 22001, 22003: a value too long or out of range
    Data,           // 22: any other value the engine cannot take
    Integrity,      // 23: a constraint refused the change
    Transaction,    // 25, 2D, 3B, 40: no transaction, or it was rolled back
    Authorization,  // 28: the login was refused
    Syntax,         // 42, and 37 of ODBC 2: the statement is wrong
    Catalog,        // 3D: no such database
    Timeout,        // HYT00, HYT01, 57014, HY008: time-out or cancel
    Locked,         // the database is busy or locked (SQLite's own codes)
    DriverManager,  // IM: the driver or data source could not be loaded
    Other,          // HY000 and everything else
};

Kind kindOf(std::wstring_view state);
// A diagnostic record: its state, refined where a driver says more in other ways (the
// SQLite driver answers HY000 for almost everything, with SQLite's result code as native
// error; a server that closed the link says so in words).
Kind kindOf(const OxDBException::Record& record, bool sqliteNative);
// The kind of the first record that has one (Other for an exception without records).
Kind kindOf(const OxDBException& e, bool sqliteNative);
}  // namespace OxSqlState
