#pragma once

#include <cstdint>
#include <string>

// The pages of a new Access file, written under a temporary name beside the target and
// put in its place by commit() only when complete; dropped unfinished, the target stays as
// it was. Pages are numbered as they are taken and may be written in any order. Failures
// throw OxJetError.
class OxJetOutputFile {
public:
    static constexpr uint32_t kMaxPages = 524288;  // the format's 2 GB

    OxJetOutputFile() = default;
    ~OxJetOutputFile();
    OxJetOutputFile(const OxJetOutputFile&) = delete;
    OxJetOutputFile& operator=(const OxJetOutputFile&) = delete;

    void create(const std::wstring& target, uint32_t pageSize);
    // The numbers of count new pages, the first returned.
    uint32_t take(uint32_t count = 1);
    uint32_t pageCount() const { return m_pages; }
    uint32_t pageSize() const { return m_pageSize; }
    void write(uint32_t page, const uint8_t* data);
    void commit();
    void discard();

private:
    int m_fd = -1;
    uint32_t m_pageSize = 0;
    uint32_t m_pages = 0;
    std::string m_temp;
    std::string m_target;
    std::wstring m_targetName;
};

// Puts the finished temporary file in the target's place (fsync, rename) and answers
// false with errno set when that fails. The one routine by which the writer replaces a
// file.
bool oxJetReplaceFile(int fd, const std::string& temp, const std::string& target);
