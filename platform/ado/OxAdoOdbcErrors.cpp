/*
 * Turns an ODBC exception into the model's provider error, with one record per diagnostic, each
 * numbered by the kind its SQLSTATE falls in. translate and hresultOfState only map. fail also
 * marks the session broken when any diagnostic is a connection failure on an open database, and
 * then throws.
 */
#include "platform/ado/OxAdoOdbcSession.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxSqlState.h"

using namespace OxAdo;
using OxSqlState::Kind;

namespace {
const wchar_t* const kSource = L"MSDASQL";

// The number the model gives a kind of failure.
OxHResult numberOf(Kind kind) {
    switch (kind) {
        case Kind::Syntax:
            return Hr::DB_E_ERRORSINCOMMAND;
        case Kind::Integrity:
            return adErrIntegrityViolation;
        case Kind::Overflow:
            return adErrDataOverflow;
        case Kind::Data:
            return adErrDataConversion;
        case Kind::Timeout:
            return Hr::DB_E_ABORTLIMITREACHED;
        case Kind::Transaction:
            return adErrInvalidTransaction;
        case Kind::Connection:
        case Kind::Authorization:
        case Kind::Catalog:
            return adErrInvalidConnection;
        case Kind::Locked:
            return adErrResourceLocked;
        case Kind::DriverManager:
            return adErrProviderNotFound;
        case Kind::Parameters:
            return Hr::DB_E_PARAMNOTOPTIONAL;
        case Kind::NotSupported:
            return Hr::DB_E_NOTSUPPORTED;
        default:
            return OxHr::E_FAIL;
    }
}

// linkLost may be null, as translate passes it. When given, it is only ever set to true, so the
// caller must clear it first. sqliteNative is passed to kindOf for every record.
OxAdoProviderError errorOf(const OxDBException& e, bool sqliteNative, bool* linkLost) {
    std::vector<OxAdoErrorInfo> records;
    for (const auto& r : e.records()) {
        const Kind kind = OxSqlState::kindOf(r, sqliteNative);
        if (linkLost && kind == Kind::Connection)
            *linkLost = true;
        OxAdoErrorInfo info;
        info.number = numberOf(kind);
        info.description = r.message;
        info.nativeError = r.native;
        info.sqlState = r.state;
        info.source = kSource;
        records.push_back(std::move(info));
    }
    return OxAdoProviderError(std::move(records));
}
}  // namespace

OxHResult OxAdoOdbcSession::hresultOfState(const std::wstring& s) {
    return numberOf(OxSqlState::kindOf(s));
}

OxAdoProviderError OxAdoOdbcSession::translate(const OxDBException& e) {
    return errorOf(e, false, nullptr);
}

void OxAdoOdbcSession::fail(const OxDBException& e) {
    bool linkLost = false;
    OxAdoProviderError error =
        errorOf(e, m_dialect.engine() == OxAdoOdbcDialect::Engine::SQLite, &linkLost);
    // Without an open database there is no link to mark as lost.
    if (linkLost && m_db)
        m_broken = true;
    throw error;
}
