#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/OxJetSchema.h"

// The physical shape of a table the writer lays out: where each column's value sits in a
// row, which index data the indexes share, and the bytes of its definition once the pages
// of its parts are known.
struct OxJetTablePlan {
    struct RealIndex {
        std::vector<OxJetIndexColumn> columns;  // positions in the table's columns
        uint8_t flags = 0;
    };
    struct LogicalIndex {
        size_t index = 0;  // position in the table's indexes
        uint32_t real = 0;
        // The engine's index behind an enforced relationship: which side this table is (1
        // referenced, 2 referencing), the other side's index and definition page, and
        // whether changes cascade.
        bool foreignKey = false;
        uint8_t relatedSide = 0;
        uint32_t relatedIndex = 0xFFFFFFFF;
        uint32_t relatedTable = 0;
        bool cascadeUpdates = false;
        bool cascadeDeletes = false;
    };
    OxJetTableDef def;  // columns with their layout filled in
    std::vector<RealIndex> reals;
    std::vector<LogicalIndex> logicals;  // in stored order (by name)
    std::vector<size_t> longColumns;     // positions of Memo and OLE columns, in stored order
    uint16_t fixedSize = 0;              // bytes of the fixed part of a row
    uint16_t varColumns = 0;
    uint16_t columnSlots = 0;  // the highest column number + 1 (deleted columns keep theirs)
    bool system = false;
};

// Where the parts of a table ended up, for its definition.
struct OxJetTableStorage {
    uint32_t rowCount = 0;
    uint32_t autoNumber = 0;  // the last counter value handed out
    uint32_t ownedMap = 0;    // usage-map rows: row | page << 8
    uint32_t freeMap = 0;
    std::vector<std::pair<uint32_t, uint32_t>> longColumnMaps;  // per OxJetTablePlan::longColumns
    struct Index {
        uint32_t map = 0;
        uint32_t root = 0;
        uint32_t entries = 0;
    };
    std::vector<Index> reals;  // per OxJetTablePlan::reals
};

class OxJetTableDefWriter {
public:
    // Lays out a new table: column numbers in the order given, fixed offsets, variable
    // slots. Throws OxJetError for what the format cannot hold (too many columns, a row
    // too wide, an unknown type, an index over a column it cannot key).
    // keepLayout takes the columns' numbers, slots and offsets as given (a table read from a
    // file, whose rows keep their layout).
    static OxJetTablePlan plan(const OxJetTableDef& def, OxJetFormat format, bool system,
                               bool keepLayout = false);
    // Puts the logical indexes in the order the definition keeps them (by name).
    static void orderIndexes(OxJetTablePlan& plan);
    // Throws OxJetError for a name of the table, a column or an index the engine refuses.
    static void checkNames(const OxJetTableDef& def);
    // The definition's bytes, before they are cut into pages.
    static std::vector<uint8_t> encode(const OxJetTablePlan& plan, const OxJetTableStorage& storage,
                                       OxJetFormat format);
    // The definition cut into pages (the first whole, each further one behind an 8-byte
    // header chaining them).
    static size_t pageCount(size_t bytes, uint32_t pageSize);
    static std::vector<std::vector<uint8_t>> paginate(const std::vector<uint8_t>& bytes,
                                                      const std::vector<uint32_t>& pages,
                                                      uint32_t pageSize);
    // The 25 bytes of one column's descriptor, as encode() writes it.
    static void encodeColumn(const OxJetColumn& c, uint8_t* out, OxJetFormat format);
};
