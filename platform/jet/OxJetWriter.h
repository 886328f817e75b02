#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/OxJetSchema.h"
#include "platform/jet/OxJetValue.h"

struct OxJetWriteOptions {
    OxJetFormat format = OxJetFormat::Jet4;     // Jet4 (.mdb) or Ace12 (.accdb)
    std::wstring password;                      // the database password, at most 20 characters
    double created = 0;                         // the creation time as a day serial; 0: now
    OxJetProperties databaseProperties;         // kept on the database object (MSysDb)
    std::vector<uint8_t> databasePropertyBlob;  // the same as stored; replaces them when set
    // Of the catalog entries the writer makes itself ("Tables", "MSysDb", "MSysObjects",
    // ...), by name; an entry not named here gets no owner and no access rows.
    std::map<std::wstring, OxJetAccess> engineAccess;
};

// A table of another file the new file points at: an Access file (database set, connect
// empty or ";PWD=...") or an ODBC source (connect "ODBC;...").
struct OxJetLink {
    std::wstring name;         // the local name
    std::wstring foreignName;  // the table's name where it lives
    std::wstring database;
    std::wstring connect;
    int32_t id = 0;                                // its catalog Id; 0: the writer picks one
    uint32_t flags = 0;                            // as the catalog keeps them
    std::vector<uint8_t> properties, lv, lvExtra;  // the catalog's blobs, as stored
    OxJetAccess access;
};

// A saved query: its catalog entry and its rows of MSysQueries, each holding Attribute,
// Order, Name1, Name2, Expression, Flag and LvExtra in that order (the writer adds
// ObjectId).
struct OxJetQuery {
    std::wstring name;
    int32_t id = 0;                                // 0: the writer picks one
    uint32_t flags = 0;                            // the kind of query, as the catalog keeps it
    std::vector<uint8_t> properties, lv, lvExtra;  // the catalog's blobs, as stored
    std::vector<std::vector<OxJetValue>> rows;
    OxJetAccess access;
};

// Another catalog entry kept as it is (a container or document of the application that
// made the file). Its Id must not be one the writer uses.
struct OxJetCatalogObject {
    int32_t id = 0;
    int32_t parentId = 0;
    std::wstring name;
    int16_t type = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> lv, properties, lvExtra;
    OxJetAccess access;
};

// Writes a complete new Access file in one pass: tables are added one after the other,
// each followed by its rows, which go to disk as pages fill, so that no table needs to sit
// in memory; indexes are built from the sorted keys when a table is complete; the engine's
// catalog, page maps and definitions are written by commit(). The file appears at its path
// only when commit() succeeds; until then (and after any failure) the path is untouched.
//
// Every call answers false with error() set once anything failed; the writer then refuses
// further calls and its destructor removes the unfinished file.
class OxJetWriter {
public:
    static std::unique_ptr<OxJetWriter> create(const std::wstring& path,
                                               const OxJetWriteOptions& options,
                                               std::wstring& error);
    ~OxJetWriter();
    OxJetWriter(const OxJetWriter&) = delete;
    OxJetWriter& operator=(const OxJetWriter&) = delete;

    // Starts a table: columns (type, size, precision and scale, required, zero length,
    // default, autonumber, properties) and indexes as the reader describes them; the layout
    // fields of the columns are ignored and laid out anew, in the order given.
    // def.nextAutoNumber is the last counter value handed out so far (0 for a new table).
    // catalogFlags: the table's flags in the catalog (the application's hidden and system
    // tables carry some; a user table none).
    // keepLayout: the columns keep the places the definition gives (a table carried as stored).
    // access: its owner and access rows (a table carried from another file); none if empty.
    bool addTable(const OxJetTableDef& def, uint32_t catalogFlags = 0, bool keepLayout = false,
                  const OxJetAccess& access = {});
    // The catalog Id of the table added last (its definition's page).
    int32_t tableId() const;
    // One row of the table added last: a value per column, in its order. A NULL counter
    // column gets the next number.
    // storedKeys (from a rewrite): per index of the table, in its order, the key the engine
    // stored for these values in another file, or nullptr to compute it here.
    using StoredKeys = std::vector<const std::vector<uint8_t>*>;
    bool addRow(const std::vector<OxJetValue>& values, const StoredKeys* storedKeys = nullptr);
    // The same for the rows commit() makes in the engine's own tables (catalog, saved
    // queries, relationships): given such a table as written and a row of it, sets per index
    // the key stored for these values in another file, or leaves nullptr to compute it here.
    using EngineKeys = std::function<void(const OxJetTableDef& table,
                                          const std::vector<OxJetValue>& row, StoredKeys& keys)>;
    void reuseEngineKeys(EngineKeys keys);
    bool addLink(const OxJetLink& link);
    // A relationship between two tables added before it (names as given to addTable).
    bool addRelationship(const OxJetRelationship& relationship);
    bool addQuery(const OxJetQuery& query);
    bool addCatalogObject(const OxJetCatalogObject& object);
    bool commit();

    const std::wstring& error() const { return m_error; }

private:
    class Impl;
    explicit OxJetWriter(std::unique_ptr<Impl> impl);
    template <class F>
    bool guarded(F&& step);
    bool fail(const std::wstring& message);

    std::unique_ptr<Impl> m;
    std::wstring m_error;
};
