/*
 * Holds one provider session for the object model. The setters stage the connection string,
 * timeouts, cursor location and isolation level. open asks the provider registry for a session and
 * opens it with those values. Every provider call goes through call, which turns failures into
 * OxComError and fills the Errors collection. Recordsets registered through attach are held as
 * weak pointers and closed before the session is released. Transaction state lives only in
 * m_inTransaction, which is reset whenever the session is released or replaced.
 */
#include "platform/ado/OxAdoConnection.h"

#include "platform/ado/OxAdoProviderRegistry.h"
#include "platform/ado/OxAdoRecordset.h"
#include "platform/ado/OxAdoSchemaRowsets.h"
#include "platform/core/OxText.h"

std::shared_ptr<OxAdoConnection> OxAdoConnection::create() {
    // The constructor is private, so std::make_shared cannot reach it. Each connection lives in a
    // shared_ptr, which execute and openSchema need for shared_from_this.
    return std::shared_ptr<OxAdoConnection>(new OxAdoConnection());
}

OxAdoConnection::~OxAdoConnection() {
    // Released while open: what a transaction did is rolled back, as the model does.
    closeRecordsets();
    // A destructor must not throw, so a failing rollback is ignored. closeRecordsets runs first,
    // so recordsets stop using the session before it goes.
    if (m_session && m_inTransaction) {
        try {
            m_session->rollbackTrans();
        } catch (...) {
        }
    }
    releaseSession();
}

void OxAdoConnection::setConnectionString(const std::wstring& text) {
    // While a session exists, the string and the connection timeout are frozen (adErrObjectOpen);
    // they only take effect at the next open.
    if (m_session)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    m_connectionString = text;
}

void OxAdoConnection::setConnectionTimeout(long seconds) {
    if (m_session)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    if (seconds < 0)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    m_connectionTimeout = seconds;
}

void OxAdoConnection::setCommandTimeout(long seconds) {
    if (seconds < 0)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    m_commandTimeout = seconds;
}

void OxAdoConnection::setCursorLocation(int location) {
    if (location != OxAdo::adUseServer && location != OxAdo::adUseClient &&
        location != OxAdo::adUseNone)
        OxAdo::raise(OxAdo::adErrInvalidArgument);
    // adUseNone is accepted but stored as adUseServer, so setting 1 and reading back gives 2.
    m_cursorLocation = location == OxAdo::adUseNone ? OxAdo::adUseServer : location;
}

void OxAdoConnection::setIsolationLevel(long level) {
    // The stored level stays even if the live change fails, and open applies it to the next
    // session.
    m_isolationLevel = level;
    if (m_session)
        call([&] { m_session->setIsolationLevel(level); });
}

std::wstring OxAdoConnection::provider() const {
    if (m_session)
        return m_session->providerName();
    // Before open, the registry reads the provider out of the stored connection string.
    return OxAdoProviderRegistry::providerOf(m_connectionString);
}

long OxAdoConnection::state() const {
    // A session whose provider lost its source counts as closed, even though m_session still holds
    // it.
    if (!m_session || m_session->isBroken())
        return OxAdo::adStateClosed;
    return OxAdo::adStateOpen;
}

void OxAdoConnection::requireOpen() const {
    // A broken session raises adErrInvalidConnection; no session at all raises adErrObjectClosed.
    if (state() != OxAdo::adStateOpen)
        OxAdo::raise(m_session ? OxAdo::adErrInvalidConnection : OxAdo::adErrObjectClosed);
}

OxAdoSession& OxAdoConnection::session() {
    if (!m_session || m_session->isBroken())
        OxAdo::raise(OxAdo::adErrInvalidConnection);
    return *m_session;
}

void OxAdoConnection::providerFailed(const OxAdoProviderError& e) {
    // Replaces, rather than appends to, the Errors collection, then raises with the provider's
    // HRESULT and text.
    m_errors.assign(e.records());
    throw OxComError(e.hresult(), e.description());
}

void OxAdoConnection::unexpectedFailure(const std::exception& e) {
    const std::wstring text = OxText::fromUtf8(e.what());
    // Any other std::exception becomes a single E_FAIL record whose description is what()
    // converted from UTF-8.
    m_errors.assign({{OxHr::E_FAIL, text, 0, {}, {}}});
    throw OxComError(OxHr::E_FAIL, text);
}

void OxAdoConnection::open(const std::wstring& connectionString, const std::wstring& userId,
                           const std::wstring& password, long) {
    if (m_session)
        OxAdo::raise(OxAdo::adErrObjectOpen);
    // A non-empty argument replaces the ConnectionString property even if the open then fails.
    if (!connectionString.empty())
        m_connectionString = connectionString;
    std::unique_ptr<OxAdoSession> opened =
        call([&] { return OxAdoProviderRegistry::createSession(m_connectionString); });
    OxAdoSession::OpenArgs args;
    args.connectionString = m_connectionString;
    args.userId = userId;
    args.password = password;
    args.connectionTimeout = m_connectionTimeout;
    args.commandTimeout = m_commandTimeout;
    // The session is stored only after it opens, so a failed open leaves the connection closed and
    // the unique_ptr frees the half-made session.
    call([&] { opened->open(args); });
    m_session = std::move(opened);
    m_inTransaction = false;
    // Properties are rebuilt on each open. Their setters go through session(), so setting one
    // after close raises adErrInvalidConnection.
    m_properties.clear();
    for (const auto& [name, value] : m_session->properties())
        m_properties.add(name, value, [this](const std::wstring& n, const OxVariant& v) {
            call([&] { session().setProperty(n, v); });
        });
    // The isolation level of work outside transactions, as the providers name it.
    if (!m_properties.find(L"Autocommit Isolation Levels"))
        m_properties.add(L"Autocommit Isolation Levels",
                         OxVariant(int32_t{OxAdo::adXactCursorStability}),
                         [this](const std::wstring&, const OxVariant& v) {
                             // The value is first converted to a 4-byte integer, so a level set as
                             // text or another numeric type still reaches the session.
                             const long level = v.changedType(VT_I4).lVal();
                             call([&] { session().setIsolationLevel(level); });
                         });
    // The default level needs no call. Any other level is applied now; if the provider refuses it,
    // the fresh session is released before the error propagates.
    if (m_isolationLevel != OxAdo::adXactCursorStability) {
        try {
            call([&] { m_session->setIsolationLevel(m_isolationLevel); });
        } catch (...) {
            releaseSession();
            throw;
        }
    }
}

void OxAdoConnection::closeRecordsets() noexcept {
    std::vector<std::weak_ptr<OxAdoRecordset>> recordsets;
    // The list is emptied before any recordset is closed, so the connection ends with nothing
    // tracked whatever each close does.
    recordsets.swap(m_recordsets);
    for (auto& weak : recordsets)
        if (auto rs = weak.lock()) {
            try {
                // Only recordsets still open and still bound to this connection are closed; errors
                // from closing are ignored.
                if (rs->state() == OxAdo::adStateOpen && rs->activeConnection().get() == this)
                    rs->close();
            } catch (...) {
            }
        }
}

void OxAdoConnection::releaseSession() noexcept {
    if (m_session)
        m_session->close();
    m_session.reset();
    m_inTransaction = false;
}

void OxAdoConnection::close() {
    if (!m_session)
        OxAdo::raise(OxAdo::adErrObjectClosed);
    // A live transaction must be ended first. A broken session may close with one pending and
    // skips the flush, since its source is gone.
    if (m_inTransaction && !m_session->isBroken())
        OxAdo::raise(OxAdo::adErrInTransaction);
    closeRecordsets();
    if (!m_session->isBroken())
        call([&] { m_session->flush(); });
    releaseSession();
}

void OxAdoConnection::attach(const std::shared_ptr<OxAdoRecordset>& recordset) {
    // Expired entries are pruned on each attach, so the list does not keep growing with destroyed
    // recordsets.
    std::erase_if(m_recordsets, [](const std::weak_ptr<OxAdoRecordset>& w) { return w.expired(); });
    m_recordsets.push_back(recordset);
}

std::shared_ptr<OxAdoRecordset> OxAdoConnection::execute(const std::wstring& commandText,
                                                         long* recordsAffected, long options) {
    requireOpen();
    // adOptionUnspecified is -1 with all bits set, so it is excluded before testing the
    // adExecuteNoRecords bit (0x80).
    const bool noRecords =
        options != OxAdo::adOptionUnspecified && (options & OxAdo::adExecuteNoRecords) != 0;
    const long commandType = OxAdo::commandTypeOf(options);
    std::wstring text = commandText;
    // Table types become SELECT * FROM the provider-quoted name and stored procedures are refused;
    // every other type runs the text unchanged.
    if (commandType == OxAdo::adCmdTable || commandType == OxAdo::adCmdTableDirect)
        text = L"SELECT * FROM " + session().quoteIdentifier(commandText);
    else if (commandType == OxAdo::adCmdStoredProc)
        OxAdo::raise(OxAdo::adErrFeatureNotAvailable);
    OxAdoExecArgs args;
    args.wantRows = !noRecords;
    args.timeout = m_commandTimeout;
    // Stays -1 when the provider reports no count.
    long affected = -1;
    std::unique_ptr<OxAdoRowSource> rows =
        call([&] { return session().execute(text, {}, args, affected); });
    if (recordsAffected)
        *recordsAffected = affected;
    if (noRecords)
        return nullptr;
    auto rs = OxAdoRecordset::create();
    // With no row source, an unopened recordset is returned rather than null. An opened one keeps
    // the caller's commandText, not the generated SELECT.
    if (rows)
        rs->openRows(std::move(rows), shared_from_this(), OxAdo::adOpenForwardOnly,
                     OxAdo::adLockReadOnly, commandText);
    return rs;
}

long OxAdoConnection::beginTrans() {
    requireOpen();
    if (!session().supportsTransactions())
        OxAdo::raise(OxAdo::adErrFeatureNotAvailable);
    // The flag is set only after the provider's begin succeeds.
    if (m_inTransaction)
        OxAdo::raise(OxAdo::Hr::XACT_E_XTIONEXISTS,
                     L"Only one transaction can be active on this session.");
    call([&] { session().beginTrans(); });
    m_inTransaction = true;
    return 1;
}

void OxAdoConnection::commitTrans() {
    requireOpen();
    if (!m_inTransaction)
        OxAdo::raise(OxAdo::Hr::XACT_E_NOTRANSACTION, L"No transaction is active.");
    call([&] { session().commitTrans(); });
    // If the commit fails, the flag stays set, so the caller can still roll back.
    m_inTransaction = false;
}

void OxAdoConnection::rollbackTrans() {
    requireOpen();
    if (!m_inTransaction)
        OxAdo::raise(OxAdo::Hr::XACT_E_NOTRANSACTION, L"No transaction is active.");
    // Whatever the source answers, the transaction is over.
    m_inTransaction = false;
    call([&] { session().rollbackTrans(); });
}

std::shared_ptr<OxAdoRecordset> OxAdoConnection::openSchema(
    int schema, const std::vector<OxVariant>& restrictions) {
    requireOpen();
    std::unique_ptr<OxAdoRowSource> rows =
        call([&] { return OxAdoSchemaRowsets::build(session(), schema, restrictions); });
    auto rs = OxAdoRecordset::create();
    // Schema rowsets always come back as client-side, static, read-only recordsets.
    rs->setCursorLocation(OxAdo::adUseClient);
    rs->openRows(std::move(rows), shared_from_this(), OxAdo::adOpenStatic, OxAdo::adLockReadOnly);
    return rs;
}
