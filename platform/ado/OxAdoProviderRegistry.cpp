/*
 * Keeps one process-wide, mutex-guarded list of provider names and session factories, matched by
 * name without regard to case. With ODBC support built in, the list starts with the ODBC provider
 * and the SQL Server session's own names; add and remove change it at run time. createSession
 * takes the Provider keyword of a connection string, falling back to ODBC, finds a factory under
 * the lock, calls it outside the lock, and raises provider-not-found when no entry matches or the
 * factory returns null.
 */
#include "platform/ado/OxAdoProviderRegistry.h"

#include <mutex>

#include "platform/ado/OxAdoConnectionString.h"
#include "platform/core/OxText.h"
#ifdef OXQEL_ADO_HAVE_ODBC
#include "platform/ado/OxAdoOdbcSession.h"
#include "platform/ado/OxAdoSqlServerSession.h"
#endif

// Serves both as the name of the ODBC entry and as the provider of any connection string without a
// Provider keyword.
const wchar_t* const OxAdoProviderRegistry::kOdbcProvider = L"MSDASQL";

namespace {
struct Entry {
    std::wstring name;
    OxAdoSessionFactory factory;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;

    Registry() {
#ifdef OXQEL_ADO_HAVE_ODBC
        // Connection strings that OxAdoSqlServerSession::takes accepts get that session under this
        // name; all others get the plain ODBC session.
        entries.push_back(
            {OxAdoProviderRegistry::kOdbcProvider, [](const std::wstring& connectionString) {
                 // SQL Server's drivers of the other platform reach the one installed here.
                 if (OxAdoSqlServerSession::takes(connectionString))
                     return std::unique_ptr<OxAdoSession>(
                         new OxAdoSqlServerSession(OxAdoProviderRegistry::kOdbcProvider));
                 return std::unique_ptr<OxAdoSession>(new OxAdoOdbcSession());
             }});
        // Each name is captured by value so the session reports the name it was registered under.
        for (const std::wstring& name : OxAdoSqlServerSession::providerNames())
            entries.push_back({name, [name](const std::wstring&) {
                                   return std::unique_ptr<OxAdoSession>(
                                       new OxAdoSqlServerSession(name));
                               }});
#endif
    }

    // Linear and case-insensitive; the caller must hold the mutex, and the pointer is only good
    // until entries next grows or shrinks.
    Entry* find(const std::wstring& name) {
        for (auto& e : entries)
            if (OxText::equalsNoCase(e.name, name))
                return &e;
        return nullptr;
    }
};

// A function-local static, so the list and its built-in entries are made on first use whatever the
// order of static initialisation.
Registry& registry() {
    static Registry r;
    return r;
}
}  // namespace

void OxAdoProviderRegistry::add(const std::wstring& name, OxAdoSessionFactory factory) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces its factory, so each name keeps one entry and its place in
    // the list.
    if (Entry* e = r.find(name))
        e->factory = std::move(factory);
    else
        r.entries.push_back({name, std::move(factory)});
}

void OxAdoProviderRegistry::remove(const std::wstring& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [&](const Entry& e) { return OxText::equalsNoCase(e.name, name); });
}

bool OxAdoProviderRegistry::has(const std::wstring& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.find(name) != nullptr;
}

// Copied under the lock so the caller can use the names without holding it.
std::vector<std::wstring> OxAdoProviderRegistry::names() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::wstring> out;
    for (const auto& e : r.entries) out.push_back(e.name);
    return out;
}

std::wstring OxAdoProviderRegistry::providerOf(const std::wstring& connectionString) {
    const OxAdoConnectionString cs(connectionString);
    // For example "Provider= SQLOLEDB ;Data Source=x" gives "SQLOLEDB"; an absent or blank value
    // gives MSDASQL.
    const std::wstring provider = OxText::trim(cs.get(L"Provider"));
    return provider.empty() ? std::wstring(kOdbcProvider) : provider;
}

std::unique_ptr<OxAdoSession> OxAdoProviderRegistry::createSession(
    const std::wstring& connectionString) {
    const std::wstring name = providerOf(connectionString);
    // The factory is copied out so it runs after the lock is released and may itself call back
    // into the registry.
    OxAdoSessionFactory factory;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        Entry* e = r.find(name);
        if (!e)
            e = r.find(OxAdoConnectionString::baseProviderName(name));
        if (e)
            factory = e->factory;
    }
    std::unique_ptr<OxAdoSession> session = factory ? factory(connectionString) : nullptr;
    if (!session)
        throw OxAdoProviderError(OxAdo::hresultOf(OxAdo::adErrProviderNotFound),
                                 OxAdo::descriptionOf(OxAdo::adErrProviderNotFound));
    return session;
}
