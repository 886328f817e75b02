/*
 * Writes one index as a tree of pages. add appends each key with its 3-byte big-endian page number
 * and row byte to one buffer; write sorts the entries bytewise, checks their sizes and uniqueness,
 * then builds levels from the leaves up. fill cuts each level into pages, take gives them
 * consecutive numbers and writePage writes them linked to their neighbours; the last entries of
 * those pages, with child page numbers appended, make the next level until one page, the root,
 * remains. write uses up the gathered entries, leaving the writer empty.
 */
#include "platform/jet/OxJetIndexWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetError.h"
#include "platform/jet/OxJetOutputFile.h"

namespace {
constexpr uint8_t kNodePage = 0x03;
constexpr uint8_t kLeafPage = 0x04;
constexpr size_t kRowPointer = 4;
constexpr size_t kChildPointer = 4;

// An entry of a level, with the last leaf below it (for node entries).
struct Item {
    std::vector<uint8_t> bytes;
    uint32_t tail = 0;
};

// One page's worth of a level's entries.
struct PageItems {
    std::vector<Item> items;
    uint32_t page = 0;
    uint32_t tail = 0;  // the last leaf below the page
};

// The header holds the type at 0, 0x01 at 1, the free bytes at 2, the table page at 4, prev at 12,
// next at 16 and, on node pages only, the last leaf below at 20. Each entry sets the bitmap bit of
// its end offset from kEntriesStart: entries of 10 and 12 bytes set bit 2 of byte 28 and bit 6 of
// byte 29.
void writePage(OxJetOutputFile& out, const PageItems& p, uint8_t type, uint32_t tablePage,
               uint32_t prev, uint32_t next) {
    std::vector<uint8_t> page(out.pageSize(), 0);
    page[0] = type;
    page[1] = 0x01;
    OxJetBytes::put32(&page[4], tablePage);
    OxJetBytes::put32(&page[12], prev);
    OxJetBytes::put32(&page[16], next);
    OxJetBytes::put32(&page[20], type == kNodePage ? p.tail : 0);
    size_t at = OxJetIndexWriter::kEntriesStart;
    for (const Item& e : p.items) {
        std::memcpy(&page[at], e.bytes.data(), e.bytes.size());
        at += e.bytes.size();
        const size_t end = at - OxJetIndexWriter::kEntriesStart;
        page[OxJetIndexWriter::kBitmapStart + end / 8] |= static_cast<uint8_t>(1u << (end % 8));
    }
    OxJetBytes::put16(&page[2], static_cast<uint16_t>(out.pageSize() - at));
    out.write(p.page, page.data());
}

// Cuts a level's entries into full pages.
std::vector<PageItems> fill(std::vector<Item>& items, size_t room) {
    // An entry that overflows a nonempty page starts a new one, so every entry is placed; no
    // entries give one empty page, which becomes an empty index's root leaf.
    std::vector<PageItems> pages(1);
    size_t used = 0;
    for (Item& e : items) {
        if (used + e.bytes.size() > room && !pages.back().items.empty()) {
            pages.emplace_back();
            used = 0;
        }
        used += e.bytes.size();
        pages.back().items.push_back(std::move(e));
    }
    return pages;
}
}  // namespace

void OxJetIndexWriter::add(const std::vector<uint8_t>& key, uint32_t page, uint8_t row,
                           bool hasNull) {
    // Keeps key plus row pointer within Entry's 16-bit size.
    if (key.size() > UINT16_MAX - kRowPointer)
        throw OxJetError(oxFormat(L"an index key of %u bytes", key.size()));
    m_entries.push_back({m_bytes.size(), static_cast<uint16_t>(key.size() + kRowPointer), hasNull});
    m_bytes.insert(m_bytes.end(), key.begin(), key.end());
    uint8_t pointer[kRowPointer];
    OxJetBytes::putBE(pointer, page, 3);
    pointer[3] = row;
    m_bytes.insert(m_bytes.end(), pointer, pointer + kRowPointer);
}

OxJetIndexWriter::Result OxJetIndexWriter::write(OxJetOutputFile& out, uint32_t tablePage,
                                                 bool unique, const std::wstring& what) {
    const uint8_t* base = m_bytes.data();
    // Compares whole entries, row pointer included, so equal keys order by page, then row; a key
    // that is a prefix of another sorts first.
    auto less = [base](const Entry& a, const Entry& b) {
        const int c = std::memcmp(base + a.offset, base + b.offset, std::min(a.size, b.size));
        return c != 0 ? c < 0 : a.size < b.size;
    };
    std::sort(m_entries.begin(), m_entries.end(), less);
    Result result;
    // Node pages must hold two entries at least, or the tree would not narrow.
    const size_t room = out.pageSize() - kEntriesStart;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& b = m_entries[i];
        // For 4096-byte pages room is 3616, so a key may hold at most 1808 - 4 - 4 = 1800 bytes.
        if (2 * (b.size + kChildPointer) > room)
            throw OxJetError(oxFormat(L"%s: a key of %u bytes; an index page keeps at most %u",
                                      what, b.size - kRowPointer,
                                      room / 2 - kChildPointer - kRowPointer));
        // Checked against the entry just before it only, on key bytes without the row pointer.
        const bool repeated =
            i > 0 && m_entries[i - 1].size == b.size &&
            std::memcmp(base + m_entries[i - 1].offset, base + b.offset, b.size - kRowPointer) == 0;
        if (repeated && unique && !b.hasNull)
            throw OxJetError(oxFormat(L"%s: two rows have the same key in a unique index", what));
        result.distinctKeys += !repeated;
    }

    std::vector<Item> level;
    level.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        level.push_back({std::vector<uint8_t>(base + e.offset, base + e.offset + e.size), 0});
    // The entries now live in level, so the buffer and list can be released.
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_entries.clear();

    for (uint8_t type = kLeafPage;; type = kNodePage) {
        std::vector<PageItems> pages = fill(level, room);
        const uint32_t first = out.take(static_cast<uint32_t>(pages.size()));
        for (size_t i = 0; i < pages.size(); ++i) {
            PageItems& p = pages[i];
            p.page = first + static_cast<uint32_t>(i);
            // A leaf is its own tail; a node takes the tail of its last child.
            p.tail = type == kLeafPage ? p.page : p.items.back().tail;
            result.pages.push_back(p.page);
        }
        for (size_t i = 0; i < pages.size(); ++i)
            writePage(out, pages[i], type, tablePage, i ? pages[i - 1].page : 0,
                      i + 1 < pages.size() ? pages[i + 1].page : 0);
        if (pages.size() == 1) {
            result.root = pages[0].page;
            return result;
        }
        // The level above: each child's last entry, pointing at the child.
        level.clear();
        for (const PageItems& p : pages) {
            // A leaf child's entry keeps its row pointer and gains the child pointer; a node
            // child's entry has its old child pointer swapped for the new one.
            Item up{p.items.back().bytes, p.tail};
            if (type == kNodePage)
                up.bytes.resize(up.bytes.size() - kChildPointer);
            uint8_t child[kChildPointer];
            OxJetBytes::putBE(child, p.page, 4);
            up.bytes.insert(up.bytes.end(), child, child + kChildPointer);
            level.push_back(std::move(up));
        }
    }
}
