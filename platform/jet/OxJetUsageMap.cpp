/*
 * Reads and writes the bitmaps that record which pages a table owns. pages() follows a pointer to
 * a map row and decodes it either as an inline bitmap starting at a stored page or as a list of
 * bitmap pages. It returns the marked pages sorted and deduplicated. encode() uses the inline form
 * when all pages fit one row's window, and otherwise takes bitmap pages from the caller's newPage
 * callback. Both forms share one addressing rule: bit b of bitmap byte i marks page start + 8i +
 * b.
 */
#include "platform/jet/OxJetUsageMap.h"

#include <algorithm>

#include "platform/core/OxFormat.h"
#include "platform/jet/OxJetBytes.h"
#include "platform/jet/OxJetPageFile.h"

namespace {
// These are the row type byte values, and the type byte that a reference map's bitmap page carries
// at offset 0.
constexpr uint8_t kInline = 0;
constexpr uint8_t kReference = 1;
constexpr uint8_t kMapPage = 0x05;

// Appends the set bits of a bitmap as page numbers from `first`; pages past the end of the
// file are counted, so that a reader notices what a truncated file lost.
void addBits(OxJetUsageMap::Pages& out, const uint8_t* bits, size_t size, uint64_t first,
             uint32_t pageCount) {
    // Zero bytes are skipped. Bit b of byte i is page first + 8i + b, so with first 1000, bit 3 of
    // byte 2 marks page 1019.
    for (size_t i = 0; i < size; ++i) {
        if (!bits[i])
            continue;
        for (int b = 0; b < 8; ++b)
            if (bits[i] & (1u << b)) {
                const uint64_t page = first + i * 8 + static_cast<uint64_t>(b);
                if (page >= pageCount)
                    ++out.pastEnd;
                else
                    out.pages.push_back(static_cast<uint32_t>(page));
            }
    }
}
}  // namespace

OxJetUsageMap::Pages OxJetUsageMap::pages(const OxJetPageFile& file, uint32_t pointer) {
    const uint32_t size = file.pageSize();
    std::vector<uint8_t> page(size);
    // The pointer packs page and row together, so 0x1203 is row 3 on page 18.
    const uint32_t mapPage = pointer >> 8;
    file.read(mapPage, page.data());
    // A map row must sit on a page whose type byte is 0x01.
    if (page[0] != 0x01)
        throw OxJetError(
            oxFormat(L"damaged file: the page map on page %u is not on a data page", mapPage));
    const OxJetPageFile::Row row = file.row(page.data(), pointer & 0xFF);
    if (row.size < 1)
        throw OxJetError(L"damaged file: an empty page map");
    const OxJetBytes::View map(page.data() + row.start, row.size);
    Pages out;
    const uint8_t type = map.u8(0, L"a page map");
    // An inline row holds a 4-byte start page at offsets 1 to 4, then bitmap bytes up to the row's
    // end.
    if (type == kInline) {
        const uint32_t start = map.u32(1, L"a page map");
        addBits(out, map.data() + 5, row.size > 5 ? row.size - 5 : 0, start, file.pageCount());
    } else if (type == kReference) {
        std::vector<uint8_t> bitmapPage(size);
        // In a reference row, each 4-byte entry after the type byte names a bitmap page, and entry
        // n covers the perPage pages that start at n * perPage. A zero entry marks nothing.
        const uint64_t perPage = (size - 4) * 8ull;
        for (size_t at = 1, n = 0; at + 4 <= row.size; at += 4, ++n) {
            const uint32_t pg = OxJetBytes::u32(map.data() + at);
            if (pg == 0)
                continue;
            file.read(pg, bitmapPage.data());
            out.bitmapPages.push_back(pg);
            if (bitmapPage[0] != kMapPage)
                throw OxJetError(oxFormat(L"damaged file: page %u is no page map", pg));
            addBits(out, bitmapPage.data() + 4, size - 4, n * perPage, file.pageCount());
        }
    } else {
        throw OxJetError(oxFormat(L"damaged file: unknown page map type %u", type));
    }
    // Sorting and then dropping duplicates makes the result ascending and unique.
    std::sort(out.pages.begin(), out.pages.end());
    out.pages.erase(std::unique(out.pages.begin(), out.pages.end()), out.pages.end());
    return out;
}

OxJetUsageMap::Encoded OxJetUsageMap::encode(const std::vector<uint32_t>& pages, uint32_t pageSize,
                                             const std::function<uint32_t()>& newPage) {
    Encoded out;
    out.row.assign(kRowSize, 0);
    // The inline window is 64 bitmap bytes, covering 512 pages from a start rounded down to a
    // multiple of 8.
    constexpr uint32_t window = (kRowSize - 5) * 8;
    uint32_t low = UINT32_MAX, high = 0;
    for (uint32_t p : pages) {
        low = std::min(low, p);
        high = std::max(high, p);
    }
    // For example, pages 1000 to 1400 fit inline with start 1000, and page 1400 sets bit 0 of row
    // byte 55. An empty list gives an inline row with start 0 and no bits set.
    if (pages.empty() || high - (low & ~7u) < window) {
        const uint32_t start = pages.empty() ? 0 : (low & ~7u);
        out.row[0] = kInline;
        OxJetBytes::put32(&out.row[1], start);
        for (uint32_t p : pages)
            out.row[5 + (p - start) / 8] |= static_cast<uint8_t>(1u << ((p - start) % 8));
        return out;
    }
    out.row[0] = kReference;
    // There are 17 slots of 4 bytes. With 4096-byte pages, each bitmap page covers 32736 pages, so
    // page 40000 goes to slot 1 at bit 7264.
    const uint64_t perPage = (pageSize - 4) * 8ull;
    const size_t slots = (kRowSize - 1) / 4;
    if (high / perPage >= slots)
        throw OxJetError(oxFormat(L"page %u lies beyond what a page map can mark", high));
    std::vector<int> slotOf(slots, -1);
    for (uint32_t p : pages) {
        const size_t slot = static_cast<size_t>(p / perPage);
        // newPage is called once per slot, the first time a page falls in it. The new bitmap page
        // is kept in out.bitmapPages for the caller to write.
        if (slotOf[slot] < 0) {
            slotOf[slot] = static_cast<int>(out.bitmapPages.size());
            std::vector<uint8_t> bitmap(pageSize, 0);
            bitmap[0] = kMapPage;
            bitmap[1] = 0x01;
            const uint32_t number = newPage();
            OxJetBytes::put32(&out.row[1 + 4 * slot], number);
            out.bitmapPages.emplace_back(number, std::move(bitmap));
        }
        const uint64_t bit = p % perPage;
        out.bitmapPages[static_cast<size_t>(slotOf[slot])].second[4 + bit / 8] |=
            static_cast<uint8_t>(1u << (bit % 8));
    }
    return out;
}
