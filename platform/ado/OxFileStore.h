#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ado/OxFileEngine.h"
#include "platform/ado/OxFileSource.h"

struct OxFileTable;

// How a file is opened: what the connection string says of it.
struct OxFileStoreSettings {
    enum class Kind { Access, Workbook };
    Kind kind = Kind::Access;
    bool readOnly = false;    // Mode=Read (or a workbook read with IMEX=1)
    std::wstring password;    // Jet OLEDB:Database Password
    bool header = true;       // workbooks: HDR
    int imex = 0;             // workbooks: IMEX
    bool xlsxFormat = false;  // workbooks: the format of a new workbook
    // The settings that change what the tables look like; stores are shared only by
    // connections that agree on them.
    std::wstring shapeKey() const;
};

// The engine database of one opened file: a private temporary engine file that every
// connection of the process to that file (with the same settings) shares, removed when
// the last one closes. The file's tables are views over its sources until a change
// copies them into engine tables; the catalog lives in the engine too (OxFileSchema), so
// that transactions cover it.
class OxFileStore : public std::enable_shared_from_this<OxFileStore> {
public:
    using Settings = OxFileStoreSettings;

    virtual ~OxFileStore();
    OxFileStore(const OxFileStore&) = delete;
    OxFileStore& operator=(const OxFileStore&) = delete;

    // The store of the file, opened (its catalog read) on first use. writable: the caller
    // means to write, which fails clearly when another program or another store of this
    // process is writing the file. Throws OxAdoProviderError.
    static std::shared_ptr<OxFileStore> acquire(const std::wstring& path, const Settings& settings,
                                                bool writable);

    const std::wstring& path() const { return m_path; }
    const Settings& settings() const { return m_settings; }

    // A new engine connection: functions, collation and the sources registered (their count
    // in registered, for registerSources).
    OxFileEngine::Connection connect(long busyTimeoutMs, size_t& registered);
    // Registers sources added since the connection last looked (ranges named later).
    void registerSources(sqlite3* db, size_t& registered);
    size_t addSource(std::shared_ptr<OxFileSource> source);
    OxFileSource* source(size_t number) const;
    // The table a source's module reads, for the origin of result columns.
    bool isSourceModule(const std::wstring& engineTable, size_t& number) const;

    // Bumped by every change of the catalog (and by rollbacks), so that connections know
    // when their cached catalog is stale.
    uint64_t schemaVersion() const { return m_schemaVersion.load(); }
    void bumpSchema() { ++m_schemaVersion; }

    // Writing. checkWritable throws when this store cannot write its file (opened for
    // reading, or no writer for the format). markChanged notes committed changes;
    // writeBack writes the file in full from the engine's state when there are any changes
    // (inside a transaction of db: its state at commit), replacing it only when complete.
    virtual void checkWritable() const;
    void markChanged() { m_changed = true; }
    bool changed() const { return m_changed; }
    void writeBack(OxFileEngine::Connection& db);

    // A range of a workbook named in a statement ("Sheet1$A1:C9"): the table it reads,
    // registered on first use; false when the name is no range of this store.
    virtual bool defineRange(OxFileEngine::Connection& db, const std::wstring& name);
    // The name of the file's table that a statement's name means when no table has that name
    // (a workbook's sheet by its name without "$"); empty when there is none.
    virtual std::wstring otherNameOf(const std::wstring& name) const;

    // Hooks of a kind of file around the catalog's changes (inside their savepoint): a new
    // table may need a place in the file (a workbook's sheet) and may be refused.
    virtual void tableCreated(OxFileEngine::Connection& db, OxFileTable& table);
    virtual void tableDropped(OxFileEngine::Connection& db, const OxFileTable& table);
    virtual void tableRenamed(OxFileEngine::Connection& db, const OxFileTable& before,
                              OxFileTable& after);
    // A view the file must keep: refused where the file cannot hold it.
    virtual void viewCreated(const OxFileTable& view);

    // Sets what the catalog tables hold for a new store: called once, in a transaction.
    virtual void load(OxFileEngine::Connection& db) = 0;

protected:
    OxFileStore(std::wstring path, Settings settings);
    // Writes the file from the engine (a read transaction is open on db).
    virtual void write(OxFileEngine::Connection& db) = 0;
    // Whether this kind can write its file at all.
    virtual bool hasWriter(std::wstring& why) const;

    std::wstring m_path;
    Settings m_settings;
    bool m_writable = false;

private:
    static std::shared_ptr<OxFileStore> create(const std::wstring& path, const Settings& settings);
    void setUp();
    void takeWriteLock();
    void releaseWriteLock() noexcept;

    std::string m_enginePath;
    mutable std::mutex m_mutex;  // sources, the write lock
    std::mutex m_writeMutex;     // one write-back at a time
    std::vector<std::shared_ptr<OxFileSource>> m_sources;
    std::atomic<uint64_t> m_schemaVersion{1};
    std::atomic<bool> m_changed{false};
    int m_lockFd = -1;
    std::wstring m_readOnlyReason;  // why a store that could write does not
};
