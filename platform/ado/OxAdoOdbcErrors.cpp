#include <sql.h>

#include "platform/ado/OxAdoOdbcSession.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBException.h"

using namespace OxAdo;

namespace {
const wchar_t* const kSource = L"MSDASQL";
}  // namespace

OxHResult OxAdoOdbcSession::hresultOfState(const std::wstring& s) {
    auto is = [&](const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; };
    if (is(L"42") || is(L"37"))
        return Hr::DB_E_ERRORSINCOMMAND;
    if (is(L"23"))
        return adErrIntegrityViolation;
    if (is(L"22003") || is(L"22001"))
        return adErrDataOverflow;
    if (is(L"22"))
        return adErrDataConversion;
    if (is(L"HYT") || is(L"57014"))
        return Hr::DB_E_ABORTLIMITREACHED;
    if (is(L"25") || is(L"40"))
        return adErrInvalidTransaction;
    if (is(L"08") || is(L"28") || is(L"57P") || is(L"3D"))
        return adErrInvalidConnection;
    if (is(L"IM"))
        return adErrProviderNotFound;
    if (is(L"07"))
        return Hr::DB_E_PARAMNOTOPTIONAL;
    if (is(L"HYC00") || is(L"0A"))
        return Hr::DB_E_NOTSUPPORTED;
    return OxHr::E_FAIL;
}

OxAdoProviderError OxAdoOdbcSession::translate(const OxDBException& e) {
    std::vector<OxAdoErrorInfo> records;
    for (const auto& r : e.records()) {
        OxAdoErrorInfo info;
        info.number = r.state.empty() ? OxHr::E_FAIL : hresultOfState(r.state);
        info.description = r.message;
        info.nativeError = r.native;
        info.sqlState = r.state;
        info.source = kSource;
        records.push_back(std::move(info));
    }
    return OxAdoProviderError(std::move(records));
}

void OxAdoOdbcSession::fail(const OxDBException& e) {
    OxAdoProviderError error = translate(e);
    // The SQLite driver says HY000 for almost everything; its native code tells more.
    if (m_dialect.engine() == OxAdoOdbcDialect::Engine::SQLite) {
        std::vector<OxAdoErrorInfo> records = error.records();
        for (auto& r : records)
            if (r.sqlState == L"HY000" || r.sqlState.empty()) {
                switch (r.nativeError) {
                    case 1:  // SQLITE_ERROR: syntax, unknown table or column
                        r.number = Hr::DB_E_ERRORSINCOMMAND;
                        break;
                    case 5:  // SQLITE_BUSY
                    case 6:  // SQLITE_LOCKED
                        r.number = adErrResourceLocked;
                        break;
                    case 19:  // SQLITE_CONSTRAINT
                        r.number = adErrIntegrityViolation;
                        break;
                    case 20:  // SQLITE_MISMATCH
                        r.number = adErrDataConversion;
                        break;
                    default:
                        break;
                }
            }
        error = OxAdoProviderError(std::move(records));
    }
    for (const auto& r : error.records()) {
        const std::wstring& s = r.sqlState;
        if (s.rfind(L"08", 0) == 0 || s.rfind(L"57P", 0) == 0 ||
            OxText::findNoCase(r.description, L"server closed the connection") !=
                std::wstring::npos ||
            OxText::findNoCase(r.description, L"no connection to the server") != std::wstring::npos)
            m_broken = m_db != nullptr;
    }
    throw error;
}
