#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/OxExport.h"
#include "platform/core/OxFileDescriptor.h"

// A file replaced only by a complete new version. create() makes a hidden temporary file
// beside the target (beside the file a symbolic link names, so the link stays a link), with
// the mode of the file it replaces, or of a new file under the umask; write() fills it, or an
// engine writes it by temporaryPath() and closes it again; commit() syncs it and renames it
// over the target. Any failure, discard() or the destructor removes the temporary file and
// leaves the target as it was. Not for use by two threads at once.
//
// Companions are the suffixes of files an engine keeps beside a file of that name
// ("-journal", "-wal"): the temporary file's go with it, and the target's, which belong to
// the version being replaced, are moved away when the new one takes its place.
class OX_EXPORT OxFileReplace {
public:
    OxFileReplace() = default;
    ~OxFileReplace();
    OxFileReplace(const OxFileReplace&) = delete;
    OxFileReplace& operator=(const OxFileReplace&) = delete;

    bool create(const std::wstring& target, std::vector<std::string> companions = {});
    // Buffered; the first failure ends the new version (error() tells why).
    bool write(const void* data, size_t size);
    bool write(std::string_view data) { return write(data.data(), data.size()); }
    // Overwrites bytes already written (headers patched once sizes are known).
    bool writeAt(uint64_t offset, const void* data, size_t size);
    uint64_t position() const { return m_written + m_buffer.size(); }
    // Cuts or extends (with zeros) the new version to size bytes: for writers that place
    // blocks by writeAt, in any order.
    bool resize(uint64_t size);
    // Puts the new version in place. With replaceExisting false a target that is there by
    // then is kept and the commit fails (EEXIST).
    bool commit(bool replaceExisting = true);
    void discard() noexcept;

    bool isPending() const { return !m_temporary.empty(); }
    const std::string& temporaryPath() const { return m_temporary; }
    // The file that is replaced: the target, or the file its symbolic links lead to.
    const std::string& replacedPath() const { return m_replaced; }
    // The failure in words, naming the target ("cannot write /d/a.xls: No space left on
    // device"), and its errno; empty and 0 before any failure.
    const std::wstring& error() const { return m_error; }
    int errorNumber() const { return m_errno; }

    // Removes the temporary files (and their companions) of every new version pending in
    // the process, and makes every later create() and commit() fail: for a program that is
    // ending on a signal. Not async-signal-safe: call it from a thread that took the signal
    // with sigwait, never from a handler. The library itself never calls it.
    static void abandonAll();

private:
    bool fail(const wchar_t* what);
    bool flush();
    bool moveCompanionsAside(std::vector<std::string>& moved);
    void removeTemporary() noexcept;

    OxFileDescriptor m_fd;
    std::string m_replaced;
    std::string m_temporary;
    std::wstring m_target;
    std::vector<std::string> m_companions;
    std::string m_buffer;
    uint64_t m_written = 0;
    std::wstring m_error;
    int m_errno = 0;
};
