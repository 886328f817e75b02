// Implements the backend shared by the data-access object model providers: a Connection and a
// Catalog are created together by createInstance, opened and bound by openWithCatalog, and dropped
// by closeDatabase. Guarded operations report a thrown failure at a named site, with text that
// currentErrorMessage builds inside the catch and also stores as this connection's last failure.
// execute either runs a statement that returns no records or, while script mode is on, only
// appends it to the script buffer. m_inTransaction tracks transactions and is realigned with the
// provider after each commit or rollback. Schema work combines the catalog, the provider's schema
// rowsets and plain SQL built with the session's identifier quoting.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelConnectionADO"
#include "OxQelLib/ado/OxQelConnectionADO.h"

#include <algorithm>

#include "OxClasses/OxConnectionString.h"
#include "OxQelLib/ado/OxQelADOReport.h"
#include "OxQelLib/ado/OxQelPreparedQueryADO.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/foundation/OxQelQueryText.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoError.h"
#include "platform/ado/OxAdoRecordset.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxSqlState.h"

OX_IMPLEMENT_DYNAMIC(OxQelConnectionADO, OxQelIConnection)

namespace {
// Native errors of a connection that the server or the network dropped. Native error 0
// is what many sources give for any error without a code of its own, so it counts only
// with a connection-failure state (08...) or without any state.
bool isDroppedConnection(const OxAdoError& e) {
    switch (e.nativeError()) {
        case 10054:
        case 10053:
        case 232:
        case 233:
        case 109:
            return true;
        case 0: {
            const OxSqlState::Kind kind = OxSqlState::kindOf(e.sqlState());
            return kind == OxSqlState::Kind::None || kind == OxSqlState::Kind::Connection;
        }
        // Any other native error is not a drop, so isOpen keeps the answer it got from the
        // connection's state.
        default:
            return false;
    }
}

// s starts empty, so the answer is empty unless the conversion fills it; the schema readers rely
// on this for fields that do not convert.
std::wstring textOf(const OxVariant& v) {
    std::wstring s;
    OxQel::Util::tryVariantToString(v, s);
    return s;
}

// Maps a schema rowset's TABLE_TYPE text to the library's type without regard to case, so "view"
// and "VIEW" both give View; any other text gives Unknown, which getTableDef reports.
OxQelTableDef::TableType tableTypeOf(const std::wstring& kind) {
    static const struct {
        const wchar_t* name;
        OxQelTableDef::TableType type;
    } kinds[] = {
        {L"TABLE", OxQelTableDef::Table},
        {L"VIEW", OxQelTableDef::View},
        {L"SYSTEM TABLE", OxQelTableDef::SystemTable},
        {L"SYSTEM VIEW", OxQelTableDef::SystemView},
        {L"ACCESS TABLE", OxQelTableDef::AccessTable},
        {L"LINK", OxQelTableDef::Link},
        {L"PASS-THROUGH", OxQelTableDef::PassThrough},
        {L"PROCEDURE", OxQelTableDef::Procedure},
        {L"SYNONYM", OxQelTableDef::Synonym},
    };
    for (const auto& k : kinds)
        if (OxText::equalsNoCase(kind, k.name))
            return k.type;
    return OxQelTableDef::Unknown;
}
}  // namespace

OxQelConnectionADO::OxQelConnectionADO() = default;

// The catalog is released before the connection it was bound to in openWithCatalog; a copy made by
// copyFrom keeps its own references, so the shared objects outlive this one.
OxQelConnectionADO::~OxQelConnectionADO() {
    m_script.reset();
    m_catalog.reset();
    m_connection.reset();
}

// A null or non-ADO other is NotComparable; a same-kind other answers whatever
// descendingCompareResult makes of NotComparable for the given direction.
OxObject::CompareResult OxQelConnectionADO::compareTo(const OxObject* other, int,
                                                      bool descending) const {
    if (!other || !other->IsKindOf(GetRuntimeClass()))
        return NotComparable;
    return descendingCompareResult(NotComparable, descending);
}

// The Connection and Catalog are shared, not duplicated, so closeDatabase on either copy closes
// the Connection both use; the script, the transaction flag, the last failure message and
// m_connectionParameter are not copied.
void OxQelConnectionADO::copyFrom(const OxObject& other) {
    OxQelIConnection::copyFrom(other);
    if (const auto* o = OxQelConnectionADO::cast(&other)) {
        m_connection = o->m_connection;
        m_catalog = o->m_catalog;
    }
}

OxObject* OxQelConnectionADO::clone() const {
    return nullptr;
}

// Throws E_POINTER instead of dereferencing null, so a call inside a guarded lambda before
// createInstance or after closeDatabase becomes a reported failure.
OxAdoConnection& OxQelConnectionADO::connection() const {
    if (!m_connection)
        throw OxComError(OxHr::E_POINTER);
    return *m_connection;
}

// Same rule as connection(): without a catalog it throws E_POINTER for the guard to report.
OxAdoxCatalog& OxQelConnectionADO::catalog() const {
    if (!m_catalog)
        throw OxComError(OxHr::E_POINTER);
    return *m_catalog;
}

// Empty without a Connection; otherwise the live connection string with its passwords masked, used
// as the logged parameter of transaction reports.
std::wstring OxQelConnectionADO::maskedConnectionString() const {
    return m_connection ? OxConnectionString::_maskPasswords(m_connection->connectionString())
                        : std::wstring();
}

// ---------------------------------------------------------------- messages

void OxQelConnectionADO::getComError(std::wstring& message, const OxComError& error) {
    const OxHResult hr = error.Error();
    std::wstring text = error.Description();
    // A description the error got from its code alone is the system's text, which has
    // its own rules for codes it does not know.
    if (text == OxHr::messageOf(hr) && text.rfind(L"Unknown error", 0) == 0) {
        // Example: hr 0x80040205 lies in the range and becomes "IDispatch error #5"; 0x80040200
        // itself is not above the lower bound and is written as "Unknown error 80040200".
        const uint32_t code = static_cast<uint32_t>(hr);
        if (code > 0x80040200u && code <= 0x8004FFFFu)
            text = oxFormat(L"IDispatch error #%d", static_cast<int>(code - 0x80040200u));
        else
            text = oxFormat(L"Unknown error 0x%0lX", static_cast<unsigned long>(code));
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    // An empty text gets a fixed fallback; either way a space comes before the suffix, for example
    // "Some text (HRESULT: 0x80004005)".
    message = text.empty() ? L"Unknow com error " : text + L" ";
    message +=
        oxFormat(L"(HRESULT: 0x%08lx)", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
}

// Appends each provider error of the connection as "description (Number : n)", with no separator
// between entries; without a Connection the message stays empty.
void OxQelConnectionADO::getProviderError(std::wstring& message) {
    message.clear();
    if (!m_connection)
        return;
    for (const auto& e : m_connection->errors()) {
        const std::wstring& d = e->description();
        message += oxFormat(L"%s (Number : %d)", d.empty() ? L"Unknow connection error" : d,
                            static_cast<int>(e->number()));
    }
}

// Must be called from inside a catch handler: the bare throw rethrows the exception being handled
// so the clauses below can classify it, and outside any handler it calls std::terminate.
std::wstring OxQelConnectionADO::currentErrorMessage(OxQelIConnection* connection) {
    auto* ado = OxQelConnectionADO::cast(connection);
    std::wstring message;
    try {
        throw;
    } catch (const OxComError& e) {
        // The provider's errors describe this failure only when it came from the provider.
        if (ado && ado->m_connection && ado->m_connection->errors().count() > 0 &&
            OxAdo::asHResult(ado->m_connection->errors().item(0L)->number()) == e.Error())
            ado->getProviderError(message);
        // When the provider's first error does not match the HRESULT, the message is still empty
        // here and the COM error's own text is used.
        if (message.empty())
            getComError(message, e);
    } catch (...) {
        message = L"Unknown error";
    }
    // Only an ADO connection keeps the message, which getLastFailureMessage answers afterwards; a
    // null or other-kind connection just receives the text.
    if (ado)
        ado->m_lastFailure = message;
    return message;
}

// ---------------------------------------------------------------- opening and closing

bool OxQelConnectionADO::createInstance() {
    // Replaces any previous Connection and Catalog with new unopened objects and sets the
    // library's timeouts on the Connection; an earlier pair still shared by a copy stays alive
    // there.
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::createInstance", L"", [&] {
        m_connection.reset();
        m_connection = OxAdoConnection::create();
        m_catalog.reset();
        m_catalog = OxAdoxCatalog::create();
        m_connection->setConnectionTimeout(OxQel::_lConnectionTimeout);
        m_connection->setCommandTimeout(OxQel::_lCommandTimeout);
        return true;
    });
}

// Credentials travel only inside the connection string, and a failed open closes the objects.
bool OxQelConnectionADO::openADOConn(const std::wstring& connectionString) {
    return openWithCatalog(OXQEL_SITE(L"OxQelConnectionADO::openADOConn"), connectionString, L"",
                           L"", true);
}

bool OxQelConnectionADO::openWithCatalog(const OxQel::ReportSite& site,
                                         const std::wstring& connectionString,
                                         const std::wstring& userId, const std::wstring& password,
                                         bool closeOnFailure) {
    // The connection string may carry a password: it never reaches the log.
    const bool opened =
        createInstance() &&
        OxQel::guarded(site, OXQEL_PARAM(OxConnectionString::_maskPasswords(connectionString)),
                       OXQEL_ADO_DESCRIBE(this), [&] {
                           m_connection->open(connectionString, userId, password, -1);
                           // The catalog is bound only after the open succeeds, which is what lets
                           // catalog() calls reach this database; a freshly opened connection
                           // starts with the transaction flag cleared.
                           m_catalog->setActiveConnection(m_connection);
                           m_inTransaction = false;
                           return true;
                       });
    // closeDatabase also drops both pointers, so after a failed open, connection() and catalog()
    // throw E_POINTER until the next createInstance.
    if (!opened && closeOnFailure)
        closeDatabase();
    return opened;
}

// Reopens with the database, host, user and password stored in m_connectionParameter;
// openConnection's answer is dropped, so the caller, who owns fresh, should test isOpen on it.
OxQelIConnection* OxQelConnectionADO::openedLikeThis(OxQelIConnection* fresh) const {
    fresh->openConnection(m_connectionParameter.getDatabase(), m_connectionParameter.getHost(),
                          m_connectionParameter.getUserId(), m_connectionParameter.getPassword());
    return fresh;
}

bool OxQelConnectionADO::closeDatabase() {
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::closeDatabase", L"", [&] {
        // Missing objects are thrown as E_POINTER, so closing twice is reported as a failure
        // instead of passing unnoticed.
        if (!m_connection || !m_catalog)
            throw OxComError(OxHr::E_POINTER);
        // Only a connection that is not already closed is closed; both pointers are dropped
        // whatever its state was.
        if (m_connection->state() != OxAdo::adStateClosed)
            m_connection->close();
        m_connection.reset();
        m_catalog.reset();
        m_inTransaction = false;
        return true;
    });
}

bool OxQelConnectionADO::isOpen() {
    // An open connection whose errors cannot be read stays open.
    bool open = false;
    OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::isOpen", L"", [&] {
        if (!m_connection || !m_catalog)
            return false;
        // An error still in the connection's collection that looks like a dropped link overrides a
        // non-closed state, so a connection the server cut answers false.
        open = m_connection->state() != OxAdo::adStateClosed;
        for (const auto& e : m_connection->errors())
            if (isDroppedConnection(*e)) {
                open = false;
                break;
            }
        return true;
    });
    return open;
}

// ---------------------------------------------------------------- statements and scripts

bool OxQelConnectionADO::execute(const std::wstring& statement) {
    // In script mode nothing runs: the statement is only queued, and the answer only tells whether
    // it was added.
    if (m_script)
        return addQueryToScript(statement);
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::execute", statement, [&] {
        // Runs without returning records; connection() throws when the objects are gone, and that
        // throw becomes a reported failure.
        connection().execute(statement, nullptr, OxAdo::adExecuteNoRecords);
        return true;
    });
}

void OxQelConnectionADO::startScriptMode() {
    // A new empty buffer replaces any script already being collected, discarding its statements.
    m_script = std::make_shared<std::wstring>();
}

bool OxQelConnectionADO::addQueryToScript(const std::wstring& query) {
    if (!m_script)
        return false;
    *m_script += L"EXEC(N'" + OxQel::Util::doubleApostrophes(query) + L"');\n\r";
    return true;
}

std::shared_ptr<std::wstring> OxQelConnectionADO::endScriptMode() {
    // Taking the buffer ends script mode even when null is answered, so later execute calls run
    // directly again.
    std::shared_ptr<std::wstring> script = std::move(m_script);
    m_script.reset();
    // Null both when script mode was never started and when nothing was added.
    if (!script || script->empty())
        return nullptr;
    return script;
}

// ---------------------------------------------------------------- transactions

bool OxQelConnectionADO::startTransaction() {
    // A closed or dropped connection and a second transaction are refused before the provider is
    // called; the flag is set only after beginTrans returns.
    if (!isOpen() || m_inTransaction)
        return false;
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::startTransaction",
                             maskedConnectionString(), [&] {
                                 m_connection->beginTrans();
                                 m_inTransaction = true;
                                 return true;
                             });
}

bool OxQelConnectionADO::closeTransaction() {
    return endTransaction(OXQEL_SITE(L"OxQelConnectionADO::closeTransaction"), true);
}

// The flag argument is ignored: every rollback goes through endTransaction.
bool OxQelConnectionADO::rollbackTransaction(bool) {
    return endTransaction(OXQEL_SITE(L"OxQelConnectionADO::rollbackTransaction"), false);
}

bool OxQelConnectionADO::endTransaction(const OxQel::ReportSite& site, bool commit) {
    // Commit and rollback are both refused unless isOpen holds and this object's flag says a
    // transaction was started.
    if (!isOpen() || !isInTransaction())
        return false;
    const bool ended =
        OxQel::guarded(site, OXQEL_PARAM(maskedConnectionString()), OXQEL_ADO_DESCRIBE(this), [&] {
            if (commit)
                m_connection->commitTrans();
            else
                m_connection->rollbackTrans();
            return true;
        });
    // A failed commit may leave the transaction open, a failed rollback still ended it: the
    // flag follows the connection, so that a new transaction can start.
    m_inTransaction = !ended && m_connection->inTransaction();
    return ended;
}

// Answers the flag kept by startTransaction and endTransaction, not a fresh query of the provider.
bool OxQelConnectionADO::isInTransaction() {
    return m_inTransaction;
}

namespace {
// The library's class of a provider error: the model's own error values and the few
// HRESULTs the providers raise.
OxQel::SQLError sqlErrorOf(OxHResult number) {
    using namespace OxAdo;
    // S_OK is tested first, then three HRESULTs one by one, then the model's error values in the
    // switch; anything else is ErrorUnknown.
    if (number == OxHr::S_OK)
        return OxQel::NoError;
    if (number == Hr::DB_E_ERRORSINCOMMAND)
        return OxQel::ErrorStatement;
    if (number == Hr::DB_E_ABORTLIMITREACHED)
        return OxQel::ErrorTimeout;
    if (number == OxHr::E_FAIL)
        return OxQel::ErrorUnspecified;
    switch (number) {
        case adErrOpeningFile:
        case adErrProviderNotFound:
        case adErrInvalidConnection:
        case adErrResourceLocked:
            return OxQel::ErrorConnection;
        case adErrDataConversion:
        case adErrDataOverflow:
        case adErrCantCreate:
        case adErrColumnNotOnThisRow:
        case adErrFieldsUpdateFailed:
            return OxQel::ErrorStatement;
        case adErrInTransaction:
        case adErrInvalidTransaction:
            return OxQel::ErrorTransaction;
        case adErrIntegrityViolation:
            return OxQel::ErrorIntegrity;
        default:
            return OxQel::ErrorUnknown;
    }
}
}  // namespace

// Classifies only the first error in the collection, so later entries never change the class; no
// Connection answers ErrorUnknown and an empty collection NoError.
OxQel::SQLError OxQelConnectionADO::getLastError() {
    if (!m_connection)
        return OxQel::ErrorUnknown;
    if (m_connection->errors().count() == 0)
        return OxQel::NoError;
    return sqlErrorOf(m_connection->errors().item(0L)->number());
}

// ---------------------------------------------------------------- schema

std::wstring OxQelConnectionADO::formatBeforeExecute(const std::wstring& statement) {
    // The dialect supplied by the subclass renders the statement; a render that throws is reported
    // with the statement as its parameter.
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::formatBeforeExecute", statement,
                             [&] { return dialect().render(statement); });
}

// The statements below are built with the provider's own quoting and run as they are.

bool OxQelConnectionADO::findTable(const std::wstring& table) {
    // Probes with a query that matches no rows; silent reporting keeps the expected failure for a
    // missing table out of the reports. In script mode the probe is only queued, so the answer is
    // then true whatever exists.
    OxQel::Util::SilentReporting silent;
    return execute(oxFormat(L"SELECT * FROM %s WHERE 1 = 0;", quoteIdentifier(table)));
}

// Same probe for one column: the select names the field, so a missing column makes the statement
// fail.
bool OxQelConnectionADO::findField(const std::wstring& table, const std::wstring& field) {
    OxQel::Util::SilentReporting silent;
    return execute(oxFormat(L"SELECT %s FROM %s WHERE 1 = 0;", quoteIdentifier(field),
                            quoteIdentifier(table)));
}

// Goes through execute, so in script mode the drop is queued instead of run.
bool OxQelConnectionADO::deleteTable(const std::wstring& table) {
    return execute(L"DROP TABLE " + quoteIdentifier(table));
}

bool OxQelConnectionADO::deleteField(const std::wstring& table, const std::wstring& field) {
    return execute(oxFormat(L"ALTER TABLE %s DROP COLUMN %s;", quoteIdentifier(table),
                            quoteIdentifier(field)));
}

// Acts only when the lookup gives exactly one definition of a narrow or wide string: String
// becomes VARCHAR and WString NVARCHAR, so size 80 for a WString writes ALTER COLUMN <field>
// NVARCHAR (80);.
bool OxQelConnectionADO::resizeFieldString(const std::wstring& table, const std::wstring& field,
                                           long newSize) {
    OxQelFieldDefArray fields;
    if (!getFieldDef(table, field, fields) || fields.size() != 1)
        return false;
    const OxQel::FieldType type = fields[0].getFieldType();
    if (type != OxQel::String && type != OxQel::WString)
        return false;
    return execute(oxFormat(L"ALTER TABLE %s ALTER COLUMN %s %s (%ld);", quoteIdentifier(table),
                            quoteIdentifier(field),
                            type == OxQel::String ? L"VARCHAR" : L"NVARCHAR", newSize));
}

bool OxQelConnectionADO::modifyFieldType(const std::wstring&, const std::wstring&,
                                         const OxQelFieldDef&) {
    return false;
}

bool OxQelConnectionADO::update() {
    return true;
}

// The same name is success without touching the catalog; otherwise the catalog's table is renamed
// and the collection refreshed so that later lookups see the new name.
bool OxQelConnectionADO::renameTable(const std::wstring& oldName, const std::wstring& newName) {
    if (oldName == newName)
        return true;
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::renameTable", oldName, [&] {
        OxAdoxTables& tables = catalog().tables();
        tables.item(oldName)->setName(newName);
        tables.refresh();
        return true;
    });
}

bool OxQelConnectionADO::renameField(const std::wstring& table, const std::wstring& oldName,
                                     const std::wstring& newName) {
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::renameField", table, [&] {
        OxAdoxTables& tables = catalog().tables();
        const auto t = tables.item(table);
        // Only plain tables are renamed through the catalog; for a view or any other kind the
        // lambda answers false with nothing thrown to report.
        if (!OxText::equalsNoCase(t->type(), L"TABLE"))
            return false;
        t->columns().item(oldName)->setName(newName);
        // Both the column and table collections are refreshed so that later catalog reads see the
        // new name.
        t->columns().refresh();
        tables.refresh();
        return true;
    });
}

std::shared_ptr<OxAdoxTable> OxQelConnectionADO::findADOXTable(const std::wstring& table) {
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::findADOXTable", table,
                             [&]() -> std::shared_ptr<OxAdoxTable> {
                                 OxAdoxTables& tables = catalog().tables();
                                 tables.refresh();
                                 // Refreshed first so that tables made since the last read are
                                 // seen; the scan runs from the end with an exact, case-sensitive
                                 // comparison, unlike the case-blind matching elsewhere here, and
                                 // answers null when nothing matches.
                                 for (long i = tables.count() - 1; i >= 0; --i)
                                     if (tables.item(i)->name() == table)
                                         return tables.item(i);
                                 return nullptr;
                             });
}

std::shared_ptr<OxAdoxColumn> OxQelConnectionADO::findADOXField(const std::wstring& table,
                                                                const std::wstring& field) {
    // A missing table gives null without a second report; the column search follows the same
    // refresh and exact-match rule.
    const auto t = findADOXTable(table);
    if (!t)
        return nullptr;
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::findADOXField", field,
                             [&]() -> std::shared_ptr<OxAdoxColumn> {
                                 OxAdoxColumns& columns = t->columns();
                                 columns.refresh();
                                 for (long i = columns.count() - 1; i >= 0; --i)
                                     if (columns.item(i)->name() == field)
                                         return columns.item(i);
                                 return nullptr;
                             });
}

std::wstring OxQelConnectionADO::getStrDefaultValue(const std::wstring& table,
                                                    const std::wstring& field) {
    const auto column = findADOXField(table, field);
    if (!column)
        return {};
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::getStrDefaultValue", field, [&] {
        // The column's Default property goes through textOf, so a value that does not convert
        // gives empty text.
        return textOf(column->properties().item(L"Default")->value());
    });
}

bool OxQelConnectionADO::getTableDef(std::vector<OxQelTableDef>& tables,
                                     OxQelTableDef::TableType mask) {
    // Cleared before any read, so entries left from a previous call never mix with these.
    tables.clear();
    // A failing catalog is reported and fails the call: a shorter list is no answer.
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::getTableDef", L"", [&] {
        catalog().tables().refresh();
        const auto rs = connection().openSchema(OxAdo::adSchemaTables);
        while (!rs->eof()) {
            const std::wstring name = textOf(rs->fields().item(L"TABLE_NAME")->value());
            const std::wstring kind = textOf(rs->fields().item(L"TABLE_TYPE")->value());
            const OxQelTableDef::TableType type = tableTypeOf(kind);
            // An unknown kind is reported but does not fail the call; it then goes through the
            // mask test below like any other type.
            if (type == OxQelTableDef::Unknown)
                OXQEL_REPORT(oxFormat(L"Unknown table's type: %s\n", kind),
                             L"OxQelConnectionADO::getTableDef", name);
            // The mask is tested bitwise, so one call can ask for several kinds at once.
            if (type & mask) {
                OxQelTableDef def;
                def.setTableName(name);
                def.setTableType(type);
                tables.push_back(std::move(def));
            }
            rs->moveNext();
        }
        rs->close();
        // When views are asked for, the catalog's procedures are appended as views after the
        // rowset's rows.
        if (mask & OxQelTableDef::View) {
            OxAdoxProcedures& procedures = catalog().procedures();
            procedures.refresh();
            for (const auto& p : procedures) {
                OxQelTableDef def;
                def.setTableName(p->name());
                def.setTableType(OxQelTableDef::View);
                tables.push_back(std::move(def));
            }
        }
        return true;
    });
}

// Unlike getTableDef, the list is not cleared: new indexes are appended after those the caller
// passed, and a passed index of the same name collects these columns too.
bool OxQelConnectionADO::getIndexDef(const std::wstring& table,
                                     std::vector<OxQelIndexDef>& indexes) {
    // A failing catalog is reported and fails the call: a shorter list is no answer.
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::getIndexDef", table, [&] {
        catalog().tables().refresh();
        const auto rs = connection().openSchema(OxAdo::adSchemaIndexes);
        while (!rs->eof()) {
            // The whole schema rowset is read and filtered here by a case-blind table-name match;
            // each row is one column of one index.
            if (OxText::equalsNoCase(textOf(rs->fields().item(L"TABLE_NAME")->value()), table)) {
                const std::wstring index = textOf(rs->fields().item(L"INDEX_NAME")->value());
                const std::wstring column = textOf(rs->fields().item(L"COLUMN_NAME")->value());
                bool primary = false, unique = false;
                // Flags that do not convert stay false.
                OxQel::Util::tryVariantToBool(rs->fields().item(L"PRIMARY_KEY")->value(), primary);
                OxQel::Util::tryVariantToBool(rs->fields().item(L"UNIQUE")->value(), unique);
                // Index names are matched without case; a later row of a known index adds only its
                // column, so primary and unique come from the index's first row.
                auto it = std::find_if(indexes.begin(), indexes.end(), [&](const OxQelIndexDef& d) {
                    return OxText::equalsNoCase(d.getIndexName(), index);
                });
                if (it != indexes.end()) {
                    it->addFieldName(column);
                } else {
                    OxQelIndexDef def;
                    def.setIndexName(index);
                    def.setTableName(table);
                    def.setIsPrimaryKey(primary);
                    def.setIsUnique(unique);
                    def.addFieldName(column);
                    indexes.push_back(std::move(def));
                }
            }
            rs->moveNext();
        }
        rs->close();
        return true;
    });
}

bool OxQelConnectionADO::modifyTable(const std::wstring& table, const OxQelFieldDefArray& fields) {
    return OXQEL_ADO_GUARDED(this, L"OxQelConnectionADO::modifyTable", table, [&] {
        OxAdoxTables& tables = catalog().tables();
        std::shared_ptr<OxAdoxTable> existing;
        // A lookup that throws OxComError is taken as absence; any other exception goes on to the
        // guard.
        try {
            existing = tables.item(table);
        } catch (const OxComError&) {
            // Not found: the table is created below.
        }
        // An existing object is never altered: both branches report and answer false.
        if (existing) {
            if (!OxText::equalsNoCase(existing->type(), L"TABLE"))
                OXQEL_REPORT(oxFormat(L"Update failed: %s it's not a TABLE\n", table),
                             L"OxQelConnectionADO::modifyTable", L"");
            else
                OXQEL_REPORT(L"Not yet implemented function when the table exists",
                             L"OxQelConnectionADO::modifyTable", table);
            return false;
        }
        const auto t = OxAdoxTable::create();
        t->setName(table);
        t->setParentCatalog(m_catalog);
        for (const auto& f : fields) {
            const int type = OxQel::QelFieldTypeToADODBType(f.getFieldType());
            const auto column = OxAdoxColumn::create();
            column->setParentCatalog(m_catalog);
            column->setName(f.getFieldName());
            column->setType(type);
            column->setDefinedSize(f.getFieldSize());
            // Every column is created nullable, with the definition's default as its Default
            // property.
            column->properties().item(L"Nullable")->setValue(OxVariant(true));
            column->properties().item(L"Default")->setValue(OxVariant(f.getDefaultValue()));
            // Wide text and wide memo columns also get the Jet provider's compressed Unicode
            // property.
            if (f.getFieldType() == OxQel::WString || f.getFieldType() == OxQel::WMemo)
                column->properties()
                    .item(L"Jet OLEDB:Compressed UNICODE Strings")
                    ->setValue(OxVariant(true));
            t->columns().append(column);
            // The ADO readers keep the row-identity attribute in this flag.
            if (f.getNoAuto())
                column->properties().item(L"AutoIncrement")->setValue(OxVariant(true));
        }
        // The table enters the catalog only after all its columns are appended; the refresh makes
        // it findable by name for the pass below.
        tables.append(t);
        tables.refresh();
        // Zero-length text is allowed in a second pass on the stored table, one column at a time,
        // so a column whose property fails does not stop the rest.
        for (const auto& f : fields) {
            try {
                tables.item(table)
                    ->columns()
                    .item(f.getFieldName())
                    ->properties()
                    .item(L"Jet OLEDB:Allow Zero Length")
                    ->setValue(OxVariant(true));
            } catch (...) {
                // Not every provider has the property; the table is made all the same.
            }
        }
        return true;
    });
}

// ---------------------------------------------------------------- the rest

OxQelIPreparedQuery* OxQelConnectionADO::createOxQelIPrepraredQuery() {
    // The caller owns the returned query and must delete it; when binding to this connection
    // fails, the query is freed here and null is answered.
    auto* query = new OxQelPreparedQueryADO();
    if (!query->setConnection(this)) {
        delete query;
        return nullptr;
    }
    return query;
}

// Neither reads nor writes are offered from several threads on this connection.
bool OxQelConnectionADO::canReadMultithread() {
    return false;
}

bool OxQelConnectionADO::canWriteMultiThread() {
    return false;
}

// A copy of the parameters a subclass stored for opening; openedLikeThis reopens from the same
// values.
OxConnectionParameter OxQelConnectionADO::getConnectionParameter() {
    return m_connectionParameter;
}

std::wstring OxQelConnectionADO::quoteIdentifier(const std::wstring& name) {
    // The session is asked only when the connection is open; a closed connection, or a session
    // that throws, falls back to the base class's quoting.
    try {
        if (m_connection && m_connection->isOpen())
            return m_connection->session().quoteIdentifier(name);
    } catch (...) {
        // A session that cannot tell gets the standard quote.
    }
    return OxQelIConnection::quoteIdentifier(name);
}
