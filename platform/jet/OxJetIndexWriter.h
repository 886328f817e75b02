#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OxJetOutputFile;

// Gathers the entries of one index (key and row pointer) while rows are written, then
// sorts them and writes the index bottom up: full leaf pages in key order, linked to their
// neighbours, and node pages above them whose entries carry each child's last entry, until
// one page, the root, remains.
class OxJetIndexWriter {
public:
    static constexpr size_t kEntriesStart = 480;  // entry bytes follow the header and bitmap
    static constexpr size_t kBitmapStart = 27;

    void add(const std::vector<uint8_t>& key, uint32_t page, uint8_t row, bool hasNull);
    size_t size() const { return m_entries.size(); }

    struct Result {
        uint32_t root = 0;
        uint32_t distinctKeys = 0;  // what the definition counts
        std::vector<uint32_t> pages;
    };
    // Throws OxJetError naming `what` when a unique index meets a key twice (keys holding a
    // NULL may repeat).
    Result write(OxJetOutputFile& out, uint32_t tablePage, bool unique, const std::wstring& what);

private:
    struct Entry {
        uint64_t offset;
        uint16_t size;  // key and row pointer
        bool hasNull;
    };
    std::vector<uint8_t> m_bytes;
    std::vector<Entry> m_entries;
};
