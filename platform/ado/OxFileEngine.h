#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/OxAdoProvider.h"
#include "platform/core/OxVariant.h"

struct sqlite3;
struct sqlite3_stmt;

// The embedded engine behind the file provider: RAII over its C API, every call checked in
// one place, every failure raised as OxAdoProviderError with the message a caller of the
// system provider would read (duplicate keys, required fields, type mismatches, locks).
namespace OxFileEngine {
// The provider error of an engine result code, with the engine's message; the statement
// (if any) is not part of the message.
OxAdoProviderError errorOf(sqlite3* db, int rc);
// Raises errorOf unless rc is SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
void check(sqlite3* db, int rc);
// A provider error of the engine's SQL: Jet's syntax message.
OxAdoProviderError syntaxError(const std::wstring& message);

class Connection {
public:
    Connection() = default;
    // Opens the engine file; readOnly opens it for reading only.
    Connection(const std::string& path, bool readOnly);
    ~Connection();
    Connection(Connection&& o) noexcept : m_db(o.m_db) { o.m_db = nullptr; }
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }
    // Runs statements without rows (several, separated by ";").
    void exec(const std::string& sql);
    void exec(const std::wstring& sql);
    int64_t changes() const;
    int64_t lastInsertRowid() const;
    bool inTransaction() const;
    void close() noexcept;

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement. Values bind and read as the platform's variants: dates as their
// serial, currency as its value, booleans as -1/0.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const std::wstring& sql);
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(Statement&& o) noexcept : m_db(o.m_db), m_stmt(o.m_stmt) { o.m_stmt = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }
    // True when a row is ready; false when the statement is done.
    bool step();
    void reset();
    int parameterCount() const;
    void bind(int index, const OxVariant& value);  // index from 1
    void bind(int index, const std::wstring& text);
    void bind(int index, int64_t value);
    void bind(int index, bool value) { bind(index, int64_t{value ? 1 : 0}); }
    void bind(int index, const std::optional<std::wstring>& text);  // empty: NULL
    void bindNull(int index);
    // Binds the arguments to the parameters from the first, in order.
    template <class... Args>
    void bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
    }
    int columnCount() const;
    std::wstring columnName(int i) const;
    std::wstring text(int i) const;
    int64_t integer(int i) const;
    double real(int i) const;
    bool isNull(int i) const;
    int type(int i) const;  // SQLITE_INTEGER, ...
    // The value in its storage class: VT_I4/VT_I8, VT_R8, VT_BSTR, bytes or VT_NULL.
    OxVariant value(int i) const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// Prepares, binds and runs a statement without rows.
template <class... Args>
void run(Connection& db, const std::string& sql, const Args&... args) {
    Statement s(db.handle(), sql);
    s.bindAll(args...);
    s.step();
}

// A savepoint that rolls back unless released: a failing statement, DDL or write leaves
// the engine as it was.
class Savepoint {
public:
    explicit Savepoint(Connection& db);
    ~Savepoint();
    void release();

private:
    Connection& m_db;
    bool m_done = false;
};

std::string utf8(const std::wstring& text);
std::string quote(const std::wstring& name);  // "name" for the engine, in UTF-8
}  // namespace OxFileEngine
