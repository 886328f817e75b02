// Connects to a data source through ODBC and carries out the library's connection operations on
// it: opening with a composed connection string, running statements, listing tables and columns,
// transactions, mapping driver errors, and making or changing tables. openConnection opens the
// OxDatabase, which ensureDatabase creates on first use, and then learnDialect asks the driver for
// its literal style, identifier quote, engine dialect and whether DDL is transactional. Statement
// rendering, quoting and every schema change read that learnt state, so they answer as intended
// only after an open. Schema changes pass through changeSchema, which records tables made inside a
// transaction the engine cannot roll back, so that endTransaction can drop them on rollback.
// Driver calls run inside OXQEL_ODBC_GUARDED or OxQel::guarded, given a report site and the
// statement text.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionODBC"

#include "OxQelLib/odbc/OxQelConnectionODBC.h"

#include "OxClasses/OxConnectionString.h"
#include "OxQelLib/foundation/OxQelDialect.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "OxQelLib/odbc/OxDatabase.h"
#include "OxQelLib/odbc/OxQelODBCReport.h"
#include "OxQelLib/odbc/OxQelPostgresCopy.h"
#include "OxQelLib/odbc/OxQelPreparedQueryODBC.h"
#include "OxQelLib/odbc/OxQelRecordsetODBC.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxOdbcRecordset.h"
#include "platform/odbc/OxSqlState.h"

OX_IMPLEMENT_DYNAMIC(OxQelConnectionODBC, OxQelIConnection)

OxQelConnectionODBC::OxQelConnectionODBC() = default;

OxQelConnectionODBC::~OxQelConnectionODBC() = default;

// A clone is a new, unopened connection: no database, parameters or learnt dialect are carried
// over.
OxObject* OxQelConnectionODBC::clone() const {
    return new OxQelConnectionODBC();
}

// The database object lives as long as the connection and is reused by every later open, so a
// recordset made before any open still has a database to bind to.
OxDatabase* OxQelConnectionODBC::ensureDatabase() {
    if (!m_database)
        m_database = std::make_unique<OxDatabase>();
    return m_database.get();
}

namespace {
// "{...}" with every "}" inside doubled: a value the driver reads back unchanged.
bool isBraced(const std::wstring& value) {
    // Example: {a}}b} passes, because the '}' at index 2 is followed by another and the pair is
    // stepped over, and the last '}' closes the value. {a}b} fails because its '}' is followed by
    // 'b', and {a}} fails because the '}' just before the closing one has nothing to pair with.
    if (value.size() < 2 || value.front() != L'{' || value.back() != L'}')
        return false;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] != L'}')
            continue;
        if (i + 2 >= value.size() || value[i + 1] != L'}')
            return false;
        ++i;
    }
    return true;
}

// The value in braces when it would otherwise end early (at a ";") or open a braced value
// that swallows the pairs after it (a "{" that is not closed).
std::wstring connectValue(const std::wstring& value) {
    // Kept as given when it is already braced, or when it has no ';' and does not start with '{';
    // an empty value stays empty. Example: pass;word becomes {pass;word}, and a}b;c becomes
    // {a}}b;c} once its brace is doubled.
    if (isBraced(value) ||
        (value.find(L';') == std::wstring::npos && (value.empty() || value.front() != L'{')))
        return value;
    std::wstring braced = value;
    OxText::replaceAll(braced, L"}", L"}}");
    return L"{" + braced + L"}";
}

std::vector<std::wstring> connectPairs(const std::wstring& database, const std::wstring& host,
                                       const std::wstring& userId, const std::wstring& password) {
    // The host text is read as a connection string, and DATABASE, UID and PWD override its pairs
    // only when they are non-empty, so an empty argument keeps whatever value the host text
    // already gave.
    OxConnectionString connect(host);
    connect.explode();
    if (!database.empty())
        connect.setAt(L"DATABASE", database);
    if (!userId.empty())
        connect.setAt(L"UID", userId);
    if (!password.empty())
        connect.setAt(L"PWD", password);
    std::vector<std::wstring> pairs;
    for (const auto& [key, value] : connect.map())
        pairs.push_back(key + L"=" + connectValue(value));
    return pairs;
}

// Pairs are joined with ';' and no trailing separator; masked is for report text, unmasked for the
// driver.
std::wstring joined(const std::vector<std::wstring>& pairs, bool masked) {
    std::wstring text;
    for (const std::wstring& pair : pairs) {
        if (!text.empty())
            text += L';';
        // Pair by pair, so that no quoting in another value can hide a password.
        text += masked ? OxConnectionString::_maskPasswords(pair) : pair;
    }
    return text;
}
}  // namespace

std::wstring OxQelConnectionODBC::_composeConnectString(const std::wstring& database,
                                                        const std::wstring& host,
                                                        const std::wstring& userId,
                                                        const std::wstring& password) {
    // The same unmasked text that openConnection hands to the driver, made without opening
    // anything.
    return joined(connectPairs(database, host, userId, password), false);
}

bool OxQelConnectionODBC::openConnection(const std::wstring& database, const std::wstring& host,
                                         const std::wstring& userId, const std::wstring& password) {
    std::vector<std::wstring> pairs;
    // The report names the connection string, never its credentials.
    const bool result =
        OXQEL_ODBC_GUARDED(L"OxQelConnectionODBC::openConnection", joined(pairs, true), [&] {
            // Opening again closes the current connection first, which also ends any transaction
            // on it.
            if (isOpen())
                closeDatabase();
            OxDatabase* db = ensureDatabase();
            // Both timeouts are set before the connect, since in ODBC a login timeout only takes
            // effect when set before connecting.
            db->setLoginTimeout(OxQel::_lConnectionTimeout);
            db->setQueryTimeout(OxQel::_lCommandTimeout);
            pairs = connectPairs(database, host, userId, password);
            // Reset to the standard before each open, so nothing learnt from an earlier data
            // source survives when the probes in learnDialect cannot answer.
            m_nationalLiterals = true;
            m_identifierQuote = L"\"";
            db->open(joined(pairs, false));
            learnDialect();
            return true;
        });
    // These run whether or not the open succeeded: the transaction flag never outlives a reopen,
    // and createNewConnection can open again from the stored parameters.
    m_inTransaction = false;
    m_parameters.clear();
    m_parameters.setDatabase(database);
    m_parameters.setHost(host);
    m_parameters.setUserId(userId);
    m_parameters.setPassword(password);
    return result;
}

bool OxQelConnectionODBC::closeDatabase() {
    // Always true; without a database there is nothing to close, but the transaction flag is still
    // cleared.
    if (m_database)
        m_database->close();
    // Closing ends an open transaction (uncommitted work is rolled back).
    m_inTransaction = false;
    return true;
}

bool OxQelConnectionODBC::isOpen() {
    // The open flag alone is not enough: a connection handle must also exist.
    return m_database && m_database->isOpen() && m_database->hdbc() != nullptr;
}

bool OxQelConnectionODBC::execute(const std::wstring& statement) {
    // Without a database this answers false before anything is reported; the text goes to the
    // driver as given, whereas formatAndExecute renders it first.
    if (!m_database)
        return false;
    return OXQEL_ODBC_GUARDED(L"OxQelConnectionODBC::execute", statement, [&] {
        m_database->executeSQL(statement);
        return true;
    });
}

bool OxQelConnectionODBC::formatAndExecute(const std::wstring& statement) {
    return execute(formatBeforeExecute(statement));
}

bool OxQelConnectionODBC::IsFireBirdDriver() const {
    // Matches any driver name containing FIREBIRD, whatever its case.
    return OxText::toUpper(m_parameters.getDriverName()).find(L"FIREBIRD") != std::wstring::npos;
}

namespace {
// Engines whose SQL has no N'' literals; every other keeps the national form.
bool lacksNationalLiterals(const std::wstring& dbms) {
    // Each name is looked for as a case-insensitive substring of the DBMS name the driver reports.
    for (const wchar_t* name : {L"SQLite", L"Firebird", L"InterBase"})
        if (OxText::findNoCase(dbms, name) != std::wstring::npos)
            return true;
    return false;
}

// Asks the driver something it may not answer: a refusal keeps what was there, unreported.
template <class Ask>
void probe(Ask&& ask) {
    // Every exception is caught and dropped, so each assignment inside a probe either completes or
    // leaves the earlier value in place.
    try {
        ask();
    } catch (...) {
    }
}
}  // namespace

void OxQelConnectionODBC::learnDialect() {
    // What a driver cannot tell keeps the standard: N'' literals, double quotes.
    probe([&] { m_nationalLiterals = !lacksNationalLiterals(m_database->getDbmsName()); });
    probe([&] { m_identifierQuote = m_database->getInfoString(SQL_IDENTIFIER_QUOTE_CHAR); });
    // What cannot be learnt makes no tables: no guessed types, no assumed rollback of them.
    m_dialect = OxQelODBCServerDialect();
    m_ddlInTransaction = false;
    // Dialect and DDL capability share one probe. If getDbmsName throws, neither changes; if only
    // getInfoUShort throws, the new dialect stays and DDL is still treated as not transactional.
    probe([&] {
        m_dialect = OxQelODBCServerDialect::ofDbms(m_database->getDbmsName());
        // Only SQL_TC_ALL counts as transactional DDL; with SQL_TC_DML, SQL_TC_DDL_COMMIT or
        // SQL_TC_DDL_IGNORE, changeSchema records the tables it makes so that a rollback can drop
        // them.
        m_ddlInTransaction = m_database->getInfoUShort(SQL_TXN_CAPABLE) == SQL_TC_ALL;
    });
    // An engine not recognised by its name falls back to a dialect built from the data types the
    // driver lists, which is the case the refusal message in refuseUnknownEngine describes.
    if (m_dialect.engine() == OxQelODBCServerDialect::Engine::Other)
        probe([&] {
            m_dialect = OxQelODBCServerDialect(OxQelODBCServerDialect::driverTypesOf(*m_database));
        });
}

wchar_t OxQelConnectionODBC::identifierQuote() const {
    // A blank is the driver's way of saying it quotes nothing.
    return m_identifierQuote.empty() || m_identifierQuote == L" " ? 0 : m_identifierQuote.front();
}

std::wstring OxQelConnectionODBC::formatBeforeExecute(const std::wstring& statement) {
    return OXQEL_ODBC_GUARDED(L"OxQelConnectionODBC::formatBeforeExecute", statement, [&] {
        // National literals are turned off either by the DBMS name, as learnt, or by a Firebird
        // driver name.
        return OxQel::Dialect::odbc(m_nationalLiterals && !IsFireBirdDriver(), identifierQuote())
            .render(statement);
    });
}

bool OxQelConnectionODBC::getTableDef(std::vector<OxQelTableDef>& tables,
                                      OxQelTableDef::TableType mask) {
    if (!m_database)
        return false;
    // A Firebird driver is listed from its own system table, without the standard query or the
    // catalog.
    if (IsFireBirdDriver())
        return fillTableDefFirebird(tables, mask);
    {
        // Data sources without the standard catalogue views (the SQLite driver, file
        // drivers) list their tables through the driver's catalog function instead.
        OxQel::Util::SilentReporting probe;
        // Reports are silenced only while the standard query runs; if the catalog fallback fails,
        // that failure is reported.
        if (fillTableDefSQL2003Standard(tables, mask))
            return true;
    }
    return fillTableDefFromCatalog(tables, mask);
}

namespace {
void appendIfWanted(std::vector<OxQelTableDef>& tables, const std::wstring& name,
                    OxQelTableDef::TableType type, OxQelTableDef::TableType mask) {
    // An entry is kept only when its type shares a bit with the mask, so a mask of 0 lists
    // nothing.
    if ((static_cast<int32_t>(type) & static_cast<int32_t>(mask)) == 0)
        return;
    OxQelTableDef def;
    def.setTableName(name);
    def.setTableType(type);
    tables.push_back(def);
}

// Schemas that hold an engine's own catalogue. PostgreSQL lists them under every database,
// so that the standard query would give its system relations as the user's tables.
bool isSystemSchema(const std::wstring& schema) {
    // Compared without regard to case, so pg_catalog and PG_CATALOG both count.
    return OxText::equalsNoCase(schema, L"INFORMATION_SCHEMA") ||
           OxText::equalsNoCase(schema, L"PG_CATALOG");
}
}  // namespace

bool OxQelConnectionODBC::fillTableDefFirebird(std::vector<OxQelTableDef>& tables,
                                               OxQelTableDef::TableType mask) {
    tables.clear();
    OxQelRecordsetODBC rs(m_database.get());
    // RDB$SYSTEM_FLAG = 0 leaves out the engine's own relations.
    if (!rs.openSQL(this,
                    L"SELECT RDB$RELATION_NAME, RDB$RELATION_TYPE FROM RDB$RELATIONS WHERE "
                    L"RDB$SYSTEM_FLAG = 0"))
        return false;
    while (!rs.getEOF()) {
        std::wstring name;
        long relationType = 0;
        // getField answers false for NULL, so a row whose name or type is NULL is skipped rather
        // than listed.
        if (rs.getField(L"RDB$RELATION_NAME", name) &&
            rs.getField(L"RDB$RELATION_TYPE", relationType)) {
            // Relation type 0 is a table and 1 a view; every other type is listed as Unknown,
            // subject to the mask.
            const OxQelTableDef::TableType type = relationType == 0   ? OxQelTableDef::Table
                                                  : relationType == 1 ? OxQelTableDef::View
                                                                      : OxQelTableDef::Unknown;
            appendIfWanted(tables, name, type, mask);
        }
        // A row that cannot be read leaves the list incomplete: no list then.
        if (!rs.moveNext()) {
            tables.clear();
            return false;
        }
    }
    return true;
}

bool OxQelConnectionODBC::fillTableDefSQL2003Standard(std::vector<OxQelTableDef>& tables,
                                                      OxQelTableDef::TableType mask) {
    tables.clear();
    std::wstring databaseName;
    // The database name is fetched under its own guard. A driver that cannot give it ends this
    // listing with false, and getTableDef then falls back to the catalog.
    if (!OXQEL_ODBC_GUARDED(L"OxQelConnectionODBC::getTableDef", L"", [&] {
            databaseName = m_database->getDatabaseName();
            return true;
        }))
        return false;
    // The name is the driver's (a file path on some): its apostrophes must not end the literal.
    const std::wstring statement =
        L"SELECT TABLE_NAME, TABLE_TYPE, TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES" +
        oxFormat(L" WHERE '%s' IN (TABLE_CATALOG, TABLE_SCHEMA)",
                 OxQel::Util::doubleApostrophes(databaseName));
    // Matching either TABLE_CATALOG or TABLE_SCHEMA serves engines that keep the database name in
    // either column, for example MySQL, where a database appears as a schema.
    OxQelRecordsetODBC rs(m_database.get());
    if (!rs.openSQL(this, statement))
        return false;
    while (!rs.getEOF()) {
        std::wstring name;
        std::wstring typeName;
        if (rs.getField(L"TABLE_NAME", name) && rs.getField(L"TABLE_TYPE", typeName)) {
            std::wstring schema;
            // A schema that is NULL or cannot be read counts as not a system schema.
            const bool system = rs.getField(L"TABLE_SCHEMA", schema) && isSystemSchema(schema);
            // Other TABLE_TYPE values, such as a temporary table, stay Unknown and are listed only
            // when the mask admits Unknown.
            OxQelTableDef::TableType type = OxQelTableDef::Unknown;
            if (OxText::equalsNoCase(typeName, L"BASE TABLE"))
                type = system ? OxQelTableDef::SystemTable : OxQelTableDef::Table;
            else if (OxText::equalsNoCase(typeName, L"VIEW"))
                type = system ? OxQelTableDef::SystemView : OxQelTableDef::View;
            appendIfWanted(tables, name, type, mask);
        }
        // A row that cannot be read leaves the list incomplete: no list then.
        if (!rs.moveNext()) {
            tables.clear();
            return false;
        }
    }
    return true;
}

bool OxQelConnectionODBC::fillTableDefFromCatalog(std::vector<OxQelTableDef>& tables,
                                                  OxQelTableDef::TableType mask) {
    tables.clear();
    const bool listed = OXQEL_ODBC_GUARDED(L"OxQelConnectionODBC::getTableDef", L"SQLTables", [&] {
        OxOdbcRecordset rs(m_database.get());
        // An empty name asks for every table; columns 2 and 3, counted from 0, are the TABLE_NAME
        // and TABLE_TYPE of the SQLTables result.
        rs.openTables(L"");
        for (; !rs.isEOF(); rs.moveNext()) {
            std::wstring name, typeName;
            rs.getFieldValue(2, name);
            rs.getFieldValue(3, typeName);
            const OxQelTableDef::TableType type =
                OxText::equalsNoCase(typeName, L"TABLE")          ? OxQelTableDef::Table
                : OxText::equalsNoCase(typeName, L"VIEW")         ? OxQelTableDef::View
                : OxText::equalsNoCase(typeName, L"SYSTEM TABLE") ? OxQelTableDef::SystemTable
                : OxText::equalsNoCase(typeName, L"SYSTEM VIEW")  ? OxQelTableDef::SystemView
                : OxText::equalsNoCase(typeName, L"SYNONYM")      ? OxQelTableDef::Synonym
                                                                  : OxQelTableDef::Unknown;
            appendIfWanted(tables, name, type, mask);
        }
        return true;
    });
    // A throw partway through the loop leaves a partial list, which is discarded here.
    if (!listed)
        tables.clear();
    return listed;
}

bool OxQelConnectionODBC::getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                                      OxQelFieldDefArray& fields) {
    if (!m_database)
        return false;
    // A lone "*" (surrounding blanks allowed) is passed through; any other list is quoted name by
    // name.
    const std::wstring columns =
        OxText::trim(fieldList) == L"*" ? std::wstring(L"*") : quoteIdentifierList(fieldList);
    OxQelRecordsetODBC rs(m_database.get());
    // WHERE 0 = 1 returns no rows, so only the result's column description is read.
    if (!rs.openSQL(this,
                    oxFormat(L"SELECT %s FROM %s WHERE 0 = 1", columns, quoteIdentifier(table))))
        return false;
    rs.getFieldDef(fields);
    return true;
}

bool OxQelConnectionODBC::startTransaction() {
    if (!m_database || !m_database->canTransact())
        return false;
    // Each transaction starts with an empty list of tables to drop on rollback.
    m_tablesMadeInTransaction.clear();
    return OXQEL_ODBC_GUARDED(L"OxQelConnectionODBC::startTransaction", L"", [&] {
        m_database->beginTrans();
        m_inTransaction = true;
        return true;
    });
}

bool OxQelConnectionODBC::endTransaction(bool commit, const OxQel::ReportSite& site) {
    // Without a transaction in progress this answers false and leaves the list of made tables
    // untouched.
    if (!m_database || !m_inTransaction || !m_database->canTransact())
        return false;
    const bool ended = OxQel::guarded(site, L"", OxQel::ODBC::caughtText, [&] {
        if (commit)
            m_database->commitTrans();
        else
            m_database->rollback();
        m_inTransaction = false;
        return true;
    });
    std::vector<std::wstring> made;
    // The recorded tables are moved out before anything else is decided, so a commit forgets them
    // and no table is ever dropped twice.
    made.swap(m_tablesMadeInTransaction);
    // If the rollback itself threw, m_inTransaction is still true: nothing is dropped, and the
    // result is the rollback's false.
    if (commit || m_inTransaction)
        return ended;
    // The engine kept the tables made in the transaction it rolled back: they go too, so
    // that a failed copy leaves nothing behind.
    bool dropped = true;
    // Tables are dropped newest first. Every drop is tried even after one fails, and any failed
    // drop makes the result false.
    for (auto table = made.rbegin(); table != made.rend(); ++table)
        dropped = execute(L"DROP TABLE " + quoteIdentifier(*table)) && dropped;
    return ended && dropped;
}

bool OxQelConnectionODBC::closeTransaction() {
    return endTransaction(true, OXQEL_SITE(L"OxQelConnectionODBC::closeTransaction"));
}

// The flag is not read: this always rolls back.
bool OxQelConnectionODBC::rollbackTransaction(bool) {
    return endTransaction(false, OXQEL_SITE(L"OxQelConnectionODBC::rollbackTransaction"));
}

OxQel::SQLError OxQelConnectionODBC::getLastError() {
    // Without a database the answer is ErrorUnknown; NoError is returned only when the database
    // holds no last error.
    if (!m_database)
        return OxQel::ErrorUnknown;
    const auto& error = m_database->lastError();
    if (!error)
        return OxQel::NoError;
    using Kind = OxSqlState::Kind;
    // OxSqlState::kindOf sorts the driver's error into a kind, told whether the driver uses
    // SQLite's native codes; each kind is then mapped to one of the library's error codes.
    switch (OxSqlState::kindOf(*error, m_database->hasSqliteNativeErrors())) {
        case Kind::Connection:
        case Kind::Authorization:
        case Kind::Catalog:
        case Kind::DriverManager:
        // A locked database counts as a connection error, not as a failed statement.
        case Kind::Locked:
            return OxQel::ErrorConnection;
        case Kind::Syntax:
        case Kind::NotSupported:
            return OxQel::ErrorStatement;
        case Kind::Transaction:
            return OxQel::ErrorTransaction;
        case Kind::Timeout:
            return OxQel::ErrorTimeout;
        case Kind::Integrity:
            return OxQel::ErrorIntegrity;
        case Kind::Parameters:
            return OxQel::ErrorBind;
        case Kind::Overflow:
        case Kind::Data:
            return OxQel::ErrorExecute;
        default:
            return OxQel::ErrorUnspecified;
    }
}

OxQelIConnection* OxQelConnectionODBC::createNewConnection() {
    // The new connection is opened with the stored parameters and returned even if that open
    // failed, so its isOpen tells whether it is usable.
    auto* connection = new OxQelConnectionODBC();
    connection->openConnection(m_parameters.getDatabase(), m_parameters.getHost(),
                               m_parameters.getUserId(), m_parameters.getPassword());
    return connection;
}

OxQelIRecordset* OxQelConnectionODBC::createOxQelIRecordset() {
    // ensureDatabase lets a recordset be made before any open, bound to the database object that
    // later opens will reuse.
    return new OxQelRecordsetODBC(ensureDatabase());
}

std::wstring OxQelConnectionODBC::quoteIdentifier(const std::wstring& name) {
    const wchar_t open = identifierQuote();
    // With no quote character the name goes out bare. Otherwise '[' is closed by ']' and any other
    // character closes itself, so with '"' the name my table becomes "my table".
    if (!open)
        return name;
    return OxText::quoteIdentifier(name, open, open == L'[' ? L']' : open);
}

OxQelIPreparedQuery* OxQelConnectionODBC::createOxQelIPrepraredQuery() {
    // Null until a database object exists.
    return m_database ? new OxQelPreparedQueryODBC(this) : nullptr;
}

bool OxQelConnectionODBC::canWriteMultiThread() {
    // Only these two engines, as recognised by the dialect, answer true.
    return m_dialect.engine() == OxQelODBCServerDialect::Engine::PostgreSQL ||
           m_dialect.engine() == OxQelODBCServerDialect::Engine::MySql;
}

// ---------------------------------------------------------------- schema changes

bool OxQelConnectionODBC::refuseUnknownEngine(const wchar_t* function) {
    // Answers true when it refused, after reporting; false when the dialect can make tables. The
    // DBMS name for the message is asked under probe, so a driver that cannot give it still yields
    // a message.
    if (m_dialect.canMakeTables())
        return false;
    std::wstring dbms;
    probe([&] {
        if (m_database)
            dbms = m_database->getDbmsName();
    });
    OXQEL_REPORT(
        L"Tables are made only on PostgreSQL, MariaDB, MySQL, SQLite and engines whose driver "
        L"lists its data types, not on " +
            (dbms.empty() ? std::wstring(L"an engine that does not say its name") : dbms),
        function, L"");
    return true;
}

bool OxQelConnectionODBC::refuseNames(const wchar_t* function,
                                      const std::vector<std::wstring>& names) {
    // Stops at the first name the dialect refuses and reports only that one; refusedName gives the
    // text to report, and an empty text means the name is accepted.
    for (const std::wstring& name : names)
        if (const std::wstring refused = m_dialect.refusedName(name); !refused.empty()) {
            OXQEL_REPORT(L"The destination cannot take the name as it is: " + refused, function,
                         L"");
            return true;
        }
    return false;
}

bool OxQelConnectionODBC::changeSchema(const OxQel::ReportSite& site, const std::wstring& statement,
                                       const std::wstring& madeTable) {
    // Openness and engine are checked before any statement runs, and the engine check reports its
    // own refusal.
    if (!isOpen() || refuseUnknownEngine(site.function))
        return false;
    const bool changed = OxQel::guarded(site, statement, OxQel::ODBC::caughtText, [&] {
        m_database->executeSQL(statement);
        return true;
    });
    // A table is recorded only when it was made (madeTable is non-empty), inside a transaction, on
    // an engine whose DDL is not transactional; elsewhere the engine's rollback removes it, or
    // there is nothing to undo.
    if (changed && !madeTable.empty() && m_inTransaction && !m_ddlInTransaction)
        m_tablesMadeInTransaction.push_back(madeTable);
    return changed;
}

std::wstring OxQelConnectionODBC::columnDefinition(const std::wstring& field, OxQel::FieldType type,
                                                   int size, const std::wstring& defaultValue,
                                                   bool canBeNull) const {
    // The host writes text defaults in the neutral literal's brackets.
    std::wstring value = defaultValue;
    // Example: ]]abc[[ becomes abc. A value shorter than four characters, or without both markers,
    // is kept as given.
    if (value.size() >= 4 && value.compare(0, 2, L"]]") == 0 &&
        value.compare(value.size() - 2, 2, L"[[") == 0)
        value = value.substr(2, value.size() - 4);
    // A standard time default is passed on as an expression rather than as a literal.
    const bool expression = OxQel::Util::isStandardTimeDefault(value);
    return m_dialect.columnDefinition(
        OxText::quoteIdentifier(field, identifierQuote() ? identifierQuote() : L'"',
                                identifierQuote() ? identifierQuote() : L'"'),
        type, size, value, expression, canBeNull, false);
}

bool OxQelConnectionODBC::createTable(const std::wstring& table, const std::wstring& field,
                                      OxQel::FieldType type, int size,
                                      const std::wstring& defaultValue, bool canBeNull) {
    // Both the table and the column name are checked, and the table name goes to changeSchema as
    // the made table, so a rollback on a non-transactional engine drops it.
    if (refuseNames(L"OxQelConnectionODBC::createTable", {table, field}))
        return false;
    return changeSchema(OXQEL_SITE(L"OxQelConnectionODBC::createTable"),
                        L"CREATE TABLE " + quoteIdentifier(table) + L" (" +
                            columnDefinition(field, type, size, defaultValue, canBeNull) + L")",
                        table);
}

bool OxQelConnectionODBC::createField(const std::wstring& table, const std::wstring& field,
                                      OxQel::FieldType type, int size,
                                      const std::wstring& defaultValue, bool canBeNull) {
    // Only the new column's name is checked; the table is not recorded, because it was not made
    // here.
    if (refuseNames(L"OxQelConnectionODBC::createField", {field}))
        return false;
    return changeSchema(OXQEL_SITE(L"OxQelConnectionODBC::createField"),
                        L"ALTER TABLE " + quoteIdentifier(table) + L" ADD COLUMN " +
                            columnDefinition(field, type, size, defaultValue, canBeNull));
}

bool OxQelConnectionODBC::deleteTable(const std::wstring& table) {
    return changeSchema(OXQEL_SITE(L"OxQelConnectionODBC::deleteTable"),
                        L"DROP TABLE " + quoteIdentifier(table));
}

bool OxQelConnectionODBC::deleteField(const std::wstring& table, const std::wstring& field) {
    return changeSchema(
        OXQEL_SITE(L"OxQelConnectionODBC::deleteField"),
        L"ALTER TABLE " + quoteIdentifier(table) + L" DROP COLUMN " + quoteIdentifier(field));
}

bool OxQelConnectionODBC::createIndex(const std::wstring& indexName, bool isPrimaryKey,
                                      bool isUnique, bool, const std::wstring& table,
                                      const std::wstring& fieldList) {
    const std::wstring columns = L" (" + quoteIdentifierList(fieldList) + L")";
    // A primary key is created without a name, so only the name of an ordinary index is checked.
    if (!isPrimaryKey && refuseNames(L"OxQelConnectionODBC::createIndex", {indexName}))
        return false;
    if (isPrimaryKey)
        return changeSchema(
            OXQEL_SITE(L"OxQelConnectionODBC::createIndex"),
            L"ALTER TABLE " + quoteIdentifier(table) + L" ADD PRIMARY KEY" + columns);
    return changeSchema(OXQEL_SITE(L"OxQelConnectionODBC::createIndex"),
                        std::wstring(isUnique ? L"CREATE UNIQUE INDEX " : L"CREATE INDEX ") +
                            quoteIdentifier(indexName) + L" ON " + quoteIdentifier(table) +
                            columns);
}

bool OxQelConnectionODBC::deleteIndex(const std::wstring& indexName, bool isPrimaryKey,
                                      const std::wstring& table) {
    const bool mySql = m_dialect.engine() == OxQelODBCServerDialect::Engine::MySql;
    // Example: on MySQL, DROP INDEX i ON t, or DROP PRIMARY KEY on the table; on other engines,
    // DROP INDEX i, and a primary key is refused.
    if (isPrimaryKey && !mySql)
        return false;  // the key's constraint name is the engine's own
    return changeSchema(
        OXQEL_SITE(L"OxQelConnectionODBC::deleteIndex"),
        isPrimaryKey ? L"ALTER TABLE " + quoteIdentifier(table) + L" DROP PRIMARY KEY"
        : mySql ? L"DROP INDEX " + quoteIdentifier(indexName) + L" ON " + quoteIdentifier(table)
                : L"DROP INDEX " + quoteIdentifier(indexName));
}

bool OxQelConnectionODBC::findTable(const std::wstring& table) {
    std::vector<OxQelTableDef> tables;
    // A listing that fails answers false, the same as a table that is absent.
    if (!getTableDef(tables, OxQelTableDef::Table | OxQelTableDef::View))
        return false;
    // Names match exactly, except on SQLite, where they match without regard to case.
    const bool noCase = m_dialect.engine() == OxQelODBCServerDialect::Engine::SQLite;
    return std::any_of(tables.begin(), tables.end(), [&](const OxQelTableDef& t) {
        return noCase ? OxText::equalsNoCase(t.getTableName(), table) : t.getTableName() == table;
    });
}

bool OxQelConnectionODBC::findField(const std::wstring& table, const std::wstring& field) {
    OxQelFieldDefArray fields;
    OxQel::Util::SilentReporting probe;
    // Reports are silenced, so a missing table or any other failure answers false without a
    // report.
    return getFieldDef(table, L"*", fields) && fields.getIndex(field) >= 0;
}

std::wstring OxQelConnectionODBC::makeTableStatement(const OxQelTableSchema& schema,
                                                     std::vector<std::wstring>& notKept) {
    if (!isOpen() || refuseUnknownEngine(L"OxQelConnectionODBC::createTableFromSchema"))
        return {};
    // Every name the table's statements will hold, before any of them runs.
    std::vector<std::wstring> names{schema.table.getTableName()};
    for (const OxQelFieldDef& f : schema.table.getFields()) names.push_back(f.getFieldName());
    // An index for which engineOnlyIndexPart gives text is left out of the name check.
    for (const OxQelIndexDef& index : schema.indexes)
        if (OxQel::Util::engineOnlyIndexPart(index).empty())
            names.push_back(index.getIndexName());
    if (refuseNames(L"OxQelConnectionODBC::createTableFromSchema", names))
        return {};
    const auto quote = [this](const std::wstring& name) { return quoteIdentifier(name); };
    std::wstring refused;
    // The dialect adds what it drops to notKept and sets refused when it cannot make the table at
    // all; an empty statement returned from here always means a refusal.
    std::wstring statement = m_dialect.createTable(schema, quote, notKept, refused);
    if (refused.empty())
        return statement;
    OXQEL_REPORT(
        L"The destination cannot make table " + schema.table.getTableName() + L": " + refused,
        L"OxQelConnectionODBC::createTableFromSchema", L"");
    return {};
}

std::vector<std::wstring> OxQelConnectionODBC::completeTableStatements(
    const OxQelTableSchema& schema, std::vector<std::wstring>& notKept) {
    const auto quote = [this](const std::wstring& name) { return quoteIdentifier(name); };
    return m_dialect.completeTable(schema, quote, notKept);
}

bool OxQelConnectionODBC::createTableFromSchema(const OxQelTableSchema& schema,
                                                std::vector<std::wstring>& notKept) {
    // Losses go into a local list and are appended only once the table has been made, so a failed
    // attempt adds nothing to notKept.
    std::vector<std::wstring> lost;
    const std::wstring statement = makeTableStatement(schema, lost);
    if (statement.empty() ||
        !changeSchema(OXQEL_SITE(L"OxQelConnectionODBC::createTableFromSchema"), statement,
                      schema.table.getTableName()))
        return false;
    notKept.insert(notKept.end(), lost.begin(), lost.end());
    return true;
}

bool OxQelConnectionODBC::completeTableFromSchema(const OxQelTableSchema& schema, bool made,
                                                  std::vector<std::wstring>& notKept) {
    // Nothing is completed for a table that was not made here. The statements run in order, and
    // the first failure stops the rest.
    if (!made)
        return true;
    // completeTableStatements fills notKept before any statement runs, so after a failure notKept
    // still holds the losses of every statement.
    for (const std::wstring& statement : completeTableStatements(schema, notKept))
        if (!changeSchema(OXQEL_SITE(L"OxQelConnectionODBC::completeTableFromSchema"), statement))
            return false;
    return true;
}

std::unique_ptr<OxQelITableLoader> OxQelConnectionODBC::createTableLoader(
    const OxQelTableSchema& schema) {
    // Bulk loading is offered only on an open PostgreSQL connection; every other case answers
    // null.
    if (!isOpen() || m_dialect.engine() != OxQelODBCServerDialect::Engine::PostgreSQL)
        return nullptr;
    return OxQelPostgresCopy::open(*this, schema);
}
