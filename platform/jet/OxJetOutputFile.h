#pragma once

#include <cstdint>
#include <string>

#include "platform/core/OxFileReplace.h"

// The pages of a new Access file, written under a temporary name beside the target and
// put in its place by commit() only when complete; dropped unfinished, the target stays as
// it was. Pages are numbered as they are taken and may be written in any order. Failures
// throw OxJetError.
class OxJetOutputFile {
public:
    static constexpr uint32_t kMaxPages = 524288;  // the format's 2 GB

    void create(const std::wstring& target, uint32_t pageSize);
    // The numbers of count new pages, the first returned.
    uint32_t take(uint32_t count = 1);
    uint32_t pageCount() const { return m_pages; }
    uint32_t pageSize() const { return m_pageSize; }
    void write(uint32_t page, const uint8_t* data);
    void commit();
    void discard() { m_file.discard(); }

private:
    [[noreturn]] void fail() const;

    OxFileReplace m_file;
    uint32_t m_pageSize = 0;
    uint32_t m_pages = 0;
    std::wstring m_targetName;
};
