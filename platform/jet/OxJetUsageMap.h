#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class OxJetPageFile;

// A map of pages (the data pages a table owns): a bitmap kept in a row, either inline with
// a start page or as a list of bitmap pages.
class OxJetUsageMap {
public:
    struct Pages {
        std::vector<uint32_t> pages;        // ascending, each once, all inside the file
        uint64_t pastEnd = 0;               // marked pages the file does not hold (truncated file)
        std::vector<uint32_t> bitmapPages;  // a reference map's own pages
    };
    // The pages the map marks. pointer is the map's row (low byte) and page (upper three
    // bytes). Throws OxJetError when the map cannot be read.
    static Pages pages(const OxJetPageFile& file, uint32_t pointer);

    // The stored row of a map marking pages: inline when they fit the row's window from a
    // start page, else a reference row naming bitmap pages, which newPage hands out and the
    // caller writes (bitmapPages). Rows are of one size, as the engine writes them.
    static constexpr size_t kRowSize = 69;
    struct Encoded {
        std::vector<uint8_t> row;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> bitmapPages;
    };
    static Encoded encode(const std::vector<uint32_t>& pages, uint32_t pageSize,
                          const std::function<uint32_t()>& newPage);
};
