/*
 * Builds a Jet 4 or ACE 12 database file page by page, writing each table's rows as they arrive
 * and its definition only at the end. create reserves page 0 (header), page 1 (global free map)
 * and pages 2 to 5 for the engine's four tables, then plans those tables. addTable and addRow
 * stream user tables: each row is encoded, long values go onto their own pages, the row is placed
 * on a data page, and its keys are gathered per index. Links, relationships, queries and catalog
 * entries are only collected. commit finishes the open table, adds the ACE complex-column tables,
 * ties relationships to indexes, and writes the catalog rows, then the usage maps, the
 * definitions, the global map and the header, in that order, because each step needs page numbers
 * the one before it fixes. Any error is kept by guarded and fail, which discard the file and make
 * every later call return false.
 */
#include "platform/jet/OxJetWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/OxDateTime.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetError.h"
#include "platform/jet/OxJetIndexKey.h"
#include "platform/jet/OxJetIndexWriter.h"
#include "platform/jet/OxJetOutputFile.h"
#include "platform/jet/OxJetPageFile.h"
#include "platform/jet/OxJetPropertyBlob.h"
#include "platform/jet/OxJetRowEncoder.h"
#include "platform/jet/OxJetTableDefWriter.h"
#include "platform/jet/OxJetUsageMap.h"

namespace {
// Size of every page; create hands it to the output file, and the page routines below read it back
// through file.pageSize().
constexpr uint32_t kPageSize = 4096;
// Bytes of a data page's header; the 2-byte row offsets start here, so an empty page has 4096 - 14
// = 4082 bytes free.
constexpr size_t kDataHeader = 14;
// A row's place is its page number shifted left by 8, with the row number in the low byte
// (uint8_t), so a page is closed once it holds this many rows.
constexpr size_t kMaxRowsPerPage = 255;
// Long values up to this size share a page with other long values; larger ones are split into a
// chain of pages carrying kMaxLongRow - 4 = 4072 data bytes each.
constexpr size_t kMaxLongRow = 4076;  // a long value's row: a page less header and offset
// ORed into the length word of a long value's header when the value sits in one row rather than a
// chain.
constexpr uint32_t kLongSingle = 0x40000000u;

// The catalog's fixed objects.
constexpr int32_t kRootContainer = 0x0F000000;
constexpr int32_t kTablesContainer = 0x0F000001;
constexpr int32_t kDatabasesContainer = 0x0F000002;
constexpr int32_t kRelationshipsContainer = 0x0F000003;
constexpr int32_t kDatabaseObject = 0x10000000;
// As an int32_t this is INT32_MIN; it is the Flags value of every engine-made catalog entry.
constexpr int32_t kSystemObject = static_cast<int32_t>(0x80000000u);
// A table whose catalog flags share any bit with this mask skips the user name check in addTable.
constexpr uint32_t kSystemFlags = 0x80000002u;
// New documents get negative Ids counted upward from here, kept apart from table Ids, which are
// positive page numbers.
constexpr int32_t kFirstDocument = static_cast<int32_t>(0x80000000u);
// Catalog Type codes for MSysObjects rows, taken from OxJetCatalogType.
constexpr int16_t kTypeTable = OxJetCatalogType::Table;
constexpr int16_t kTypeDatabase = OxJetCatalogType::Database;
constexpr int16_t kTypeContainer = OxJetCatalogType::Container;
constexpr int16_t kTypeOdbcLink = OxJetCatalogType::OdbcLink;
constexpr int16_t kTypeQuery = OxJetCatalogType::Query;
constexpr int16_t kTypeLink = OxJetCatalogType::Link;
constexpr int16_t kTypeRelationship = OxJetCatalogType::Relationship;

// Relationship flags as MSysRelationships keeps them.
constexpr uint32_t kOneToOne = 0x1;
constexpr uint32_t kNotEnforced = 0x2;
constexpr uint32_t kCascadeUpdates = 0x100;
constexpr uint32_t kCascadeDeletes = 0x1000;
constexpr uint32_t kCascadeNulls = 0x2000;

// The order matters: it picks the definition page (2 + value), the place in Impl::tables and the
// row of systemIndexFlags, and kSystemTables counts the four.
enum SystemTable : size_t { kObjects, kAces, kQueries, kRelationships, kSystemTables };

// Makes a column with only name, type and size set; the table planner fills in its layout.
OxJetColumn column(const wchar_t* name, OxJetType type, uint32_t size = 0) {
    OxJetColumn c;
    c.name = name;
    c.type = static_cast<uint8_t>(type);
    c.size = size;
    return c;
}

// The column numbers are positions in the table's column list, and every key column is ascending.
OxJetIndex index(const wchar_t* name, std::vector<size_t> columns, bool primary, bool unique) {
    OxJetIndex ix;
    ix.name = name;
    for (size_t c : columns) ix.columns.push_back({c, false});
    ix.primary = primary;
    ix.unique = unique;
    return ix;
}

// The engine's own tables, column for column as it makes them.
OxJetTableDef systemTable(SystemTable which) {
    OxJetTableDef t;
    using T = OxJetType;
    switch (which) {
        case kObjects:
            t.name = L"MSysObjects";
            t.columns = {column(L"Id", T::Long),
                         column(L"ParentId", T::Long),
                         column(L"Name", T::Text, 255),
                         column(L"Type", T::Integer),
                         column(L"DateCreate", T::DateTime),
                         column(L"DateUpdate", T::DateTime),
                         column(L"Owner", T::Binary, 510),
                         column(L"Flags", T::Long),
                         column(L"Database", T::Memo),
                         column(L"Connect", T::Memo),
                         column(L"ForeignName", T::Text, 255),
                         column(L"RmtInfoShort", T::Binary, 510),
                         column(L"RmtInfoLong", T::OleObject),
                         column(L"Lv", T::OleObject),
                         column(L"LvProp", T::OleObject),
                         column(L"LvModule", T::OleObject),
                         column(L"LvExtra", T::OleObject)};
            // {1, 2} names ParentId and Name by position, and {0} names Id.
            t.indexes = {index(L"ParentIdName", {1, 2}, false, true),
                         index(L"Id", {0}, true, true)};
            break;
        case kAces:
            t.name = L"MSysACEs";
            t.columns = {column(L"ObjectId", T::Long), column(L"SID", T::Binary, 510),
                         column(L"ACM", T::Long), column(L"FInheritable", T::Boolean)};
            t.indexes = {index(L"ObjectId", {0}, false, false)};
            break;
        case kQueries:
            t.name = L"MSysQueries";
            t.columns = {column(L"ObjectId", T::Long),     column(L"Attribute", T::Byte),
                         column(L"Order", T::Binary, 510), column(L"Name1", T::Text, 255),
                         column(L"Name2", T::Text, 255),   column(L"Expression", T::Memo),
                         column(L"Flag", T::Integer),      column(L"LvExtra", T::Long)};
            // The primary key runs over ObjectId, Attribute and Order.
            t.indexes = {index(L"ObjectIdAttribute", {0, 1, 2}, true, true)};
            break;
        case kRelationships:
        default:
            t.name = L"MSysRelationships";
            t.columns = {column(L"szRelationship", T::Text, 255),
                         column(L"grbit", T::Long),
                         column(L"ccolumn", T::Long),
                         column(L"icolumn", T::Long),
                         column(L"szObject", T::Text, 255),
                         column(L"szColumn", T::Text, 255),
                         column(L"szReferencedObject", T::Text, 255),
                         column(L"szReferencedColumn", T::Text, 255)};
            t.indexes = {index(L"szRelationship", {0}, false, false),
                         index(L"szObject", {4}, false, false),
                         index(L"szReferencedObject", {6}, false, false)};
            break;
    }
    // The engine marks its own columns with flag bits of unknown meaning.
    for (OxJetColumn& c : t.columns)
        c.otherFlags = c.name == L"Owner" || c.name == L"SID" ? 0x30 : 0x10;
    return t;
}

// The tables an ACE file keeps for complex columns (attachments, multi-value fields):
// MSysComplexColumns lists such columns, one MSysComplexType_ table per kind of value holds
// the shape of their values. Every engine-made ACE 12 file has them, empty but for complex
// columns, laid out as given here (the Decimal kind's value sits among the variable ones).
struct EngineTable {
    OxJetTableDef def;
    uint32_t catalogFlags;
};
// The first entry is MSysComplexColumns, then one MSysComplexType_ table per value kind. Layouts
// are set by hand and planned with keepLayout, so the planner keeps them.
std::vector<EngineTable> complexTypeTables() {
    using T = OxJetType;
    // A column at its place: null-mask bit, variable slot (for a fixed one, the variable
    // columns before it), fixed offset, stored length.
    auto placed = [](const wchar_t* name, OxJetType type, uint32_t size, uint16_t number,
                     uint16_t varIndex, bool fixed, uint16_t offset, uint16_t length) {
        // The layout fields set here are what a keepLayout plan uses in place of its own.
        OxJetColumn c = column(name, type, size);
        c.number = number;
        c.varIndex = varIndex;
        c.fixed = fixed;
        c.fixedOffset = offset;
        c.length = length;
        c.propertiesComplete = true;  // they have no properties
        return c;
    };
    std::vector<EngineTable> out;
    OxJetTableDef columns;
    columns.name = L"MSysComplexColumns";
    // ColumnName is the only variable column (slot 0), so each fixed column records one variable
    // column before it, and the fixed ones lie at offsets 0, 4, 8 and 12.
    columns.columns = {placed(L"ColumnName", T::Text, 255, 0, 0, false, 0, 510),
                       placed(L"ComplexTypeObjectID", T::Long, 4, 1, 1, true, 0, 4),
                       placed(L"FlatTableID", T::Long, 4, 2, 1, true, 4, 4),
                       placed(L"ConceptualTableID", T::Long, 4, 3, 1, true, 8, 4),
                       placed(L"ComplexID", T::Long, 4, 4, 1, true, 12, 4)};
    for (OxJetColumn& c : columns.columns) c.otherFlags = 0x10;
    // ComplexID, the fifth column, is the table's counter; IdxID below is its primary key.
    columns.columns[4].autoNumber = true;
    columns.indexes = {index(L"IdxID", {4}, true, true),
                       index(L"IdxConceptualTableID", {3}, false, false),
                       index(L"IdxFlatTableID", {2}, false, false)};
    // All three indexes get both ignoreNulls and required set.
    for (OxJetIndex& ix : columns.indexes) ix.ignoreNulls = ix.required = true;
    out.push_back({columns, 0x80000000u});
    auto kind = [&](const wchar_t* name, std::vector<OxJetColumn> values) {
        OxJetTableDef t;
        t.name = std::wstring(L"MSysComplexType_") + name;
        t.columns = std::move(values);
        out.push_back({t, 0x80030000u});
    };
    kind(L"UnsignedByte", {placed(L"Value", T::Byte, 1, 0, 0, true, 0, 1)});
    kind(L"Short", {placed(L"Value", T::Integer, 2, 0, 0, true, 0, 2)});
    kind(L"Long", {placed(L"Value", T::Long, 4, 0, 0, true, 0, 4)});
    kind(L"IEEESingle", {placed(L"Value", T::Single, 4, 0, 0, true, 0, 4)});
    kind(L"IEEEDouble", {placed(L"Value", T::Double, 8, 0, 0, true, 0, 8)});
    kind(L"GUID", {placed(L"Value", T::ReplicationId, 16, 0, 0, true, 0, 16)});
    // Decimal is stored as a variable column of 9 bytes with precision 18, not as a fixed one like
    // the other kinds.
    OxJetColumn decimal = placed(L"Value", T::Numeric, 9, 0, 0, false, 0, 9);
    decimal.precision = 18;
    kind(L"Decimal", {decimal});
    kind(L"Text", {placed(L"Value", T::Text, 255, 0, 0, false, 0, 510)});
    // Four variable columns take slots 0 to 3; the two fixed ones both record four variable
    // columns before them and sit at offsets 0 and 8.
    std::vector<OxJetColumn> attachment = {
        placed(L"FileURL", T::Memo, 0, 0, 0, false, 0, 0),
        placed(L"FileName", T::Text, 255, 1, 1, false, 0, 510),
        placed(L"FileType", T::Text, 255, 2, 2, false, 0, 510),
        placed(L"FileData", T::OleObject, 0, 3, 3, false, 0, 0),
        placed(L"FileTimeStamp", T::DateTime, 8, 4, 4, true, 0, 8),
        placed(L"FileFlags", T::Long, 4, 5, 4, true, 8, 4)};
    for (OxJetColumn& c : attachment) c.otherExtFlags = 0x10;
    kind(L"Attachment", std::move(attachment));
    return out;
}

// Index flags of the engine's own tables, by index data, as the engine writes them.
const std::vector<uint8_t>& systemIndexFlags(SystemTable which) {
    // One flag byte per index data, listed in SystemTable order. newTable indexes a list by the
    // plan's index data, so each list must be at least as long as that table's plan has index data
    // (2, 1, 1 and 3 here).
    static const std::vector<uint8_t> flags[kSystemTables] = {
        {0x81, 0x81}, {0x88}, {0x81}, {0x82, 0x82, 0x82}};
    return flags[which];
}

OxJetValue longValue(int32_t v) {
    OxJetValue out;
    out.kind = OxJetValue::Long;
    out.longValue = v;
    return out;
}

OxJetValue textValue(const std::wstring& text) {
    OxJetValue out;
    out.kind = OxJetValue::Text;
    out.text = text;
    return out;
}

OxJetValue dateValue(double serial) {
    OxJetValue out;
    out.kind = OxJetValue::DateTime;
    out.real = serial;
    return out;
}

// Empty bytes return a default-constructed value rather than a Binary of length zero.
OxJetValue binaryValue(std::vector<uint8_t> bytes) {
    OxJetValue out;
    if (bytes.empty())
        return out;
    out.kind = OxJetValue::Binary;
    out.bytes = std::move(bytes);
    return out;
}

OxJetValue booleanValue(bool v) {
    OxJetValue out;
    out.kind = OxJetValue::Boolean;
    out.boolean = v;
    return out;
}

OxJetValue integerValue(int16_t v) {
    OxJetValue out;
    out.kind = OxJetValue::Integer;
    out.integer = v;
    return out;
}

// The stored properties of a table and its columns: what the description says, with the
// fields the writer models (Required, AllowZeroLength, DefaultValue) taking precedence.
std::vector<uint8_t> propertyBlob(const OxJetTableDef& def) {
    std::vector<OxJetPropertyBlob::Block> blocks;
    // Stored properties, when there are any, are used instead of the text ones. Entries whose name
    // matches a modelled one (case-insensitive) are dropped from either source, and the modelled
    // ones are appended last so each appears once. Example: stored Required=False plus modelled
    // Required=True leaves only Required=True at the end.
    auto fill = [](OxJetPropertyBlob::Block& block, const std::vector<OxJetStoredProperty>& stored,
                   const OxJetProperties& text, const std::vector<OxJetStoredProperty>& modelled) {
        auto modelledName = [&](const std::wstring& name) {
            for (const auto& m : modelled)
                if (OxText::equalsNoCase(m.name, name))
                    return true;
            return false;
        };
        if (!stored.empty()) {
            for (const auto& s : stored)
                if (!modelledName(s.name))
                    block.stored.push_back(s);
        } else {
            for (const auto& [name, value] : text)
                if (!modelledName(name))
                    block.stored.push_back(OxJetPropertyBlob::fromText(name, value));
        }
        block.stored.insert(block.stored.end(), modelled.begin(), modelled.end());
    };
    OxJetPropertyBlob::Block table;
    // The table block has no modelled fields, so its stored or text properties pass unchanged.
    fill(table, def.storedProperties, def.properties, {});
    // Column blocks in the order the file had them (not always the columns'); new ones last.
    std::vector<std::pair<size_t, OxJetPropertyBlob::Block>> columns;
    for (const OxJetColumn& c : def.columns) {
        std::vector<OxJetStoredProperty> modelled;
        // A column marked propertiesComplete contributes only its own stored or text properties.
        if (!c.propertiesComplete) {
            // Boolean columns never get a Required property, matching appendRow, which does not
            // enforce Required for them.
            if (c.required && c.type != uint8_t(OxJetType::Boolean))
                modelled.push_back(OxJetPropertyBlob::fromText(L"Required", L"True"));
            if (c.type == uint8_t(OxJetType::Text) || c.type == uint8_t(OxJetType::Memo))
                modelled.push_back(OxJetPropertyBlob::fromText(
                    L"AllowZeroLength", c.allowZeroLength ? L"True" : L"False"));
            if (c.defaultValue)
                modelled.push_back(OxJetPropertyBlob::fromText(L"DefaultValue", *c.defaultValue));
        }
        OxJetPropertyBlob::Block block;
        block.isColumn = true;
        block.objectName = c.name;
        fill(block, c.storedProperties, c.properties, modelled);
        // A column with no kept block number is placed after every possible kept one: with 3
        // columns and none kept, the blocks get places 3, 4 and 5. stable_sort then keeps ties in
        // column order.
        const size_t place = c.propertyBlock >= 0 ? static_cast<size_t>(c.propertyBlock)
                                                  : def.columns.size() + columns.size();
        columns.emplace_back(place, std::move(block));
    }
    std::stable_sort(columns.begin(), columns.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& column : columns) blocks.push_back(std::move(column.second));
    // Where the file had it (the engine puts it after the columns' in some files).
    const size_t at = std::min<size_t>(def.propertiesAfter, blocks.size());
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), std::move(table));
    return OxJetPropertyBlob::build(blocks);
}
}  // namespace

// One table while it is written: its plan, the page being filled, the long-value pages of
// each Memo/OLE column, and the index entries gathered so far.
struct OxJetWriterTable {
    // State of one long column's open shared page, kept between rows; storeLong moves the page
    // bytes out into a Page and back after each value.
    struct LongColumn {
        std::vector<uint32_t> pages;
        std::vector<uint8_t> page;
        uint32_t number = 0;
        uint16_t rows = 0;
        size_t free = 0;
        bool open = false;
    };
    // An open page being filled from its end; free counts the bytes left for rows plus their
    // 2-byte offsets.
    struct Page {
        std::vector<uint8_t> bytes;
        uint32_t number = 0;
        uint16_t rows = 0;
        size_t free = 0;
        bool open = false;
    };
    std::unique_ptr<OxJetTablePlan> plan;
    std::unique_ptr<OxJetRowEncoder> encoder;
    // The first entry is the table's catalog Id and is written as the owner of its data pages;
    // more are added by writeDefinitions if the definition grows.
    std::vector<uint32_t> definitionPages;
    // Every data page taken, in order, for the table's usage maps.
    std::vector<uint32_t> dataPages;
    Page page;
    std::vector<LongColumn> longs;
    std::vector<OxJetIndexWriter> indexes;
    // Pages written for each index data, per index, for its usage map.
    std::vector<std::vector<uint32_t>> indexPages;
    // Values the definition records once known: counter, row count, index roots and entry counts,
    // usage-map places.
    OxJetTableStorage storage;
    // Maps a column number to its LongColumn in longs; -1 for columns with no long values.
    std::vector<int> longSlot;  // per column: its place in plan->longColumns, or -1
    std::vector<uint8_t> properties;
    uint32_t catalogFlags = 0;
    OxJetAccess access;
    // Makes finishTable run only once per table.
    bool finished = false;
    bool system = false;
};

// Holds every table and collected object until commit writes them; state that lives across calls
// is kept here so the public methods stay thin.
class OxJetWriter::Impl {
public:
    OxJetWriteOptions options;
    OxJetOutputFile file;
    // The engine's four come first, in SystemTable order, so tables[kObjects] and the others index
    // them directly.
    std::vector<std::unique_ptr<OxJetWriterTable>> tables;  // the engine's four first
    // The table that receives addRow; it is finished when another table is added or at commit.
    OxJetWriterTable* current = nullptr;
    std::vector<OxJetLink> links;
    std::vector<OxJetRelationship> relationships;
    std::vector<OxJetQuery> queries;
    std::vector<OxJetCatalogObject> catalogObjects;
    // row, encoded and key are scratch buffers reused by every appendRow to avoid reallocating per
    // row.
    std::vector<OxJetValue> row;
    std::vector<uint8_t> encoded;
    std::vector<uint8_t> key;
    // Optional callback that may supply stored keys for engine-table rows; engineRowKeys is its
    // reused output.
    OxJetWriter::EngineKeys engineKeys;
    OxJetWriter::StoredKeys engineRowKeys;
    // Serial date used for every catalog entry's create and update times and for the header.
    double now = 0;

    OxJetWriterTable& newTable(const OxJetTableDef& def, bool system, SystemTable which,
                               bool keepLayout = false);
    void appendRow(OxJetWriterTable& t, const std::vector<OxJetValue>& values,
                   const OxJetWriter::StoredKeys* storedKeys = nullptr);
    void appendEngineRow(OxJetWriterTable& t, const std::vector<OxJetValue>& values);
    void placeRow(OxJetWriterTable::Page& p, const std::vector<uint8_t>& bytes, uint32_t owner,
                  std::vector<uint32_t>& owned, uint32_t& page, uint8_t& index);
    void flushPage(OxJetWriterTable::Page& p);
    void storeLong(OxJetWriterTable& t, size_t column, const std::vector<uint8_t>& data,
                   uint8_t* header);
    void finishTable(OxJetWriterTable& t);
    void linkRelationships();
    void writeCatalog();
    void writeMaps();
    void writeDefinitions();
    void commit();
    OxJetWriterTable* findTable(const std::wstring& name);
    void checkCarriedId(int32_t id);
    int32_t firstFreeDocument() const;
};

// Plans the table, gives engine tables their fixed index flags, builds the encoder and long-column
// slots, and sizes the per-index vectors. It then reserves the definition pages at once, so they
// come before the table's data pages.
OxJetWriterTable& OxJetWriter::Impl::newTable(const OxJetTableDef& def, bool system,
                                              SystemTable which, bool keepLayout) {
    auto t = std::make_unique<OxJetWriterTable>();
    t->system = system;
    t->plan = std::make_unique<OxJetTablePlan>(
        OxJetTableDefWriter::plan(def, options.format, system, keepLayout));
    OxJetTablePlan& p = *t->plan;
    if (system) {
        const auto& flags = systemIndexFlags(which);
        for (size_t r = 0; r < p.reals.size(); ++r) p.reals[r].flags = flags[r];
    }
    t->encoder = std::make_unique<OxJetRowEncoder>(p);
    t->longs.resize(p.longColumns.size());
    t->longSlot.assign(p.def.columns.size(), -1);
    for (size_t i = 0; i < p.longColumns.size(); ++i)
        t->longSlot[p.longColumns[i]] = static_cast<int>(i);
    t->indexes.resize(p.reals.size());
    t->indexPages.resize(p.reals.size());
    t->storage.reals.resize(p.reals.size());
    t->storage.longColumnMaps.resize(p.longColumns.size());
    // Only user tables with a counter column start from the description's nextAutoNumber; engine
    // tables keep the default.
    if (!system)
        for (const OxJetColumn& c : p.def.columns)
            if (c.autoNumber)
                t->storage.autoNumber = def.nextAutoNumber;
    // The definition's size is known now; its pages come first, before the rows.
    const size_t bytes = OxJetTableDefWriter::encode(p, t->storage, options.format).size();
    const uint32_t count =
        static_cast<uint32_t>(OxJetTableDefWriter::pageCount(bytes, file.pageSize()));
    if (system && count != 1)
        throw OxJetError(L"internal error: an engine table needs more than one page");
    if (system) {
        // Engine tables use the pages create reserved, 2 to 5, so MSysObjects is always table Id
        // 2.
        t->definitionPages.push_back(2 + static_cast<uint32_t>(which));
    } else {
        const uint32_t first = file.take(count);
        for (uint32_t i = 0; i < count; ++i) t->definitionPages.push_back(first + i);
    }
    // Names are compared case-insensitively against every table, engine ones included, and against
    // the links already added.
    for (auto& existing : tables)
        if (OxText::equalsNoCase(existing->plan->def.name, p.def.name))
            throw OxJetError(oxFormat(L"the database already holds a table %s", p.def.name));
    for (const OxJetLink& l : links)
        if (OxText::equalsNoCase(l.name, p.def.name))
            throw OxJetError(oxFormat(L"the database already holds a link named %s", l.name));
    tables.push_back(std::move(t));
    return *tables.back();
}

// Ids kept from another file: not a table's (those are definition pages), none of the
// catalog's fixed objects, none twice.
void OxJetWriter::Impl::checkCarriedId(int32_t id) {
    if (id == 0)
        return;
    bool taken = (id > 0 && id < kRootContainer) || id == kRootContainer ||
                 id == kTablesContainer || id == kDatabasesContainer ||
                 id == kRelationshipsContainer || id == kDatabaseObject;
    for (const auto& o : catalogObjects) taken = taken || o.id == id;
    for (const auto& l : links) taken = taken || l.id == id;
    for (const auto& q : queries) taken = taken || q.id == id;
    if (taken)
        throw OxJetError(oxFormat(L"the catalog Id %d cannot be kept: it is taken", id));
}

// New documents (links, queries, relationships) are numbered above every Id kept.
int32_t OxJetWriter::Impl::firstFreeDocument() const {
    int32_t next = kFirstDocument;
    auto above = [&](int32_t id) {
        if (id < 0 && id >= next)
            next = id + 1;
    };
    for (const auto& o : catalogObjects) above(o.id);
    for (const auto& l : links) above(l.id);
    for (const auto& q : queries) above(q.id);
    return next;
}

// Finds user tables only, so engine tables cannot be used in relationships or hide a link name.
OxJetWriterTable* OxJetWriter::Impl::findTable(const std::wstring& name) {
    for (auto& t : tables)
        if (!t->system && OxText::equalsNoCase(t->plan->def.name, name))
            return t.get();
    return nullptr;
}

// Writes the free count at offset 2 and the row count at offset 12, then the page. A closed page
// is left alone, so calling this twice writes once.
void OxJetWriter::Impl::flushPage(OxJetWriterTable::Page& p) {
    if (!p.open)
        return;
    OxJetBytes::put16(&p.bytes[2], static_cast<uint16_t>(p.free));
    OxJetBytes::put16(&p.bytes[12], p.rows);
    file.write(p.number, p.bytes.data());
    p.open = false;
}

// Puts one row on p, opening a new page owned by owner when p is closed, full of rows, or short of
// bytes + 2. Each page taken is appended to owned, and page and index return the row's place.
void OxJetWriter::Impl::placeRow(OxJetWriterTable::Page& p, const std::vector<uint8_t>& bytes,
                                 uint32_t owner, std::vector<uint32_t>& owned, uint32_t& page,
                                 uint8_t& index) {
    if (p.open && (p.rows >= kMaxRowsPerPage || bytes.size() + 2 > p.free))
        flushPage(p);
    if (!p.open) {
        p.number = file.take();
        p.bytes.assign(file.pageSize(), 0);
        p.bytes[0] = 0x01;
        p.bytes[1] = 0x01;
        OxJetBytes::put32(&p.bytes[4], owner);
        p.rows = 0;
        p.free = file.pageSize() - kDataHeader;
        p.open = true;
        owned.push_back(p.number);
    }
    // Rows fill the page from its end; their offsets follow the header.
    const size_t end =
        p.rows == 0 ? file.pageSize() : OxJetBytes::u16(&p.bytes[kDataHeader + 2 * (p.rows - 1u)]);
    const size_t start = end - bytes.size();
    std::memcpy(&p.bytes[start], bytes.data(), bytes.size());
    OxJetBytes::put16(&p.bytes[kDataHeader + 2 * p.rows], static_cast<uint16_t>(start));
    page = p.number;
    index = static_cast<uint8_t>(p.rows);
    ++p.rows;
    p.free -= bytes.size() + 2;
}

// Stores one long value of a column and fills its header: the length word, then the place of the
// row or the first chain page.
void OxJetWriter::Impl::storeLong(OxJetWriterTable& t, size_t column,
                                  const std::vector<uint8_t>& data, uint8_t* header) {
    OxJetWriterTable::LongColumn& lc = t.longs[static_cast<size_t>(t.longSlot[column])];
    // Written at offset 4 of each long-value page in place of a table Id.
    static const uint8_t kOwner[4] = {'L', 'V', 'A', 'L'};
    OxJetWriterTable::Page page;
    auto startPage = [&](OxJetWriterTable::Page& p) {
        p.number = file.take();
        p.bytes.assign(file.pageSize(), 0);
        p.bytes[0] = 0x01;
        p.bytes[1] = 0x01;
        std::memcpy(&p.bytes[4], kOwner, 4);
        p.rows = 0;
        p.free = file.pageSize() - kDataHeader;
        p.open = true;
        lc.pages.push_back(p.number);
    };
    // The bare length is written first; a single-row value overwrites it with the kLongSingle flag
    // below, while a chain keeps it.
    OxJetBytes::put32(header, static_cast<uint32_t>(data.size()));
    // The column's open page is moved in from lc, used like placeRow does, and moved back, so it
    // stays open across rows until finishTable flushes it.
    if (data.size() <= kMaxLongRow) {
        // One row on the column's current long-value page.
        OxJetWriterTable::Page p;
        p.bytes = std::move(lc.page);
        p.number = lc.number;
        p.rows = lc.rows;
        p.free = lc.free;
        p.open = lc.open;
        if (p.open && (p.rows >= kMaxRowsPerPage || data.size() + 2 > p.free))
            flushPage(p);
        if (!p.open)
            startPage(p);
        uint32_t pg = 0;
        uint8_t row = 0;
        std::vector<uint32_t> unused;
        const size_t end = p.rows == 0 ? file.pageSize()
                                       : OxJetBytes::u16(&p.bytes[kDataHeader + 2 * (p.rows - 1u)]);
        const size_t start = end - data.size();
        std::memcpy(&p.bytes[start], data.data(), data.size());
        OxJetBytes::put16(&p.bytes[kDataHeader + 2 * p.rows], static_cast<uint16_t>(start));
        pg = p.number;
        row = static_cast<uint8_t>(p.rows);
        ++p.rows;
        p.free -= data.size() + 2;
        // Single-row form: length | kLongSingle, then (page << 8) | row, e.g. row 3 on page 40
        // gives 0x2803.
        OxJetBytes::put32(header, static_cast<uint32_t>(data.size()) | kLongSingle);
        OxJetBytes::put32(header + 4, (pg << 8) | row);
        lc.page = std::move(p.bytes);
        lc.number = p.number;
        lc.rows = p.rows;
        lc.free = p.free;
        lc.open = p.open;
        return;
    }
    // A chain: each piece fills a page of its own and names the next one.
    const size_t chunk = kMaxLongRow - 4;
    const uint32_t pieces = static_cast<uint32_t>((data.size() + chunk - 1) / chunk);
    std::vector<uint8_t> piece;
    uint32_t first = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
        startPage(page);
        if (i == 0)
            first = page.number;
        const size_t from = i * chunk;
        const size_t take = std::min(chunk, data.size() - from);
        piece.assign(4, 0);
        // Every piece but the last names page number + 1 at row 0, the page the next startPage
        // takes; the last piece's pointer stays zero.
        if (i + 1 < pieces)
            OxJetBytes::put32(piece.data(), (page.number + 1) << 8);
        piece.insert(piece.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                     data.begin() + static_cast<std::ptrdiff_t>(from + take));
        const size_t start = file.pageSize() - piece.size();
        std::memcpy(&page.bytes[start], piece.data(), piece.size());
        OxJetBytes::put16(&page.bytes[kDataHeader], static_cast<uint16_t>(start));
        page.rows = 1;
        page.free -= piece.size() + 2;
        // Chain pages are written at once and use their own Page, so the column's shared open page
        // is not disturbed.
        flushPage(page);
    }
    // A chain's header points at row 0 of the first piece's page.
    OxJetBytes::put32(header + 4, first << 8);
}

// Checks and normalizes a row, encodes it (storing long values on the way), places it on the
// table's data page and adds its key to every index data. storedKeys, when given, holds one
// optional ready-made key per index data.
void OxJetWriter::Impl::appendRow(OxJetWriterTable& t, const std::vector<OxJetValue>& values,
                                  const OxJetWriter::StoredKeys* storedKeys) {
    const OxJetTablePlan& p = *t.plan;
    const OxJetTableDef& def = p.def;
    if (values.size() != def.columns.size())
        throw OxJetError(oxFormat(L"table %s: a row of %u values for %u columns", def.name,
                                  values.size(), def.columns.size()));
    row.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const OxJetColumn& c = def.columns[i];
        row[i] = values[i];
        // A NULL counter value takes the next number. A given one raises the counter when larger:
        // with counter 5, a row giving 9 sets it to 9, and the next NULL gets 10.
        if (c.autoNumber) {
            if (row[i].isNull()) {
                if (t.storage.autoNumber == INT32_MAX)
                    throw OxJetError(
                        oxFormat(L"table %s: the counter %s ran out", def.name, c.name));
                row[i] = longValue(static_cast<int32_t>(++t.storage.autoNumber));
            } else {
                // Normalized here as well, so longValue is set before it is compared with the
                // counter.
                OxJetRowEncoder::normalize(c, row[i]);
                if (row[i].longValue > 0 &&
                    static_cast<uint32_t>(row[i].longValue) > t.storage.autoNumber)
                    t.storage.autoNumber = static_cast<uint32_t>(row[i].longValue);
            }
        }
        OxJetRowEncoder::normalize(c, row[i]);
        // Required is not enforced for Boolean columns, as in the property blob.
        if (row[i].isNull() && c.required && c.type != uint8_t(OxJetType::Boolean))
            throw OxJetError(oxFormat(L"table %s: column %s is required", def.name, c.name));
        if (!c.allowZeroLength && row[i].kind == OxJetValue::Text && row[i].text.empty())
            throw OxJetError(
                oxFormat(L"table %s: column %s does not allow empty text", def.name, c.name));
    }
    // The encoder calls storeLong for each Memo/OLE value, so the long-value pages are written
    // before the row's own page is chosen.
    t.encoder->encode(
        row, encoded,
        [&](size_t column, const std::vector<uint8_t>& data,
            uint8_t header[OxJetRowEncoder::kLongHeader]) { storeLong(t, column, data, header); });
    uint32_t page = 0;
    uint8_t index = 0;
    placeRow(t.page, encoded, t.definitionPages.front(), t.dataPages, page, index);
    for (size_t r = 0; r < p.reals.size(); ++r) {
        key.clear();
        bool hasNull = false;
        for (const OxJetIndexColumn& k : p.reals[r].columns) {
            const OxJetValue& v = row[k.column];
            hasNull = hasNull || v.isNull();
            // With a stored key the key is not built, but hasNull is still computed from the row.
            if (!storedKeys || !(*storedKeys)[r])
                OxJetIndexKey::append(key, def.columns[k.column], v, k.descending);
        }
        if (storedKeys && (*storedKeys)[r])
            key = *(*storedKeys)[r];
        else if (key.size() > OxJetIndexKey::kMaxKey)
            throw OxJetError(
                oxFormat(L"table %s, index %s: a key of %u bytes; keys longer than "
                         L"%u bytes are not known here",
                         def.name, def.indexes[r].name, key.size(), OxJetIndexKey::kMaxKey));
        // Index data with flag bit 0x08 refuse NULL key columns in user tables; engine tables are
        // exempt.
        if (hasNull && (p.reals[r].flags & 0x08) && !t.system)
            throw OxJetError(
                oxFormat(L"table %s: a NULL in the key of a primary or required index", def.name));
        t.indexes[r].add(key, page, index, hasNull);
    }
    // Counted after every index accepted the row; a throw above leaves the row already placed on
    // its page.
    ++t.storage.rowCount;
}

// Without a callback the keys are computed; otherwise each slot starts as nullptr and the callback
// may fill any of them, leaving the rest to be computed.
void OxJetWriter::Impl::appendEngineRow(OxJetWriterTable& t,
                                        const std::vector<OxJetValue>& values) {
    if (!engineKeys) {
        appendRow(t, values);
        return;
    }
    engineRowKeys.assign(t.plan->reals.size(), nullptr);
    engineKeys(t.plan->def, values, engineRowKeys);
    appendRow(t, values, &engineRowKeys);
}

// Flushes the data page and every long column's open page, then writes each index data's pages and
// records its root, distinct key count and page list. This must run before writeMaps, which maps
// those lists.
void OxJetWriter::Impl::finishTable(OxJetWriterTable& t) {
    if (t.finished)
        return;
    t.finished = true;
    flushPage(t.page);
    for (auto& lc : t.longs) {
        OxJetWriterTable::Page p;
        p.bytes = std::move(lc.page);
        p.number = lc.number;
        p.rows = lc.rows;
        p.free = lc.free;
        p.open = lc.open;
        flushPage(p);
        lc.open = false;
    }
    const OxJetTablePlan& p = *t.plan;
    for (size_t r = 0; r < p.reals.size(); ++r) {
        // def.indexes[r] names the index in error messages; this pairs index data r with index r.
        const OxJetIndex& ix = p.def.indexes[r];
        // Bit 0x01 of the index data's flags gives the bool passed to write; the label names the
        // index in any error.
        OxJetIndexWriter::Result res =
            t.indexes[r].write(file, t.definitionPages.front(), (p.reals[r].flags & 0x01) != 0,
                               oxFormat(L"table %s, index %s", p.def.name, ix.name));
        t.storage.reals[r].root = res.root;
        t.storage.reals[r].entries = res.distinctKeys;
        t.indexPages[r] = std::move(res.pages);
    }
}

namespace {
// The logical index of the table over exactly these columns (ascending) that an enforced
// relationship may take: one the description marked as a relationship's, not taken yet.
OxJetTablePlan::LogicalIndex* foreignKeyIndex(OxJetTablePlan& p,
                                              const std::vector<size_t>& columns) {
    for (auto& l : p.logicals) {
        const OxJetIndex& ix = p.def.indexes[l.index];
        if (!ix.foreignKey || l.foreignKey || ix.columns.size() != columns.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < columns.size(); ++k)
            same = same && ix.columns[k].column == columns[k] && !ix.columns[k].descending;
        if (same)
            return &l;
    }
    return nullptr;
}

// Index data over exactly these columns (ascending), unique if asked; -1 if none.
int realIndexOver(const OxJetTablePlan& p, const std::vector<size_t>& columns, bool unique) {
    for (size_t r = 0; r < p.reals.size(); ++r) {
        const auto& real = p.reals[r];
        bool same = real.columns.size() == columns.size() && (!unique || (real.flags & 0x01));
        for (size_t k = 0; same && k < columns.size(); ++k)
            same = real.columns[k].column == columns[k] && !real.columns[k].descending;
        if (same)
            return static_cast<int>(r);
    }
    return -1;
}
}  // namespace

// An enforced relationship keeps an index on each side, as the engine makes them: on the
// referencing table one named after the relationship over its columns, on the referenced
// table a hidden one (".rA", ...) over the columns referred to, which must be unique. Each
// shares the index data of an index the table has over the same columns.
void OxJetWriter::Impl::linkRelationships() {
    for (const OxJetRelationship& r : relationships) {
        if (!r.enforced)
            continue;
        // addRelationship already checked both tables and every column name, so neither lookup
        // fails here.
        OxJetWriterTable* from = findTable(r.table);
        OxJetWriterTable* to = findTable(r.referencedTable);
        std::vector<size_t> fromColumns, toColumns;
        for (const auto& [a, b] : r.columns) {
            fromColumns.push_back(static_cast<size_t>(from->plan->def.columnIndex(a)));
            toColumns.push_back(static_cast<size_t>(to->plan->def.columnIndex(b)));
        }
        // The number of the side's index (its place in the table's indexes).
        auto side = [&](OxJetWriterTable& t, const std::vector<size_t>& columns,
                        bool referenced) -> size_t {
            OxJetTablePlan& p = *t.plan;
            if (auto* kept = foreignKeyIndex(p, columns)) {
                kept->foreignKey = true;
                return kept->index;
            }
            const int real = realIndexOver(p, columns, referenced);
            if (real < 0)
                throw OxJetError(oxFormat(
                    referenced ? L"relationship %s: table %s needs a unique index over the "
                                 L"columns it refers to"
                               : L"relationship %s: table %s needs an index over its columns",
                    r.name, t.plan->def.name));
            auto named = [&](const std::wstring& name) {
                return std::any_of(p.def.indexes.begin(), p.def.indexes.end(), [&](const auto& x) {
                    return OxText::equalsNoCase(x.name, name);
                });
            };
            OxJetIndex ix;
            ix.name = r.name;
            // Runs only for the referenced side and takes the first free name from .rA to .rZ;
            // with .rA and .rB taken, the index is named .rC.
            for (wchar_t letter = L'A'; referenced; ++letter) {
                if (letter > L'Z')
                    throw OxJetError(
                        oxFormat(L"table %s is referred to by too many relationships", p.def.name));
                ix.name = std::wstring(L".r") + letter;
                if (!named(ix.name))
                    break;
            }
            // Reached with a taken name only on the referencing side, whose index bears the
            // relationship's name.
            if (named(ix.name))
                throw OxJetError(oxFormat(L"relationship %s: table %s has an index of its name",
                                          r.name, p.def.name));
            for (size_t c : columns) ix.columns.push_back({c, false});
            ix.foreignKey = true;
            p.def.indexes.push_back(ix);
            OxJetTablePlan::LogicalIndex l;
            l.index = p.def.indexes.size() - 1;
            l.real = static_cast<uint32_t>(real);
            l.foreignKey = true;
            p.logicals.push_back(l);
            // orderIndexes may reorder and reallocate logicals, so side returns the index number
            // and logical looks the entry up afterwards.
            OxJetTableDefWriter::orderIndexes(p);
            return l.index;
        };
        auto logical = [](OxJetWriterTable& t, size_t index) -> OxJetTablePlan::LogicalIndex& {
            for (auto& l : t.plan->logicals)
                if (l.index == index)
                    return l;
            throw OxJetError(L"internal error: a relationship's index was lost");
        };
        // Both sides are built before either reference is taken; for a table related to itself,
        // the second side's push_back would otherwise invalidate the first reference.
        const size_t fromIndex = side(*from, fromColumns, false);
        const size_t toIndex = side(*to, toColumns, true);
        OxJetTablePlan::LogicalIndex& referencing = logical(*from, fromIndex);
        OxJetTablePlan::LogicalIndex& referenced = logical(*to, toIndex);
        for (auto* l : {&referencing, &referenced}) {
            l->cascadeUpdates = r.cascadeUpdates;
            l->cascadeDeletes = r.cascadeDeletes;
        }
        // Each side records the other's index number and table Id (its first definition page),
        // with 2 marking the referencing side and 1 the referenced.
        referencing.relatedSide = 2;
        referencing.relatedIndex = static_cast<uint32_t>(referenced.index);
        referencing.relatedTable = to->definitionPages.front();
        referenced.relatedSide = 1;
        referenced.relatedIndex = static_cast<uint32_t>(referencing.index);
        referenced.relatedTable = from->definitionPages.front();
    }
}

// Appends every catalog row to the engine tables and then finishes them. The rows go in this
// order: containers, MSysDb, tables, links, queries, other entries and relationships, with their
// access rows in MSysACEs.
void OxJetWriter::Impl::writeCatalog() {
    auto& objects = *tables[kObjects];
    auto& relations = *tables[kRelationships];
    std::vector<OxJetValue> values(objects.plan->def.columns.size());
    // Clears every column before filling the common ones, so nothing from the previous entry leaks
    // into the next.
    auto object = [&](int32_t id, int32_t parent, const std::wstring& name, int16_t type,
                      int32_t flags) {
        for (auto& v : values) v = OxJetValue();
        values[0] = longValue(id);
        values[1] = longValue(parent);
        values[2] = textValue(name);
        values[3] = integerValue(type);
        values[4] = dateValue(now);
        values[5] = dateValue(now);
        values[7] = longValue(flags);
    };
    // The entry's owner, and its access rows, which name it by Id.
    std::vector<OxJetValue> ace(tables[kAces]->plan->def.columns.size());
    // Reads the Id from values[0], so object must run before grant. It sets the owner column and
    // adds one MSysACEs row per access entry.
    auto grant = [&](const OxJetAccess& access) {
        values[6] = binaryValue(access.owner);
        for (const OxJetAccess::Entry& e : access.entries) {
            ace[0] = values[0];
            ace[1] = binaryValue(e.sid);
            ace[2] = longValue(e.rights);
            ace[3] = booleanValue(e.inheritable);
            appendEngineRow(*tables[kAces], ace);
        }
    };
    // Engine entries take their access from options.engineAccess by name; a name not there gets no
    // owner and no access rows.
    auto grantEngine = [&](const wchar_t* name) {
        if (const auto it = options.engineAccess.find(name); it != options.engineAccess.end())
            grant(it->second);
    };
    auto add = [&]() { appendEngineRow(objects, values); };
    object(kTablesContainer, kRootContainer, L"Tables", kTypeContainer, kSystemObject);
    grantEngine(L"Tables");
    add();
    object(kDatabasesContainer, kRootContainer, L"Databases", kTypeContainer, kSystemObject);
    grantEngine(L"Databases");
    add();
    object(kRelationshipsContainer, kRootContainer, L"Relationships", kTypeContainer,
           kSystemObject);
    grantEngine(L"Relationships");
    add();
    object(kDatabaseObject, kDatabasesContainer, L"MSysDb", kTypeDatabase, kSystemObject);
    grantEngine(L"MSysDb");
    // A raw blob in the options is stored as is; otherwise the blob is built from the name/value
    // pairs.
    if (!options.databasePropertyBlob.empty()) {
        values[14] = binaryValue(options.databasePropertyBlob);
    } else {
        OxJetPropertyBlob::Block db;
        for (const auto& [name, value] : options.databaseProperties)
            db.stored.push_back(OxJetPropertyBlob::fromText(name, value));
        values[14] = binaryValue(OxJetPropertyBlob::build({db}));
    }
    add();
    int32_t document = firstFreeDocument();
    // A kept Id is used as it stands; 0 takes the next number counting up from firstFreeDocument.
    auto idOf = [&](int32_t kept) { return kept != 0 ? kept : document++; };
    for (auto& t : tables) {
        // A table's Id is its first definition page. Engine tables carry kSystemObject and no
        // property blob, user tables their catalog flags and built blob.
        object(static_cast<int32_t>(t->definitionPages.front()), kTablesContainer,
               t->plan->def.name, kTypeTable,
               static_cast<int32_t>(t->system ? kSystemObject : t->catalogFlags));
        values[14] = binaryValue(t->system ? std::vector<uint8_t>() : propertyBlob(t->plan->def));
        if (t->system)
            grantEngine(t->plan->def.name.c_str());
        else
            grant(t->access);
        add();
    }
    for (const OxJetLink& l : links) {
        // A link with no database is written as an ODBC link and gets no Database column.
        const bool odbc = l.database.empty();
        object(idOf(l.id), kTablesContainer, l.name, odbc ? kTypeOdbcLink : kTypeLink,
               static_cast<int32_t>(l.flags));
        if (!odbc)
            values[8] = textValue(l.database);
        if (!l.connect.empty())
            values[9] = textValue(l.connect);
        values[10] = textValue(l.foreignName);
        values[13] = binaryValue(l.lv);
        values[14] = binaryValue(l.properties);
        values[16] = binaryValue(l.lvExtra);
        grant(l.access);
        add();
    }
    std::vector<OxJetValue> query(tables[kQueries]->plan->def.columns.size());
    for (const OxJetQuery& q : queries) {
        const int32_t id = idOf(q.id);
        object(id, kTablesContainer, q.name, kTypeQuery, static_cast<int32_t>(q.flags));
        values[13] = binaryValue(q.lv);
        values[14] = binaryValue(q.properties);
        values[16] = binaryValue(q.lvExtra);
        grant(q.access);
        add();
        // Each stored query row is prefixed with the query's Id; addQuery checked its width.
        for (const auto& r : q.rows) {
            query[0] = longValue(id);
            std::copy(r.begin(), r.end(), query.begin() + 1);
            appendEngineRow(*tables[kQueries], query);
        }
    }
    for (const OxJetCatalogObject& o : catalogObjects) {
        object(o.id, o.parentId, o.name, o.type, static_cast<int32_t>(o.flags));
        values[13] = binaryValue(o.lv);
        values[14] = binaryValue(o.properties);
        values[16] = binaryValue(o.lvExtra);
        grant(o.access);
        add();
    }
    std::vector<OxJetValue> rel(relations.plan->def.columns.size());
    for (const OxJetRelationship& r : relationships) {
        // Relationships always take new Ids, after every idOf call above, so they never collide
        // with links or queries.
        object(document++, kRelationshipsContainer, r.name, kTypeRelationship, 0);
        values[14] = binaryValue(r.properties);
        grant(r.access);
        add();
        // Example: an enforced relationship with cascading deletes stores 0x1000; a one-to-one one
        // that is not enforced stores 0x3.
        uint32_t grbit = 0;
        if (r.oneToOne)
            grbit |= kOneToOne;
        if (!r.enforced)
            grbit |= kNotEnforced;
        if (r.cascadeUpdates)
            grbit |= kCascadeUpdates;
        if (r.cascadeDeletes)
            grbit |= kCascadeDeletes;
        if (r.cascadeNulls)
            grbit |= kCascadeNulls;
        // One MSysRelationships row per column pair, each carrying the pair count and its
        // position.
        for (size_t k = 0; k < r.columns.size(); ++k) {
            rel[0] = textValue(r.name);
            rel[1] = longValue(static_cast<int32_t>(grbit));
            rel[2] = longValue(static_cast<int32_t>(r.columns.size()));
            rel[3] = longValue(static_cast<int32_t>(k));
            rel[4] = textValue(r.table);
            rel[5] = textValue(r.columns[k].first);
            rel[6] = textValue(r.referencedTable);
            rel[7] = textValue(r.columns[k].second);
            appendEngineRow(relations, rel);
        }
    }
    // Only after every catalog row is appended; the rows for the engine tables themselves were
    // added above.
    for (size_t s = 0; s < kSystemTables; ++s) finishTable(*tables[s]);
}

// Gives every table its usage-map rows after all tables are finished and before the definitions,
// which must record the places returned here.
void OxJetWriter::Impl::writeMaps() {
    // Map rows go onto pages of their own; reference rows bring bitmap pages with them.
    OxJetWriterTable::Page mapPage;
    std::vector<uint32_t> mapPages;
    // Encodes a page list into a map row, writes any bitmap pages at once, and puts the row on the
    // shared map pages with owner 0. It returns the row's place as (page << 8) | row.
    auto place = [&](const std::vector<uint32_t>& pages) -> uint32_t {
        OxJetUsageMap::Encoded e =
            OxJetUsageMap::encode(pages, file.pageSize(), [&]() { return file.take(); });
        for (const auto& [number, bytes] : e.bitmapPages) file.write(number, bytes.data());
        uint32_t page = 0;
        uint8_t row = 0;
        placeRow(mapPage, e.row, 0, mapPages, page, row);
        return (page << 8) | row;
    };
    for (auto& t : tables) {
        // Both the owned and the free map are built from the table's data pages.
        t->storage.ownedMap = place(t->dataPages);
        t->storage.freeMap = place(t->dataPages);
        for (size_t i = 0; i < t->longs.size(); ++i)
            t->storage.longColumnMaps[i] = {place(t->longs[i].pages), place(t->longs[i].pages)};
        for (size_t r = 0; r < t->indexPages.size(); ++r)
            t->storage.reals[r].map = place(t->indexPages[r]);
    }
    // The last map page is still open and is written here.
    flushPage(mapPage);
}

// Encodes each definition with its final storage and writes it across the table's definition
// pages.
void OxJetWriter::Impl::writeDefinitions() {
    for (auto& t : tables) {
        const std::vector<uint8_t> bytes =
            OxJetTableDefWriter::encode(*t->plan, t->storage, options.format);
        // A relationship's indexes may have made it longer.
        while (t->definitionPages.size() <
               OxJetTableDefWriter::pageCount(bytes.size(), file.pageSize()))
            t->definitionPages.push_back(file.take());
        const auto pages =
            OxJetTableDefWriter::paginate(bytes, t->definitionPages, file.pageSize());
        for (size_t i = 0; i < pages.size(); ++i)
            file.write(t->definitionPages[i], pages[i].data());
    }
}

// Runs the whole finishing sequence; each step depends on the page numbers and storage fixed by
// the steps before it.
void OxJetWriter::Impl::commit() {
    if (current)
        finishTable(*current);
    current = nullptr;
    // An ACE file's tables for complex columns, unless carried from another file.
    if (options.format == OxJetFormat::Ace12)
        for (const EngineTable& e : complexTypeTables()) {
            bool held = false;
            for (const auto& t : tables)
                held = held || OxText::equalsNoCase(t->plan->def.name, e.def.name);
            if (held)
                continue;
            OxJetWriterTable& t = newTable(e.def, false, kObjects, true);
            t.catalogFlags = e.catalogFlags;
            finishTable(t);
        }
    // Relationships must be tied to indexes before the catalog and definitions, because they can
    // add indexes and make definitions longer.
    linkRelationships();
    writeCatalog();
    writeMaps();
    writeDefinitions();
    // Page 1 keeps the global map of free pages: none inside the file, every page of the
    // map's window past its end (as the engine marks them); a second, empty map follows.
    OxJetWriterTable::Page global;
    global.bytes.assign(file.pageSize(), 0);
    global.bytes[0] = 0x01;
    global.bytes[1] = 0x01;
    // The global map page names page 1 as its owner.
    OxJetBytes::put32(&global.bytes[4], 1);
    global.number = 1;
    global.free = file.pageSize() - kDataHeader;
    global.open = true;
    std::vector<uint8_t> freeRow(OxJetUsageMap::kRowSize, 0);
    // Bits start at byte 5 of the row. With 40 pages in the file, bits 40 upward are set and pages
    // 0 to 39 stay clear.
    for (uint32_t f = file.pageCount(); f < (OxJetUsageMap::kRowSize - 5) * 8; ++f)
        freeRow[5 + f / 8] |= static_cast<uint8_t>(1u << (f % 8));
    std::vector<uint32_t> unused;
    uint32_t page = 0;
    uint8_t row = 0;
    placeRow(global, freeRow, 1, unused, page, row);
    placeRow(global, std::vector<uint8_t>(OxJetUsageMap::kRowSize, 0), 1, unused, page, row);
    flushPage(global);
    // The header is written last, after every other page is in place.
    const std::vector<uint8_t> header =
        OxJetPageFile::encodeHeader(options.format, options.password, now, file.pageSize());
    file.write(0, header.data());
    file.commit();
}

OxJetWriter::OxJetWriter(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}

OxJetWriter::~OxJetWriter() = default;

// Only the first message is kept. The output file is discarded on every failure, and false is
// returned for the caller to pass on.
bool OxJetWriter::fail(const std::wstring& message) {
    if (m_error.empty())
        m_error = message;
    m->file.discard();
    return false;
}

// Once an error is set, every later step returns false without running. OxJetError and bad_alloc
// become a failure; any other exception passes through.
template <class F>
bool OxJetWriter::guarded(F&& step) {
    if (!m_error.empty())
        return false;
    try {
        step();
        return true;
    } catch (const OxJetError& e) {
        return fail(e.message());
    } catch (const std::bad_alloc&) {
        return fail(L"out of memory while writing the database");
    }
}

// Returns null with the message in error when the options are refused or the engine tables cannot
// be planned; nothing is kept then.
std::unique_ptr<OxJetWriter> OxJetWriter::create(const std::wstring& path,
                                                 const OxJetWriteOptions& options,
                                                 std::wstring& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    try {
        if (options.format != OxJetFormat::Jet4 && options.format != OxJetFormat::Ace12)
            throw OxJetError(L"files are written in the Jet 4 (.mdb) or ACE 12 (.accdb) format");
        // The limit counts UTF-16 code units, not bytes.
        if (OxText::toUtf16(options.password).size() > 20)
            throw OxJetError(L"a database password has at most 20 characters");
        // A zero options.created means the current time is used.
        impl->now = options.created != 0 ? options.created : OxDateTime::now().serial();
        impl->file.create(path, kPageSize);
        // Takes pages 0 to 5 so that later takes start after the engine's definition pages, which
        // newTable then uses by number.
        impl->file.take(2 + kSystemTables);  // the header, the global map, the engine's tables
        for (size_t s = 0; s < kSystemTables; ++s)
            impl->newTable(systemTable(static_cast<SystemTable>(s)), true,
                           static_cast<SystemTable>(s));
    } catch (const OxJetError& e) {
        error = e.message();
        return nullptr;
    }
    return std::unique_ptr<OxJetWriter>(new OxJetWriter(std::move(impl)));
}

// Starts a new current table and finishes the previous one first, so rows can only be added to the
// table added last.
bool OxJetWriter::addTable(const OxJetTableDef& def, uint32_t catalogFlags, bool keepLayout,
                           const OxJetAccess& access) {
    return guarded([&] {
        // The engine's and the application's own tables (kept from a file) may use names
        // a user may not.
        if (!(catalogFlags & kSystemFlags))
            OxJetTableDefWriter::checkNames(def);
        if (m->current)
            m->finishTable(*m->current);
        m->current = &m->newTable(def, false, kObjects, keepLayout);
        m->current->catalogFlags = catalogFlags;
        m->current->access = access;
    });
}

// The current table's Id is its first definition page; with no table added it is 0.
int32_t OxJetWriter::tableId() const {
    return m->current ? static_cast<int32_t>(m->current->definitionPages.front()) : 0;
}

bool OxJetWriter::addRow(const std::vector<OxJetValue>& values, const StoredKeys* storedKeys) {
    return guarded([&] {
        if (!m->current)
            throw OxJetError(L"a row needs a table: add one first");
        // Stored keys must have one slot per index data of the current table.
        if (storedKeys && storedKeys->size() != m->current->plan->reals.size())
            throw OxJetError(L"internal error: stored keys for another table's indexes");
        m->appendRow(*m->current, values, storedKeys);
    });
}

// Replaces any earlier callback; it applies to engine-table rows written at commit.
void OxJetWriter::reuseEngineKeys(EngineKeys keys) {
    m->engineKeys = std::move(keys);
}

bool OxJetWriter::addLink(const OxJetLink& link) {
    return guarded([&] {
        oxJetCheckName(link.name, L"table");
        // Conflicts are checked against tables added so far; tables added later are checked
        // against links in newTable.
        if (m->findTable(link.name))
            throw OxJetError(oxFormat(L"the database already holds a table %s", link.name));
        for (const OxJetLink& l : m->links)
            if (OxText::equalsNoCase(l.name, link.name))
                throw OxJetError(oxFormat(L"the database already holds a link named %s", l.name));
        // A link needs a foreign table name and either a database or a connect string.
        if (link.foreignName.empty() || (link.database.empty() && link.connect.empty()))
            throw OxJetError(oxFormat(L"the link %s names no table or no source", link.name));
        m->checkCarriedId(link.id);
        m->links.push_back(link);
    });
}

bool OxJetWriter::addRelationship(const OxJetRelationship& r) {
    return guarded([&] {
        oxJetCheckName(r.name, L"relationship");
        // Both tables must already be added; whether the relationship can be enforced is only
        // known at commit.
        OxJetWriterTable* from = m->findTable(r.table);
        OxJetWriterTable* to = m->findTable(r.referencedTable);
        if (!from || !to)
            throw OxJetError(oxFormat(L"relationship %s: both tables must be added first", r.name));
        if (r.columns.empty())
            throw OxJetError(oxFormat(L"relationship %s joins no columns", r.name));
        for (const auto& [a, b] : r.columns)
            if (from->plan->def.columnIndex(a) < 0 || to->plan->def.columnIndex(b) < 0)
                throw OxJetError(
                    oxFormat(L"relationship %s names a column its tables lack", r.name));
        m->relationships.push_back(r);
    });
}

bool OxJetWriter::addQuery(const OxJetQuery& query) {
    return guarded([&] {
        oxJetCheckName(query.name, L"query");
        m->checkCarriedId(query.id);
        // A query row covers every MSysQueries column but ObjectId, which writeCatalog fills in.
        const size_t width = m->tables[kQueries]->plan->def.columns.size() - 1;
        for (const auto& r : query.rows)
            if (r.size() != width)
                throw OxJetError(oxFormat(L"query %s: a row of %u values for %u columns",
                                          query.name, r.size(), width));
        m->queries.push_back(query);
    });
}

bool OxJetWriter::addCatalogObject(const OxJetCatalogObject& object) {
    return guarded([&] {
        // A catalog entry must carry its own Id, which checkCarriedId then checks against the
        // others.
        if (object.id == 0)
            throw OxJetError(oxFormat(L"the catalog entry %s has no Id", object.name));
        m->checkCarriedId(object.id);
        m->catalogObjects.push_back(object);
    });
}

bool OxJetWriter::commit() {
    // Any failure discards the file, and afterwards every call returns false.
    return guarded([&] { m->commit(); });
}
