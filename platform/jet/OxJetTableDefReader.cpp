/*
 * Decodes a table's stored definition into an OxJetTableDef, then merges the table's property blob
 * into it. read() joins the definition's page chain into one buffer and picks the Jet 3 or Jet 4
 * byte layout from the file header. It then walks that buffer with one advancing position: header
 * fields, per-index-data entry counts, column entries, column names, index data entries, logical
 * index entries, index names and last the long-value page maps. Each step starts where the
 * previous one stopped, so these loops cannot be reordered. classify() decides per column whether
 * its values can be decoded or only carried as raw bytes, and applyProperties() relies on the
 * column names read() decoded.
 */
#include "platform/jet/OxJetTableDefReader.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/OxFormat.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetPageFile.h"
#include "platform/jet/OxJetPropertyBlob.h"
#include "platform/jet/OxJetText.h"

namespace {
// Where the fields sit in the two layouts of a definition (offsets in bytes).
struct Layout {
    // The header.
    size_t rowCount, autoNumber, varCols, numCols, numIndexes, numRealIndexes, ownedPages,
        headerEnd;
    // Size of each entry in the list of per-index-data entry counts; read() takes the count at
    // offset 4 of each entry.
    size_t realIndexCount;  // per-index entry between the header and the columns
    // One column entry.
    size_t columnEntry, colNumber, colVarIndex, colPrecision, colScale, colFlags, colExtFlags,
        colFixedOffset, colLength;
    // One index data entry: unknown bytes before its ten key columns, and around its flags
    // (after the page map and the first page).
    size_t realIndexSkip, realIndexBeforeFlags, realIndexAfterFlags;
    // One logical index entry: its size, the bytes before the index number, the type.
    size_t logicalIndexEntry, logicalSkip, logicalType;
};

// Jet 3 has no second flag byte, so colExtFlags is 0 and read() never reads it; its index data
// entries carry no extra bytes, hence the zero skips.
constexpr Layout kJet3 = {.rowCount = 12,
                          .autoNumber = 16,
                          .varCols = 23,
                          .numCols = 25,
                          .numIndexes = 27,
                          .numRealIndexes = 31,
                          .ownedPages = 35,
                          .headerEnd = 43,
                          .realIndexCount = 8,
                          .columnEntry = 18,
                          .colNumber = 1,
                          .colVarIndex = 3,
                          .colPrecision = 11,
                          .colScale = 12,
                          .colFlags = 13,
                          .colExtFlags = 0,
                          .colFixedOffset = 14,
                          .colLength = 16,
                          .realIndexSkip = 0,
                          .realIndexBeforeFlags = 0,
                          .realIndexAfterFlags = 0,
                          .logicalIndexEntry = 20,
                          .logicalSkip = 0,
                          .logicalType = 19};
// Used for every file that is not Jet 3, the ACE formats included.
constexpr Layout kJet4 = {.rowCount = 16,
                          .autoNumber = 20,
                          .varCols = 43,
                          .numCols = 45,
                          .numIndexes = 47,
                          .numRealIndexes = 51,
                          .ownedPages = 55,
                          .headerEnd = 63,
                          .realIndexCount = 12,
                          .columnEntry = 25,
                          .colNumber = 5,
                          .colVarIndex = 7,
                          .colPrecision = 11,
                          .colScale = 12,
                          .colFlags = 15,
                          .colExtFlags = 16,
                          .colFixedOffset = 21,
                          .colLength = 23,
                          .realIndexSkip = 4,
                          .realIndexBeforeFlags = 4,
                          .realIndexAfterFlags = 5,
                          .logicalIndexEntry = 28,
                          .logicalSkip = 4,
                          .logicalType = 23};

constexpr uint8_t kFlagFixed = 0x01;
constexpr uint8_t kFlagAutoLong = 0x04;
constexpr uint8_t kFlagAutoGuid = 0x40;
constexpr uint8_t kFlagHyperlink = 0x80;
// Bits with no meaning here; read() keeps them in otherFlags so they are written back as stored.
constexpr uint8_t kFlagsUnknown = 0x38;
constexpr uint8_t kExtCompressed = 0x01;
// Both bits must be set: classify tests (ext & 0xC0) == 0xC0, so one bit alone does not mark a
// calculated field.
constexpr uint8_t kExtCalculated = 0xC0;
constexpr uint8_t kExtUnknown = 0x3E;
// A key slot of an index data entry holding this value is empty and skipped.
constexpr uint16_t kUnusedColumn = 0xFFFF;

// The definition's bytes: the first page whole, then each continuation page without its
// 8-byte header.
std::vector<uint8_t> readChain(const OxJetPageFile& file, uint32_t first) {
    const uint32_t size = file.pageSize();
    std::vector<uint8_t> page(size);
    std::vector<uint8_t> all;
    std::unordered_set<uint32_t> seen;
    for (uint32_t pg = first; pg != 0;) {
        // Guards against a cycle in the next-page links: a chain 5, 9, 5 throws on the second
        // visit to 5 instead of looping forever.
        if (!seen.insert(pg).second)
            throw OxJetError(oxFormat(L"damaged file: table definition pages loop at page %u", pg));
        file.read(pg, page.data());
        // Every page of the chain must begin with these two bytes, not only the first.
        if (page[0] != 0x02 || page[1] != 0x01)
            throw OxJetError(oxFormat(L"damaged file: page %u is no table definition", pg));
        // The first page keeps its header so the layout offsets count from the page start; later
        // pages drop their 8 header bytes, so an entry split across two pages reads as contiguous
        // bytes.
        if (all.empty())
            all.insert(all.end(), page.begin(), page.end());
        else
            all.insert(all.end(), page.begin() + 8, page.end());
        // Offset 4 of each page holds the next page number; 0 ends the chain.
        pg = OxJetBytes::u32(page.data() + 4);
    }
    return all;
}

// Known types pass unchanged, while Complex, extended dates and unknown codes are marked
// unsupported with a reason; the later tests can override that reason.
void classify(OxJetColumn& c, uint8_t extFlags, bool jet3) {
    switch (static_cast<OxJetType>(c.type)) {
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
        case OxJetType::BigInt:
            break;
        case OxJetType::Complex:
            c.supported = false;
            c.unsupportedReason = L"attachment, multi-value or version history field";
            break;
        case OxJetType::DateTimeExtended:
            c.supported = false;
            c.unsupportedReason = L"extended date/time";
            break;
        default:
            c.supported = false;
            c.unsupportedReason = oxFormat(L"unknown column type 0x%02X", c.type);
            break;
    }
    // A calculated field replaces any earlier reason; for Jet 3, read() passes extFlags as 0
    // anyway.
    if (!jet3 && (extFlags & kExtCalculated) == kExtCalculated) {
        c.calculated = true;
        c.supported = false;
        c.unsupportedReason = L"calculated field";
    }
    // A fixed-width type stored with another width cannot be decoded safely.
    const uint16_t width = oxJetFixedWidth(c.type);
    // A Long (width 4) stored in 2 bytes is refused, while a stored length above the width still
    // passes; variable types give width 0 and skip this test.
    if (c.supported && c.fixed && width != 0 && c.length < width) {
        c.supported = false;
        c.unsupportedReason = oxFormat(L"%s stored in %u bytes", oxJetTypeName(c.type), c.length);
    }
    // Bytes in the row's fixed part hold no page numbers: they can be written back as read.
    // So can a variable column's, unless it keeps values on pages of its own (see read()).
    c.carriedRaw = !c.supported && !c.calculated && (!c.fixed || c.length > 0);
}
}  // namespace

OxJetTableDef OxJetTableDefReader::read(const OxJetPageFile& file, uint32_t page,
                                        const std::wstring& name, uint16_t codePage) {
    const bool jet3 = file.header().isJet3();
    const Layout& L = jet3 ? kJet3 : kJet4;
    // Every offset below indexes this joined buffer, not a single page.
    const std::vector<uint8_t> bytes = readChain(file, page);
    const OxJetBytes::View v(bytes.data(), bytes.size());

    OxJetTableDef def;
    def.name = name;
    def.page = page;
    def.rowCount = v.u32(L.rowCount, L"the row count");
    def.nextAutoNumber = v.u32(L.autoNumber, L"the counter");
    const uint16_t numCols = v.u16(L.numCols, L"the column count");
    def.variableColumns = v.u16(L.varCols, L"the column count");
    const uint32_t numIndexes = v.u32(L.numIndexes, L"the index count");
    const uint32_t numReal = v.u32(L.numRealIndexes, L"the index count");
    def.ownedPagesMap = v.u32(L.ownedPages, L"the page map");
    // The map of pages with room follows the owned-pages map directly, 4 bytes later.
    def.freePagesMap = v.u32(L.ownedPages + 4, L"the page map");
    // Each entry needs bytes of its own, so counts larger than the definition are damage.
    if (numIndexes > bytes.size() / L.logicalIndexEntry || numReal > bytes.size() / 39 ||
        numCols > bytes.size() / L.columnEntry)
        throw OxJetError(oxFormat(L"damaged file: table %s claims %u columns and %u indexes", name,
                                  numCols, numIndexes));

    // Indexed by index data number; each logical index takes its entry count from here.
    std::vector<uint32_t> realEntries(numReal);
    for (uint32_t r = 0; r < numReal; ++r)
        realEntries[r] = v.u32(L.headerEnd + r * L.realIndexCount + 4, L"an index count");
    // Column entries start after the header and the list of per-index-data counts.
    size_t pos = L.headerEnd + numReal * L.realIndexCount;
    def.columns.resize(numCols);
    for (OxJetColumn& c : def.columns) {
        const uint8_t* e = v.at(pos, L.columnEntry, L"a column entry");
        c.type = e[0];
        c.number = OxJetBytes::u16(e + L.colNumber);
        c.varIndex = OxJetBytes::u16(e + L.colVarIndex);
        c.fixedOffset = OxJetBytes::u16(e + L.colFixedOffset);
        c.length = OxJetBytes::u16(e + L.colLength);
        const uint8_t flags = e[L.colFlags];
        // Jet 3 has no second flag byte; ext 0 leaves compression set off and the column not
        // calculated.
        const uint8_t ext = jet3 ? 0 : e[L.colExtFlags];
        c.fixed = (flags & kFlagFixed) != 0;
        c.otherFlags = flags & kFlagsUnknown;
        c.otherExtFlags = ext & kExtUnknown;
        // The counter bit means AutoNumber only on a Long column; on a Complex column it is kept
        // in otherFlags so a rewrite stores it again.
        c.autoNumber = (flags & kFlagAutoLong) != 0 && c.type == uint8_t(OxJetType::Long);
        if (c.type == uint8_t(OxJetType::Complex))
            c.otherFlags |= flags & kFlagAutoLong;  // the engine numbers complex values
        c.autoGuid = (flags & kFlagAutoGuid) != 0 && c.type == uint8_t(OxJetType::ReplicationId);
        c.hyperlink = !jet3 && (flags & kFlagHyperlink) != 0 && c.type == uint8_t(OxJetType::Memo);
        c.compressedUnicode = (ext & kExtCompressed) != 0;
        // Bytes 9 to 14 are shared: a complex column's id overlays the sort order, and Numeric
        // keeps precision and scale at 11 and 12, so it keeps the default sort order.
        if (!jet3) {
            if (c.type == uint8_t(OxJetType::Complex))
                c.complexId = OxJetBytes::u32(e + 11);
            else if (c.type != uint8_t(OxJetType::Numeric))
                c.sortOrder = OxJetBytes::u16(e + 11);
            c.sortVersion = e[14];
            c.displayIndex = OxJetBytes::u16(e + 9);
        }
        if (c.type == uint8_t(OxJetType::Numeric)) {
            c.precision = e[L.colPrecision];
            c.scale = e[L.colScale];
        }
        // Only Yes/No starts out required; applyProperties can set Required on other columns but
        // never clears it.
        c.required = c.type == uint8_t(OxJetType::Boolean);  // a yes/no field is never NULL
        // Jet 4 and later count text length in UTF-16 bytes, so 510 bytes gives a size of 255
        // characters; Jet 3 lengths are used as they are.
        c.size = c.type == uint8_t(OxJetType::Text) && !jet3 ? c.length / 2u : c.length;
        classify(c, ext, jet3);
        pos += L.columnEntry;
    }
    // Jet 3 names use the file's code page with a 1-byte length; later formats use UTF-16 with a
    // 2-byte length in bytes.
    OxJetText text(jet3 ? codePage : 0);
    auto readName = [&](std::wstring& out) {
        if (jet3) {
            const uint8_t len = v.u8(pos, L"a name");
            text.decode(v.at(pos + 1, len, L"a name"), len, out);
            pos += 1 + len;
        } else {
            const uint16_t len = v.u16(pos, L"a name");
            OxJetText::decodeUtf16(v.at(pos + 2, len, L"a name"), len, out);
            pos += 2 + len;
        }
    };
    // Names follow all column entries in entry order, so they must be read before the sort
    // reorders the columns.
    for (OxJetColumn& c : def.columns) readName(c.name);
    // The engine stores the entries by name; tables show their columns by number.
    std::stable_sort(
        def.columns.begin(), def.columns.end(),
        [](const OxJetColumn& a, const OxJetColumn& b) { return a.number < b.number; });

    // One index data entry; several logical indexes may point to the same one.
    struct Real {
        std::vector<OxJetIndexColumn> columns;
        uint8_t flags = 0;
        uint32_t map = 0, root = 0;
    };
    // Built after the sort, so it maps a column number to the sorted position that
    // OxJetIndexColumn::column holds; with a duplicate number, emplace keeps the first.
    std::unordered_map<uint16_t, size_t> byNumber;
    for (size_t i = 0; i < def.columns.size(); ++i) byNumber.emplace(def.columns[i].number, i);
    std::vector<Real> reals(numReal);
    for (Real& r : reals) {
        pos += L.realIndexSkip;
        // Every entry has ten 3-byte key slots (column number, then order byte), whether used or
        // not.
        for (int k = 0; k < 10; ++k) {
            const uint16_t colNum = v.u16(pos, L"an index entry");
            const uint8_t order = v.u8(pos + 2, L"an index entry");
            pos += 3;
            if (colNum == kUnusedColumn)
                continue;
            const auto it = byNumber.find(colNum);
            if (it == byNumber.end())
                throw OxJetError(
                    oxFormat(L"damaged file: an index of %s names column %u", name, colNum));
            // An order byte with bit 0 clear marks the key column as descending.
            r.columns.push_back({it->second, (order & 1) == 0});
        }
        r.map = v.u32(pos, L"an index entry");
        r.root = v.u32(pos + 4, L"an index entry");
        // On Jet 4, four unread bytes follow the first page before the flags and five follow the
        // flags; Jet 3 has neither.
        pos += 8 + L.realIndexBeforeFlags;  // page map and first page
        r.flags = v.u8(pos, L"an index entry");
        pos += 1 + L.realIndexAfterFlags;
    }
    def.indexes.resize(numIndexes);
    for (OxJetIndex& ix : def.indexes) {
        const uint8_t* e = v.at(pos, L.logicalIndexEntry, L"an index entry");
        // The index data number sits 4 bytes past the skip and must name one of the entries read
        // above.
        const uint32_t real = OxJetBytes::u32(e + L.logicalSkip + 4);
        const uint8_t type = e[L.logicalType];
        if (real >= reals.size())
            throw OxJetError(
                oxFormat(L"damaged file: an index of %s refers to index data %u", name, real));
        ix.columns = reals[real].columns;
        ix.unique = (reals[real].flags & 0x01) != 0;
        ix.ignoreNulls = (reals[real].flags & 0x02) != 0;
        ix.required = (reals[real].flags & 0x08) != 0;
        ix.data = real;
        ix.rootPage = reals[real].root;
        ix.pagesMap = reals[real].map;
        ix.entryCount = realEntries[real];
        ix.flags = reals[real].flags;
        // Type 1 marks the primary key and 2 the engine's own index behind a relationship; any
        // other value gives a plain index.
        ix.primary = type == 1;
        ix.foreignKey = type == 2;
        pos += L.logicalIndexEntry;
    }
    // Index names follow the logical entries in the same order.
    for (OxJetIndex& ix : def.indexes) readName(ix.name);
    // Memo and OLE columns name the maps of their long-value pages (Jet 4 and later).
    while (!jet3 && v.has(pos, 2)) {
        const uint16_t number = v.u16(pos, L"a column page map");
        if (number == kUnusedColumn || !v.has(pos, 10))
            break;
        const auto it = byNumber.find(number);
        // A number that names no column is skipped, but its 10 bytes are still consumed.
        if (it != byNumber.end()) {
            OxJetColumn& c = def.columns[it->second];
            c.longValuePages = v.u32(pos + 2, L"a column page map");
            c.longValueRoom = v.u32(pos + 6, L"a column page map");
            // A variable column with pages of its own is no longer carried raw, as classify's rule
            // requires; a fixed one keeps its flag.
            c.carriedRaw = c.carriedRaw && c.fixed;
        }
        pos += 10;
    }
    return def;
}

// Blocks are numbered in file order, counting only those that match a column; the table's own
// block records how many column blocks came before it, so a rewrite can store the blocks in the
// same order.
void OxJetTableDefReader::applyProperties(OxJetTableDef& def, const std::vector<uint8_t>& blob,
                                          bool jet3, uint16_t codePage) {
    uint16_t columnBlocks = 0;
    for (auto& block : OxJetPropertyBlob::parse(blob, jet3, codePage)) {
        if (!block.isColumn) {
            def.propertiesAfter = columnBlocks;
            def.properties = std::move(block.values);
            def.storedProperties = std::move(block.stored);
            continue;
        }
        const int at = def.columnIndex(block.objectName);
        // A block naming no current column is dropped and takes no block number: blocks for A, a
        // deleted column, then B give A 0 and B 1.
        if (at < 0)
            continue;  // properties of a deleted column
        OxJetColumn& c = def.columns[static_cast<size_t>(at)];
        c.propertyBlock = columnBlocks++;
        for (const auto& [key, value] : block.values) {
            // Keys match regardless of case, but values must be exactly "True"; Required can only
            // be turned on, so a Yes/No column stays required.
            if (OxText::equalsNoCase(key, L"Required"))
                c.required = c.required || value == L"True";
            else if (OxText::equalsNoCase(key, L"AllowZeroLength"))
                c.allowZeroLength = value == L"True";
            else if (OxText::equalsNoCase(key, L"DefaultValue"))
                c.defaultValue = value;
        }
        // The values are moved out only after the loop above has read them.
        c.properties = std::move(block.values);
        c.storedProperties = std::move(block.stored);
    }
}
