#include "platform/core/OxFileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Repeats a partial transfer until size bytes have moved: call(done) moves some of the rest.
template <typename Call>
bool transferAll(size_t size, Call call) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the file ends, or the device takes nothing
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

OxFileDescriptor& OxFileDescriptor::operator=(OxFileDescriptor&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

OxFileDescriptor OxFileDescriptor::open(const std::string& path, int flags, mode_t mode) {
    return OxFileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, mode));
}

int OxFileDescriptor::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void OxFileDescriptor::reset(int fd) noexcept {
    if (m_fd >= 0) {
        const int saved = errno;  // a caller may still be reporting an earlier failure
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

bool OxFileDescriptor::close() {
    // Linux releases the descriptor even when close reports an error: never retried.
    return m_fd >= 0 && ::close(release()) == 0;
}

bool OxFileDescriptor::readAt(uint64_t offset, void* data, size_t size) const {
    auto* p = static_cast<char*>(data);
    return transferAll(size, [&](size_t done) {
        return ::pread(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
    });
}

ssize_t OxFileDescriptor::readSome(void* data, size_t size) const {
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool OxFileDescriptor::writeAll(const void* data, size_t size) const {
    const auto* p = static_cast<const char*>(data);
    return transferAll(size, [&](size_t done) { return ::write(m_fd, p + done, size - done); });
}

bool OxFileDescriptor::writeAt(uint64_t offset, const void* data, size_t size) const {
    const auto* p = static_cast<const char*>(data);
    return transferAll(size, [&](size_t done) {
        return ::pwrite(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
    });
}
