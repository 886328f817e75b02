#include "platform/jet/OxJetOutputFile.h"

#include "platform/core/OxFormat.h"
#include "platform/jet/OxJetError.h"

// Hands out page numbers and writes fixed-size pages into a file that stays pending until commit:
// take reserves pages, write fills a reserved one and commit sets the length to all pages taken.
void OxJetOutputFile::fail() const {
    throw OxJetError(m_file.error());
}

void OxJetOutputFile::create(const std::wstring& target, uint32_t pageSize) {
    m_targetName = target;
    m_pageSize = pageSize;
    // create starts the page count over, so numbers from an earlier file are not valid here.
    m_pages = 0;
    if (!m_file.create(target))
        fail();
}

uint32_t OxJetOutputFile::take(uint32_t count) {
    // Written as a subtraction so m_pages + count cannot wrap.
    if (count > kMaxPages - m_pages)
        throw OxJetError(oxFormat(L"%s would grow past the format's 2 GB", m_targetName));
    const uint32_t first = m_pages;
    m_pages += count;
    return first;
}

void OxJetOutputFile::write(uint32_t page, const uint8_t* data) {
    if (!m_file.isPending() || page >= m_pages)
        throw OxJetError(
            oxFormat(L"internal error: page %u of %s was never taken", page, m_targetName));
    // The offset is formed in 64 bits so page times page size cannot overflow.
    if (!m_file.writeAt(static_cast<uint64_t>(page) * m_pageSize, data, m_pageSize))
        fail();
}

void OxJetOutputFile::commit() {
    // A page taken but never written would read back as zeros: the file must end there.
    if (!m_file.resize(static_cast<uint64_t>(m_pages) * m_pageSize) || !m_file.commit())
        fail();
}
