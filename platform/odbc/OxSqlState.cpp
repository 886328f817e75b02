/*
 * Maps a diagnostic's SQLSTATE to a Kind by its two-character class, with a few five-character
 * states tested whole before their class. For a record, a state that says nothing useful is
 * refined from the SQLite driver's native code when the caller says that driver is in use, and
 * then from connection-loss wording in the message. The exception overload looks only at the first
 * record.
 */
#include "platform/odbc/OxSqlState.h"

#include "platform/core/OxText.h"

namespace OxSqlState {
namespace {
// SQLite's primary result codes, which its ODBC driver gives as native errors (the low
// byte of an extended code).
constexpr SQLINTEGER kSqliteError = 1;
constexpr SQLINTEGER kSqliteBusy = 5;
constexpr SQLINTEGER kSqliteLocked = 6;
constexpr SQLINTEGER kSqliteInterrupt = 9;
constexpr SQLINTEGER kSqliteConstraint = 19;
constexpr SQLINTEGER kSqliteMismatch = 20;

// Compares at most prefix.size() leading characters; a state shorter than the prefix gives a
// shorter substring, so "4" never matches "42".
bool starts(std::wstring_view state, std::wstring_view prefix) {
    return state.substr(0, prefix.size()) == prefix;
}

Kind sqliteKind(SQLINTEGER native) {
    // Only the low byte is compared, so an extended code maps like its primary one: 0x813 & 0xFF =
    // 0x13 = 19, which gives Integrity.
    switch (native & 0xFF) {
        case kSqliteError:
            return Kind::Syntax;  // syntax, or an unknown table or column
        case kSqliteBusy:
        case kSqliteLocked:
            return Kind::Locked;
        case kSqliteInterrupt:
            return Kind::Timeout;
        case kSqliteConstraint:
            return Kind::Integrity;
        case kSqliteMismatch:
            return Kind::Data;
        default:
            return Kind::Other;
    }
}
}  // namespace

// Order matters: an empty state is None before any prefix test, and everything that matches no
// test falls to Other, HY000 included.
Kind kindOf(std::wstring_view s) {
    if (s.empty())
        return Kind::None;
    if (starts(s, L"01"))
        return Kind::Warning;
    if (starts(s, L"42") || starts(s, L"37"))
        return Kind::Syntax;
    if (starts(s, L"23"))
        return Kind::Integrity;
    // Tested before the "22" class, or these two would read as Data.
    if (s == L"22001" || s == L"22003")
        return Kind::Overflow;
    if (starts(s, L"22"))
        return Kind::Data;
    // HY008 and 57014 are matched whole, so other HY states still fall through to Other.
    if (starts(s, L"HYT") || s == L"57014" || s == L"HY008")
        return Kind::Timeout;
    if (starts(s, L"25") || starts(s, L"2D") || starts(s, L"3B") || starts(s, L"40"))
        return Kind::Transaction;
    if (starts(s, L"08") || starts(s, L"57P"))
        return Kind::Connection;
    if (starts(s, L"28"))
        return Kind::Authorization;
    if (starts(s, L"3D"))
        return Kind::Catalog;
    if (starts(s, L"IM"))
        return Kind::DriverManager;
    if (starts(s, L"07"))
        return Kind::Parameters;
    if (s == L"HYC00" || starts(s, L"0A"))
        return Kind::NotSupported;
    return Kind::Other;
}

// Example: HY000 with native 5 and sqliteNative gives Locked; without sqliteNative it stays Other
// unless the message names a closed link, which is checked for any record still Other.
Kind kindOf(const OxDBException::Record& r, bool sqliteNative) {
    Kind kind = kindOf(r.state);
    if (sqliteNative && (kind == Kind::Other || kind == Kind::None) && r.native != 0)
        kind = sqliteKind(r.native);
    // PostgreSQL's driver reports a link the server closed as a general error.
    if (kind == Kind::Other &&
        (OxText::findNoCase(r.message, L"server closed the connection") != std::wstring::npos ||
         OxText::findNoCase(r.message, L"no connection to the server") != std::wstring::npos))
        kind = Kind::Connection;
    return kind;
}

Kind kindOf(const OxDBException& e, bool sqliteNative) {
    // A record-less exception gives Other, not None.
    return e.records().empty() ? Kind::Other : kindOf(e.records().front(), sqliteNative);
}
}  // namespace OxSqlState
