#include "platform/jet/OxJetOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetError.h"

namespace {
[[noreturn]] void fail(const wchar_t* what, const std::wstring& target) {
    throw OxJetError(oxFormat(L"cannot %s %s: %s", what, target, std::strerror(errno)));
}
}  // namespace

bool oxJetReplaceFile(int fd, const std::string& temp, const std::string& target) {
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
        return false;
    // The rename itself survives a crash only once the directory is written.
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

OxJetOutputFile::~OxJetOutputFile() {
    discard();
}

void OxJetOutputFile::create(const std::wstring& target, uint32_t pageSize) {
    discard();
    m_targetName = target;
    m_target = OxText::toUtf8(target);
    m_pageSize = pageSize;
    m_pages = 0;
    const size_t slash = m_target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    m_temp = dir + "." + base + ".tmp-XXXXXX";
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_temp.clear();
        fail(L"create a file beside", m_targetName);
    }
    // mkstemp makes the file private; give it the mode the old file (or a new one) has.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(m_target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(m_fd, mode) != 0)
        fail(L"create", m_targetName);
}

uint32_t OxJetOutputFile::take(uint32_t count) {
    if (count > kMaxPages - m_pages)
        throw OxJetError(oxFormat(L"%s would grow past the format's 2 GB", m_targetName));
    const uint32_t first = m_pages;
    m_pages += count;
    return first;
}

void OxJetOutputFile::write(uint32_t page, const uint8_t* data) {
    if (m_fd < 0 || page >= m_pages)
        throw OxJetError(
            oxFormat(L"internal error: page %u of %s was never taken", page, m_targetName));
    size_t left = m_pageSize;
    uint64_t offset = static_cast<uint64_t>(page) * m_pageSize;
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, data, left, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(L"write", m_targetName);
        data += n;
        left -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void OxJetOutputFile::commit() {
    // A page taken but never written would read back as zeros: the file must end there.
    if (::ftruncate(m_fd, static_cast<off_t>(static_cast<uint64_t>(m_pages) * m_pageSize)) != 0)
        fail(L"write", m_targetName);
    const int fd = m_fd;
    m_fd = -1;
    if (!oxJetReplaceFile(fd, m_temp, m_target)) {
        const int err = errno;
        ::unlink(m_temp.c_str());
        m_temp.clear();
        errno = err;
        fail(L"replace", m_targetName);
    }
    m_temp.clear();
}

void OxJetOutputFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}
