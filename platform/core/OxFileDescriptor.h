#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/OxExport.h"

// An open file descriptor, closed when the object goes. The transfers move the whole range,
// retrying where a signal interrupted the system call; on failure errno tells why (EIO for
// a file that ends too soon).
class OX_EXPORT OxFileDescriptor {
public:
    OxFileDescriptor() = default;
    explicit OxFileDescriptor(int fd) : m_fd(fd) {}
    ~OxFileDescriptor() { reset(); }
    OxFileDescriptor(OxFileDescriptor&& other) noexcept : m_fd(other.release()) {}
    OxFileDescriptor& operator=(OxFileDescriptor&& other) noexcept;
    OxFileDescriptor(const OxFileDescriptor&) = delete;
    OxFileDescriptor& operator=(const OxFileDescriptor&) = delete;

    // open(2) with O_CLOEXEC added; an object that is not open on failure.
    static OxFileDescriptor open(const std::string& path, int flags, mode_t mode = 0);

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release() noexcept;
    // Closes what is held, without a result: for files only read, or given up.
    void reset(int fd = -1) noexcept;
    // Closes and tells whether the system took every write: for files written.
    bool close();

    // Exactly size bytes at offset.
    bool readAt(uint64_t offset, void* data, size_t size) const;
    // Up to size bytes from the current position; 0 at the end, -1 on failure.
    ssize_t readSome(void* data, size_t size) const;
    bool writeAll(const void* data, size_t size) const;
    bool writeAt(uint64_t offset, const void* data, size_t size) const;

private:
    int m_fd = -1;
};
