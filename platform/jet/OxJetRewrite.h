#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/OxJetDatabase.h"
#include "platform/jet/OxJetSchema.h"
#include "platform/jet/OxJetValue.h"
#include "platform/jet/OxJetWriter.h"

// Changes an existing Access file by writing it anew: the file is read, the changes are
// noted here, and commit() writes a new file beside it with every table (rows, indexes,
// counters, properties), link, relationship, saved query, database property, application
// entry and the password carried over, then renames it over the original. Until commit()
// succeeds the original is untouched.
//
// open() refuses a file that holds what cannot be carried over (forms, reports, macros,
// modules, data access pages, catalog entries of unknown kinds, columns this reader does
// not decode, formats other than Jet 4 and ACE 12), naming it, before anything changes.
//
// Rows of a table are named by the pointer its cursor gave (OxJetRowCursor::rowPointer()
// over source()); values come in the table's current column order. Every call answers false
// with error() set when the change is refused; refused changes leave the others as they
// were.
class OxJetRewrite {
public:
    static std::unique_ptr<OxJetRewrite> open(const std::wstring& path, std::wstring& error);
    ~OxJetRewrite();
    OxJetRewrite(const OxJetRewrite&) = delete;
    OxJetRewrite& operator=(const OxJetRewrite&) = delete;

    // The file as it was read.
    const OxJetDatabase& source() const { return *m_source; }
    std::shared_ptr<OxJetDatabase> sourceDatabase() const { return m_source; }

    // The tables as they will be written (user tables, not the engine's or the
    // application's), and one's definition now; nullptr if there is none.
    std::vector<std::wstring> tableNames() const;
    const OxJetTableDef* table(std::wstring_view name) const;
    const std::vector<OxJetRelationship>& relationships() const { return m_relationships; }

    // New tables, links, saved queries and relationships get the owner and access rows the
    // file's own of their kind all have (none where they differ or there are none).
    bool addTable(const OxJetTableDef& def);
    bool dropTable(const std::wstring& name);
    bool renameTable(const std::wstring& name, const std::wstring& newName);
    // Existing rows get NULL in the new column (a counter numbers them).
    bool addColumn(const std::wstring& table, const OxJetColumn& column);
    bool dropColumn(const std::wstring& table, const std::wstring& column);
    bool addIndex(const std::wstring& table, const OxJetIndex& index);
    bool dropIndex(const std::wstring& table, const std::wstring& index);
    bool addRelationship(const OxJetRelationship& relationship);
    bool dropRelationship(const std::wstring& name);
    bool addLink(const OxJetLink& link);
    bool dropLink(const std::wstring& name);
    // A new saved query (its catalog rows as the writer takes them).
    bool addQuery(const OxJetQuery& query);
    bool dropQuery(const std::wstring& name);

    bool insertRow(const std::wstring& table, std::vector<OxJetValue> values);
    bool updateRow(const std::wstring& table, uint32_t rowPointer, std::vector<OxJetValue> values);
    bool deleteRow(const std::wstring& table, uint32_t rowPointer);
    // Every row of the table, read from `rows` (false after the last) when the file is
    // written, instead of the file's rows and the changes above.
    using RowSource = std::function<bool(std::vector<OxJetValue>& row)>;
    bool replaceRows(const std::wstring& table, RowSource rows);

    // Writes the file and puts it in place of the original; false with error() set, the
    // original untouched, on any failure. The rewrite is spent either way.
    bool commit();

    const std::wstring& error() const { return m_error; }

private:
    struct Table;
    struct Carried;
    explicit OxJetRewrite(std::shared_ptr<OxJetDatabase> source, std::wstring path);
    Table* find(std::wstring_view name);
    template <class F>
    bool change(F&& step);
    void load();
    void write();

    std::shared_ptr<OxJetDatabase> m_source;
    std::wstring m_path;
    std::vector<std::unique_ptr<Table>> m_tables;
    std::vector<OxJetRelationship> m_relationships;
    std::unique_ptr<Carried> m_carried;
    bool m_spent = false;
    std::wstring m_error;
};
