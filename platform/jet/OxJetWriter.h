#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/OxJetSchema.h"
#include "platform/jet/OxJetValue.h"

struct OxJetWriteOptions {
    OxJetFormat format = OxJetFormat::Jet4;  // Jet4 (.mdb) or Ace12 (.accdb)
    std::wstring password;                   // the database password, at most 20 characters
    double created = 0;                      // the creation time as a day serial; 0: now
    OxJetProperties databaseProperties;      // kept on the database object (MSysDb)
};

// A table of another file the new file points at: an Access file (database set, connect
// empty or ";PWD=...") or an ODBC source (connect "ODBC;...").
struct OxJetLink {
    std::wstring name;         // the local name
    std::wstring foreignName;  // the table's name where it lives
    std::wstring database;
    std::wstring connect;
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
    bool addTable(const OxJetTableDef& def);
    // One row of the table added last: a value per column, in its order. A NULL counter
    // column gets the next number.
    bool addRow(const std::vector<OxJetValue>& values);
    bool addLink(const OxJetLink& link);
    // A relationship between two tables added before it (names as given to addTable).
    bool addRelationship(const OxJetRelationship& relationship);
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
