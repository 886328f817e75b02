/*
 * Gives readers bounded random access to a workbook's bytes, either from a regular file opened
 * read-only and read at offsets, or from a string it owns. Whether a descriptor is open decides
 * which path read() takes.
 */
#include "platform/workbook/OxWorkbookSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

bool OxWorkbookSource::openFile(const std::wstring& path, OxWorkbookError& error) {
    m_path = path;
    OxFileDescriptor fd = OxFileDescriptor::open(OxText::toUtf8(path), O_RDONLY);
    struct stat st {};
    // Only regular files are taken, since st_size becomes m_size, which bounds every read.
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = OxWorkbookError(OxWorkbookError::Io, oxFormat(L"cannot open %s: %s", path,
                                                              fd.isOpen() ? "not a regular file"
                                                                          : std::strerror(errno)));
        return false;
    }
    m_fd = std::move(fd);
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

void OxWorkbookSource::openMemory(std::string data) {
    m_data = std::move(data);
    m_size = m_data.size();
    m_path = L"(memory)";
}

bool OxWorkbookSource::read(uint64_t offset, void* out, size_t len) const {
    // Tested as len > m_size - offset after offset <= m_size, so no sum can overflow: size 100,
    // offset 90, len 20 gives 20 > 10, false.
    if (offset > m_size || len > m_size - offset)
        return false;
    if (!m_fd.isOpen()) {
        std::memcpy(out, m_data.data() + offset, len);
        return true;
    }
    return m_fd.readAt(offset, out, len);
}
