/*
 * Gives the tests a small concrete ADO connection that turns the library's schema calls into plain
 * SQL text and runs it through execute. Every table, column, view and index name goes through
 * quoteIdentifier or quoteIdentifierList. m_dialect, fixed at construction, picks the column type
 * texts and the quoting and literal rules that dialect() hands to the core. openConnection keeps
 * its four arguments in m_connectionParameter so that createNewConnection can open a second
 * connection the same way.
 */
#include "TestConnectionADO.h"

#include "OxQelLib/foundation/OxQelConvert.h"
#include "platform/core/OxFormat.h"

bool TestConnectionADO::openConnection(const std::wstring& database, const std::wstring& host,
                                       const std::wstring& userId, const std::wstring& password) {
    // Clearing first means no value from an earlier open survives in fields that are not set
    // below.
    m_connectionParameter.clear();
    m_connectionParameter.setDatabase(database);
    m_connectionParameter.setHost(host);
    m_connectionParameter.setUserId(userId);
    m_connectionParameter.setPassword(password);
    // The host is used as the whole connection string, and UID and PWD are added only when given:
    // host "DSN=x", user "u" and an empty password give "DSN=x;UID=u".
    std::wstring cs = host;
    if (!userId.empty())
        cs += L";UID=" + userId;
    if (!password.empty())
        cs += L";PWD=" + password;
    return openADOConn(cs);
}

std::wstring TestConnectionADO::columnType(OxQel::FieldType type, int size) const {
    // Only these types get PostgreSQL spellings; every other type, and every type in the bracket
    // dialect, takes the generic ADO text below.
    if (m_dialect == Dialect::PostgreSQL) {
        switch (type) {
            case OxQel::Memo:
            case OxQel::WMemo:
                return L"TEXT";
            case OxQel::Double:
                return L"DOUBLE PRECISION";
            case OxQel::Date:
                return L"TIMESTAMP";
            case OxQel::Bool:
                return L"BOOLEAN";
            case OxQel::Binary:
                return L"BYTEA";
            default:
                break;
        }
    }
    const std::wstring t = OxQel::ADO::getStrSQLFieldType(type, size);
    // The generic text is empty for some types, such as Bool and WMemo, and those become TEXT so
    // the statement still names a type.
    return t.empty() ? L"TEXT" : t;
}

// Statements built here name things through quoteIdentifier and run as engine text.
bool TestConnectionADO::createTable(const std::wstring& table, const std::wstring& field,
                                    OxQel::FieldType type, int size, const std::wstring&, bool) {
    // The default value and the nullability flag are ignored, so the column gets only its type;
    // later columns come through createField.
    return execute(oxFormat(L"CREATE TABLE %s (%s %s)", quoteIdentifier(table),
                            quoteIdentifier(field), columnType(type, size)));
}

bool TestConnectionADO::createField(const std::wstring& table, const std::wstring& field,
                                    OxQel::FieldType type, int size, const std::wstring&, bool) {
    return execute(oxFormat(L"ALTER TABLE %s ADD %s %s", quoteIdentifier(table),
                            quoteIdentifier(field), columnType(type, size)));
}

bool TestConnectionADO::createView(std::wstring viewName, std::wstring selectText) {
    // Only the view name is quoted; the select text is passed through formatBeforeExecute like any
    // other statement text.
    return execute(oxFormat(L"CREATE VIEW %s AS %s", quoteIdentifier(viewName),
                            formatBeforeExecute(selectText)));
}

bool TestConnectionADO::deleteView(std::wstring viewName) {
    return execute(L"DROP VIEW " + quoteIdentifier(viewName));
}

bool TestConnectionADO::createIndex(const std::wstring& indexName, bool, bool isUnique, bool,
                                    const std::wstring& table, const std::wstring& fieldList) {
    // The primary-key and clustered flags are ignored; without isUnique the text reads "CREATE
    // INDEX", and the extra space is harmless.
    return execute(oxFormat(L"CREATE %s INDEX %s ON %s (%s)", isUnique ? L"UNIQUE" : L"",
                            quoteIdentifier(indexName), quoteIdentifier(table),
                            quoteIdentifierList(fieldList)));
}

bool TestConnectionADO::deleteIndex(const std::wstring& indexName, bool, const std::wstring&) {
    // The table argument is not used, because the statement names only the index.
    return execute(L"DROP INDEX " + quoteIdentifier(indexName));
}

bool TestConnectionADO::getFieldDef(const std::wstring& table, const std::wstring& fieldList,
                                    OxQelFieldDefArray& fields) {
    // "*" is kept bare, since quoting it would name a column called "*".
    const std::wstring columns = fieldList == L"*" ? fieldList : quoteIdentifierList(fieldList);
    OxQelRecordsetADO rs;
    // The condition 0 = 1 returns no rows, but the opened recordset still describes its columns,
    // and that is all getFieldDef reads.
    if (!rs.openSQL(this,
                    oxFormat(L"SELECT %s FROM %s WHERE 0 = 1", columns, quoteIdentifier(table))))
        return false;
    const bool ok = rs.getFieldDef(fields);
    // The recordset is closed whether or not reading the definitions worked.
    rs.close();
    return ok;
}

// The engines behind the tests take [names] and "names"; a backend adds no more than this.
const OxQel::Dialect& TestConnectionADO::dialect() const {
    // The object is static so that the reference returned below stays valid after the call; the
    // two literal pairs are the texts written in place of the library's plain and wide literal
    // markers.
    static const OxQel::Dialect brackets{.literal = {L" '", L"' "},
                                         .wideLiteral = {L"  '", L"'  "},
                                         .engineQuote = L'"',
                                         .doubleApostrophes = true};
    // PostgreSQL takes the library's own dialect, and every other value of m_dialect takes the
    // bracket one.
    return m_dialect == Dialect::PostgreSQL ? OxQel::Dialect::postgreSql() : brackets;
}

OxQelIConnection* TestConnectionADO::createNewConnection() {
    // The copy keeps this connection's dialect and opens with the stored parameters; the caller
    // owns the returned object.
    auto* c = new TestConnectionADO(m_dialect);
    c->openConnection(m_connectionParameter.getDatabase(), m_connectionParameter.getHost(),
                      m_connectionParameter.getUserId(), m_connectionParameter.getPassword());
    return c;
}

OxQelIRecordset* TestConnectionADO::createOxQelIRecordset() {
    // The recordset is returned unopened and owned by the caller, who opens statements on it with
    // openSQL.
    auto* rs = new OxQelRecordsetADO();
    rs->setServerSideCursor(false);
    rs->setAdoCursorType(3);
    rs->setAdoLockType(3);
    return rs;
}
