// Connects to SQL Server through ADO and turns the library's database, schema, linked-server and
// temporary-table operations into T-SQL batches. A connection-string type picks a template from
// templateOf, and formatConnectionString fills its slots with braced or quoted values.
// openConnection opens that string, sets the autocommit isolation property, switches to the
// database and only then stores the parameters that createNewConnection reuses. Work on whole
// databases runs on a second connection opened with no database. A column change the server
// refuses while a default constraint depends on the column first drops the constraint, then
// rebuilds it from the field definition read before the change.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionADOSqlServer"
#include "OxQelLib/sqlserver/OxQelConnectionADOSqlServer.h"

#include <algorithm>

#include "OxClasses/OxConnectionString.h"
#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/ado/OxQelRecordsetADOSqlServer.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "OxQelLib/sqlserver/OxQelSqlServerText.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoConnectionString.h"
#include "platform/ado/OxAdoSqlServerSession.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

using OxQel::SQLServer::literal;
using OxQel::SQLServer::quoteName;

OX_IMPLEMENT_DYNAMIC(OxQelConnectionADOSqlServer, OxQelConnectionADO)

namespace {
// Template for a connection-string type. formatConnectionString fills its %s slots in the order
// that its own switch gives for each type. Types 10 and 11 take the chosen provider or driver name
// in their first slot. Any other type gives null, which setConnectionStringType reads as "keep the
// current template".
const wchar_t* templateOf(int type) {
    switch (type) {
        case 1:
            return L"Provider=SQLNCLI11;Data Source=%s;Integrated Security=SSPI;";
        case 2:
            return L"Provider=SQLNCLI10;Uid=%s;Pwd=%s;Server=%s;";
        case 3:
            return L"Driver={SQL Server Native Client 10.0};Server=%s;Uid=%s;Pwd=%s;";
        case 4:
            return L"Provider=SQLNCLI;Uid=%s;Pwd=%s;Server=%s;";
        case 5:
            return L"Driver={SQL Native Client};Server=%s;Uid=%s;Pwd=%s;";
        case 6:
            return L"Provider=SQLOLEDB;Persist Security Info=True;User ID=%s;Password=%s;Data "
                   L"Source=%s;";
        case 7:
            return L"Provider=SQLOLEDB;Integrated Security=SSPI;Persist Security Info=False;Data "
                   L"Source=%s;";
        case 8:
            return L"Driver={SQL Server};Server=%s;Uid=%s;Pwd=%s;";
        case 9:
            return L"Provider=SQLOLEDB;User ID=%s;Password=%s;Data Source=%s;";
        case 10:
            return L"Provider=%s;Uid=%s;Pwd=%s;Server=%s;";
        case 11:
            return L"Driver=%s;Server=%s;Uid=%s;Pwd=%s;";
        default:
            return nullptr;
    }
}

// Types whose templates start with Driver=. In these, values are braced and a Database= pair is
// appended. Every other type is a provider form, whose values are quoted.
bool isDriverForm(int type) {
    return type == 3 || type == 5 || type == 8 || type == 11;
}

// Name of the function that the script below creates. The function builds a sort key: each run of
// digits becomes its digit count padded to three places, then the digits without their leading
// zeros. Other characters are copied, except blanks. After one blank, the leading-zero counts of
// every run follow, also padded. Example: 'a007' gives 'a' plus '001' plus '7', then zero count
// '002', so 'a0017 002'. 'a100' gives 'a003100 000', because zeros after the first non-zero digit
// count as digits.
const wchar_t* const kNaturalSortName = L"dbo.fn_OxNaturalSort";

// Written in the neutral text: its literals are markers, so it holds no apostrophe.
const wchar_t* const kNaturalSortScript =
    L"CREATE FUNCTION dbo.fn_OxNaturalSort (@ItemToSort nvarchar(200))\n"
    L"RETURNS nvarchar(801)\n"
    L"WITH SCHEMABINDING\n"
    L"AS\n"
    L"BEGIN\n"
    L"    DECLARE @Rest nvarchar(200) = @ItemToSort;\n"
    L"    DECLARE @Char nvarchar(1);\n"
    L"    DECLARE @DigitCount int = 0;\n"
    L"    DECLARE @ZeroCount int = 0;\n"
    L"    DECLARE @Number nvarchar(200) = ]][[;\n"
    L"    DECLARE @Zeros nvarchar(801) = ]][[;\n"
    L"    DECLARE @Sorted nvarchar(801) = ]][[;\n"
    L"    WHILE len(@Rest) > 0\n"
    L"    BEGIN\n"
    L"        SET @Char = left(@Rest, 1);\n"
    L"        IF isnumeric(@Char) = 1 AND @Char <> ]]-[[\n"
    L"        BEGIN\n"
    L"            WHILE isnumeric(@Char) = 1 AND @Char <> ]]-[[\n"
    L"            BEGIN\n"
    L"                IF @Char = ]]0[[ AND @DigitCount = 0\n"
    L"                    SET @ZeroCount = @ZeroCount + 1;\n"
    L"                ELSE\n"
    L"                BEGIN\n"
    L"                    SET @DigitCount = @DigitCount + 1;\n"
    L"                    SET @Number = @Number + @Char;\n"
    L"                END\n"
    L"                SET @Rest = substring(@Rest, 2, 200);\n"
    L"                SET @Char = left(@Rest, 1);\n"
    L"            END\n"
    L"            SET @Zeros = @Zeros + CASE WHEN @ZeroCount < 10 THEN ]]00[[ WHEN @ZeroCount < "
    L"100 THEN ]]0[[ ELSE ]][[ END + cast(@ZeroCount AS nvarchar(10));\n"
    L"            SET @Sorted = @Sorted + CASE WHEN @DigitCount < 10 THEN ]]00[[ WHEN "
    L"@DigitCount < 100 THEN ]]0[[ ELSE ]][[ END + cast(@DigitCount AS nvarchar(10)) + "
    L"@Number;\n"
    L"            SET @DigitCount = 0;\n"
    L"            SET @ZeroCount = 0;\n"
    L"            SET @Number = ]][[;\n"
    L"        END\n"
    // T-SQL compares without trailing blanks: neither a blank nor the empty text is added.
    L"        IF @Char <> ]] [[\n"
    L"            SET @Sorted = @Sorted + @Char;\n"
    L"        SET @Rest = substring(@Rest, 2, 200);\n"
    L"    END\n"
    L"    RETURN @Sorted + ]] [[ + @Zeros;\n"
    L"END\n";

// Restates NOT NULL for a column as it was read before an ALTER COLUMN. A nullable column gets
// nothing added.
std::wstring nullClause(const OxQelFieldDef& existing) {
    return existing.getCanBeNull() ? L"" : L" NOT NULL";
}
}  // namespace

// setConnectionStringType also loads that type's template, when templateOf has one.
OxQelConnectionADOSqlServer::OxQelConnectionADOSqlServer() {
    setConnectionStringType(ChosenProvider);
}

// The copy comes from getNewConnection, so an override there decides the clone's class. copyFrom
// then fills the copy from this connection.
OxObject* OxQelConnectionADOSqlServer::clone() const {
    auto* copy = getNewConnection();
    copy->copyFrom(*this);
    return copy;
}

// Factory for clone and secondConnection; the caller owns the result.
OxQelConnectionADOSqlServer* OxQelConnectionADOSqlServer::getNewConnection() const {
    return new OxQelConnectionADOSqlServer();
}

// The result is not opened. Its open parameters are not copied either: callers pass them to
// openConnection themselves.
std::unique_ptr<OxQelConnectionADOSqlServer> OxQelConnectionADOSqlServer::secondConnection() const {
    // Every setting goes along: a string made for a server must reach it again.
    std::unique_ptr<OxQelConnectionADOSqlServer> second(getNewConnection());
    // With the same type, template, provider and driver, the second connection's
    // formatConnectionString builds the same kind of string.
    second->m_type = m_type;
    second->m_template = m_template;
    second->m_oleDbProvider = m_oleDbProvider;
    second->m_odbcDriver = m_odbcDriver;
    return second;
}

// ---------------------------------------------------------------- connection strings

void OxQelConnectionADOSqlServer::setConnectionStringType(ConnectionStringType type) {
    // The type is stored even when templateOf has no template for it. In that case the previous
    // template stays, and formatConnectionString answers empty for any type outside 1 to 11.
    m_type = type;
    if (const wchar_t* t = templateOf(type))
        m_template = t;
}

void OxQelConnectionADOSqlServer::setConnectionString(
    const std::wstring& connectionStringTemplate) {
    // Only the template changes. Its %s slots must match the count and order that
    // formatConnectionString gives for the current type, and a literal percent sign must be
    // written as %%.
    m_template = connectionStringTemplate;
}

std::wstring OxQelConnectionADOSqlServer::formatConnectionString(
    const std::wstring& database, const std::wstring& server, const std::wstring& userId,
    const std::wstring& password) const {
    // Each value reads back as itself: braced in driver strings, quoted in provider ones.
    const bool driverForm = isDriverForm(m_type);
    // Wraps one value for the string's form; the provider or driver name itself is not wrapped.
    auto v = [&](const std::wstring& value) {
        return driverForm ? OxAdoConnectionString::braced(value)
                          : OxAdoConnectionString::quoted(value);
    };
    std::wstring cs;
    // Slot order depends on the type. Type 2 with server S, user U and password P fills
    // 'Provider=SQLNCLI10;Uid=%s;Pwd=%s;Server=%s;' with U, P, S. Type 3 puts S first. Types 1 and
    // 7 use integrated security and take only the server, so the user and password are dropped.
    switch (m_type) {
        case 1:
        case 7:
            cs = oxFormat(m_template, v(server));
            break;
        case 2:
        case 4:
        case 6:
        case 9:
            cs = oxFormat(m_template, v(userId), v(password), v(server));
            break;
        case 3:
        case 5:
        case 8:
            cs = oxFormat(m_template, v(server), v(userId), v(password));
            break;
        case 10:
            cs = oxFormat(m_template, m_oleDbProvider, v(userId), v(password), v(server));
            break;
        case 11:
            cs = oxFormat(m_template, m_odbcDriver, v(server), v(userId), v(password));
            break;
        default:
            return {};
    }
    // Only driver forms carry the database in the string. Provider forms rely on the USE that
    // openConnection runs, which both forms get whenever a database is given.
    if (driverForm && !database.empty())
        cs += oxFormat(L"Database=%s;", v(database));
    return cs;
}

// ---------------------------------------------------------------- opening

bool OxQelConnectionADOSqlServer::openConnection(const std::wstring& database,
                                                 const std::wstring& server,
                                                 const std::wstring& userId,
                                                 const std::wstring& password) {
    // With no server, nothing is attempted and the answer is false.
    if (server.empty())
        return false;
    const std::wstring connectionString =
        formatConnectionString(database, server, userId, password);
    if (!openADOConn(connectionString))
        return false;
    // The isolation property is set inside the guarded call, which is handed the connection string
    // with its passwords masked. If the call does not answer true, the connection that was just
    // opened is closed, so no half-configured connection stays open.
    const bool isolated =
        OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOSqlServer::openConnection",
                          OxConnectionString::_maskPasswords(connectionString), [&] {
                              // Serializable work outside transactions, as the backend
                              // always asked for.
                              getConnection()
                                  ->properties()
                                  .item(L"Autocommit Isolation Levels")
                                  ->setValue(OxVariant(int32_t{0x100000}));
                              return true;
                          });
    if (!isolated) {
        closeDatabase();
        return false;
    }
    // USE makes later statements run against the database. quoteName keeps a name with blanks or
    // brackets as one identifier. If the switch fails, the connection is closed and the answer is
    // false.
    if (!database.empty() && !execute(L"USE " + quoteName(database) + L";")) {
        closeDatabase();
        return false;
    }
    // Parameters are stored only after every step has succeeded, and the old ones are cleared
    // first, so nothing from an earlier open survives. createNewConnection opens its siblings from
    // these values.
    m_connectionParameter.clear();
    m_connectionParameter.setDatabase(database);
    m_connectionParameter.setHost(server);
    m_connectionParameter.setUserId(userId);
    m_connectionParameter.setPassword(password);
    return true;
}

// Parses any connection string and rebuilds it through the type's template. A string with no
// Provider key is read as driver form.
bool OxQelConnectionADOSqlServer::openConnectionString(const std::wstring& connectionString) {
    const OxAdoConnectionString cs(connectionString);
    const bool driverForm = !cs.has(L"Provider");
    // The first key present wins, in the order listed. In driver form, the braces are taken off,
    // so the value reaches openConnection bare and is braced again when the string is rebuilt.
    auto valueOf = [&](std::initializer_list<const wchar_t*> keys) {
        for (const wchar_t* key : keys)
            if (cs.has(key))
                return driverForm ? OxAdoConnectionString::unbraced(cs.get(key)) : cs.get(key);
        return std::wstring();
    };
    // Example: 'Driver={SQL Server};Server=.;Database=Db;UID=u;PWD=p' gives server '.', database
    // 'Db', user 'u' and password 'p'. Data Source, Initial Catalog, User ID and Password are read
    // only when the earlier keys are absent.
    const std::wstring server = valueOf({L"Server", L"Data Source", L"Address", L"Addr"});
    const std::wstring database = valueOf({L"Database", L"Initial Catalog"});
    const std::wstring user = valueOf({L"UID", L"User ID", L"User"});
    const std::wstring password = valueOf({L"PWD", L"Password"});
    // The other keys go into the template as they were written; "%" is no placeholder.
    std::wstring rest;
    // Every key outside taken is carried over, and keys are compared without regard to case. In
    // driver form, a value that already starts with { is kept as written and any other value is
    // braced. In provider form, every value is quoted.
    for (const auto& [key, value] : cs.pairs()) {
        static const wchar_t* const taken[] = {
            L"Provider", L"Driver",   L"Server",          L"Data Source", L"Address",
            L"Addr",     L"Database", L"Initial Catalog", L"UID",         L"User ID",
            L"User",     L"PWD",      L"Password"};
        bool isTaken = false;
        for (const wchar_t* t : taken) isTaken = isTaken || OxText::equalsNoCase(key, t);
        if (!isTaken)
            rest += key + L"=" +
                    (driverForm ? (value.empty() || value.front() != L'{'
                                       ? OxAdoConnectionString::braced(value)
                                       : value)
                                : OxAdoConnectionString::quoted(value)) +
                    L";";
    }
    // Doubling the percent signs after the pairs are joined makes a % in any kept value come out
    // of oxFormat as a single %. The template's real slots come only from setConnectionStringType.
    OxText::replaceAll(rest, L"%", L"%%");
    // A driver form with no Driver key falls back to {SQL Server}. A provider form uses the
    // Provider value as written.
    if (driverForm) {
        setConnectionStringType(ChosenDriver);
        setODBCDriver(cs.has(L"Driver") ? cs.get(L"Driver") : L"{SQL Server}");
    } else {
        setConnectionStringType(ChosenProvider);
        setOLEDBProvider(cs.get(L"Provider"));
    }
    // The chosen type's template, followed by the extra pairs. openConnection fills the template's
    // slots with the parsed values.
    setConnectionString(m_template + rest);
    return openConnection(database, server, user, password);
}

// Forwards to OxAdoSqlServerSession; no state of this connection changes.
void OxQelConnectionADOSqlServer::_setInstalledDriver(const std::wstring& driver) {
    OxAdoSqlServerSession::setDriver(driver);
}

std::wstring OxQelConnectionADOSqlServer::_getInstalledDriver() {
    return OxAdoSqlServerSession::driver();
}

// Opens a sibling with this connection's stored parameters. Ownership passes to the caller
// whatever openConnection answered, so after a failed open the returned connection is not open.
OxQelIConnection* OxQelConnectionADOSqlServer::createNewConnection() {
    std::unique_ptr<OxQelConnectionADOSqlServer> c = secondConnection();
    c->openConnection(m_connectionParameter.getDatabase(), m_connectionParameter.getHost(),
                      m_connectionParameter.getUserId(), m_connectionParameter.getPassword());
    return c.release();
}

// The caller owns the new recordset.
OxQelIRecordset* OxQelConnectionADOSqlServer::createOxQelIRecordset() {
    return new OxQelRecordsetADOSqlServer();
}

// ---------------------------------------------------------------- databases

bool OxQelConnectionADOSqlServer::onSecondConnection(
    const std::wstring& server, const std::wstring& userId, const std::wstring& password,
    const std::function<bool(OxQelConnectionADOSqlServer&)>& work) const {
    // Opening with no database means the target database need not exist, which findDatabase and
    // createDatabase depend on. closeDatabase runs only after a successful open; the connection
    // itself is destroyed on return.
    const auto second = secondConnection();
    if (!second->openConnection(L"", server, userId, password))
        return false;
    // Whatever work answers is the method's answer.
    const bool done = work(*second);
    second->closeDatabase();
    return done;
}

bool OxQelConnectionADOSqlServer::findDatabase(const std::wstring& database,
                                               const std::wstring& server,
                                               const std::wstring& userId,
                                               const std::wstring& password) {
    return onSecondConnection(server, userId, password, [&](OxQelConnectionADOSqlServer& c) {
        // sysdatabases lives in master, so the lookup switches there first. The database name goes
        // in as a literal, not as an identifier.
        if (!c.execute(L"USE [master];"))
            return false;
        OxQelRecordsetADOSqlServer rs;
        if (!rs.openSQL(&c,
                        L"SELECT [name] FROM [sysdatabases] WHERE [name] = " + literal(database)))
            return false;
        // Any row means the database was found; a query that fails reads as not found.
        const bool found = !rs.getEOF();
        rs.close();
        return found;
    });
}

bool OxQelConnectionADOSqlServer::createDatabase(const std::wstring& database,
                                                 const std::wstring& server,
                                                 const std::wstring& userId,
                                                 const std::wstring& password) {
    return onSecondConnection(server, userId, password, [&](OxQelConnectionADOSqlServer& c) {
        return c.execute(L"create database " + quoteName(database));
    });
}

bool OxQelConnectionADOSqlServer::dropDatabase(const std::wstring& database,
                                               const std::wstring& server,
                                               const std::wstring& userId,
                                               const std::wstring& password) {
    // Quoted once, then used both in ALTER DATABASE and in DROP DATABASE.
    const std::wstring name = quoteName(database);
    return onSecondConnection(server, userId, password, [&](OxQelConnectionADOSqlServer& c) {
        // SINGLE_USER WITH ROLLBACK IMMEDIATE ends the other sessions and rolls back their
        // transactions, so they cannot block the drop. The batch runs from master because a
        // database cannot be dropped while this session is using it.
        return c.execute(
            oxFormat(L"USE [master];ALTER DATABASE %s SET SINGLE_USER WITH ROLLBACK "
                     L"IMMEDIATE;DROP DATABASE %s;",
                     name, name));
    });
}

// ---------------------------------------------------------------- tables, views, indexes

std::wstring OxQelConnectionADOSqlServer::quoteIdentifier(const std::wstring& name) {
    // Delegates to the same quoteName that every statement here uses.
    return quoteName(name);
}

// The same dialect object serves every SQL Server connection.
const OxQel::Dialect& OxQelConnectionADOSqlServer::dialect() const {
    return OxQel::Dialect::sqlServer();
}

// Gives one column clause, "name type ...", which serves both CREATE TABLE and ALTER TABLE ADD.
// The table name is passed only to formatStrFieldType.
std::wstring OxQelConnectionADOSqlServer::columnDefinition(const std::wstring& table,
                                                           const std::wstring& field,
                                                           OxQel::FieldType type, int size,
                                                           const std::wstring& defaultValue,
                                                           bool canBeNull) {
    // Names are written here; only the default, neutral text, is rendered.
    return quoteName(field) + L" " +
           OxQel::SQLServer::formatStrFieldType(table, field, type, size,
                                                formatBeforeExecute(defaultValue), canBeNull);
}

// Creates the table with its first column only; every further column comes through createField.
bool OxQelConnectionADOSqlServer::createTable(const std::wstring& table, const std::wstring& field,
                                              OxQel::FieldType type, int size,
                                              const std::wstring& defaultValue, bool canBeNull) {
    return execute(oxFormat(L"CREATE TABLE %s (%s);", quoteName(table),
                            columnDefinition(table, field, type, size, defaultValue, canBeNull)));
}

// T-SQL adds a column with ADD and no COLUMN keyword.
bool OxQelConnectionADOSqlServer::createField(const std::wstring& table, const std::wstring& field,
                                              OxQel::FieldType type, int size,
                                              const std::wstring& defaultValue, bool canBeNull) {
    return execute(oxFormat(L"ALTER TABLE %s ADD %s;", quoteName(table),
                            columnDefinition(table, field, type, size, defaultValue, canBeNull)));
}

// The select is neutral text, rendered by formatBeforeExecute; only the view's name is quoted.
bool OxQelConnectionADOSqlServer::createView(std::wstring viewName, std::wstring selectText) {
    return execute(
        oxFormat(L"CREATE VIEW %s AS %s;", quoteName(viewName), formatBeforeExecute(selectText)));
}

bool OxQelConnectionADOSqlServer::deleteView(std::wstring viewName) {
    return execute(oxFormat(L"DROP VIEW %s;", quoteName(viewName)));
}

bool OxQelConnectionADOSqlServer::deleteField(const std::wstring& table,
                                              const std::wstring& field) {
    {
        // The column's default constraint, by the library's names old and new, goes first.
        OxQel::Util::SilentReporting silent;
        // Both drops run silenced and their answers are ignored, since a column may carry either
        // name, only one of them, or none.
        removeDefaultConstraint(table, field);
        execute(oxFormat(L"ALTER TABLE %s DROP CONSTRAINT %s;", quoteName(table),
                         quoteName(L"DF_" + field)));
    }
    // The column drop is the only step that is reported, and its answer is the method's answer.
    return execute(oxFormat(L"ALTER TABLE %s DROP COLUMN %s;", quoteName(table), quoteName(field)));
}

// Quotes every name in fieldList through quoteIdentifierList before it goes into the statement.
bool OxQelConnectionADOSqlServer::createIndex(const std::wstring& indexName, bool isPrimaryKey,
                                              bool isUnique, bool isClustered,
                                              const std::wstring& table,
                                              const std::wstring& fieldList) {
    const wchar_t* clustering = isClustered ? L"CLUSTERED" : L"NONCLUSTERED";
    const std::wstring fields = quoteIdentifierList(fieldList);
    // A primary key is a table constraint, so it takes ALTER TABLE ADD CONSTRAINT, and isUnique
    // plays no part in it.
    if (isPrimaryKey)
        return execute(oxFormat(L"ALTER TABLE %s ADD CONSTRAINT %s PRIMARY KEY %s (%s)",
                                quoteName(table), quoteName(indexName), clustering, fields));
    // Without isUnique the first slot is empty, giving 'CREATE  NONCLUSTERED INDEX ...' with a
    // double blank, which T-SQL accepts.
    return execute(oxFormat(L"CREATE %s %s INDEX %s ON %s (%s);", isUnique ? L"UNIQUE" : L"",
                            clustering, quoteName(indexName), quoteName(table), fields));
}

bool OxQelConnectionADOSqlServer::deleteIndex(const std::wstring& indexName, bool isPrimaryKey,
                                              const std::wstring& table) {
    if (isPrimaryKey)
        return execute(oxFormat(L"ALTER TABLE %s DROP CONSTRAINT %s;", quoteName(table),
                                quoteName(indexName)));
    // A plain index is dropped with the table.index form.
    return execute(oxFormat(L"DROP INDEX %s.%s;", quoteName(table), quoteName(indexName)));
}

bool OxQelConnectionADOSqlServer::getFieldDef(const std::wstring& table,
                                              const std::wstring& fieldList,
                                              OxQelFieldDefArray& fields) {
    OxQelRecordsetADOSqlServer rs;
    // A lone * is passed through; any other list is quoted name by name.
    const std::wstring columns =
        OxText::trim(fieldList) == L"*" ? std::wstring(L"*") : quoteIdentifierList(fieldList);
    // WHERE 0 = 1 returns no rows, so only the column metadata is read.
    if (!rs.openSQL(this, oxFormat(L"SELECT %s FROM %s WHERE 0 = 1;", columns, quoteName(table))))
        return false;
    rs.getFieldDef(fields);
    rs.close();
    return true;
}

// ---------------------------------------------------------------- default constraints

bool OxQelConnectionADOSqlServer::removeDefaultConstraint(const std::wstring& table,
                                                          const std::wstring& field) {
    // Most columns have no default: that is an answer, not a failure to report.
    OxQel::Util::SilentReporting silent;
    // Drops the constraint by the name formatStrFieldConstraint gives for the table and column. A
    // true answer means a default existed and is gone, and renameTable, renameField,
    // resizeFieldString and modifyFieldType use it to decide whether to add the default back.
    return execute(oxFormat(L"ALTER TABLE %s DROP %s;", quoteName(table),
                            OxQel::SQLServer::formatStrFieldConstraint(table, field)));
}

bool OxQelConnectionADOSqlServer::addDefaultConstraint(const std::wstring& table,
                                                       const std::wstring& field,
                                                       const OxQelFieldDef& definition) {
    // The default text is the server's own stored form (its quotes already doubled).
    const std::wstring constraint = OxQel::SQLServer::formatStrFieldConstraint(table, field);
    std::wstring defaultText = definition.getDefaultValue();
    const wchar_t* format = nullptr;
    // Guid, integer, double and bool defaults go in parentheses as expressions, and a guid with no
    // default gets NEWID(). Narrow strings are wrapped in '...' and wide ones in N'...', and the
    // text goes in as it is. Any other type is reported and answers false, with nothing executed.
    switch (definition.getFieldType()) {
        case OxQel::Guid:
            if (defaultText.empty())
                defaultText = L"NEWID()";
            [[fallthrough]];
        case OxQel::Integer:
        case OxQel::Double:
        case OxQel::Bool:
            format = L" ALTER TABLE %s  ADD %s DEFAULT (%s) FOR %s";
            break;
        case OxQel::String:
        case OxQel::Char:
            format = L"ALTER TABLE %s ADD %s DEFAULT '%s' FOR %s;";
            break;
        case OxQel::WString:
        case OxQel::WChar:
            format = L"ALTER TABLE %s ADD %s DEFAULT N'%s' FOR %s;";
            break;
        default:
            OXQEL_REPORT(oxFormat(L"No default constraint is written for a column of type %d",
                                  static_cast<int>(definition.getFieldType())),
                         L"OxQelConnectionADOSqlServer::addDefaultConstraint", field);
            return false;
    }
    // Slot order: the table, the constraint name, the default text, the column.
    return execute(oxFormat(format, quoteName(table), constraint, defaultText, quoteName(field)));
}

std::wstring OxQelConnectionADOSqlServer::getStrDefaultValue(const std::wstring& table,
                                                             const std::wstring& field) {
    OxQelRecordsetADOSqlServer rs;
    // The table is matched with OBJECT_NAME of the constraint's parent and the column with
    // sys.columns, so the answer is the definition text exactly as the server stores it.
    if (!rs.openSQL(this, oxFormat(L"SELECT DC.definition Definition FROM sys.default_constraints "
                                   L"DC JOIN sys.columns C ON C.object_id = DC.parent_object_id "
                                   L"AND C.column_id = DC.parent_column_id WHERE "
                                   L"OBJECT_NAME(parent_object_id) = %s AND C.name = %s",
                                   literal(table), literal(field))))
        return {};
    // Empty when the query fails or the column has no default; only the first row is read.
    std::wstring definition;
    if (!rs.getEOF())
        rs.getField(std::wstring(L"Definition"), definition);
    rs.close();
    return definition;
}

bool OxQelConnectionADOSqlServer::renameTable(const std::wstring& oldName,
                                              const std::wstring& newName) {
    // Whether getFieldDef succeeds is not checked: if it fails, fields stays empty and the table
    // is renamed with no defaults moved.
    OxQelFieldDefArray fields;
    getFieldDef(oldName, L"*", fields);
    // These pointers point into fields, which this method does not change again, so they stay
    // valid through the loop that re-adds the defaults.
    std::vector<const OxQelFieldDef*> defaults;
    // Only fields whose default was actually dropped are remembered, so only those get one back.
    for (const OxQelFieldDef& f : fields)
        if (removeDefaultConstraint(oldName, f.getRefFieldName()))
            defaults.push_back(&f);
    // sp_rename takes the old name as a literal holding the quoted name, and the new name bare:
    // the new name is not parsed as an identifier, so brackets in it would become part of the
    // name.
    const bool renamed =
        execute(oxFormat(L"EXEC sp_rename %s, %s;", literal(quoteName(oldName)), literal(newName)));
    // The defaults come back under the table's name, or its old one when it kept it.
    for (const OxQelFieldDef* f : defaults)
        addDefaultConstraint(renamed ? newName : oldName, f->getRefFieldName(), *f);
    return renamed;
}

bool OxQelConnectionADOSqlServer::renameField(const std::wstring& table,
                                              const std::wstring& oldName,
                                              const std::wstring& newName) {
    // Table and column go into one literal as table.column, and N'COLUMN' tells sp_rename what
    // kind of object it is renaming.
    if (!execute(oxFormat(L"EXEC sp_rename %s, %s, N'COLUMN';",
                          literal(quoteName(table) + L"." + quoteName(oldName)), literal(newName))))
        return false;
    OxQelFieldDefArray fields;
    // The column is read again under its new name. The default is dropped under the old name's
    // constraint and re-added under the new one, but only when a default existed. The rename still
    // answers true when this move fails.
    if (getFieldDef(table, newName, fields) && fields.size() == 1 &&
        removeDefaultConstraint(table, oldName))
        addDefaultConstraint(table, newName, fields[0]);
    return true;
}

bool OxQelConnectionADOSqlServer::resizeFieldString(const std::wstring& table,
                                                    const std::wstring& field, long newSize) {
    OxQelFieldDefArray fields;
    // Anything other than exactly one column found answers false, with nothing changed.
    if (!getFieldDef(table, field, fields) || fields.size() != 1)
        return false;
    const OxQel::FieldType type = fields[0].getFieldType();
    // Only String, WString and WChar columns are resized; every other type answers false, with
    // nothing changed.
    if (type != OxQel::String && type != OxQel::WString && type != OxQel::WChar)
        return false;
    // The server refuses ALTER COLUMN while a default constraint depends on the column, so the
    // default is dropped first.
    const bool dropped = removeDefaultConstraint(table, field);
    // ALTER COLUMN without NOT NULL would let the column take nulls.
    const bool resized = execute(
        oxFormat(L"ALTER TABLE %s ALTER COLUMN %s %s%s;", quoteName(table), quoteName(field),
                 OxQel::SQLServer::getStrSQLFieldType(type, static_cast<int>(newSize)),
                 nullClause(fields[0])));
    // The default is re-added from the definition read before the change, whether or not the
    // resize succeeded.
    if (dropped)
        addDefaultConstraint(table, field, fields[0]);
    return resized;
}

bool OxQelConnectionADOSqlServer::modifyFieldType(const std::wstring& table,
                                                  const std::wstring& field,
                                                  const OxQelFieldDef& definition) {
    OxQelFieldDefArray fields;
    if (!getFieldDef(table, field, fields) || fields.size() != 1)
        return false;
    // The new type and size come from definition, but the nullability and the re-added default
    // come from the column as it was.
    const bool dropped = removeDefaultConstraint(table, field);
    const bool modified = execute(oxFormat(
        L"ALTER TABLE %s ALTER COLUMN %s %s%s;", quoteName(table), quoteName(field),
        OxQel::SQLServer::getStrSQLFieldType(definition.getFieldType(), definition.getFieldSize()),
        nullClause(fields[0])));
    // The default is re-added even when the type change failed, so the column keeps the default it
    // had.
    if (dropped)
        addDefaultConstraint(table, field, fields[0]);
    return modified;
}

// ---------------------------------------------------------------- linked servers

bool OxQelConnectionADOSqlServer::addLinkedServer(const std::wstring& dataSource,
                                                  const std::wstring& linkedServerName) {
    // Any earlier link of that name is removed first, together with its login, so adding it again
    // replaces the old link.
    dropLinkedServer(linkedServerName);
    // The linked server's name goes in as a literal, the same one for both procedures.
    const std::wstring name = literal(linkedServerName);
    if (!execute(oxFormat(L"EXEC sp_addlinkedserver %s, N'Microsoft.Jet.OLEDB.4.0', "
                          L"N'Microsoft.Jet.OLEDB.4.0', %s",
                          name, literal(dataSource))))
        return false;
    // N'false' for useself and NULL for the local login map every local login to the remote user
    // Admin, with no password.
    return execute(oxFormat(L"EXEC sp_addlinkedsrvlogin %s, N'false', NULL, N'Admin', NULL", name));
}

bool OxQelConnectionADOSqlServer::dropLinkedServer(const std::wstring& linkedServerName) {
    const std::wstring name = literal(linkedServerName);
    // This answer is ignored. Both statements are guarded by IF EXISTS, so a link that does not
    // exist is no failure, and the method answers for the server drop alone.
    execute(oxFormat(
        L"IF EXISTS (SELECT * FROM sys.linked_logins ll INNER JOIN sys.servers s ON s.server_id "
        L"= ll.server_id AND s.name = %s LEFT OUTER JOIN sys.server_principals p ON "
        L"p.principal_id = ll.local_principal_id WHERE s.is_linked = 1) BEGIN EXEC "
        L"sp_droplinkedsrvlogin %s, NULL; END",
        name, name));
    return execute(
        oxFormat(L"IF EXISTS (SELECT * FROM sys.servers where name = %s AND is_linked "
                 L"= 1) BEGIN EXEC sp_dropserver %s; END",
                 name, name));
}

// ---------------------------------------------------------------- temporary tables

std::wstring OxQelConnectionADOSqlServer::formatSeparator(const std::wstring& separator,
                                                          OxQel::FieldType type) {
    // The separator sits between the end characters of one value and the begin characters of the
    // next, as given for type.
    return OxQel::getQueryCharacterEnd(type) + separator + OxQel::getQueryCharacterBegin(type);
}

std::wstring OxQelConnectionADOSqlServer::formatInsertIntoSeparator(const std::wstring& table,
                                                                    OxQel::FieldType type) {
    // Closes the current INSERT and starts a new one; table is written as it is given, not quoted.
    return formatSeparator(oxFormat(L");\nINSERT INTO %s VALUES(", table), type);
}

// '##x' stays as it is, while '#x' and 'x' both become '##x', so every name this rewrites ends up
// as a global temporary table.
void OxQelConnectionADOSqlServer::_formatTemporaryTableName(std::wstring& tableName) {
    if (tableName.rfind(L"##", 0) == 0)
        return;
    tableName.insert(0, tableName.rfind(L"#", 0) == 0 ? L"#" : L"##");
}

std::wstring OxQelConnectionADOSqlServer::dropTemporaryTable(const std::wstring& table) const {
    const std::wstring name = quoteName(table);
    // Returns text for a batch. The existence check in tempdb keeps DROP from failing when the
    // table is not there.
    return oxFormat(L"IF OBJECT_ID(%s, N'U') IS NOT NULL DROP TABLE %s; ",
                    literal(L"tempdb.dbo." + name), name);
}

std::wstring OxQelConnectionADOSqlServer::formatTemporaryTable(const std::wstring& table,
                                                               OxQel::FieldType type,
                                                               const std::wstring& values,
                                                               int size) {
    // The single column is always named val. values, when given, must already be the inside of
    // VALUES(...), separators included.
    std::wstring sql =
        dropTemporaryTable(table) + oxFormat(L"CREATE TABLE %s ( val %s );", quoteName(table),
                                             OxQel::SQLServer::getStrSQLFieldType(type, size));
    // With no values, only the drop and the create are produced.
    if (!values.empty())
        sql += oxFormat(L"\nINSERT INTO %s VALUES (", quoteName(table)) + values + L");";
    return sql;
}

template <class TextAt>
std::wstring OxQelConnectionADOSqlServer::temporaryTableStatement(const std::wstring& table,
                                                                  OxQel::FieldType type, int size,
                                                                  size_t count, TextAt textAt) {
    // Every value is one literal of itself, whatever markers or quotes it holds; one
    // INSERT carries at most the 1000 rows a VALUES list may have.
    const size_t perInsert = static_cast<size_t>(std::max(getMaxInsertsAtOnce(), 1L));
    const std::wstring nextInsert = oxFormat(L");\nINSERT INTO %s VALUES(", quoteName(table));
    std::wstring values;
    for (size_t i = 0; i < count; ++i) {
        // With 1000 rows per INSERT and 2500 values, indices 1000 and 2000 start new INSERT
        // statements, carrying rows 0 to 999, 1000 to 1999 and 2000 to 2499. Inside one INSERT,
        // the rows are joined by '),(' and formatTemporaryTable supplies the outer parentheses.
        if (i > 0)
            values += i % perInsert == 0 ? nextInsert : L"),(";
        values += literal(textAt(i));
    }
    return formatTemporaryTable(table, type, values, size);
}

bool OxQelConnectionADOSqlServer::createTemporaryTableFromObjectArray(std::wstring& tableName,
                                                                      OxObject2Array& values,
                                                                      short propertyIndex,
                                                                      OxQel::FieldType type,
                                                                      int size) {
    // The name is rewritten in place, so the caller learns the ## name it must use afterwards.
    _formatTemporaryTableName(tableName);
    return execute(temporaryTableStatement(tableName, type, size, values.getCount(), [&](size_t i) {
        const OxObject2* o = values.getAt(i);
        // A null object becomes a row holding an empty literal.
        return o ? o->getStringValue(propertyIndex) : std::wstring();
    }));
}

bool OxQelConnectionADOSqlServer::createTemporaryTableFromStringArray(
    std::wstring& tableName, OxArraySimple<StringCompare>& values, OxQel::FieldType type,
    int size) {
    _formatTemporaryTableName(tableName);
    return execute(
        temporaryTableStatement(tableName, type, size, values.getCount(),
                                [&](size_t i) -> const std::wstring& { return values.getAt(i); }));
}

bool OxQelConnectionADOSqlServer::deleteTemporaryTable(const std::wstring& tableName) {
    // Safe to call for a table that was never created, since the drop is guarded by an existence
    // check.
    return execute(dropTemporaryTable(tableName));
}

bool OxQelConnectionADOSqlServer::executeIn(const wchar_t* head, OxObject2Array& values,
                                            short propertyIndex, OxQel::FieldType type, int size) {
    // A local table made by direct execution lives as long as the connection; one made
    // by a prepared statement would end with it.
    std::wstring batch =
        temporaryTableStatement(L"#ids", type, size, values.getCount(), [&](size_t i) {
            const OxObject2* o = values.getAt(i);
            return o ? o->getStringValue(propertyIndex) : std::wstring();
        });
    // head is neutral text, rendered by formatBeforeExecute and placed before the IN clause, and a
    // null head leaves only the IN clause. Since #ids is not passed through
    // _formatTemporaryTableName, it stays a local table. The drop at the start of the batch
    // replaces any #ids left by an earlier call on the same connection.
    batch +=
        oxFormat(L"%s IN (SELECT val FROM [#ids]);\n ", formatBeforeExecute(head ? head : L""));
    return execute(batch);
}

long OxQelConnectionADOSqlServer::getMaxInsertsAtOnce() {
    // temporaryTableStatement uses this as its row count per INSERT.
    return 1000;
}

bool OxQelConnectionADOSqlServer::canReadMultithread() {
    // A fixed answer for this backend.
    return true;
}

bool OxQelConnectionADOSqlServer::canWriteMultiThread() {
    // A fixed answer for this backend.
    return true;
}

// ---------------------------------------------------------------- functions

bool OxQelConnectionADOSqlServer::createFunctionNaturalSort() {
    // The drop runs first and its answer is ignored, since CREATE FUNCTION fails when the name is
    // already taken. The type list covers scalar, inline and table-valued functions, both T-SQL
    // and CLR.
    formatAndExecute(
        L"IF EXISTS (SELECT * FROM sys.objects WHERE  object_id = "
        L"OBJECT_ID(]]dbo.fn_OxNaturalSort[[) AND type IN(]]FN[[, ]]IF[[, ]]TF[[, ]]FS[[, "
        L"]]FT[[))DROP FUNCTION dbo.fn_OxNaturalSort;");
    // The script is neutral text, so formatAndExecute renders its markers before it runs.
    return formatAndExecute(kNaturalSortScript);
}

std::wstring OxQelConnectionADOSqlServer::getNameFunctionNaturalSort() {
    return kNaturalSortName;
}

bool OxQelConnectionADOSqlServer::existFunction(const std::wstring& functionName) {
    std::wstring name = functionName;
    // A leading dbo., in any case, is removed, because SPECIFIC_NAME holds the bare name; the
    // schema is fixed to dbo in the query. A name of exactly 'dbo.' is kept as it is.
    if (name.size() > 4 && OxText::equalsNoCase(std::wstring_view(name).substr(0, 4), L"dbo."))
        name.erase(0, 4);
    OxQelRecordsetADOSqlServer rs;
    if (!rs.openSQL(this, oxFormat(L"SELECT count(*) FROM INFORMATION_SCHEMA.ROUTINES WHERE "
                                   L"SPECIFIC_NAME = %s AND ROUTINE_TYPE = N'FUNCTION' AND "
                                   L"SPECIFIC_SCHEMA = N'dbo'",
                                   literal(name))))
        return false;
    long count = 0;
    // count(*) is read as column 0; a query that fails answers false.
    rs.getField(0L, count);
    rs.close();
    return count > 0;
}
