/*
 * Runs the model's connections over ODBC. Opening builds an ODBC connection string from the
 * model's string, statements run on the open database, and result sets come back as row sources
 * that read column metadata once and convert each fetched value. Every ODBC failure goes through
 * fail, which throws the provider error and can mark the session broken, so the session must
 * outlive any row source it returns. Driver aliases are process-wide and shared by all sessions
 * under one mutex. An open must succeed before execute or the transaction calls; otherwise
 * database throws an invalid-connection error.
 */
#include "platform/ado/OxAdoOdbcSession.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <optional>

#include "platform/ado/OxAdoConnectionString.h"
#include "platform/ado/OxAdoOdbcTypes.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxDBVariant.h"
#include "platform/odbc/OxOdbcDatabase.h"
#include "platform/odbc/OxOdbcStatement.h"

using namespace OxAdo;
using namespace OxAdoOdbc;

namespace {
// Reads a text attribute of a result column through the narrow call and decodes its bytes as
// UTF-8; gives an empty string when the driver fails the call. The zeroed buffer and the limit of
// one byte less than its size keep the text terminated, so longer names are cut at 1023 bytes.
std::wstring colText(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field) {
    char buffer[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLColAttributeA(h, column, field, buffer, sizeof(buffer) - 1, &length, nullptr);
    if (!SQL_SUCCEEDED(rc))
        return {};
    return OxText::fromUtf8(buffer);
}

// Reads a numeric attribute of a result column, or gives otherwise when the driver fails the call,
// so an unsupported attribute reads as the caller's default.
SQLLEN colNumber(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN otherwise) {
    SQLLEN n = 0;
    if (!SQL_SUCCEEDED(SQLColAttributeA(h, column, field, nullptr, 0, nullptr, &n)))
        return otherwise;
    return n;
}

// The one table a simple SELECT reads ("SELECT ... FROM t [WHERE|ORDER|...]"), for
// drivers that do not name the base table of their columns; empty for anything else.
std::wstring singleTableOf(const std::wstring& text) {
    // Only a lone " FROM " with a space on each side counts. A second one, as in a subquery, or a
    // FROM after a line break gives an empty result.
    const size_t from = OxText::findNoCase(text, L" FROM ");
    if (from == std::wstring::npos ||
        OxText::findNoCase(text, L" FROM ", from + 1) != std::wstring::npos)
        return {};
    // 6 is the length of " FROM "; i then skips any further spaces to reach the name.
    size_t i = from + 6;
    while (i < text.size() && text[i] == L' ') ++i;
    std::wstring name;
    // A quoted name ends at its closing mark and keeps its spaces: [Order Details] gives Order
    // Details. An unclosed quote gives an empty result.
    if (i < text.size() && (text[i] == L'"' || text[i] == L'[' || text[i] == L'`')) {
        const wchar_t close = text[i] == L'[' ? L']' : text[i];
        const size_t end = text.find(close, i + 1);
        if (end == std::wstring::npos)
            return {};
        name = text.substr(i + 1, end - i - 1);
        i = end + 1;
    } else {
        const size_t start = i;
        // A bare name runs over letters, digits, underscores and non-ASCII characters. A dotted
        // name such as dbo.t therefore stops at the dot, which then fails the check below and
        // gives an empty result.
        while (i < text.size() && (std::iswalnum(text[i]) || text[i] == L'_' || text[i] > 0x7F))
            ++i;
        name = text.substr(start, i - start);
    }
    while (i < text.size() && text[i] == L' ') ++i;
    // For "SELECT a, b FROM Orders WHERE x = 1" the name is Orders and i stops at WHERE, which
    // matches, so Orders is returned. "FROM a, b" stops at the comma and "FROM t x" at the alias,
    // and both give an empty result.
    if (i < text.size()) {
        // Nothing but the end, a clause or ";" may follow: no joins, lists or aliases.
        static const wchar_t* const next[] = {L"WHERE", L"ORDER", L"GROUP", L"LIMIT", L";"};
        bool ok = false;
        for (const wchar_t* n : next)
            if (OxText::findNoCase(text, n, i) == i)
                ok = true;
        if (!ok)
            return {};
    }
    return name;
}

// The rows of a statement. A row the driver fails to give fails every fetch from then on:
// the rows after it are lost, and the failure must not read as their end.
class OdbcRows : public OxAdoRowSource {
public:
    // columns and travel are indexed alike, one entry per result column in order. The session is
    // held by reference, not owned.
    OdbcRows(OxAdoOdbcSession& session, std::unique_ptr<OxOdbcStatement> statement,
             std::vector<OxAdoColumnInfo> columns, std::vector<OxOdbcColumnType> travel)
        : m_session(session),
          m_statement(std::move(statement)),
          m_columns(std::move(columns)),
          m_travel(std::move(travel)) {}

    const std::vector<OxAdoColumnInfo>& columns() const override { return m_columns; }

    // A stored failure is thrown again before any fetch, so a caller that caught it cannot read
    // past the lost row. At the end of the rows the cursor is closed and false returned. fail
    // never returns, so no path falls off the end.
    bool fetch(std::vector<OxVariant>& values) override {
        if (m_failure)
            m_session.fail(*m_failure);
        try {
            if (!m_statement->fetchScroll(SQL_FETCH_NEXT)) {
                m_statement->closeCursor();
                return false;
            }
            // Entry i of values is ODBC column i + 1. It is fetched into the one reused m_value
            // and converted with that column's map entry and model type.
            values.resize(m_columns.size());
            for (size_t i = 0; i < m_columns.size(); ++i) {
                m_travel[i].fetch(*m_statement, static_cast<SQLUSMALLINT>(i + 1), m_value);
                values[i] = valueOf(m_value, m_travel[i], m_columns[i].type);
            }
            return true;
        } catch (const OxDBException& e) {
            // Stored before calling fail, since fail throws and does not return.
            m_failure = e;
            m_session.fail(e);
        }
    }

private:
    // The session must outlive these rows, because every failure is raised through it.
    OxAdoOdbcSession& m_session;
    std::unique_ptr<OxOdbcStatement> m_statement;
    std::vector<OxAdoColumnInfo> m_columns;
    std::vector<OxOdbcColumnType> m_travel;
    // A scratch value reused for every column of every row.
    OxDBVariant m_value;
    std::optional<OxDBException> m_failure;
};
}  // namespace

OxAdoOdbcSession::OxAdoOdbcSession() = default;

OxAdoOdbcSession::~OxAdoOdbcSession() {
    // Closing here drops the database even when the caller never called close.
    close();
}

OxOdbcDatabase& OxAdoOdbcSession::database() {
    // A database that was never opened and one that was closed both give the invalid-connection
    // error. It is raised directly, not through fail, so m_broken is left as it is.
    if (!m_db || !m_db->isOpen())
        throw OxAdoProviderError(hresultOf(adErrInvalidConnection),
                                 descriptionOf(adErrInvalidConnection));
    return *m_db;
}

// ---------------------------------------------------------------- connecting

namespace {
// Process-wide driver aliases: unbraced driver names paired with their replacements, read and
// changed only under the mutex.
struct Aliases {
    std::mutex mutex;
    std::vector<std::pair<std::wstring, std::wstring>> entries;
};

Aliases& aliases() {
    // A function-local static is built on first use, so aliases can be set before any session
    // exists.
    static Aliases a;
    return a;
}

// Trims the name and strips one outer pair of braces, so " {My Driver} " gives My Driver. A lone
// "{" stays as it is.
std::wstring unbraced(const std::wstring& driver) {
    std::wstring d = OxText::trim(driver);
    if (d.size() >= 2 && d.front() == L'{' && d.back() == L'}')
        d = d.substr(1, d.size() - 2);
    return d;
}
}  // namespace

void OxAdoOdbcSession::setDriverAlias(const std::wstring& driver, const std::wstring& replacement) {
    Aliases& a = aliases();
    std::lock_guard lock(a.mutex);
    const std::wstring name = unbraced(driver);
    // Any earlier alias of the name, whatever its case, is removed first, so each name has at most
    // one entry. An empty replacement stops after the removal.
    std::erase_if(a.entries, [&](const auto& e) { return OxText::equalsNoCase(e.first, name); });
    if (!replacement.empty())
        a.entries.emplace_back(name, replacement);
}

std::wstring OxAdoOdbcSession::odbcConnectionString(const OpenArgs& args) {
    OxAdoConnectionString cs(args.connectionString);
    // Provider names the model's provider, not an ODBC key, so it never reaches the driver.
    cs.remove(L"Provider");
    const std::wstring extended = cs.get(L"Extended Properties");
    cs.remove(L"Extended Properties");
    // The unpacked Extended Properties are the base, and every other key of the string is set over
    // them, so on a clash the outer value is the one set last.
    OxAdoConnectionString odbc(extended);
    for (const auto& [k, v] : cs.pairs()) odbc.set(k, v);
    if (odbc.has(L"Driver")) {
        Aliases& a = aliases();
        std::lock_guard lock(a.mutex);
        // The stored names are unbraced, so the driver is unbraced before comparing. The
        // replacement is set exactly as given.
        const std::wstring driver = unbraced(odbc.get(L"Driver"));
        for (const auto& [name, replacement] : a.entries)
            if (OxText::equalsNoCase(name, driver))
                odbc.set(L"Driver", replacement);
    }
    // The user and password of Open replace any UID and PWD in the string, but only when they are
    // not empty.
    if (!args.userId.empty())
        odbc.set(L"UID", args.userId);
    if (!args.password.empty())
        odbc.set(L"PWD", args.password);
    // ODBC values need braces, not quotes, to hold a ";".
    std::wstring out;
    for (const auto& [k, v] : odbc.pairs()) {
        out += k + L"=";
        // A value that already starts with a brace is passed on as it is. Any other value holding
        // ';', '{' or '}' is wrapped in braces with each '}' doubled, so a;b}c becomes {a;b}}c}.
        const bool braced = !v.empty() && v.front() == L'{';
        if (!braced && v.find_first_of(L";{}") != std::wstring::npos) {
            std::wstring escaped;
            for (wchar_t c : v) {
                escaped += c;
                if (c == L'}')
                    escaped += L'}';
            }
            out += L"{" + escaped + L"}";
        } else {
            out += v;
        }
        out += L";";
    }
    return out;
}

void OxAdoOdbcSession::open(const OpenArgs& args) {
    openOdbc(odbcConnectionString(args), args.connectionTimeout, args.commandTimeout);
}

void OxAdoOdbcSession::openOdbc(const std::wstring& odbcConnectionString, long loginTimeout,
                                long queryTimeout) {
    // Closing first means a failed open leaves the session with no database, not the previous one.
    close();
    auto db = std::make_unique<OxOdbcDatabase>();
    // The timeouts go on the database before open, so the login timeout can govern the connect
    // itself.
    db->setLoginTimeout(loginTimeout);
    db->setQueryTimeout(queryTimeout);
    try {
        db->open(odbcConnectionString);
        // A failure here or in open is translated and thrown, and the new database is dropped with
        // it.
        m_dbmsName = db->getDbmsName();
        try {
            m_dbmsVersion = db->getInfoString(SQL_DBMS_VER);
            m_driverName = db->getDriverName();
            // The trimmed quote character is used, or a double quote when the driver gives none or
            // only spaces.
            const std::wstring quote = OxText::trim(db->getInfoString(SQL_IDENTIFIER_QUOTE_CHAR));
            m_quote = quote.empty() ? L"\"" : quote;
        } catch (const OxDBException&) {
            // What the driver does not say keeps its standard value.
        }
    } catch (const OxDBException& e) {
        throw translate(e);
    }
    // The database is kept only once it has opened, and the session counts as sound again.
    m_db = std::move(db);
    m_broken = false;
    // The dialect's engine comes from the DBMS name. The dialect quotes names through this
    // session's quoteIdentifier, so its quoting follows m_quote.
    m_dialect = OxAdoOdbcDialect(OxAdoOdbcDialect::engineOf(m_dbmsName),
                                 [this](const std::wstring& n) { return quoteIdentifier(n); });
}

void OxAdoOdbcSession::close() noexcept {
    if (m_db)
        m_db->close();
    m_db.reset();
}

std::wstring OxAdoOdbcSession::quoteIdentifier(const std::wstring& name) const {
    // A space or an empty quote means names go unquoted. Only the first character opens the quote;
    // '[' closes with ']', and any other mark closes with itself, as in `t`.
    if (m_quote == L" " || m_quote.empty())
        return name;
    const wchar_t open = m_quote.front();
    const wchar_t close = open == L'[' ? L']' : open;
    return OxText::quoteIdentifier(name, open, close);
}

// ---------------------------------------------------------------- statements

std::unique_ptr<OxAdoRowSource> OxAdoOdbcSession::execute(
    const std::wstring& text, const std::vector<OxAdoParamValue>& params, const OxAdoExecArgs& args,
    long& rowsAffected) {
    // Throws the invalid-connection error before anything is allocated when no database is open.
    OxOdbcDatabase& db = database();
    auto st = std::make_unique<OxOdbcStatement>(&db);
    try {
        st->allocate();
        // A timeout of zero or less leaves the statement's own default in place.
        if (args.timeout > 0)
            st->setAttribute(SQL_ATTR_QUERY_TIMEOUT, static_cast<SQLULEN>(args.timeout));
        bool produced = false;
        // Without parameters the text runs directly. With them it is prepared, and each value is
        // bound in order to placeholder i + 1.
        if (params.empty()) {
            produced = st->executeDirect(text);
        } else {
            st->prepare(text);
            for (size_t i = 0; i < params.size(); ++i)
                st->bindParameter(static_cast<SQLUSMALLINT>(i + 1), params[i].value);
            produced = st->execute();
        }
        // When execution reports no result, no columns are asked for. No columns means no result
        // set: rowsAffected is the driver's row count, or 0 when nothing was reported, and no rows
        // are returned.
        const SQLSMALLINT n = produced ? st->numResultCols() : 0;
        if (n == 0) {
            rowsAffected = produced ? static_cast<long>(st->rowCount()) : 0;
            return nullptr;
        }
        // A result set has no affected-row count, so rowsAffected is -1.
        rowsAffected = -1;
        if (!args.wantRows) {
            // The cursor is closed so the statement can be freed without leaving its result open.
            st->closeCursor();
            return nullptr;
        }
        std::vector<OxAdoColumnInfo> columns;
        std::vector<OxOdbcColumnType> travel;
        const std::wstring table = singleTableOf(text);
        for (SQLSMALLINT c = 1; c <= n; ++c) {
            const OxOdbcFieldInfo f = st->describeColumn(static_cast<SQLUSMALLINT>(c));
            const SQLHSTMT h = st->hstmt();
            // The unsigned attribute and the database's loose column types decide how each column
            // is fetched. A failed attribute read counts as signed.
            travel.push_back(
                OxOdbcColumnType::of(f, colNumber(h, c, SQL_DESC_UNSIGNED, SQL_FALSE) == SQL_TRUE,
                                     db.hasLooseColumnTypes()));
            OxAdoColumnInfo info;
            info.name = f.m_strName;
            // The model type follows the map's integer width first, then the SQL type.
            info.type = adoTypeOf(f.m_nSQLType, travel.back());
            info.definedSize = definedSizeOf(info.type, f.m_nPrecision);
            info.precision = static_cast<int>(f.m_nPrecision);
            info.numericScale = f.m_nScale;
            // Both flags come from the same nullability, so an unknown nullability counts as
            // nullable.
            info.mayBeNull = f.m_nNullability != SQL_NO_NULLS;
            info.nullable = f.m_nNullability != SQL_NO_NULLS;
            info.autoIncrement = colNumber(h, c, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE) == SQL_TRUE;
            // The base table name is tried first, and the table name only when that is empty.
            info.baseTable = colText(h, c, SQL_DESC_BASE_TABLE_NAME);
            if (info.baseTable.empty())
                info.baseTable = colText(h, c, SQL_DESC_TABLE_NAME);
            info.baseColumn = colText(h, c, SQL_DESC_BASE_COLUMN_NAME);
            info.baseSchema = colText(h, c, SQL_DESC_SCHEMA_NAME);
            info.baseCatalog = colText(h, c, SQL_DESC_CATALOG_NAME);
            if (info.baseTable.empty() && !table.empty()) {
                // The driver does not say: a plain SELECT of one table reads that table's
                // columns under their own names.
                info.baseTable = table;
                info.baseColumn = info.name;
            }
            // A column with a known table but no base column name is taken to have its own name
            // there.
            if (!info.baseTable.empty() && info.baseColumn.empty())
                info.baseColumn = info.name;
            columns.push_back(std::move(info));
        }
        return std::make_unique<OdbcRows>(*this, std::move(st), std::move(columns),
                                          std::move(travel));
    } catch (const OxDBException& e) {
        // fail throws, so no path leaves here without a value.
        fail(e);
    }
}

bool OxAdoOdbcSession::supportsTransactions() const {
    // False when no database is held, without a call to the driver.
    return m_db && m_db->canTransact();
}

void OxAdoOdbcSession::beginTrans() {
    try {
        database().beginTrans();
    } catch (const OxDBException& e) {
        fail(e);
    }
}

void OxAdoOdbcSession::commitTrans() {
    try {
        database().commitTrans();
    } catch (const OxDBException& e) {
        fail(e);
    }
}

void OxAdoOdbcSession::rollbackTrans() {
    try {
        database().rollback();
    } catch (const OxDBException& e) {
        fail(e);
    }
}

void OxAdoOdbcSession::setIsolationLevel(long level) {
    SQLULEN odbc = SQL_TXN_READ_COMMITTED;
    // Levels not named here fall back to read committed; chaos is run as read uncommitted.
    if (level == adXactReadUncommitted || level == adXactChaos)
        odbc = SQL_TXN_READ_UNCOMMITTED;
    else if (level == adXactRepeatableRead)
        odbc = SQL_TXN_REPEATABLE_READ;
    else if (level == adXactSerializable)
        odbc = SQL_TXN_SERIALIZABLE;
    OxOdbcDatabase& db = database();
    // The isolation level is set on the connection handle directly. Its return code is checked
    // below, so a failure goes through fail like every other failure.
    const SQLRETURN rc = SQLSetConnectAttr(db.hdbc(), SQL_ATTR_TXN_ISOLATION,
                                           reinterpret_cast<SQLPOINTER>(odbc), SQL_IS_UINTEGER);
    try {
        OxDBException::check(rc, SQL_HANDLE_DBC, db.hdbc());
    } catch (const OxDBException& e) {
        fail(e);
    }
}
OxVariant OxAdoOdbcSession::lastInsertedValue(const std::wstring& tableName,
                                              const std::wstring& columnName) {
    // Each engine's own way, and only where it cannot give the number of another row.
    std::wstring query;
    std::vector<OxAdoParamValue> params;
    // Engines not listed give an empty value without running any query.
    switch (m_dialect.engine()) {
        case OxAdoOdbcDialect::Engine::SQLite:
            // The row id of the insert just made on this connection.
            query = L"SELECT last_insert_rowid()";
            break;
        case OxAdoOdbcDialect::Engine::PostgreSQL:
            // The column's own sequence, when it has one (serial and identity columns).
            query =
                L"SELECT CASE WHEN pg_get_serial_sequence(?, ?) IS NULL THEN NULL ELSE "
                L"currval(pg_get_serial_sequence(?, ?)) END";
            // The four placeholders take table, column, table, column: each pair is the quoted
            // table name and the column name. The table is quoted so pg_get_serial_sequence reads
            // it as an identifier with its case kept.
            params.assign(2, OxAdoParamValue{adVarWChar, adParamInput, -1,
                                             OxVariant(quoteIdentifier(tableName))});
            params[1].value = OxVariant(columnName);
            params.push_back(params[0]);
            params.push_back(params[1]);
            break;
        case OxAdoOdbcDialect::Engine::SqlServer:
            // The CASE has no ELSE, so a column that is not an identity gives NULL, which becomes
            // an empty value.
            query =
                L"SELECT CASE WHEN COLUMNPROPERTY(OBJECT_ID(?), ?, 'IsIdentity') = 1 THEN "
                L"@@IDENTITY END";
            params = {{adVarWChar, adParamInput, -1, OxVariant(tableName)},
                      {adVarWChar, adParamInput, -1, OxVariant(columnName)}};
            break;
        default:
            return {};
    }
    long unused = 0;
    // Runs through execute, so a failure throws the provider error and marks a lost link. The
    // affected count is not used.
    auto rows = execute(query, params, OxAdoExecArgs{}, unused);
    std::vector<OxVariant> values;
    // No row source, no row, no columns or a NULL first value each give an empty value.
    if (!rows || !rows->fetch(values) || values.empty() || values[0].isNull())
        return {};
    return values[0];
}

std::vector<std::pair<std::wstring, OxVariant>> OxAdoOdbcSession::properties() const {
    // The first entry comes from providerName and the rest from what openOdbc read. Before any
    // open, those three are empty.
    return {{L"Provider Name", OxVariant(providerName())},
            {L"DBMS Name", OxVariant(m_dbmsName)},
            {L"DBMS Version", OxVariant(m_dbmsVersion)},
            {L"Driver Name", OxVariant(m_driverName)}};
}

void OxAdoOdbcSession::setProperty(const std::wstring& name, const OxVariant&) {
    // No property can be set on this provider; every name throws the feature-not-available error.
    notCapable(L"property " + name);
}
