// Fills a new PostgreSQL table through a second libpq session instead of the ODBC driver. open
// loads the client library once, reads the ODBC session's process number and search path, connects
// with the driver's connection keys, and goes on only if that process is seen in the current
// database. It then begins a transaction and hands back a Loader. The Loader is used in order:
// makeTable creates the table and starts COPY FROM STDIN, addRow buffers each row as COPY text and
// sends it in pieces, and finish ends the COPY, adds indexes and counters, and commits. A failure
// is kept as text in m_failure.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelPostgresCopy"

#include "OxQelLib/odbc/OxQelPostgresCopy.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <atomic>
#include <string>
#include <vector>

#include "OxQelLib/foundation/OxQelGuard.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxQelLib/odbc/OxDatabase.h"
#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/odbc/OxQelODBCParameterRows.h"
#include "platform/ado/OxAdoConnectionString.h"
#include "platform/core/OxText.h"

namespace {
// The client library's entry points, looked up once for the process.
struct ClientLibrary {
    // Each entry point takes the type of libpq's own declaration, so the header checks every call
    // while the address itself comes from dlsym at run time.
    decltype(&PQconnectdbParams) connectdbParams = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQcmdStatus) cmdStatus = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQputCopyData) putCopyData = nullptr;
    decltype(&PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&PQgetResult) getResult = nullptr;

    // Null when the library or one of its entry points is missing. The library stays loaded.
    static const ClientLibrary* get() {
        // A function-local static: load runs once, even when callers race, and a failed load is
        // kept as null, so dlopen is not tried again.
        static const std::unique_ptr<const ClientLibrary> loaded = load();
        return loaded.get();
    }

private:
    static std::unique_ptr<const ClientLibrary> load() {
        // RTLD_NOW resolves the library's own symbols here rather than during a copy. The handle
        // is never closed, so the pointers stay valid for the rest of the process.
        void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        auto library = std::make_unique<ClientLibrary>();
        bool complete = true;
        // Each lookup stores the symbol cast to its member's own pointer type, and a null result
        // clears complete; every later lookup still runs.
        const auto find = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
            complete = complete && entry != nullptr;
        };
        find(library->connectdbParams, "PQconnectdbParams");
        find(library->status, "PQstatus");
        find(library->errorMessage, "PQerrorMessage");
        find(library->finish, "PQfinish");
        find(library->exec, "PQexec");
        find(library->execParams, "PQexecParams");
        find(library->resultStatus, "PQresultStatus");
        find(library->resultErrorField, "PQresultErrorField");
        find(library->cmdStatus, "PQcmdStatus");
        find(library->ntuples, "PQntuples");
        find(library->clear, "PQclear");
        find(library->putCopyData, "PQputCopyData");
        find(library->putCopyEnd, "PQputCopyEnd");
        find(library->getResult, "PQgetResult");
        // A partly found library gives null, so no caller ever holds a null entry point.
        return complete ? std::move(library) : nullptr;
    }
};

// The deleter carries the library because PQfinish can only be reached through it; a Session
// closes its connection when its owner lets it go.
struct SessionCloser {
    const ClientLibrary* library;
    void operator()(PGconn* session) const { library->finish(session); }
};
using Session = std::unique_ptr<PGconn, SessionCloser>;

struct ResultCloser {
    const ClientLibrary* library;
    void operator()(PGresult* result) const { library->clear(result); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// Rows go to the server in pieces of about this size.
constexpr size_t kSendBytes = 1u << 20;

// Drops the trailing newlines and spaces a message may end with, so it fits in a one-line report.
std::wstring trimmed(std::wstring text) {
    while (!text.empty() && (text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return text;
}

// The line of the data a failed COPY names in its context ("COPY t, line 1700, column n:
// ..."): the row, since every row is one line. 0 when it names none.
long copyLineOf(const char* context) {
    // Null context: the error names no line.
    if (!context)
        return 0;
    const std::string text(context);
    const size_t at = text.rfind(", line ");
    if (text.compare(0, 5, "COPY ") != 0 || at == std::string::npos)
        return 0;
    long line = 0;
    for (size_t i = at + 7; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        line = line * 10 + (text[i] - '0');
    return line;
}

// Writes one table on its own session. m_copying is true only between a makeTable that reached
// COPY and the end of that COPY, and addRow refuses rows at any other time.
class Loader final : public OxQelITableLoader {
public:
    Loader(const ClientLibrary& library, Session session, OxQelConnectionODBC& odbc,
           const OxQelTableSchema& schema)
        : m_library(library),
          m_session(std::move(session)),
          m_odbc(odbc),
          m_schema(schema),
          m_dialect(odbc.serverDialect()) {}

    // The statement comes from the ODBC connection but runs on this session, inside the
    // transaction open began, so the table exists only once finish commits.
    bool makeTable(std::vector<std::wstring>& notKept) override {
        return OXQEL_GUARDED(L"OxQelPostgresCopy::makeTable", m_schema.table.getTableName(), [&] {
            std::vector<std::wstring> lost;
            const std::wstring statement = m_odbc.makeTableStatement(m_schema, lost);
            // An empty statement is how makeTableStatement refuses a name or a type.
            if (statement.empty())
                return fail(L"the table's names or types were refused");
            if (!run(statement))
                return false;
            // Names the columns in field order, which is also the order addRow writes each row's
            // values.
            std::wstring columns;
            for (const OxQelFieldDef& f : m_schema.table.getFields())
                columns +=
                    (columns.empty() ? L"" : L", ") + m_odbc.quoteIdentifier(f.getFieldName());
            const std::wstring copy = L"COPY " +
                                      m_odbc.quoteIdentifier(m_schema.table.getTableName()) +
                                      L" (" + columns + L") FROM STDIN";
            // COPY FROM STDIN answers PGRES_COPY_IN rather than a completed command. From here on
            // the session takes only copy data until putCopyEnd.
            if (!run(copy, PGRES_COPY_IN))
                return false;
            m_copying = true;
            // Notes of what the table could not keep are passed on only once the copy has really
            // begun.
            notKept.insert(notKept.end(), lost.begin(), lost.end());
            return true;
        });
    }

    // refusedColumn stays -1 on success. A row whose width differs from the table's, or that comes
    // while nothing is being copied, gets the column count. Otherwise it gets the index of the
    // value that could not be written.
    bool addRow(OxQelIRecordset& source, const OxQelFieldDefArray& fields,
                long& refusedColumn) override {
        refusedColumn = -1;
        return OXQEL_GUARDED(L"OxQelPostgresCopy::addRow", m_schema.table.getTableName(), [&] {
            const long count = source.getFieldCount();
            if (!m_copying || static_cast<size_t>(count) != fields.size()) {
                refusedColumn = count;
                return fail(L"the row does not match the table's columns");
            }
            // The table was made from these definitions: values go as they say (a date's
            // part, a decimal's digits).
            for (long i = 0; i < count; ++i) {
                const OxQelFieldDef& field = fields[static_cast<size_t>(i)];
                // Converts the value into m_cell, one cell reused for every value. A non-empty
                // result is the reason the destination cannot hold it.
                const std::wstring why = OxQelODBCCell::of(
                    source.getlFieldValue(i), field.getFieldType(), m_dialect, m_cell, &field);
                if (!why.empty()) {
                    refusedColumn = i;
                    return fail(why);
                }
                // Tabs between values and a newline after the row: one row per line, so a COPY
                // error's line number is the row's number.
                if (i > 0)
                    m_buffer += '\t';
                m_cell.appendCopyText(m_buffer);
            }
            m_buffer += '\n';
            // Rows collect until the buffer reaches kSendBytes; at 100 bytes a row that is about
            // 10,486 rows to a send.
            return m_buffer.size() < kSendBytes || send();
        });
    }

    bool finish(std::vector<std::wstring>& notKept) override {
        return OXQEL_GUARDED(L"OxQelPostgresCopy::finish", m_schema.table.getTableName(), [&] {
            // Sends what is left. An earlier failure keeps its own reason; only a finish with no
            // copy and no reason says none are being copied.
            if (!m_copying || !send())
                return m_failure.empty() ? fail(L"no rows are being copied") : false;
            m_copying = false;
            // A null error message ends the COPY normally; 1 means the end was queued.
            if (m_library.putCopyEnd(m_session.get(), nullptr) != 1)
                return fail(sessionError());
            // The server's verdict on the rows comes only now, through the results read after the
            // end.
            if (!copyResult())
                return false;
            // Indexes and counters' next values follow the rows, in the same transaction.
            for (const std::wstring& statement : m_odbc.completeTableStatements(m_schema, notKept))
                if (!run(statement))
                    return false;
            // COMMIT is sent only when every step before it has succeeded. An earlier return
            // leaves the transaction open on the session the loader owns.
            Result commit(m_library.exec(m_session.get(), "COMMIT"), ResultCloser{&m_library});
            // A transaction the server had aborted answers COMMIT with ROLLBACK.
            if (!commit || m_library.resultStatus(commit.get()) != PGRES_COMMAND_OK ||
                std::string(m_library.cmdStatus(commit.get())) != "COMMIT")
                return fail(commit ? resultError(commit.get()) : sessionError());
            m_failure.clear();
            return true;
        });
    }

    const std::wstring& failure() const override { return m_failure; }
    long refusedRow() const override { return m_refusedRow; }

private:
    // Always false, so "return fail(...)" records the reason and refuses in one step; a later
    // reason replaces an earlier one.
    bool fail(const std::wstring& why) {
        m_failure = why;
        return false;
    }

    std::wstring sessionError() const {
        return trimmed(OxText::fromUtf8(m_library.errorMessage(m_session.get())));
    }

    // As a side effect, sets m_refusedRow from the error's context, which is 0 unless it names a
    // COPY line. Without a primary message, the session's own message is the reason.
    std::wstring resultError(const PGresult* result) {
        const char* primary = m_library.resultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char* detail = m_library.resultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        m_refusedRow = copyLineOf(m_library.resultErrorField(result, PG_DIAG_CONTEXT));
        if (!primary)
            return sessionError();
        std::wstring text = OxText::fromUtf8(primary);
        if (detail)
            text += L" (" + OxText::fromUtf8(detail) + L")";
        return text;
    }

    // Runs a statement that must answer with the status expected; by default any success
    // (setting a counter is a SELECT).
    bool run(const std::wstring& statement, ExecStatusType expected = PGRES_COMMAND_OK) {
        Result result(m_library.exec(m_session.get(), OxText::toUtf8(statement).c_str()),
                      ResultCloser{&m_library});
        const ExecStatusType status =
            result ? m_library.resultStatus(result.get()) : PGRES_FATAL_ERROR;
        // Under the default, rows returned also count as success, since setting a counter is a
        // SELECT.
        if (status == expected || (expected == PGRES_COMMAND_OK && status == PGRES_TUPLES_OK))
            return true;
        fail(result ? resultError(result.get()) : sessionError());
        OXQEL_REPORT(L"The server refused a statement of the copy: " + m_failure,
                     L"OxQelPostgresCopy::run", statement);
        return false;
    }

    // The rows kept go to the server. A refusal there ends the COPY; its reason comes with
    // the results.
    bool send() {
        // Nothing buffered: nothing to send, and it succeeds.
        if (m_buffer.empty())
            return true;
        const int sent = m_library.putCopyData(m_session.get(), m_buffer.data(),
                                               static_cast<int>(m_buffer.size()));
        // The buffer is emptied whether or not the data was taken.
        m_buffer.clear();
        if (sent == 1)
            return true;
        // A refused send ends the copy; the server's reason, if any, comes from the pending
        // results, and otherwise the session's message is used.
        m_copying = false;
        if (!copyResult() || m_failure.empty())
            fail(sessionError());
        return false;
    }

    // The results of the COPY; false with the server's reason when it refused the rows.
    bool copyResult() {
        bool ok = true;
        // PQgetResult is read until it gives null, which finishes the command. Every result is
        // freed, but only the first failure's reason is kept.
        while (PGresult* raw = m_library.getResult(m_session.get())) {
            Result result(raw, ResultCloser{&m_library});
            if (ok && m_library.resultStatus(raw) != PGRES_COMMAND_OK)
                ok = fail(resultError(raw));
        }
        return ok;
    }

    const ClientLibrary& m_library;
    Session m_session;
    OxQelConnectionODBC& m_odbc;
    // The loader keeps its own copy of the schema and of the connection's dialect.
    const OxQelTableSchema m_schema;
    const OxQelODBCServerDialect m_dialect;
    OxQelODBCCell m_cell;
    // COPY text waiting to go to the server.
    std::string m_buffer;
    bool m_copying = false;
    std::wstring m_failure;
    // 1-based row the server refused, 0 when unknown.
    long m_refusedRow = 0;
};

// The client library's parameters for the server the ODBC driver reached, from the
// connection string the driver completed (its keys and the data source's).
std::vector<std::pair<std::string, std::string>> sessionParameters(const std::wstring& connect) {
    // Each libpq key takes the first non-empty value among its ODBC keys, with braces removed. A
    // key with no value is left to libpq's defaults.
    const OxAdoConnectionString pairs(connect);
    std::vector<std::pair<std::string, std::string>> parameters;
    const auto take = [&](const char* name, std::initializer_list<const wchar_t*> keys) {
        for (const wchar_t* key : keys)
            if (const std::wstring value = OxAdoConnectionString::unbraced(pairs.get(key));
                !value.empty()) {
                parameters.emplace_back(name, OxText::toUtf8(value));
                return;
            }
    };
    take("host", {L"SERVER", L"SERVERNAME"});
    take("port", {L"PORT"});
    take("dbname", {L"DATABASE"});
    take("user", {L"UID", L"USERNAME"});
    take("password", {L"PWD", L"PASSWORD"});
    take("sslmode", {L"SSLMODE"});
    // UTF8 matches the toUtf8 conversion of every statement and the fromUtf8 reading of every
    // message.
    parameters.emplace_back("client_encoding", "UTF8");
    parameters.emplace_back("fallback_application_name", "oxqel");
    if (OxQel::_lConnectionTimeout > 0)
        parameters.emplace_back("connect_timeout", std::to_string(OxQel::_lConnectionTimeout));
    return parameters;
}

// The ODBC session's process number and search path, to find the same server and database
// and name tables alike.
bool odbcSession(OxQelConnectionODBC& odbc, std::string& pid, std::string& searchPath) {
    // Queries through the ODBC connection itself, so the process number and search path are those
    // of the driver's own session.
    std::unique_ptr<OxQelIRecordset> rs(odbc.createOxQelIRecordset());
    long number = 0;
    std::wstring path;
    if (!rs || !rs->openSQL(&odbc, L"SELECT pg_backend_pid(), current_setting('search_path')") ||
        !rs->getField(0L, number) || !rs->getField(1L, path))
        return false;
    pid = std::to_string(number);
    searchPath = OxText::toUtf8(path);
    return true;
}

void reportUnreachable(const std::wstring& why) {
    OXQEL_REPORT(L"Rows go to the server by inserts, not by COPY: " + why,
                 L"OxQelPostgresCopy::open", L"");
}
}  // namespace

std::unique_ptr<OxQelITableLoader> OxQelPostgresCopy::open(OxQelConnectionODBC& odbc,
                                                           const OxQelTableSchema& schema) {
    const ClientLibrary* library = ClientLibrary::get();
    if (!library) {
        // A missing library is reported once per process; the atomic exchange lets only one of
        // several concurrent callers report it.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            reportUnreachable(L"the client library libpq.so.5 is not installed");
        return nullptr;
    }
    return OXQEL_GUARDED(L"OxQelPostgresCopy::open", schema.table.getTableName(), [&] {
        std::unique_ptr<OxQelITableLoader> none;
        std::string pid;
        std::string searchPath;
        // Without a database object, or when the query fails, the result is null with no report.
        if (!odbc.getDatabaseObject() || !odbcSession(odbc, pid, searchPath))
            return none;
        const auto parameters = sessionParameters(odbc.getDatabaseObject()->getConnect());
        std::vector<const char*> keys;
        std::vector<const char*> values;
        for (const auto& [key, value] : parameters) {
            keys.push_back(key.c_str());
            values.push_back(value.c_str());
        }
        // libpq's keyword and value arrays must end in null. The last argument, 0, keeps dbname
        // from being read as a connection string.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        Session session(library->connectdbParams(keys.data(), values.data(), 0),
                        SessionCloser{library});
        if (!session || library->status(session.get()) != CONNECTION_OK) {
            reportUnreachable(session
                                  ? trimmed(OxText::fromUtf8(library->errorMessage(session.get())))
                                  : L"no memory for a session");
            return none;
        }
        // The same server and database as the driver's session; then names resolve alike.
        const char* params[] = {pid.c_str(), searchPath.c_str()};
        // pg_stat_activity lists the ODBC session's process only when both sessions reach the same
        // server, and datname checks the database. Exactly one row must come back. set_config with
        // false keeps the search path for the whole session, so unqualified names resolve as they
        // do through the driver.
        Result same(library->execParams(session.get(),
                                        "SELECT set_config('search_path', $2, false) FROM "
                                        "pg_stat_activity WHERE pid = $1::int AND datname = "
                                        "current_database()",
                                        2, nullptr, params, nullptr, nullptr, 0),
                    ResultCloser{library});
        if (!same || library->resultStatus(same.get()) != PGRES_TUPLES_OK ||
            library->ntuples(same.get()) != 1) {
            reportUnreachable(L"the client library reached another server or database");
            return none;
        }
        // One transaction covers the table, its rows and its completion, which finish commits
        // together.
        Result begin(library->exec(session.get(), "BEGIN"), ResultCloser{library});
        if (!begin || library->resultStatus(begin.get()) != PGRES_COMMAND_OK) {
            reportUnreachable(L"the session could not begin a transaction");
            return none;
        }
        return std::unique_ptr<OxQelITableLoader>(
            std::make_unique<Loader>(*library, std::move(session), odbc, schema));
    });
}
