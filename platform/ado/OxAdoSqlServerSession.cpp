/*
 * Maps a connection string written for the other platform's SQL Server providers or drivers onto
 * an ODBC driver installed here, and opens it through the ODBC session base. requestOf reads the
 * string into a Request. The string's own driver is used when it is installed; otherwise driver()
 * picks one. driverConnectionString then writes the keys that driver takes, and FreeTDS gets its
 * own quoting, encryption key and protocol defaults. After connecting, open sets TEXTSIZE and,
 * where needed, USE. Each execute wraps its result in HeldRows and records it in m_reading, and
 * claimConnection pulls the unread rows into memory so the one connection is free.
 */
#include "platform/ado/OxAdoSqlServerSession.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/ado/OxAdoConnectionString.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OxDBException.h"
#include "platform/odbc/OxOdbcDatabase.h"
#include "platform/odbc/OxOdbcEnvironment.h"

namespace {
// Compares key with each listed name, ignoring case; an empty list gives false.
bool isOneOf(const std::wstring& key, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* n : names)
        if (OxText::equalsNoCase(key, n))
            return true;
    return false;
}

// Ignores case; a text shorter than the prefix is never a match.
bool startsWithNoCase(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           OxText::equalsNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix);
}

// A yes/no value as either platform writes it; empty when it is neither.
std::optional<bool> switchOf(const std::wstring& value) {
    // Surrounding blanks are dropped first, so " Yes " reads as true; "strict" and "mandatory"
    // also count as true, and "optional" counts as false.
    const std::wstring v = OxText::trim(value);
    if (isOneOf(v, {L"true", L"yes", L"sspi", L"1", L"mandatory", L"strict"}))
        return true;
    if (isOneOf(v, {L"false", L"no", L"0", L"optional"}))
        return false;
    // Any other word, an empty value included, leaves the setting unspecified rather than false.
    return std::nullopt;
}

// What a connection string asks for, in the terms of either platform.
struct Request {
    std::wstring driver;
    std::wstring server;
    std::wstring database;
    std::wstring user;
    std::wstring password;
    std::wstring application;
    std::wstring workstation;
    // An unset optional means the string did not say, or said an unknown word;
    // driverConnectionString then writes no key for it.
    std::optional<bool> integrated;
    std::optional<bool> encrypt;
    // Set only when Encrypt said exactly "strict", so that the non-FreeTDS output can pass that
    // word on instead of Yes.
    bool strictEncryption = false;
    std::optional<bool> trustCertificate;
    std::optional<bool> mars;
    // requestOf always sets this from the open arguments first, and only a valid number in the
    // string replaces it.
    long loginTimeout;
    // Kept in the string's order, with values unbraced when the string is in ODBC form; they are
    // written after the known keys.
    std::vector<std::pair<std::wstring, std::wstring>> others;  // passed on as they are
};

// Pairs are read in order, so a later synonym overrides an earlier one: "Server=a;Data Source=b"
// gives server b. Provider, network and ADO-only keys are dropped, and any other unknown key goes
// to others.
Request requestOf(const OxAdoSession::OpenArgs& args) {
    const OxAdoConnectionString cs(args.connectionString);
    // Braces escape values in ODBC strings only; the provider strings quote instead.
    const bool odbcForm = !cs.has(L"Provider");
    Request r;
    r.loginTimeout = args.connectionTimeout;
    for (const auto& [key, raw] : cs.pairs()) {
        const std::wstring value = odbcForm ? OxAdoConnectionString::unbraced(raw) : raw;
        // The driver name is unbraced from the raw value in either form, so "Driver={SQL Server}"
        // gives SQL Server even beside a Provider key.
        if (OxText::equalsNoCase(key, L"Driver"))
            r.driver = OxAdoConnectionString::unbraced(OxText::trim(raw));
        else if (isOneOf(key, {L"Server", L"Data Source", L"Address", L"Addr", L"Network Address"}))
            r.server = OxText::trim(value);
        else if (isOneOf(key, {L"Database", L"Initial Catalog"}))
            r.database = value;
        else if (isOneOf(key, {L"UID", L"User ID", L"User"}))
            r.user = value;
        else if (isOneOf(key, {L"PWD", L"Password"}))
            r.password = value;
        else if (isOneOf(key, {L"Integrated Security", L"Trusted_Connection"}))
            r.integrated = switchOf(value);
        else if (isOneOf(key, {L"Encrypt", L"Use Encryption for Data"})) {
            r.encrypt = switchOf(value);
            // Encrypt=strict sets both encrypt (true, through switchOf) and this flag; Encrypt=yes
            // sets only encrypt.
            r.strictEncryption = OxText::equalsNoCase(OxText::trim(value), L"strict");
        } else if (isOneOf(key, {L"TrustServerCertificate", L"Trust Server Certificate"}))
            r.trustCertificate = switchOf(value);
        else if (isOneOf(key,
                         {L"MARS_Connection", L"MultipleActiveResultSets", L"MARS Connection"}))
            r.mars = switchOf(value);
        else if (isOneOf(key, {L"APP", L"Application Name"}))
            r.application = value;
        else if (isOneOf(key, {L"WSID", L"Workstation ID"}))
            r.workstation = value;
        else if (isOneOf(key, {L"Connect Timeout", L"Connection Timeout", L"Timeout",
                               L"LoginTimeout"})) {
            wchar_t* end = nullptr;
            // The value must be all digits in base 10 and not negative: "30" gives 30, while "30s"
            // or "-5" keeps the timeout from the open arguments.
            const long seconds = std::wcstol(value.c_str(), &end, 10);
            if (end && *end == 0 && seconds >= 0)
                r.loginTimeout = seconds;
        } else if (!isOneOf(key,
                            {L"Provider", L"Driver", L"Persist Security Info", L"Network Library",
                             L"Network", L"Auto Translate", L"Use Procedure for Prepare",
                             L"DataTypeCompatibility", L"Extended Properties"}))
            r.others.emplace_back(key, value);
    }
    // A user or password passed to open wins over UID/PWD in the string; an empty argument leaves
    // the string's value.
    if (!args.userId.empty())
        r.user = args.userId;
    if (!args.password.empty())
        r.password = args.password;
    return r;
}

// Any driver name holding "tds" in any case counts as FreeTDS, a path to a library file included.
bool isFreeTds(const std::wstring& driver) {
    return OxText::findNoCase(driver, L"tds") != std::wstring::npos;
}

// True when every character fits in one byte (U+0000 to U+00FF); an empty text counts as Latin-1.
bool isLatin1(const std::wstring& text) {
    for (wchar_t c : text)
        if (static_cast<uint32_t>(c) > 0xFF)
            return false;
    return true;
}

// A value as FreeTDS reads its connection string: Latin-1 text, up to ";", or in braces up
// to the first "};" with nothing escaped inside (1.3 keeps "}}" as two braces). Braces only
// where a ";" needs them.
std::wstring freeTdsValue(const std::wstring& key, const std::wstring& value) {
    // Throws an invalid-argument error naming the key, rather than writing a value the driver
    // would read differently.
    auto refuse = [&](const wchar_t* why) {
        throw OxAdoProviderError(OxHr::E_INVALIDARG,
                                 oxFormat(L"FreeTDS cannot take the value of %s: %s", key, why));
    };
    if (!isLatin1(value))
        refuse(L"it takes Latin-1 text only");
    // Plain values go without braces: "sa" stays sa, while "a;b" becomes {a;b}. A value that
    // starts with "{" is braced too, so its own brace is not read as an opener.
    if (value.find(L';') == std::wstring::npos && (value.empty() || value.front() != L'{'))
        return value;
    // Inside braces FreeTDS ends the value at the first "};", so a value such as "x};y" cannot be
    // written at all and is refused.
    if (value.find(L"};") != std::wstring::npos)
        refuse(L"it holds \"};\"");
    return L"{" + value + L"}";
}

// A database FreeTDS cannot be given by name is chosen with USE once connected.
bool databaseByStatement(const Request& r, bool freeTds) {
    // A non-Latin-1 database name would be refused by freeTdsValue, so it is left out of the
    // string and open issues USE with the bracketed name instead.
    return freeTds && !isLatin1(r.database);
}

// The server as the driver here takes it: the local machine by its name, and no protocol
// prefix where the driver knows none (TCP is the one protocol there is).
std::wstring serverFor(std::wstring server, bool freeTds) {
    // "lpc:" is stripped for every driver and "tcp:" only for FreeTDS.
    if (startsWithNoCase(server, L"lpc:") || (freeTds && startsWithNoCase(server, L"tcp:")))
        server.erase(0, 4);
    // The host is the part before any \instance or ,port: ".\SQLEXPRESS" becomes
    // "localhost\SQLEXPRESS", and "(local),1433" becomes "localhost,1433".
    const size_t end = server.find_first_of(L"\\,");
    const std::wstring host = server.substr(0, end);
    if (host == L"." || OxText::equalsNoCase(host, L"(local)"))
        server.replace(0, host.size(), L"localhost");
    return server;
}

// Matches "(localdb)\name" servers, which open refuses before any driver is chosen.
bool isLocalDb(const std::wstring& server) {
    return startsWithNoCase(server, L"(localdb)");
}

// The number of "ODBC Driver 18 for SQL Server", or 0 for any other name.
int microsoftDriverNumber(const std::wstring& name) {
    static const std::wstring head = L"ODBC Driver ";
    static const std::wstring tail = L" for SQL Server";
    // At least one character must sit between the head and the tail, and it must be all digits:
    // "ODBC Driver 18 for SQL Server" gives 18, and "ODBC Driver 17.1 for SQL Server" gives 0.
    if (name.size() <= head.size() + tail.size() || !startsWithNoCase(name, head) ||
        !OxText::equalsNoCase(std::wstring_view(name).substr(name.size() - tail.size()), tail))
        return 0;
    const std::wstring number = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (number.find_first_not_of(L"0123456789") != std::wstring::npos)
        return 0;
    return std::stoi(number);
}

std::vector<std::wstring> installedDrivers() {
    try {
        // Each call builds a new ODBC environment and asks it for the registered driver names.
        return OxOdbcEnvironment().drivers();
    } catch (const OxDBException&) {
        return {};  // no driver manager to ask
    }
}

// Keeps the highest number seen, and a tie keeps the first. The result is empty when no name
// parses, and driver() turns that into FreeTDS.
std::wstring newestMicrosoftDriver() {
    std::wstring best;
    int bestNumber = 0;
    for (const std::wstring& name : installedDrivers())
        if (const int n = microsoftDriverNumber(name); n > bestNumber) {
            best = name;
            bestNumber = n;
        }
    return best;
}

// A driver the string names itself, when it is there to be loaded (registered, or a file).
bool isInstalled(const std::wstring& driver) {
    // A name holding "/" is taken as a path to a driver library and accepted without checking the
    // file; any other name must match a registered one, ignoring case.
    if (driver.find(L'/') != std::wstring::npos)
        return true;
    for (const std::wstring& name : installedDrivers())
        if (OxText::equalsNoCase(name, driver))
            return true;
    return false;
}

// The process-wide choice set by setDriver; the mutex guards the string between setDriver and
// driver().
struct DriverSetting {
    std::mutex mutex;
    std::wstring driver;
};

DriverSetting& driverSetting() {
    // A function-local static, built on first use.
    static DriverSetting s;
    return s;
}

// The first diagnostic of a failed connection, said in the terms of the person who asked
// for the server: which server, through which driver.
OxAdoProviderError explained(const OxAdoProviderError& e, const std::wstring& server,
                             const std::wstring& driver) {
    // Works on a copy of the records and rewrites only the first description; the others keep
    // their text. IM002 or a "Can't open lib" message means the driver itself could not be loaded,
    // so that message names the driver rather than the server.
    std::vector<OxAdoErrorInfo> records = e.records();
    OxAdoErrorInfo& first = records.front();
    const bool driverMissing =
        first.sqlState == L"IM002" ||
        OxText::findNoCase(first.description, L"Can't open lib") != std::wstring::npos;
    if (driverMissing)
        first.description = oxFormat(
            L"The ODBC driver \"%s\" for SQL Server is not installed (%s). Install Debian's "
            L"tdsodbc (the driver \"FreeTDS\") or name an installed driver in "
            L"OXQEL_MSSQL_DRIVER.",
            driver, first.description);
    else
        first.description = oxFormat(
            L"Cannot connect to SQL Server \"%s\" through the ODBC "
            L"driver \"%s\": %s",
            server, driver, first.description);
    return OxAdoProviderError(std::move(records));
}
}  // namespace

// ---------------------------------------------------------------- rows held in memory

class OxAdoSqlServerSession::HeldRows : public OxAdoRowSource {
public:
    // The columns are copied at construction, so they stay available after m_rows is released.
    HeldRows(OxAdoSqlServerSession& session, std::unique_ptr<OxAdoRowSource> rows)
        : m_session(&session), m_rows(std::move(rows)), m_columns(m_rows->columns()) {}
    ~HeldRows() override { release(); }

    const std::vector<OxAdoColumnInfo>& columns() const override { return m_columns; }

    // Rows already held in memory go out first, in order, then rows from the live source. When the
    // source runs dry it is released, and the session stops pointing here.
    bool fetch(std::vector<OxVariant>& values) override {
        if (!m_held.empty()) {
            values = std::move(m_held.front());
            m_held.pop_front();
            return true;
        }
        if (!m_rows)
            return false;
        if (m_rows->fetch(values))
            return true;
        release();
        return false;
    }

    // Reads the rest into memory, which frees the connection for another call.
    void hold() {
        // Reads until the source ends, then releases it; from then on fetch serves only m_held.
        std::vector<OxVariant> values;
        while (m_rows && m_rows->fetch(values)) m_held.push_back(std::move(values));
        release();
    }

    // Called by the session when it closes or is destroyed, so that release never writes through a
    // session that is gone.
    void forgetSession() noexcept { m_session = nullptr; }

private:
    // Clears the session's m_reading only while it still points at this result, so a newer result
    // keeps its place.
    void release() noexcept {
        m_rows.reset();
        if (m_session && m_session->m_reading == this)
            m_session->m_reading = nullptr;
    }

    // Null once the session has detached this result.
    OxAdoSqlServerSession* m_session;
    std::unique_ptr<OxAdoRowSource> m_rows;
    std::vector<OxAdoColumnInfo> m_columns;
    std::deque<std::vector<OxVariant>> m_held;
};

// ---------------------------------------------------------------- the session

OxAdoSqlServerSession::OxAdoSqlServerSession(std::wstring providerName)
    : m_providerName(std::move(providerName)) {}

// Detaches a live HeldRows, so the result can outlive the session without touching it.
OxAdoSqlServerSession::~OxAdoSqlServerSession() {
    forgetReading();
}

const std::vector<std::wstring>& OxAdoSqlServerSession::providerNames() {
    static const std::vector<std::wstring> names = {L"SQLNCLI11", L"SQLNCLI10",  L"SQLNCLI",
                                                    L"SQLOLEDB",  L"MSOLEDBSQL", L"MSOLEDBSQL19"};
    return names;
}

bool OxAdoSqlServerSession::isSqlServerDriver(const std::wstring& driver) {
    // Trims, unbraces and trims again, so " { SQL Server } " matches SQL Server.
    std::wstring name = OxText::trim(OxAdoConnectionString::unbraced(OxText::trim(driver)));
    return isOneOf(name, {L"SQL Server", L"SQL Native Client"}) ||
           startsWithNoCase(name, L"SQL Server Native Client") || microsoftDriverNumber(name) > 0;
}

// Only the Driver key is read; a SQL Server driver name or any FreeTDS name accepts the string.
bool OxAdoSqlServerSession::takes(const std::wstring& connectionString) {
    const OxAdoConnectionString cs(connectionString);
    const std::wstring driver = cs.get(L"Driver");
    return isSqlServerDriver(driver) || isFreeTds(driver);
}

void OxAdoSqlServerSession::setDriver(const std::wstring& driver) {
    DriverSetting& s = driverSetting();
    std::lock_guard lock(s.mutex);
    // Storing an empty name sends driver() back to its fallbacks.
    s.driver = OxAdoConnectionString::unbraced(OxText::trim(driver));
}

// The lock is held only while the set name is read; the environment variable and the driver lookup
// run unlocked.
std::wstring OxAdoSqlServerSession::driver() {
    {
        DriverSetting& s = driverSetting();
        std::lock_guard lock(s.mutex);
        if (!s.driver.empty())
            return s.driver;
    }
    // A variable that is set but empty is ignored.
    if (const char* env = std::getenv("OXQEL_MSSQL_DRIVER"); env && *env)
        return OxAdoConnectionString::unbraced(OxText::trim(OxText::fromUtf8(env)));
    const std::wstring microsoft = newestMicrosoftDriver();
    return microsoft.empty() ? L"FreeTDS" : microsoft;
}

std::wstring OxAdoSqlServerSession::driverConnectionString(const OpenArgs& args,
                                                           const std::wstring& driver) {
    // The request is read again from args. The chosen driver decides the quoting: FreeTDS values
    // go through freeTdsValue, and other drivers' values are braced by the connection-string
    // class.
    const Request r = requestOf(args);
    const bool freeTds = isFreeTds(driver);
    std::wstring out;
    // Empty values are never written, so a missing server or user, or an unset Yes/No, leaves its
    // key out.
    auto add = [&](const std::wstring& key, const std::wstring& value) {
        if (!value.empty())
            out += key + L"=" +
                   (freeTds ? freeTdsValue(key, value) : OxAdoConnectionString::braced(value)) +
                   L";";
    };
    auto yesNo = [](const std::optional<bool>& v) {
        return v ? std::wstring(*v ? L"Yes" : L"No") : std::wstring();
    };
    add(L"Driver", driver);
    add(L"Server", serverFor(r.server, freeTds));
    if (!databaseByStatement(r, freeTds))
        add(L"Database", r.database);
    add(L"UID", r.user);
    add(L"PWD", r.password);
    // Only an explicit yes asks for integrated login; both no and unset omit the key.
    if (r.integrated.value_or(false))
        add(L"Trusted_Connection", L"Yes");
    if (freeTds) {
        // FreeTDS has no Encrypt: it asks for encryption, or insists on it.
        if (r.encrypt)
            add(L"Encryption", *r.encrypt ? L"require" : L"request");
    } else {
        // Encrypt=strict passes on as strict, otherwise as Yes or No; TrustServerCertificate is
        // written only when the string said it.
        if (r.encrypt)
            add(L"Encrypt", r.strictEncryption ? L"strict" : yesNo(r.encrypt));
        add(L"TrustServerCertificate", yesNo(r.trustCertificate));
    }
    add(L"APP", r.application);
    add(L"WSID", r.workstation);
    add(L"MARS_Connection", yesNo(r.mars));
    // Records whether the caller passed TDS_Version or ClientCharset among the unknown keys, so
    // that the FreeTDS defaults below do not write them twice.
    bool version = false, charset = false;
    for (const auto& [key, value] : r.others) {
        add(key, value);
        version = version || OxText::equalsNoCase(key, L"TDS_Version");
        charset = charset || OxText::equalsNoCase(key, L"ClientCharset");
    }
    if (freeTds) {
        // bigint, (n)varchar(max), xml and datetime2 need a recent protocol; text crosses
        // the driver manager as UTF-8.
        if (!version)
            add(L"TDS_Version", L"7.4");
        if (!charset)
            add(L"ClientCharset", L"UTF-8");
    }
    return out;
}

void OxAdoSqlServerSession::open(const OpenArgs& args) {
    // Closing first detaches any earlier result and connection, so open may be called again on the
    // same session.
    close();
    const Request r = requestOf(args);
    // Checks the server as written, before serverFor rewrites it.
    if (isLocalDb(r.server))
        throw OxAdoProviderError(
            hresultOfState(L"08001"),
            oxFormat(L"SQL Server LocalDB does not exist on Linux: \"%s\" cannot be opened. "
                     L"Connect to a SQL Server reachable over TCP instead (Server=host,port).",
                     r.server),
            0, L"08001");
    // A driver named and installed is taken; the other platform's names map to the one
    // chosen here.
    const std::wstring chosen = !r.driver.empty() && isInstalled(r.driver) ? r.driver : driver();
    const bool freeTds = isFreeTds(chosen);
    try {
        openOdbc(driverConnectionString(args, chosen), r.loginTimeout, args.commandTimeout,
                 freeTds);
    } catch (const OxAdoProviderError& e) {
        throw explained(e, r.server, chosen);
    }
    try {
        // Long values are cut at the driver's text size otherwise.
        database().executeSQL(L"SET TEXTSIZE 2147483647");
        if (databaseByStatement(r, freeTds))
            database().executeSQL(L"USE " + quoteIdentifier(r.database));
    } catch (const OxDBException& e) {
        // Closes before rethrowing, so a failed SET or USE leaves no half-opened connection.
        close();
        throw translate(e);
    }
}

void OxAdoSqlServerSession::close() noexcept {
    // The reading result is detached before the base closes the connection.
    forgetReading();
    OxAdoOdbcSession::close();
}

void OxAdoSqlServerSession::forgetReading() noexcept {
    if (m_reading)
        m_reading->forgetSession();
    m_reading = nullptr;
}

// Only results with rows are wrapped; the newest one becomes m_reading and replaces any earlier
// pointer.
std::unique_ptr<OxAdoRowSource> OxAdoSqlServerSession::execute(
    const std::wstring& text, const std::vector<OxAdoParamValue>& params, const OxAdoExecArgs& args,
    long& rowsAffected) {
    std::unique_ptr<OxAdoRowSource> rows =
        OxAdoOdbcSession::execute(text, params, args, rowsAffected);
    if (!rows)
        return nullptr;
    auto held = std::make_unique<HeldRows>(*this, std::move(rows));
    m_reading = held.get();
    return held;
}

void OxAdoSqlServerSession::claimConnection() {
    // m_reading is cleared before hold(), so the release inside hold finds nothing left to clear.
    if (HeldRows* reading = m_reading) {
        m_reading = nullptr;
        reading->hold();
    }
}

std::wstring OxAdoSqlServerSession::quoteIdentifier(const std::wstring& name) const {
    return OxText::quoteIdentifier(name, L'[', L']');
}
