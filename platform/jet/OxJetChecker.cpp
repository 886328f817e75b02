/*
 * Checks a database's structure by walking every table and index and tallying what it finds in an
 * OxJetCheckResult. OxJetChecker::check runs one Check, whose run marks the header, the global map
 * and its free pages, then checks each table in the catalog. For a table it claims the definition
 * chain, the data pages, the long-value pages and every map page, then walks each index tree into
 * a row-to-key map, and finally reads all rows through a cursor to match them against those maps.
 * All of it shares one table of page owners, filled in by claim, which ends in a sweep that
 * compares ownership with the free list. pageEntries and leafKeys expose the index page decoding
 * on their own.
 */
#include "platform/jet/OxJetChecker.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/OxFormat.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/jet/OxJetError.h"
#include "platform/jet/OxJetIndexKey.h"
#include "platform/jet/OxJetIndexWriter.h"
#include "platform/jet/OxJetUsageMap.h"

namespace {
// Page type tags read from byte 0 of a page.
constexpr uint8_t kDataPage = 0x01;
constexpr uint8_t kNodePage = 0x03;
constexpr uint8_t kLeafPage = 0x04;
// Index entries end in a 4-byte row pointer; node entries add a 4-byte child page after it.
constexpr size_t kRowPointer = 4;
constexpr size_t kChildPointer = 4;
const std::wstring kPageMaps = L"the page maps";

// One pass over one database; not reusable, as counts and owners build up across run.
class Check {
public:
    Check(const OxJetDatabase& db, OxJetCheckResult& r, OxJetCheckMode mode)
        : m_db(db),
          m_file(db.pages()),
          m_result(r),
          m_mode(mode),
          m_owner(m_file.pageCount()),
          m_page(m_file.pageSize()) {}

    void run();

private:
    // Both problems and warnings stop growing at 200 entries; later findings are dropped without
    // notice, though counts in the result keep rising.
    void problem(const std::wstring& text) {
        if (m_result.problems.size() < 200)
            m_result.problems.push_back(text);
    }
    // A figure the engine keeps loosely.
    void loose(const std::wstring& text) {
        // Strict mode turns every loose figure into a problem; loose mode files it as a warning
        // under the same cap.
        if (m_mode == OxJetCheckMode::Strict)
            problem(text);
        else if (m_result.warnings.size() < 200)
            m_result.warnings.push_back(text);
    }
    // Every read lands in the one shared buffer, so a returned pointer is valid only until the
    // next read; callers finish with a page before reading another.
    const uint8_t* read(uint32_t page) {
        m_file.read(page, m_page.data());
        return m_page.data();
    }
    // The first caller becomes the page's owner. A second claim by the same name passes silently,
    // and a different name is reported while the first owner is kept.
    void claim(uint32_t page, const std::wstring& who) {
        if (page >= m_owner.size()) {
            problem(oxFormat(L"%s names page %u, past the end of the file", who, page));
            return;
        }
        std::wstring& owner = m_owner[page];
        if (owner.empty())
            owner = who;
        else if (owner != who)
            problem(oxFormat(L"page %u belongs to both %s and %s", page, owner, who));
    }
    OxJetUsageMap::Pages mapPages(uint32_t pointer, const std::wstring& who);
    void checkTable(const OxJetCatalogEntry& entry);
    void checkIndex(const OxJetTableDef& def, const OxJetIndex& ix, const std::wstring& who,
                    std::unordered_map<uint32_t, std::vector<uint8_t>>& byRow);

    const OxJetDatabase& m_db;
    const OxJetPageFile& m_file;
    OxJetCheckResult& m_result;
    OxJetCheckMode m_mode;
    std::vector<std::wstring> m_owner;
    std::vector<uint8_t> m_page;
};

// Map pointers hold page << 8 | row, so the page holding the map itself is claimed, along with any
// bitmap pages it spills onto.
OxJetUsageMap::Pages Check::mapPages(uint32_t pointer, const std::wstring& who) {
    claim(pointer >> 8, kPageMaps);
    OxJetUsageMap::Pages pages = OxJetUsageMap::pages(m_file, pointer);
    for (uint32_t p : pages.bitmapPages) claim(p, kPageMaps);
    if (pages.pastEnd)
        problem(
            oxFormat(L"the map of %s marks %u pages past the end of the file", who, pages.pastEnd));
    return pages;
}

// Claims the header and the global map first so that no table can claim them without a clash being
// reported.
void Check::run() {
    m_result.pages = m_file.pageCount();
    claim(0, L"the header");
    claim(1, L"the global page map");
    std::unordered_set<uint32_t> free;
    // If the global map cannot be read the free set stays empty, and every unowned page then draws
    // a loose warning in the sweep below.
    try {
        for (uint32_t p : OxJetUsageMap::pages(m_file, 1u << 8).pages) free.insert(p);
    } catch (const OxJetError& e) {
        problem(L"the global page map cannot be read: " + e.message());
    }
    for (const OxJetCatalogEntry& e : m_db.catalog())
        if (e.kind == OxJetObjectKind::Table || e.kind == OxJetObjectKind::SystemTable) {
            // A table whose check throws is reported once with its name and the rest of its checks
            // are abandoned; other tables still run.
            try {
                checkTable(e);
            } catch (const OxJetError& err) {
                problem(oxFormat(L"table %s: %s", e.name, err.message()));
            }
        }
    // Final sweep: an unowned page that is not free is only loose, since the engine need not mark
    // freed pages; an owned page marked free is always a problem.
    for (uint32_t p = 0; p < m_owner.size(); ++p) {
        if (m_owner[p].empty() && !free.count(p))
            loose(oxFormat(L"page %u belongs to nothing and is not marked free", p));
        if (!m_owner[p].empty() && free.count(p))
            problem(oxFormat(L"page %u belongs to %s but is marked free", p, m_owner[p]));
    }
}

void Check::checkTable(const OxJetCatalogEntry& entry) {
    std::wstring error;
    auto def = m_db.tableDef(entry, error);
    // An unreadable definition counts as a problem but not as a table.
    if (!def) {
        problem(error);
        return;
    }
    ++m_result.tables;
    const std::wstring table = L"table " + def->name;
    // The definition spans a chain of pages linked by the u32 at offset 4, ending at 0. More hops
    // than the file has pages can only mean a loop.
    for (uint32_t pg = def->page, hops = 0; pg != 0; ++hops) {
        if (hops > m_owner.size())
            throw OxJetError(L"its definition pages loop");
        claim(pg, table + L" (definition)");
        pg = OxJetBytes::u32(read(pg) + 4);
    }
    const auto owned = mapPages(def->ownedPagesMap, table);
    for (uint32_t p : owned.pages) {
        const uint8_t* page = read(p);
        // A page of this table's rows must carry the data tag and name the table's first
        // definition page at offset 4.
        if (page[0] != kDataPage || OxJetBytes::u32(page + 4) != def->page)
            problem(oxFormat(L"%s: its map lists page %u, which holds none of its rows", table, p));
        claim(p, table);
    }
    // Pages with room must be a subset of the owned pages; binary_search relies on the map's page
    // list being in ascending order.
    auto roomWithin = [&](uint32_t pointer, const std::vector<uint32_t>& own,
                          const std::wstring& who) {
        for (uint32_t p : mapPages(pointer, who).pages)
            if (!std::binary_search(own.begin(), own.end(), p))
                problem(
                    oxFormat(L"%s: its map of pages with room lists page %u, which it does "
                             L"not own",
                             who, p));
    };
    roomWithin(def->freePagesMap, owned.pages, table);
    for (const OxJetColumn& c : def->columns) {
        if (!c.longValuePages)
            continue;
        const std::wstring who = table + L", column " + c.name;
        const auto pages = mapPages(c.longValuePages, who);
        for (uint32_t p : pages.pages) {
            const uint8_t* page = read(p);
            // Long-value pages carry the data tag with the four bytes "LVAL" at offset 4 in place
            // of an owner page.
            if (page[0] != kDataPage || std::memcmp(page + 4, "LVAL", 4) != 0)
                problem(oxFormat(L"%s: its map lists page %u, which holds no long values", who, p));
            claim(p, who);
        }
        if (c.longValueRoom)
            roomWithin(c.longValueRoom, pages.pages, who);
    }

    // Every row, decoded: long values, moved rows and the counters come with it.
    auto cursor = m_db.openCursor(def);
    std::vector<std::vector<size_t>> keyColumns;
    std::vector<std::unordered_map<uint32_t, std::vector<uint8_t>>> entries;
    std::vector<const OxJetIndex*> datas;
    std::set<uint32_t> seen;
    // Indexes that share index data share one tree, so each tree is walked and matched only once,
    // under the first index that uses it.
    for (const OxJetIndex& ix : def->indexes) {
        if (!seen.insert(ix.data).second)
            continue;  // index data shared with an earlier index
        datas.push_back(&ix);
        entries.emplace_back();
        checkIndex(*def, ix, table + L", index " + ix.name, entries.back());
    }
    uint64_t rows = 0;
    int64_t counter = 0;
    std::vector<uint8_t> key;
    std::vector<std::unordered_set<uint32_t>> listed(datas.size());
    while (cursor->next()) {
        ++rows;
        // The highest value of any auto-number column seen, which is later compared with the
        // table's stored next number.
        for (size_t i = 0; i < def->columns.size(); ++i)
            if (def->columns[i].autoNumber && cursor->value(i).kind == OxJetValue::Long)
                counter = std::max<int64_t>(counter, cursor->value(i).longValue);
        for (size_t d = 0; d < datas.size(); ++d) {
            const OxJetIndex& ix = *datas[d];
            const auto it = entries[d].find(cursor->rowPointer());
            bool allNull = true;
            for (const OxJetIndexColumn& k : ix.columns)
                allNull = allNull && cursor->value(k.column).isNull();
            if (it == entries[d].end()) {
                // An index that ignores nulls may leave out a row whose key columns are all null;
                // any other missing row is reported.
                if (!(ix.ignoreNulls && allNull))
                    problem(oxFormat(L"%s, index %s: row %u of page %u is not listed", table,
                                     ix.name, cursor->rowPointer() & 0xFF,
                                     cursor->rowPointer() >> 8));
                continue;
            }
            // The row counts as listed before its key is computed, so a key that cannot be encoded
            // still stops the entry from being called orphaned below.
            listed[d].insert(cursor->rowPointer());
            key.clear();
            try {
                for (const OxJetIndexColumn& k : ix.columns)
                    OxJetIndexKey::append(key, def->columns[k.column], cursor->value(k.column),
                                          k.descending);
            } catch (const OxJetError&) {
                // OxJetIndexKey throws for values it cannot encode; such entries are counted, not
                // judged.
                ++m_result.keysUnknown;
                continue;
            }
            if (key == it->second)
                ++m_result.keysCompared;
            else
                problem(oxFormat(
                    L"%s, index %s: the key of row %u of page %u differs from the "
                    L"row's values",
                    table, ix.name, cursor->rowPointer() & 0xFF, cursor->rowPointer() >> 8));
        }
    }
    // A cursor failure ends this table's check before the row count, the counter and the
    // orphan-entry checks, since those need the full set of rows.
    if (cursor->failed()) {
        problem(cursor->error());
        return;
    }
    m_result.rows += rows;
    if (rows != def->rowCount)
        loose(oxFormat(L"%s: its definition counts %u rows; it holds %u", table, def->rowCount,
                       rows));
    if (counter > static_cast<int64_t>(def->nextAutoNumber))
        problem(oxFormat(L"%s: its counter stands at %u below the highest number given, %d", table,
                         def->nextAutoNumber, counter));
    // An entry whose row pointer no live row matched points at a deleted or missing row.
    for (size_t d = 0; d < datas.size(); ++d)
        for (const auto& [pointer, k] : entries[d])
            if (!listed[d].count(pointer))
                problem(
                    oxFormat(L"%s, index %s: an entry points at row %u of page %u, which "
                             L"holds no live row",
                             table, datas[d]->name, pointer & 0xFF, pointer >> 8));
}

// Fills byRow with each leaf entry's key, row pointer stripped, keyed by that pointer, so
// checkTable can match rows against it.
void Check::checkIndex(const OxJetTableDef& def, const OxJetIndex& ix, const std::wstring& who,
                       std::unordered_map<uint32_t, std::vector<uint8_t>>& byRow) {
    ++m_result.indexes;
    const auto mapped = mapPages(ix.pagesMap, who);
    for (uint32_t p : mapped.pages) claim(p, who);
    // Walk the tree from its root: children in entry order give the leaves in key order.
    struct Frame {
        uint32_t page;
        std::vector<uint8_t> expectLast;  // the parent's entry for this child, if any
        uint32_t expectTail;
    };
    std::vector<uint32_t> visited;
    std::vector<uint32_t> leaves;
    // A depth-first stack. Children are pushed in reverse, so the first child comes off first and
    // leaves are met in key order, which is what lets one previous entry check order across pages.
    std::vector<Frame> stack{{ix.rootPage, {}, 0}};
    std::vector<uint8_t> previous;
    bool havePrevious = false;
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        // A page met twice means a cycle or a shared child; the walk of this index stops at once.
        if (std::find(visited.begin(), visited.end(), f.page) != visited.end()) {
            problem(oxFormat(L"%s: page %u is reached twice", who, f.page));
            return;
        }
        visited.push_back(f.page);
        if (!std::binary_search(mapped.pages.begin(), mapped.pages.end(), f.page))
            problem(oxFormat(L"%s: page %u is in the tree but not in its map", who, f.page));
        const uint8_t* page = read(f.page);
        const uint8_t type = page[0];
        if ((type != kNodePage && type != kLeafPage) || OxJetBytes::u32(page + 4) != def.page) {
            problem(oxFormat(L"%s: page %u is no index page of the table", who, f.page));
            return;
        }
        const auto list = OxJetChecker::pageEntries(page, m_file.pageSize());
        // The parent's entry, with its child pointer dropped, must equal this page's last entry,
        // trimmed of its own child pointer on node pages.
        if (!f.expectLast.empty()) {
            std::vector<uint8_t> last = list.empty() ? std::vector<uint8_t>() : list.back();
            if (type == kNodePage && last.size() >= kChildPointer)
                last.resize(last.size() - kChildPointer);
            if (last != f.expectLast)
                problem(oxFormat(L"%s: the node entry for page %u is not that page's last entry",
                                 who, f.page));
        }
        if (type == kNodePage) {
            const uint32_t tail = OxJetBytes::u32(page + 20);
            std::vector<Frame> children;
            for (const auto& e : list) {
                if (e.size() < kRowPointer + kChildPointer) {
                    problem(oxFormat(L"%s: a node entry on page %u is cut short", who, f.page));
                    return;
                }
                // The child page number is stored big-endian in the entry's last 4 bytes.
                children.push_back({static_cast<uint32_t>(OxJetBytes::getBE(&e[e.size() - 4], 4)),
                                    std::vector<uint8_t>(e.begin(), e.end() - kChildPointer), 0});
            }
            if (children.empty()) {
                problem(oxFormat(L"%s: node page %u is empty", who, f.page));
                continue;
            }
            (void)tail;
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(std::move(*it));
            continue;
        }
        leaves.push_back(f.page);
        for (const auto& e : list) {
            if (e.size() < kRowPointer + 1) {
                problem(oxFormat(L"%s: an entry on page %u is cut short", who, f.page));
                return;
            }
            // Byte-wise lexicographic comparison of whole entries, row pointer included, must rise
            // strictly; an equal entry is reported too.
            if (havePrevious && !(previous < e))
                problem(oxFormat(L"%s: entries out of order on page %u", who, f.page));
            previous = e;
            havePrevious = true;
            // Three big-endian bytes of page, then the row byte: entry bytes …00 01 2A 05 give
            // page 0x12A (298), row 5, pointer 0x12A05.
            const uint32_t pointer =
                static_cast<uint32_t>(OxJetBytes::getBE(&e[e.size() - kRowPointer], 3) << 8) |
                e[e.size() - 1];
            if (!byRow.emplace(pointer, std::vector<uint8_t>(e.begin(), e.end() - kRowPointer))
                     .second)
                problem(oxFormat(L"%s: row %u of page %u is listed twice", who, pointer & 0xFF,
                                 pointer >> 8));
            ++m_result.entries;
        }
    }
    // Leaves must form a doubly linked list in walk order: prev at offset 12, next at offset 16,
    // with 0 at both ends.
    for (size_t i = 0; i < leaves.size(); ++i) {
        const uint8_t* page = read(leaves[i]);
        const uint32_t prev = OxJetBytes::u32(page + 12);
        const uint32_t next = OxJetBytes::u32(page + 16);
        if (prev != (i ? leaves[i - 1] : 0) || next != (i + 1 < leaves.size() ? leaves[i + 1] : 0))
            problem(oxFormat(L"%s: leaf page %u is not linked to its neighbours", who, leaves[i]));
    }
    // Together with the per-page map check above, a count mismatch exposes map pages that no tree
    // path reaches.
    if (visited.size() != mapped.pages.size())
        problem(oxFormat(L"%s: its map lists %u pages; its tree has %u", who, mapped.pages.size(),
                         visited.size()));
    // The counter holds the distinct keys; the engine never lowers it.
    std::set<std::vector<uint8_t>> keys;
    // Distinct keys are counted from the leaf entries gathered for this tree.
    for (const auto& [pointer, k] : byRow) keys.insert(k);
    if (keys.size() != ix.entryCount)
        loose(oxFormat(L"%s: its definition counts %u distinct keys; it holds %u", who,
                       ix.entryCount, keys.size()));
}
}  // namespace

// Entry ends are marked by bits in the page's bitmap: bit n set means an entry ends n bytes past
// kEntriesStart. With bits 5 and 12 set, entries span [0,5) and [5,12). The first entry is stored
// whole; each later one is stored without the shared prefix, whose length is the u16 at offset 24,
// and gets it back from the first.
std::vector<std::vector<uint8_t>> OxJetChecker::pageEntries(const uint8_t* page,
                                                            uint32_t pageSize) {
    std::vector<std::vector<uint8_t>> out;
    const size_t prefix = OxJetBytes::u16(page + 24);
    const size_t start = OxJetIndexWriter::kEntriesStart;
    const size_t bits = (start - OxJetIndexWriter::kBitmapStart) * 8;
    size_t from = 0;
    std::vector<uint8_t> first;
    // Stops at the bitmap's capacity or the page end, whichever comes first; bit 0 is never an
    // end.
    for (size_t end = 1; end < bits && start + end <= pageSize; ++end) {
        if (!(page[OxJetIndexWriter::kBitmapStart + end / 8] & (1u << (end % 8))))
            continue;
        std::vector<uint8_t> e;
        if (out.empty()) {
            e.assign(page + start + from, page + start + end);
            if (prefix > e.size())
                throw OxJetError(L"damaged file: an index page's shared prefix is too long");
            first = e;
        } else {
            e.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefix));
            e.insert(e.end(), page + start + from, page + start + end);
        }
        out.push_back(std::move(e));
        from = end;
    }
    return out;
}

// Reads pages straight from the index's map rather than walking the tree, skipping node pages and
// pages of other tables. A row pointer met twice keeps the entry read last.
OxJetChecker::KeysByRow OxJetChecker::leafKeys(const OxJetDatabase& db, const OxJetTableDef& def,
                                               const OxJetIndex& ix) {
    KeysByRow out;
    const OxJetPageFile& file = db.pages();
    std::vector<uint8_t> page(file.pageSize());
    for (uint32_t number : OxJetUsageMap::pages(file, ix.pagesMap).pages) {
        file.read(number, page.data());
        if (page[0] != kLeafPage || OxJetBytes::u32(&page[4]) != def.page)
            continue;
        for (auto& entry : pageEntries(page.data(), file.pageSize())) {
            if (entry.size() < kRowPointer)
                throw OxJetError(oxFormat(L"index %s of %s is damaged", ix.name, def.name));
            const uint32_t pointer =
                static_cast<uint32_t>(OxJetBytes::getBE(&entry[entry.size() - kRowPointer], 4));
            entry.resize(entry.size() - kRowPointer);
            out[pointer] = std::move(entry);
        }
    }
    return out;
}

// An error that escapes run, such as a failed read outside a table's check, ends the check and
// becomes one problem that is not subject to the 200 cap; the counts gathered so far are kept.
OxJetCheckResult OxJetChecker::check(const OxJetDatabase& db, OxJetCheckMode mode) {
    OxJetCheckResult result;
    try {
        Check(db, result, mode).run();
    } catch (const OxJetError& e) {
        result.problems.push_back(e.message());
    } catch (const std::bad_alloc&) {
        result.problems.push_back(L"out of memory while checking the file");
    }
    return result;
}
