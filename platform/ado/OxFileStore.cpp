/*
 * Shares one store per file and shape across the process, copying the file into a temporary engine
 * database that all the store's connections open. acquire finds a live store through a registry of
 * weak pointers or builds and loads one, and takes the write lock for writable connections. That
 * lock checks other programs' lock files, a process-wide set of written paths, and an
 * open-file-description lock on the file. writeBack sends changes through the subclass's write,
 * then locks the file anew.
 */
#include "platform/ado/OxFileStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxFileSchema.h"
#include "platform/ado/OxFileStoreAccess.h"
#include "platform/ado/OxFileStoreWorkbook.h"
#include "platform/ado/OxJetEngineFunctions.h"
#include "platform/core/OxText.h"

namespace {
// The HRESULT every error of this file carries.
constexpr OxHResult kUnspecified = static_cast<OxHResult>(0x80004005);

// Weak pointers let a store live only while some connection holds it; the key joins canonical path
// and shape, so other workbook settings get their own store, and writing keeps two such stores
// from both writing one file.
struct Registry {
    std::mutex mutex;
    std::map<std::wstring, std::weak_ptr<OxFileStore>> stores;  // path + shape -> store
    std::set<std::wstring> writing;                             // paths a store writes
};
Registry& registry() {
    static Registry r;
    return r;
}

// The path as the file system resolves it, so that two spellings of one file share a store.
std::wstring canonical(const std::wstring& path) {
    std::error_code ec;
    const std::filesystem::path p(OxText::toUtf8(path));
    // Accepts a file that does not exist yet; on any error the path is used as given.
    auto c = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
    return ec ? path : OxText::fromUtf8(c.string());
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

[[noreturn]] void inUse(const std::wstring& path, const std::wstring& why) {
    throw OxAdoProviderError(kUnspecified,
                             L"The file '" + path + L"' is already in use (" + why +
                                 L"); it cannot be opened for writing.",
                             3045);
}
}  // namespace

// Every Access open shares the key access; a workbook with header 1 and imex 2 gives
// workbook;hdr=1;imex=2.
std::wstring OxFileStoreSettings::shapeKey() const {
    if (kind == Kind::Access)
        return L"access";
    return L"workbook;hdr=" + std::to_wstring(header) + L";imex=" + std::to_wstring(imex);
}

OxFileStore::OxFileStore(std::wstring path, Settings settings)
    : m_path(std::move(path)), m_settings(std::move(settings)) {}

// The engine's WAL, shared-memory and journal files beside the temporary database are removed with
// it.
OxFileStore::~OxFileStore() {
    releaseWriteLock();
    if (!m_enginePath.empty())
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((m_enginePath + suffix).c_str());
}

std::shared_ptr<OxFileStore> OxFileStore::create(const std::wstring& path,
                                                 const Settings& settings) {
    if (settings.kind == Settings::Kind::Access)
        return std::shared_ptr<OxFileStore>(new OxFileStoreAccess(path, settings));
    return std::shared_ptr<OxFileStore>(new OxFileStoreWorkbook(path, settings));
}

// Creating and loading run outside the registry lock so a slow read blocks no lookup; if two
// threads both load, the loser's store is dropped and its destructor deletes its temporary
// database.
std::shared_ptr<OxFileStore> OxFileStore::acquire(const std::wstring& path,
                                                  const Settings& settings, bool writable) {
    const std::wstring file = canonical(path);
    const std::wstring key = file + L"\n" + settings.shapeKey();
    Registry& r = registry();
    std::shared_ptr<OxFileStore> store;
    {
        std::lock_guard lock(r.mutex);
        store = r.stores[key].lock();
    }
    if (store) {
        // A password-protected file opens for each connection only with its password.
        if (auto* access = dynamic_cast<OxFileStoreAccess*>(store.get()))
            access->checkPassword(settings.password);
    } else {
        store = create(file, settings);
        store->setUp();
        std::lock_guard lock(r.mutex);
        if (auto raced = r.stores[key].lock())
            store = raced;  // another thread opened it meanwhile: use one store
        else
            r.stores[key] = store;
    }
    // Checked again under the store's mutex so the lock is taken once; a store left unwritable is
    // retried by a later writable acquire.
    if (writable && !store->m_writable) {
        std::lock_guard lock(store->m_mutex);
        if (!store->m_writable)
            store->takeWriteLock();
    }
    return store;
}

// mkstemp creates a uniquely named empty file that becomes the engine database. The catalog must
// exist before load adds entries, and one transaction covers both.
void OxFileStore::setUp() {
    char dir[PATH_MAX];
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(dir, sizeof dir, "%s/oxfile-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    const int fd = ::mkstemp(dir);
    if (fd < 0)
        throw OxAdoProviderError(kUnspecified, L"Cannot create the provider's temporary database.");
    ::close(fd);
    m_enginePath = dir;
    size_t registered = 0;
    OxFileEngine::Connection db = connect(0, registered);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
    db.exec("BEGIN");
    OxFileSchema::createCatalog(db);
    load(db);
    db.exec("COMMIT");
}

// A busy timeout of zero or less means 30 seconds. registered restarts at zero, so every source
// known now is registered.
OxFileEngine::Connection OxFileStore::connect(long busyTimeoutMs, size_t& registered) {
    OxFileEngine::Connection db(m_enginePath, false);
    // A name in double quotes is a name, never a text: an unknown column must fail.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    if (!OxJetEngine::registerAll(db.handle()))
        throw OxFileEngine::errorOf(db.handle(), SQLITE_ERROR);
    sqlite3_busy_timeout(db.handle(), busyTimeoutMs > 0 ? static_cast<int>(busyTimeoutMs) : 30000);
    // Renaming a table leaves views alone, as Jet leaves saved queries.
    db.exec("PRAGMA synchronous=OFF; PRAGMA cache_size=-16000; PRAGMA legacy_alter_table=ON");
    registered = 0;
    registerSources(db.handle(), registered);
    return db;
}

// Registers only sources past the count: with registered 2 and four sources, modules 2 and 3 are
// added and registered ends at 4.
void OxFileStore::registerSources(sqlite3* db, size_t& registered) {
    std::lock_guard lock(m_mutex);
    for (; registered < m_sources.size(); ++registered)
        OxFileSources::registerModule(db, registered, m_sources[registered].get());
}

size_t OxFileStore::addSource(std::shared_ptr<OxFileSource> source) {
    std::lock_guard lock(m_mutex);
    m_sources.push_back(std::move(source));
    return m_sources.size() - 1;
}

OxFileSource* OxFileStore::source(size_t number) const {
    std::lock_guard lock(m_mutex);
    return number < m_sources.size() ? m_sources[number].get() : nullptr;
}

// oxsrc_12 gives 12 when source 12 exists; oxsrc_, oxsrc_1a or a number past the sources give
// false.
bool OxFileStore::isSourceModule(const std::wstring& engineTable, size_t& number) const {
    if (engineTable.rfind(L"oxsrc_", 0) != 0)
        return false;
    const std::wstring digits = engineTable.substr(6);
    if (digits.empty() || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    number = static_cast<size_t>(std::wcstoul(digits.c_str(), nullptr, 10));
    return source(number) != nullptr;
}

bool OxFileStore::hasWriter(std::wstring&) const {
    return true;
}

// Reasons are tried in order: no writer, the reason takeWriteLock recorded, then a read-only
// setting or a lock never taken.
void OxFileStore::checkWritable() const {
    std::wstring why;
    if (!hasWriter(why))
        throw OxAdoProviderError(kUnspecified, why, 3027);
    if (!m_readOnlyReason.empty())
        throw OxAdoProviderError(kUnspecified, m_readOnlyReason, 3027);
    if (m_settings.readOnly || !m_writable)
        throw OxAdoProviderError(kUnspecified, L"Cannot update. Database or object is read-only.",
                                 3027);
}

// Leaves m_writable false for a read-only setting, an existing file without write permission, or a
// path another store of the process writes; throws when another program holds the file. A file not
// yet on disk becomes writable without a descriptor.
void OxFileStore::takeWriteLock() {
    std::wstring why;
    if (!hasWriter(why) || m_settings.readOnly)
        return;  // never writes: nothing to guard
    const std::string file = OxText::toUtf8(m_path);
    // A file the user may not write opens for reading; writes then fail as read-only.
    if (exists(file) && ::access(file.c_str(), W_OK) != 0)
        return;
    // Lock files other programs leave beside a file they have open.
    const std::filesystem::path p(file);
    std::vector<std::filesystem::path> lockFiles = {
        p.parent_path() / (".~lock." + p.filename().string() + "#"),
        p.parent_path() / ("~$" + p.filename().string())};
    if (m_settings.kind == Settings::Kind::Access) {
        lockFiles.push_back(std::filesystem::path(p).replace_extension(".ldb"));
        lockFiles.push_back(std::filesystem::path(p).replace_extension(".laccdb"));
    }
    for (const auto& l : lockFiles)
        if (exists(l.string()))
            inUse(m_path, L"lock file " + OxText::fromUtf8(l.filename().string()));
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.writing.count(m_path)) {
            // Readable still; only one store of the process writes a file.
            m_readOnlyReason =
                L"Cannot update: another connection of this process, opened "
                L"with other settings, writes '" +
                m_path + L"'.";
            return;
        }
        r.writing.insert(m_path);
    }
    // A zero-length open-file-description lock covers the whole file and conflicts even with this
    // process's other descriptors; F_OFD_SETLK fails at once. The path leaves the writing set
    // before the error.
    if (exists(file)) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            if (fd >= 0)
                ::close(fd);
            std::lock_guard lock(r.mutex);
            r.writing.erase(m_path);
            inUse(m_path, L"another program holds a lock on it");
        }
        m_lockFd = fd;
    }
    m_writable = true;
}

// The path leaves the writing set only if this store was writing, so a store that found another
// writer keeps that writer's entry.
void OxFileStore::releaseWriteLock() noexcept {
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    if (m_writable) {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.writing.erase(m_path);
    }
    m_writable = false;
}

// m_changed is cleared only after write succeeds, so a failed write is attempted again next time.
void OxFileStore::writeBack(OxFileEngine::Connection& db) {
    std::lock_guard lock(m_writeMutex);
    if (!m_changed)
        return;
    checkWritable();
    // The savepoint undoes only this write's engine changes on failure, leaving the caller's
    // transaction open.
    if (db.inTransaction()) {
        // Inside the transaction being committed: the file gets what it will commit.
        OxFileEngine::Savepoint sp(db);
        write(db);
        sp.release();
    } else {
        // On failure the rollback's own result is ignored so the first error propagates.
        db.exec("BEGIN IMMEDIATE");
        try {
            write(db);
            db.exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    m_changed = false;
    // The file now holds the changes: the lock moves to the new file.
    if (m_writable) {
        const std::string file = OxText::toUtf8(m_path);
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // When the new file cannot be locked, the old descriptor and its lock stay.
        if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            if (m_lockFd >= 0)
                ::close(m_lockFd);
            m_lockFd = fd;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
}

// The base store defines no ranges, and the hooks below do nothing.
bool OxFileStore::defineRange(OxFileEngine::Connection&, const std::wstring&) {
    return false;
}

std::wstring OxFileStore::otherNameOf(const std::wstring&) const {
    return {};
}

void OxFileStore::tableCreated(OxFileEngine::Connection&, OxFileTable&) {}
void OxFileStore::viewCreated(const OxFileTable&) {}
void OxFileStore::tableDropped(OxFileEngine::Connection&, const OxFileTable&) {}
void OxFileStore::tableRenamed(OxFileEngine::Connection&, const OxFileTable&, OxFileTable&) {}
