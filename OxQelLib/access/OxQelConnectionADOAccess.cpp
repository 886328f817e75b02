// Implements the Access backend over the ADO layer. Database files are found and dropped by path
// and created through a fresh ADOX catalog. Table, column, index and view changes are Jet SQL
// statements sent through execute, and catalog objects from getCatalogPtr are used where a column
// or link needs provider properties. A column's type changes through copyColumn, which rebuilds
// the column under its own name inside a transaction. Each attach method builds a data source and
// provider string and hands them to attach, which clears an earlier link of that local name before
// creating the new one.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionADOAccess"
#include "OxQelLib/access/OxQelConnectionADOAccess.h"

#include <filesystem>

#include "OxClasses/OxConnectionString.h"
#include "OxClasses/OxFileInfo.h"
#include "OxQelLib/access/OxQelRecordsetADOAccess.h"
#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoConnectionString.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

OX_IMPLEMENT_DYNAMIC(OxQelConnectionADOAccess, OxQelConnectionADO)

const unsigned char OxQelConnectionADOAccess::_mJetSignature[20] = {
    0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
    'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};
const unsigned char OxQelConnectionADOAccess::_mAceSignature[20] = {
    0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
    'r',  'd',  ' ',  'A',  'C', 'E', ' ', 'D', 'B', 0x00};

namespace {
const wchar_t* const kProvider = L"Microsoft.ACE.OLEDB.12.0";
// Every link to another Access file carries it; files made elsewhere rely on it.
const wchar_t* const kLinkPassword = L";pwd=marzipan";

// Used both to open and to create a file, so both name the same provider; the path goes through
// quoted rather than being spliced in raw.
std::wstring fileConnectionString(const std::wstring& path) {
    return oxFormat(L"Provider=%s;Data Source=%s", kProvider, OxAdoConnectionString::quoted(path));
}

// The column type of the engine for a library type. Binary data needs a binary column and
// wide memos a memo: the shared type names have none for either.
std::wstring columnType(OxQel::FieldType type, int size, bool canBeNull) {
    // For example, Binary with canBeNull false gives LONGBINARY NOT NULL; other types are left to
    // the shared Access helpers, with an empty default in the NOT NULL form.
    if (type == OxQel::Binary)
        return canBeNull ? L"LONGBINARY" : L"LONGBINARY NOT NULL";
    if (type == OxQel::WMemo)
        return canBeNull ? L"MEMO" : L"MEMO NOT NULL";
    // A column the caller lets take NULL takes it, or a copy of a table with NULLs fails.
    return canBeNull ? OxQel::Access::getStrSQLFieldType(type, size)
                     : OxQel::Access::formatStrFieldType(type, size, L"", false);
}

// A definition's default as an expression of the engine: a text value becomes a literal.
std::wstring engineDefault(const OxQelFieldDef& definition) {
    // An empty value stays empty, which copyColumn reads as no default; expressions and non-text
    // types pass unchanged, while text abc on a String column becomes 'abc'.
    const std::wstring& value = definition.getDefaultValue();
    if (value.empty() || definition.getDefaultIsExpression() ||
        !OxQel::isStringType(definition.getFieldType()))
        return value;
    return L"'" + OxQel::Util::doubleApostrophes(value) + L"'";
}
}  // namespace

OxQelConnectionADOAccess::OxQelConnectionADOAccess() = default;

// The copy is made with new and returned raw, so the caller owns it and must delete it.
OxObject* OxQelConnectionADOAccess::clone() const {
    auto* copy = new OxQelConnectionADOAccess();
    copy->copyFrom(*this);
    return copy;
}

const OxQel::Dialect& OxQelConnectionADOAccess::dialect() const {
    return OxQel::Dialect::access();
}

// Decided by the file's leading bytes, not its extension: an empty path, a missing or empty file,
// or any other file kind gives false.
bool OxQelConnectionADOAccess::_isAccessFile(const std::wstring& path) {
    const OxFileInfo::OxFileType kind = OxFileInfo::_getFileType(path);
    return kind == OxFileInfo::FileAccessJet || kind == OxFileInfo::FileAccessAce;
}

// ---------------------------------------------------------------- opening

bool OxQelConnectionADOAccess::openConnection(const std::wstring& database,
                                              const std::wstring& host, const std::wstring& userId,
                                              const std::wstring& password) {
    // Cleared first so nothing from an earlier connection survives; the parameters are stored even
    // when the open below fails, and only the database path goes into the connection string.
    m_connectionParameter.clear();
    m_connectionParameter.setDatabase(database);
    m_connectionParameter.setHost(host);
    m_connectionParameter.setUserId(userId);
    m_connectionParameter.setPassword(password);
    return openAccessConn(fileConnectionString(database), userId, password);
}

bool OxQelConnectionADOAccess::openAccessConn(const std::wstring& connectionString,
                                              const std::wstring& userId,
                                              const std::wstring& password) {
    // userId and password go to openWithCatalog beside the connection string, not inside it.
    return openWithCatalog(OXQEL_SITE(L"OxQelConnectionADOAccess::openAccessConn"),
                           connectionString, userId, password, true);
}

OxQelIConnection* OxQelConnectionADOAccess::createNewConnection() {
    return openedLikeThis(new OxQelConnectionADOAccess());
}

OxQelIRecordset* OxQelConnectionADOAccess::createOxQelIRecordset() {
    return new OxQelRecordsetADOAccess();
}

// ---------------------------------------------------------------- database files

bool OxQelConnectionADOAccess::findDatabase(const std::wstring& database, const std::wstring&,
                                            const std::wstring&, const std::wstring&) {
    // The error_code overload keeps a missing or unreadable path from throwing; a folder of that
    // name gives false, and the other three arguments are ignored.
    std::error_code ec;
    return !database.empty() &&
           std::filesystem::is_regular_file(std::filesystem::path(OxText::toUtf8(database)), ec);
}

bool OxQelConnectionADOAccess::createDatabase(const std::wstring& database, const std::wstring&,
                                              const std::wstring&, const std::wstring&) {
    // The file is made by a fresh catalog, not by this connection, and that catalog's connection
    // is closed at once; this object's own connection is left as it was.
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOAccess::createDatabase", database, [&] {
        const auto catalog = OxAdoxCatalog::create();
        catalog->create(fileConnectionString(database));
        if (const auto c = catalog->activeConnection())
            c->close();
        return true;
    });
}

bool OxQelConnectionADOAccess::dropDatabase(const std::wstring& database, const std::wstring&,
                                            const std::wstring&, const std::wstring&) {
    std::error_code ec;
    const std::filesystem::path path(OxText::toUtf8(database));
    // Only a file: a folder of that name is no database.
    if (!database.empty() && std::filesystem::is_regular_file(path, ec) &&
        std::filesystem::remove(path, ec) && !ec)
        return true;
    // Every failure, whether an empty path, a folder or a failed remove, ends in this same report.
    OXQEL_REPORT(L"Unknown error", L"OxQelConnectionADOAccess::dropDatabase", L"");
    return false;
}

// ---------------------------------------------------------------- tables and columns

bool OxQelConnectionADOAccess::createTable(const std::wstring& table, const std::wstring& field,
                                           OxQel::FieldType type, int size,
                                           const std::wstring& defaultValue, bool canBeNull) {
    // The table is made without columns and its first column is added by createField, so it gets
    // the same type handling as later ones; true needs both steps to succeed.
    const bool made = execute(oxFormat(L"CREATE TABLE %s;", quoteIdentifier(table)));
    const bool added = createField(table, field, type, size, defaultValue, canBeNull);
    return made && added;
}

bool OxQelConnectionADOAccess::createField(const std::wstring& table, const std::wstring& field,
                                           OxQel::FieldType type, int size,
                                           const std::wstring& defaultValue, bool canBeNull) {
    // Wide text goes through the catalog instead of a statement, so provider properties can be set
    // on the new column.
    if (type == OxQel::WString)
        return createWideTextField(table, field, size, defaultValue);
    if (type == OxQel::Unknown) {
        // A column of no type (SQLite's) holds values of any kind; none of the file's types
        // keeps them all, and a statement without one is refused as a syntax error.
        OXQEL_REPORT(oxFormat(L"The column %s of table %s has no type: an Access file needs one",
                              field, table),
                     L"OxQelConnectionADOAccess::createField", table);
        return false;
    }
    const std::wstring column = quoteIdentifier(field);
    const bool added = execute(oxFormat(L"ALTER TABLE %s ADD %s %s;", quoteIdentifier(table),
                                        column, columnType(type, size, canBeNull)));
    // Without a default there is nothing to set: the statement would only fail.
    if (added && type != OxQel::Date && !OxText::trim(defaultValue).empty())
        execute(oxFormat(L"ALTER TABLE %s ALTER COLUMN %s SET DEFAULT %s", quoteIdentifier(table),
                         column, formatBeforeExecute(defaultValue)));
    // Only String and Memo get Allow Zero Length here; WString columns get it in
    // createWideTextField.
    if (added && (type == OxQel::String || type == OxQel::Memo))
        allowZeroLength(table, field);
    // The result follows the ADD alone: a failed SET DEFAULT or zero-length step does not turn it
    // false.
    return added;
}

void OxQelConnectionADOAccess::allowZeroLength(const std::wstring& table,
                                               const std::wstring& field) {
    // Both collections are refreshed so the catalog sees the column the ALTER TABLE statement just
    // added; with no return value, a failure surfaces only through the guard, which is labelled
    // with the caller's name.
    OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOAccess::createField", table + L", " + field, [&] {
        OxAdoxTables& tables = getCatalogPtr()->tables();
        tables.refresh();
        const auto t = tables.item(table);
        t->columns().refresh();
        t->columns()
            .item(field)
            ->properties()
            .item(L"Jet OLEDB:Allow Zero Length")
            ->setValue(OxVariant(true));
        return true;
    });
}

bool OxQelConnectionADOAccess::createWideTextField(const std::wstring& table,
                                                   const std::wstring& field, int size,
                                                   const std::wstring& defaultValue) {
    // Formatted from neutral text and trimmed before the lambda, since the Default property takes
    // the engine's own text.
    const std::wstring defaultText = OxText::trim(formatBeforeExecute(defaultValue));
    return OXQEL_ADO_GUARDED(
        this, L"OxQelConnectionADOAccess::createField", table + L", " + field, [&] {
            const auto catalog = getCatalogPtr();
            const auto column = OxAdoxColumn::create();
            column->setParentCatalog(catalog);
            column->setName(field);
            // Variable wide characters of the given length; the column always allows NULL and
            // empty text.
            column->setType(OxAdo::adVarWChar);
            column->setDefinedSize(size);
            OxAdoProperties& p = column->properties();
            p.item(L"Nullable")->setValue(OxVariant(true));
            p.item(L"Jet OLEDB:Allow Zero Length")->setValue(OxVariant(true));
            p.item(L"Default")->setValue(OxVariant(defaultText));
            p.item(L"Jet OLEDB:Compressed UNICODE Strings")->setValue(OxVariant(true));
            OxAdoxTables& tables = catalog->tables();
            // Refreshed before item, so a table just made by createTable's CREATE TABLE statement
            // is found.
            tables.refresh();
            const auto t = tables.item(table);
            t->columns().refresh();
            t->columns().append(column);
            return true;
        });
}

bool OxQelConnectionADOAccess::getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                                           OxQelFieldDefArray& fields) {
    OxQelRecordsetADOAccess rs;
    // A lone * (spaces trimmed, as in " * ") is sent as is; any other list has each name quoted.
    const std::wstring columns =
        OxText::trim(fieldList) == L"*" ? std::wstring(L"*") : quoteIdentifierList(fieldList);
    // 0 = 1 returns no rows, so only the column descriptions the recordset carries are read.
    if (!rs.openSQL(this,
                    oxFormat(L"SELECT %s FROM %s WHERE 0 = 1;", columns, quoteIdentifier(table))))
        return false;
    rs.getFieldDef(fields);
    rs.close();
    return true;
}

bool OxQelConnectionADOAccess::getTableSchema(const std::wstring& table, OxQelTableSchema& schema) {
    if (!OxQelConnectionADO::getTableSchema(table, schema))
        return false;
    const auto t = findADOXTable(table);
    if (!t)
        return false;
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOAccess::getTableSchema", table, [&] {
        OxAdoxColumns& columns = t->columns();
        // Each field is looked up in the catalog by its ref name; a Numeric or Decimal column with
        // scale 2 becomes Double, one with scale 0 keeps the base type.
        for (OxQelFieldDef& f : schema.table.getFields()) {
            const auto c = columns.item(f.getRefFieldName());
            if ((c->type() == OxAdo::adNumeric || c->type() == OxAdo::adDecimal) &&
                c->numericScale() > 0)
                f.setFieldType(OxQel::Double);
        }
        return true;
    });
}

bool OxQelConnectionADOAccess::copyColumn(const std::wstring& table, const std::wstring& field,
                                          const OxQelFieldDef& definition) {
    // For a column Price the steps are: rename it to Price_rename, add Price with the new type and
    // no default, set the default, copy values with UPDATE, drop Price_rename.
    const std::wstring temporary = field + L"_rename";
    const std::wstring defaultText = engineDefault(definition);
    // The steps are one change: a failure anywhere leaves the column as it was, never
    // under its temporary name.
    const bool own = !isInTransaction();
    // Only a transaction this call starts is committed or rolled back here.
    if (own && !startTransaction())
        return false;
    // createField gets an empty default because defaultText is already the engine's expression and
    // createField would format it again as neutral text; a separate statement sets it instead.
    const bool copied =
        renameField(table, field, temporary) &&
        createField(table, field, definition.getFieldType(), definition.getFieldSize(), L"",
                    definition.getCanBeNull()) &&
        (defaultText.empty() ||
         execute(oxFormat(L"ALTER TABLE %s ALTER COLUMN %s SET DEFAULT %s", quoteIdentifier(table),
                          quoteIdentifier(field), defaultText))) &&
        execute(oxFormat(L"UPDATE %s SET %s = %s", quoteIdentifier(table), quoteIdentifier(field),
                         quoteIdentifier(temporary))) &&
        deleteField(table, temporary);
    // Inside the caller's transaction the outcome is theirs: after a false, the caller must roll
    // back to restore the column.
    if (!own)
        return copied;
    // A failed commit also falls through to the rollback below, while the transaction is still
    // open.
    if (copied && closeTransaction())
        return true;
    if (isInTransaction())
        rollbackTransaction(true);
    return false;
}

bool OxQelConnectionADOAccess::modifyFieldType(const std::wstring& table, const std::wstring& field,
                                               const OxQelFieldDef& definition) {
    OxQelFieldDefArray fields;
    // Exactly one definition must come back: a list such as a, b or an unknown name gives false.
    // The stored ref name, not the caller's spelling, is passed on.
    if (!getFieldDef(table, field, fields) || fields.size() != 1)
        return false;
    return copyColumn(table, fields[0].getRefFieldName(), definition);
}

bool OxQelConnectionADOAccess::resizeFieldString(const std::wstring& table,
                                                 const std::wstring& field, long newSize) {
    OxQelFieldDefArray fields;
    if (!getFieldDef(table, field, fields) || fields.size() != 1)
        return false;
    const OxQelFieldDef& existing = fields[0];
    // Only String and WString columns are resized; any other type gives false before anything
    // changes.
    if (existing.getFieldType() != OxQel::String && existing.getFieldType() != OxQel::WString)
        return false;
    OxQelFieldDef resized = existing;
    resized.setFieldSize(static_cast<int>(newSize));
    // Made nullable so the UPDATE in copyColumn can carry over rows that hold NULL.
    resized.setCanBeNull(true);
    // The catalog's default is already the engine's expression.
    resized.setDefaultValue(getStrDefaultValue(table, existing.getRefFieldName()));
    // Marked as an expression so engineDefault passes it unchanged; a catalog default 'x' would
    // otherwise be quoted a second time.
    resized.setDefaultIsExpression(true);
    return copyColumn(table, existing.getRefFieldName(), resized);
}

// ---------------------------------------------------------------- indexes and views

bool OxQelConnectionADOAccess::createIndex(const std::wstring& indexName, bool isPrimaryKey,
                                           bool isUnique, bool, const std::wstring& table,
                                           const std::wstring& fieldList) {
    // For a unique primary key i on table t, column a, this gives CREATE UNIQUE INDEX i ON t (a)
    // WITH PRIMARY, with each name quoted.
    return execute(oxFormat(L"CREATE %s INDEX %s ON %s (%s) %s;", isUnique ? L"UNIQUE" : L"",
                            quoteIdentifier(indexName), quoteIdentifier(table),
                            quoteIdentifierList(fieldList), isPrimaryKey ? L"WITH PRIMARY " : L""));
}

bool OxQelConnectionADOAccess::deleteIndex(const std::wstring& indexName, bool,
                                           const std::wstring& table) {
    // isPrimaryKey plays no part: every index is dropped by name on its table.
    return execute(
        oxFormat(L"DROP INDEX %s ON %s;", quoteIdentifier(indexName), quoteIdentifier(table)));
}

bool OxQelConnectionADOAccess::createView(std::wstring viewName, std::wstring selectText) {
    // The select text is converted from neutral text by formatBeforeExecute; only the view name is
    // quoted.
    return execute(oxFormat(L"CREATE VIEW %s AS %s;", quoteIdentifier(viewName),
                            formatBeforeExecute(selectText)));
}

bool OxQelConnectionADOAccess::deleteView(std::wstring viewName) {
    return execute(oxFormat(L"DROP VIEW %s;", quoteIdentifier(viewName)));
}

// ---------------------------------------------------------------- attached tables

bool OxQelConnectionADOAccess::createAttachedTable(const std::wstring& dataSource,
                                                   const std::wstring& providerString,
                                                   const std::wstring& remoteTable,
                                                   const std::wstring& localTable) {
    // The provider's message may quote the provider string, password and all.
    const auto describe = [&] {
        // Passwords are masked first, then any literal copy of the whole provider string becomes
        // ***; an empty provider string is skipped, having nothing to hide.
        std::wstring message =
            OxConnectionString::_maskPasswords(OxQelConnectionADO::currentErrorMessage(this));
        if (!providerString.empty())
            OxText::replaceAll(message, providerString, L"***");
        return message;
    };
    return OxQel::guarded(
        OXQEL_SITE(L"OxQelConnectionADOAccess::createAttachedTable"), OXQEL_PARAM(dataSource),
        describe, [&] {
            const auto catalog = getCatalogPtr();
            const auto t = OxAdoxTable::create();
            t->setName(localTable);
            t->setParentCatalog(catalog);
            OxAdoProperties& p = t->properties();
            // Create Link set to 1 makes the new table a link rather than a local table; all four
            // properties are set before append, which adds it to the catalog.
            p.item(L"Jet OLEDB:Create Link")->setValue(OxVariant(int32_t{1}));
            p.item(L"Jet OLEDB:Link Datasource")->setValue(OxVariant(dataSource));
            p.item(L"Jet OLEDB:Link Provider String")->setValue(OxVariant(providerString));
            p.item(L"Jet OLEDB:Remote Table Name")->setValue(OxVariant(remoteTable));
            OxAdoxTables& tables = catalog->tables();
            tables.append(t);
            // Refreshed after append so the collection lists the new link.
            tables.refresh();
            return true;
        });
}

bool OxQelConnectionADOAccess::removeAttachedTable(const std::wstring& localTable) {
    const auto t = findADOXTable(localTable);
    // No table of that name means nothing to replace, so the caller may go on.
    if (!t)
        return true;
    // The type is compared without regard to case; a local table is refused and reported, so
    // attach never deletes a local table's data.
    if (!OxText::equalsNoCase(t->type(), L"LINK")) {
        OXQEL_REPORT(oxFormat(L"Update failed: %s it's not a LINK\n", localTable),
                     L"OxQelConnectionADOAccess::removeAttachedTable", L"");
        return false;
    }
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADOAccess::removeAttachedTable", localTable,
                             [&] {
                                 OxAdoxTables& tables = getCatalogPtr()->tables();
                                 tables.remove(OxVariant(localTable));
                                 tables.refresh();
                                 return true;
                             });
}

bool OxQelConnectionADOAccess::attach(const std::wstring& dataSource,
                                      const std::wstring& providerString,
                                      const std::wstring& remoteTable,
                                      const std::wstring& localTable) {
    // Creation is tried only when the name is free, either already or after its old link was
    // removed.
    return removeAttachedTable(localTable) &&
           createAttachedTable(dataSource, providerString, remoteTable, localTable);
}

bool OxQelConnectionADOAccess::attachAccessTable(const std::wstring& dataSource,
                                                 const std::wstring& remoteTable,
                                                 const std::wstring& localTable) {
    // The data source is the other file's path; its provider string is only kLinkPassword.
    return attach(dataSource, kLinkPassword, remoteTable, localTable);
}

bool OxQelConnectionADOAccess::attachMySQLTable(
    const std::wstring& driver, const std::wstring& server, const std::wstring& userId,
    const std::wstring& password, const std::wstring& database, const std::wstring& remoteTable,
    const std::wstring& localTable) {
    // ODBC sources have no data source: driver, server, credentials and database all travel in the
    // provider string, which createAttachedTable keeps out of reports.
    return attach(L"",
                  oxFormat(L"ODBC;DRIVER=%s;SERVER=%s;UID=%s;PWD=%s;OPTION=0;DESC=;DATABASE=%s;"
                           L"PORT=;STMT=;",
                           driver, server, userId, password, database),
                  remoteTable, localTable);
}

bool OxQelConnectionADOAccess::attachOracleTable(
    const std::wstring& driver, const std::wstring& server, const std::wstring& userId,
    const std::wstring& password, const std::wstring& database, const std::wstring& remoteTable,
    const std::wstring& localTable) {
    // The remote name is qualified by database: database HR and table EMP give HR.EMP, and
    // database is also sent as Dbq.
    return attach(L"",
                  oxFormat(L"ODBC;DRIVER=%s;Server=%s;Dbq=%s;Uid=%s;Pwd=%s;", driver, server,
                           database, userId, password),
                  database + L"." + remoteTable, localTable);
}

bool OxQelConnectionADOAccess::attachPostGreSQLTable(
    const std::wstring& driver, const std::wstring& server, const std::wstring& userId,
    const std::wstring& password, const std::wstring& database, const std::wstring& remoteTable,
    const std::wstring& localTable) {
    // Unlike the MySQL string, this one names a fixed port and has no OPTION keys.
    return attach(L"",
                  oxFormat(L"ODBC;DRIVER=%s;SERVER=%s;PORT=5432;UID=%s;PWD=%s;DATABASE=%s;", driver,
                           server, userId, password, database),
                  remoteTable, localTable);
}

bool OxQelConnectionADOAccess::attachSQLServerTable(
    const std::wstring& driver, const std::wstring& server, const std::wstring& userId,
    const std::wstring& password, const std::wstring& database, const std::wstring& remoteTable,
    const std::wstring& localTable) {
    // Built once so both attempts send the same string.
    const std::wstring providerString =
        oxFormat(L"ODBC;DRIVER=%s;SERVER=%s;UID=%s;PWD=%s;DATABASE=%s", driver, server, userId,
                 password, database);
    {
        // The first attempt may fail where the second succeeds: it is not reported.
        OxQel::Util::SilentReporting silent;
        if (attach(L"", providerString, remoteTable, localTable))
            return true;
    }
    // SilentReporting lived only in the braces above, so a failure of this second attempt is
    // reported.
    return attach(L"", providerString, remoteTable, localTable);
}

// ---------------------------------------------------------------- the rest

bool OxQelConnectionADOAccess::canReadMultithread() {
    // Reading and writing are both declared unfit for several threads.
    return false;
}

bool OxQelConnectionADOAccess::canWriteMultiThread() {
    return false;
}

bool OxQelConnectionADOAccess::createFunctionNaturalSort() {
    // True without creating anything, so callers that ask for the function can go on; its name is
    // empty and existFunction answers false for any name.
    return true;
}

std::wstring OxQelConnectionADOAccess::getNameFunctionNaturalSort() {
    return {};
}

bool OxQelConnectionADOAccess::existFunction(const std::wstring&) {
    return false;
}
