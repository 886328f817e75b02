/*
 * Turns a table definition into the bytes and pages that describe it in the file. plan checks the
 * columns and indexes, gives each column its number and either a fixed offset or a variable slot,
 * builds one real index per declared index, and sorts the logical indexes by name. encode takes
 * that plan and the storage pointers for the table's parts and emits the definition: a fixed
 * header, per-real-index counts, column descriptors and names in case-insensitive name order, real
 * and logical index descriptors, index names and the long-column maps. pageCount gives the number
 * of pages needed, and paginate splits the bytes over those pages, chaining each page to the next.
 */
#include "platform/jet/OxJetTableDefWriter.h"

#include <algorithm>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetError.h"
#include "platform/jet/OxJetIndexKey.h"

namespace {
// Constants every definition the engine writes carries.
constexpr uint32_t kTableMagic = 1625;
// Opens each real index descriptor that encode writes.
constexpr uint32_t kIndexMagic = 1923;
constexpr uint8_t kUserTable = 0x4E;
constexpr uint8_t kSystemTable = 0x53;
// kHeader is the byte count of the definition's fixed header, and kColumnEntry is the size of one
// column descriptor, which encodeColumn fills and encode copies.
constexpr size_t kHeader = 63;
constexpr size_t kColumnEntry = 25;
// These are the limits plan enforces: columns per table and per index, Text characters, Binary
// bytes, and the bytes of the smallest possible row.
constexpr size_t kMaxColumns = 255;
constexpr size_t kMaxIndexColumns = 10;
constexpr size_t kMaxText = 255;
constexpr size_t kMaxBinary = 510;
constexpr size_t kMaxRow = 4060;

// These are column flag bits for descriptor byte 15. encodeColumn sets Updatable on every column
// and then ORs the column's otherFlags over them.
constexpr uint8_t kFlagFixed = 0x01;
constexpr uint8_t kFlagUpdatable = 0x02;
constexpr uint8_t kFlagAutoLong = 0x04;
constexpr uint8_t kFlagAutoGuid = 0x40;
constexpr uint8_t kFlagHyperlink = 0x80;
// These are real index flag bits. plan always sets kIndexBase, and a primary key also gets Unique
// and Required.
constexpr uint8_t kIndexUnique = 0x01;
constexpr uint8_t kIndexIgnoreNulls = 0x02;
constexpr uint8_t kIndexRequired = 0x08;
constexpr uint8_t kIndexBase = 0x80;

// Memo and OLE columns get length 0 in plan and an entry in the plan's long-column list.
bool isLong(uint8_t type) {
    return type == uint8_t(OxJetType::Memo) || type == uint8_t(OxJetType::OleObject);
}

// These are the types plan accepts for a column that is not carriedRaw. BigInt is accepted only
// when the format compares at or above Ace16, and any other type code, including unknown ones, is
// refused.
bool writable(uint8_t type, OxJetFormat format) {
    switch (static_cast<OxJetType>(type)) {
        case OxJetType::Boolean:
        case OxJetType::Byte:
        case OxJetType::Integer:
        case OxJetType::Long:
        case OxJetType::Currency:
        case OxJetType::Single:
        case OxJetType::Double:
        case OxJetType::DateTime:
        case OxJetType::Binary:
        case OxJetType::Text:
        case OxJetType::OleObject:
        case OxJetType::Memo:
        case OxJetType::ReplicationId:
        case OxJetType::Numeric:
            return true;
        case OxJetType::BigInt:
            return format >= OxJetFormat::Ace16;
        default:
            return false;
    }
}

// Little-endian: 0x1234 appends 0x34 and then 0x12.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length prefix counts bytes, not characters, so the name "Id" writes 4 and then 'I' and 'd'
// as two 16-bit units.
void putName(std::vector<uint8_t>& out, const std::wstring& name) {
    const std::u16string u = OxText::toUtf16(name);
    put16(out, static_cast<uint16_t>(u.size() * 2));
    for (char16_t c : u) put16(out, static_cast<uint16_t>(c));
}

// This is the case-insensitive order used for columns, long columns and logical indexes, so all
// three sections of the definition agree.
bool lessByName(const std::wstring& a, const std::wstring& b) {
    return OxText::compareNoCase(a, b) < 0;
}
}  // namespace

// Throws on the first refused name. Index names are checked only for indexes that are not foreign
// keys.
void OxJetTableDefWriter::checkNames(const OxJetTableDef& def) {
    oxJetCheckName(def.name, L"table");
    for (const OxJetColumn& c : def.columns) oxJetCheckName(c.name, L"column");
    // The engine names its side of a relationship itself (".rA").
    for (const OxJetIndex& ix : def.indexes)
        if (!ix.foreignKey)
            oxJetCheckName(ix.name, L"index");
}

// Works on a copy of def held in p.def, so the caller's definition is left as it was. Every check
// throws OxJetError naming the table and the column or index at fault.
OxJetTablePlan OxJetTableDefWriter::plan(const OxJetTableDef& def, OxJetFormat format, bool system,
                                         bool keepLayout) {
    if (def.columns.empty())
        throw OxJetError(oxFormat(L"table %s has no columns", def.name));
    if (def.columns.size() > kMaxColumns)
        throw OxJetError(oxFormat(L"table %s has %u columns; a table holds at most %u", def.name,
                                  def.columns.size(), kMaxColumns));
    OxJetTablePlan p;
    p.def = def;
    p.system = system;
    uint16_t fixedOffset = 0, varIndex = 0;
    // A new table shows its columns in the order given (the engine's own tables keep 0).
    bool numberDisplay = !system;
    // Display indexes are numbered only when no column has one yet. A single nonzero displayIndex
    // keeps all of them as given.
    for (const OxJetColumn& c : def.columns) numberDisplay = numberDisplay && c.displayIndex == 0;
    for (size_t i = 0; i < p.def.columns.size(); ++i) {
        OxJetColumn& c = p.def.columns[i];
        // Each column is compared with every earlier one, ignoring case. The check runs in both
        // modes, because keepLayout only skips the layout steps further down.
        for (size_t j = 0; j < i; ++j)
            if (OxText::equalsNoCase(p.def.columns[j].name, c.name))
                throw OxJetError(oxFormat(L"table %s names column %s twice", def.name, c.name));
        // A carriedRaw column passes with whatever type code it holds.
        if (!writable(c.type, format) && !c.carriedRaw)
            throw OxJetError(oxFormat(L"column %s of %s: %s columns cannot be written", c.name,
                                      def.name, oxJetTypeName(c.type)));
        const bool text = c.type == uint8_t(OxJetType::Text);
        // Text size counts characters (1 to 255) and Binary size counts bytes (1 to 510). Zero is
        // refused for both.
        if (text && (c.size == 0 || c.size > kMaxText))
            throw OxJetError(oxFormat(L"column %s of %s: a text column holds 1 to %u characters",
                                      c.name, def.name, kMaxText));
        if (c.type == uint8_t(OxJetType::Binary) && (c.size == 0 || c.size > kMaxBinary))
            throw OxJetError(oxFormat(L"column %s of %s: a binary column holds 1 to %u bytes",
                                      c.name, def.name, kMaxBinary));
        // Precision must be 1 to 28, and scale must not exceed precision, so precision 10 with
        // scale 12 throws.
        if (c.type == uint8_t(OxJetType::Numeric) &&
            (c.precision < 1 || c.precision > 28 || c.scale > c.precision))
            throw OxJetError(oxFormat(
                L"column %s of %s: a decimal needs a precision of 1 to 28 and a scale not above it",
                c.name, def.name));
        if (c.autoNumber && c.type != uint8_t(OxJetType::Long))
            throw OxJetError(oxFormat(L"column %s of %s: only a Long Integer counts automatically",
                                      c.name, def.name));
        // A raw column keeps its stored length when fixed and counts as variable otherwise. A new
        // column takes its type's fixed width, where 0 means variable.
        const uint16_t width =
            c.carriedRaw ? (c.fixed ? c.length : uint16_t(0)) : oxJetFixedWidth(c.type);
        // With keepLayout, no column is renumbered or moved. The loop only tracks the end of the
        // furthest fixed column and one past the highest variable slot, so fixedSize and
        // varColumns cover the layout as given.
        if (keepLayout) {
            fixedOffset = std::max<uint16_t>(
                fixedOffset, c.fixed ? static_cast<uint16_t>(c.fixedOffset + c.length) : 0);
            if (!c.fixed)
                varIndex = std::max<uint16_t>(varIndex, static_cast<uint16_t>(c.varIndex + 1));
            continue;
        }
        c.number = static_cast<uint16_t>(i);
        if (numberDisplay)
            c.displayIndex = static_cast<uint16_t>(i);
        // Boolean is treated as fixed even when its width is 0.
        c.fixed = width != 0 || c.type == uint8_t(OxJetType::Boolean);
        // Fixed columns are packed in the order given. For example, a 4-byte column, then a Text
        // column, then an 8-byte column sit at offsets 0 and 4. The Text column takes slot 0, the
        // third column records varIndex 1, and fixedOffset ends at 12.
        if (c.fixed) {
            c.length = width;
            c.fixedOffset = fixedOffset;
            c.varIndex = varIndex;  // the descriptor counts the variable columns before it
            fixedOffset = static_cast<uint16_t>(fixedOffset + width);
        } else {
            // Text length is in UTF-16 bytes, so size 50 gives 100. Memo and OLE columns get 0,
            // and a raw column keeps its own length.
            if (!c.carriedRaw)
                c.length = text ? static_cast<uint16_t>(c.size * 2)
                                : (isLong(c.type) ? 0 : static_cast<uint16_t>(c.size));
            c.fixedOffset = 0;
            c.varIndex = varIndex++;
        }
    }
    p.fixedSize = fixedOffset;
    p.varColumns = varIndex;
    // columnSlots is one past the highest column number, not the column count, so numbers kept
    // with gaps under keepLayout still fit.
    for (const OxJetColumn& c : p.def.columns)
        p.columnSlots = std::max<uint16_t>(p.columnSlots, static_cast<uint16_t>(c.number + 1));
    p.def.variableColumns = varIndex;
    // The smallest row: the column count, the fixed part, every offset and the null mask.
    const size_t minimum =
        2 + fixedOffset + (varIndex ? 2u * varIndex + 4 : 0) + (p.def.columns.size() + 7u) / 8;
    if (minimum > kMaxRow)
        throw OxJetError(
            oxFormat(L"table %s: its fixed columns need %u bytes a row; a row holds "
                     L"at most %u",
                     def.name, minimum, kMaxRow));

    // longColumns follows the same name order that encode uses for descriptors. This is also the
    // order in which encode reads OxJetTableStorage::longColumnMaps.
    std::vector<size_t> order(p.def.columns.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return lessByName(p.def.columns[a].name, p.def.columns[b].name);
    });
    for (size_t i : order)
        if (isLong(p.def.columns[i].type))
            p.longColumns.push_back(i);

    // Only one index may be primary, and primary records whether an earlier index already was.
    bool primary = false;
    for (size_t i = 0; i < p.def.indexes.size(); ++i) {
        const OxJetIndex& ix = p.def.indexes[i];
        for (size_t j = 0; j < i; ++j)
            if (OxText::equalsNoCase(p.def.indexes[j].name, ix.name))
                throw OxJetError(oxFormat(L"table %s names index %s twice", def.name, ix.name));
        if (ix.columns.empty() || ix.columns.size() > kMaxIndexColumns)
            throw OxJetError(oxFormat(L"index %s of %s: an index has 1 to %u columns", ix.name,
                                      def.name, kMaxIndexColumns));
        if (ix.primary && primary)
            throw OxJetError(oxFormat(L"table %s has two primary keys", def.name));
        primary = primary || ix.primary;
        for (const OxJetIndexColumn& k : ix.columns) {
            if (k.column >= p.def.columns.size())
                throw OxJetError(oxFormat(L"index %s of %s names no column", ix.name, def.name));
            const OxJetColumn& c = p.def.columns[k.column];
            // Indexability is checked only for user tables. Indexes on system tables and on raw
            // columns are not checked.
            if (!system && !OxJetIndexKey::indexable(c.type) && !c.carriedRaw)
                throw OxJetError(oxFormat(L"index %s of %s: %s columns cannot be indexed (%s)",
                                          ix.name, def.name, oxJetTypeName(c.type), c.name));
        }
        // Each declared index gets its own real index and a logical entry with the same position,
        // so real i serves logical i. orderIndexes then moves only the logicals.
        OxJetTablePlan::RealIndex real;
        real.columns = ix.columns;
        real.flags = kIndexBase;
        if (ix.unique || ix.primary)
            real.flags |= kIndexUnique;
        if (ix.ignoreNulls)
            real.flags |= kIndexIgnoreNulls;
        if (ix.required || ix.primary)
            real.flags |= kIndexRequired;
        p.reals.push_back(real);
        p.logicals.push_back({i, static_cast<uint32_t>(i)});
    }
    // The reals stay in declaration order while the logicals move to name order. encode writes
    // each section in its own order.
    orderIndexes(p);
    return p;
}

void OxJetTableDefWriter::orderIndexes(OxJetTablePlan& p) {
    // The sort is stable, so names that are equal when case is ignored keep their declaration
    // order.
    std::stable_sort(p.logicals.begin(), p.logicals.end(), [&](const auto& a, const auto& b) {
        return lessByName(p.def.indexes[a.index].name, p.def.indexes[b.index].name);
    });
}

void OxJetTableDefWriter::encodeColumn(const OxJetColumn& c, uint8_t* e, OxJetFormat format) {
    (void)format;
    // All 25 bytes are cleared first, so fields that are never set, such as bytes 17 to 20, stay
    // zero.
    std::fill(e, e + kColumnEntry, 0);
    e[0] = c.type;
    OxJetBytes::put32(e + 1, kTableMagic);
    OxJetBytes::put16(e + 5, c.number);
    OxJetBytes::put16(e + 7, c.varIndex);
    OxJetBytes::put16(e + 9, c.displayIndex);
    // Bytes from offset 11 depend on the type: precision and scale for Decimal, a 32-bit id for
    // Complex, and a sort order otherwise.
    if (c.type == uint8_t(OxJetType::Numeric)) {
        e[11] = c.precision;
        e[12] = c.scale;
    } else if (c.type == uint8_t(OxJetType::Complex)) {
        OxJetBytes::put32(e + 11, c.complexId);
    } else {
        OxJetBytes::put16(e + 11, c.sortOrder);
    }
    e[14] = c.sortVersion;
    uint8_t flags = kFlagUpdatable;
    if (c.fixed)
        flags |= kFlagFixed;
    if (c.autoNumber)
        flags |= kFlagAutoLong;
    if (c.autoGuid)
        flags |= kFlagAutoGuid;
    if (c.hyperlink)
        flags |= kFlagHyperlink;
    // otherFlags and otherExtFlags are ORed in, so bits the named fields do not model are kept.
    flags |= c.otherFlags;
    e[15] = flags;
    e[16] = static_cast<uint8_t>((c.compressedUnicode ? 0x01 : 0x00) | c.otherExtFlags);
    // A variable column stores offset 0, whatever its fixedOffset field holds.
    OxJetBytes::put16(e + 21, c.fixed ? c.fixedOffset : 0);
    OxJetBytes::put16(e + 23, c.length);
}

// s.reals needs one entry per real index and s.longColumnMaps one per long column. The at() calls
// throw std::out_of_range when either list is shorter.
std::vector<uint8_t> OxJetTableDefWriter::encode(const OxJetTablePlan& p,
                                                 const OxJetTableStorage& s, OxJetFormat format) {
    const OxJetTableDef& def = p.def;
    // The header is written in place into a zero-filled 63-byte block. Its total length at offset
    // 8 is filled in last, once every section has been appended.
    std::vector<uint8_t> out(kHeader, 0);
    out[0] = 0x02;
    out[1] = 0x01;
    OxJetBytes::put32(&out[12], kTableMagic);
    OxJetBytes::put32(&out[16], s.rowCount);
    OxJetBytes::put32(&out[20], s.autoNumber);
    OxJetBytes::put32(&out[24], 1);  // the counter's increment
    out[40] = p.system ? kSystemTable : kUserTable;
    OxJetBytes::put16(&out[41], p.columnSlots);
    OxJetBytes::put16(&out[43], p.varColumns);
    OxJetBytes::put16(&out[45], static_cast<uint16_t>(def.columns.size()));
    OxJetBytes::put32(&out[47], static_cast<uint32_t>(p.logicals.size()));
    OxJetBytes::put32(&out[51], static_cast<uint32_t>(p.reals.size()));
    OxJetBytes::put32(&out[55], s.ownedMap);
    OxJetBytes::put32(&out[59], s.freeMap);

    // Writes one 12-byte block per real index, in real order, with its entry count between two
    // zero words.
    for (size_t r = 0; r < p.reals.size(); ++r) {
        put32(out, 0);
        put32(out, s.reals.at(r).entries);
        put32(out, 0);
    }
    // Descriptors and then names are written in case-insensitive name order. Each descriptor's
    // column number, not its position, identifies the column.
    std::vector<size_t> order(def.columns.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return lessByName(def.columns[a].name, def.columns[b].name);
    });
    for (size_t i : order) {
        uint8_t e[kColumnEntry];
        encodeColumn(def.columns[i], e, format);
        out.insert(out.end(), e, e + kColumnEntry);
    }
    for (size_t i : order) putName(out, def.columns[i].name);

    // Each real index descriptor holds the magic, then ten 3-byte column slots, then map, root, a
    // zero word, the flags and 5 zero bytes: 52 bytes in all. Each used slot holds the column's
    // number and then 1 for ascending or 0 for descending, and unused slots hold 0xFFFF and 0.
    for (size_t r = 0; r < p.reals.size(); ++r) {
        const OxJetTablePlan::RealIndex& real = p.reals[r];
        put32(out, kIndexMagic);
        for (size_t k = 0; k < kMaxIndexColumns; ++k) {
            if (k < real.columns.size()) {
                put16(out, def.columns[real.columns[k].column].number);
                out.push_back(real.columns[k].descending ? 0x00 : 0x01);
            } else {
                put16(out, 0xFFFF);
                out.push_back(0);
            }
        }
        put32(out, s.reals[r].map);
        put32(out, s.reals[r].root);
        put32(out, 0);
        out.push_back(real.flags);
        out.insert(out.end(), 5, 0);
    }
    // Logical entries are written in name order. Each records its declaration position and the
    // real index it uses, followed by the relationship fields.
    for (const auto& l : p.logicals) {
        const OxJetIndex& ix = def.indexes[l.index];
        put32(out, kTableMagic);
        put32(out, static_cast<uint32_t>(l.index));
        put32(out, l.real);
        out.push_back(l.relatedSide);
        put32(out, l.relatedIndex);
        put32(out, l.relatedTable);
        // Other indexes keep 4 in both cascade bytes.
        out.push_back(l.foreignKey ? uint8_t(l.cascadeUpdates) : 0x04);
        out.push_back(l.foreignKey ? uint8_t(l.cascadeDeletes) : 0x04);
        // The kind byte is 2 for a foreign-key entry, 1 for the primary key and 0 otherwise.
        out.push_back(l.foreignKey ? 2 : ix.primary ? 1 : 0);
        put32(out, 0);
    }
    for (const auto& l : p.logicals) putName(out, def.indexes[l.index].name);
    // Each long column entry holds the column's number and the two map pointers from storage, in
    // the order of p.longColumns.
    for (size_t i = 0; i < p.longColumns.size(); ++i) {
        put16(out, def.columns[p.longColumns[i]].number);
        put32(out, s.longColumnMaps.at(i).first);
        put32(out, s.longColumnMaps.at(i).second);
    }
    // 0xFFFF ends the definition.
    put16(out, 0xFFFF);
    OxJetBytes::put32(&out[8], static_cast<uint32_t>(out.size()));
    return out;
}

// The first page holds pageSize bytes, and every further page holds pageSize - 8 after its header.
// For example, 5000 bytes on 4096-byte pages give 1 + (904 + 4087) / 4088 = 2 pages.
size_t OxJetTableDefWriter::pageCount(size_t bytes, uint32_t pageSize) {
    if (bytes <= pageSize)
        return 1;
    return 1 + (bytes - pageSize + (pageSize - 8) - 1) / (pageSize - 8);
}

std::vector<std::vector<uint8_t>> OxJetTableDefWriter::paginate(const std::vector<uint8_t>& bytes,
                                                                const std::vector<uint32_t>& pages,
                                                                uint32_t pageSize) {
    // pages lists the page numbers in chain order, and its length must match pageCount for these
    // bytes.
    if (pages.size() != pageCount(bytes.size(), pageSize))
        throw OxJetError(L"internal error: a table definition changed its size");
    std::vector<std::vector<uint8_t>> out;
    size_t at = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::vector<uint8_t> page(pageSize, 0);
        // On the first page the definition starts at offset 0, and the bytes written next replace
        // its first 8 bytes except the total length at 8.
        const size_t header = i == 0 ? 0 : 8;
        const size_t take = std::min<size_t>(bytes.size() - at, pageSize - header);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), take, page.begin() + header);
        at += take;
        page[0] = 0x02;
        page[1] = 0x01;
        // Bytes 2-3 get pageSize - 8 - take, and bytes 4-7 get the next page of the chain, which
        // is 0 on the last page.
        OxJetBytes::put16(&page[2], static_cast<uint16_t>(pageSize - 8 - take));
        OxJetBytes::put32(&page[4], i + 1 < pages.size() ? pages[i + 1] : 0);
        out.push_back(std::move(page));
    }
    return out;
}
