#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OxQelLib/foundation/OxQelGlobal.h"

struct sqlite3;
struct sqlite3_backup;
struct sqlite3_stmt;

// The engine's connection, closed when it goes. It reads as the handle it owns, so that
// the engine's functions take it as they are.
class OxQelSQLiteHandle {
public:
    OxQelSQLiteHandle() = default;
    ~OxQelSQLiteHandle();
    OxQelSQLiteHandle(const OxQelSQLiteHandle&) = delete;
    OxQelSQLiteHandle& operator=(const OxQelSQLiteHandle&) = delete;

    // Opens a database file; the engine's result code. A handle that failed to open is
    // kept until closed, so that its message can be read.
    int open16(const std::u16string& path);
    int open(const std::string& path, int flags);
    // Closes now; the engine's answer. A handle the engine refused to close stays owned.
    int close();

    operator sqlite3*() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// One backup from a source connection into a destination, finished when it goes.
class OxQelSQLiteBackup {
public:
    OxQelSQLiteBackup(sqlite3* destination, sqlite3* source);
    ~OxQelSQLiteBackup();
    OxQelSQLiteBackup(const OxQelSQLiteBackup&) = delete;
    OxQelSQLiteBackup& operator=(const OxQelSQLiteBackup&) = delete;

    explicit operator bool() const { return m_backup != nullptr; }
    int step(int pages);
    // Releases the backup; the engine's result of the whole copy.
    int finish();

private:
    sqlite3_backup* m_backup = nullptr;
};

// One compiled statement, finalised when it goes. Statement texts reach the engine as
// UTF-8: the UTF-16 entry points convert to UTF-8 themselves before compiling.
class OxQelSQLiteStatement {
public:
    OxQelSQLiteStatement() = default;
    ~OxQelSQLiteStatement();
    OxQelSQLiteStatement(OxQelSQLiteStatement&& other) noexcept;
    OxQelSQLiteStatement& operator=(OxQelSQLiteStatement&& other) noexcept;
    OxQelSQLiteStatement(const OxQelSQLiteStatement&) = delete;
    OxQelSQLiteStatement& operator=(const OxQelSQLiteStatement&) = delete;

    // Compiles the first statement of the text; the engine's result code. The text
    // after it is left in tail when tail is given.
    int prepare(sqlite3* db, std::string_view sql, const char** tail = nullptr);
    int prepare(sqlite3* db, std::wstring_view sql);
    int step();
    int reset();
    // Releases the statement; the engine's result of the last run.
    int finalize();

    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

    // Column text of the current row as a wide string (empty for NULL).
    std::wstring columnText(int column) const;
    int columnInt(int column) const;

    // The primary result code of an extended one.
    static int primaryCode(int code);
    // The library's text for an engine result code.
    static std::wstring message(int code);
    // The library's class of an engine result code (getLastError's answer).
    static OxQel::SQLError errorOf(int code);
    // The engine's message for the last failure on the connection.
    static std::wstring errorMessage(sqlite3* db);
    // The SQL text of a compiled statement, as the engine keeps it.
    static std::wstring sqlText(sqlite3_stmt* stmt);
    // False when the text holds a further statement after its first: a text read from a
    // database or built from its names must not run more than it says. A text that does
    // not compile is left to the caller to report.
    static bool isOneStatement(sqlite3* db, const std::wstring& sql);
    // True when the rest of a text holds a statement (or what does not compile as nothing),
    // false for blanks, semicolons and comments.
    static bool holdsAnotherStatement(sqlite3* db, std::string_view rest);

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Integer and real variant types, which the engine stores as they are.
bool oxSQLiteIsInteger(uint16_t vt);
bool oxSQLiteIsReal(uint16_t vt);
