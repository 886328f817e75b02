/*
 * File helpers over POSIX calls, each converting the wide path to UTF-8 through native. copyFile
 * builds on the others: it checks the target and identity first, then streams the source into an
 * OxFileReplace and commits it.
 */
#include "OxClasses/OxPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/core/OxFileDescriptor.h"
#include "platform/core/OxFileReplace.h"
#include "platform/core/OxText.h"

namespace {
std::string native(const std::wstring& path) {
    return OxText::toUtf8(path);
}
}  // namespace

bool OxPath::pathFileExists(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool OxPath::deleteFile(const std::wstring& path) {
    const std::string p = native(path);
    // errno is read only when unlink failed, so a file already gone counts as deleted.
    return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}

bool OxPath::copyFile(const std::wstring& source, const std::wstring& target, int failIfExists) {
    if (source.empty() || target.empty())
        return false;
    if (failIfExists && pathFileExists(target))
        return false;
    if (isSameFile(source, target))
        return false;
    const OxFileDescriptor in = OxFileDescriptor::open(native(source), O_RDONLY);
    struct stat st {};
    if (!in.isOpen() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    OxFileReplace out;
    if (!out.create(target))
        return false;
    // 65536 bytes per readSome; 0 ends the loop at end of file, a negative count aborts.
    char buf[1 << 16];
    for (ssize_t n; (n = in.readSome(buf, sizeof buf)) != 0;)
        if (n < 0 || !out.write(buf, static_cast<size_t>(n)))
            return false;
    return out.commit(!failIfExists);
}

std::wstring OxPath::changeFileExt(const std::wstring& path, const std::wstring& extension) {
    const size_t slash = path.find_last_of(L'/');
    const size_t dot = path.find_last_of(L'.');
    // A dot counts only after the last slash and not right after it: a/b.txt with .csv gives
    // a/b.csv, a/.rc gives a/.rc.csv, a.b/c gives a.b/c.csv.
    const bool hasExt =
        dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash + 1);
    return (hasExt ? path.substr(0, dot) : path) + extension;
}

bool OxPath::isSameFile(const std::wstring& a, const std::wstring& b) {
    struct stat sa {
    }, sb{};
    if (::stat(native(a).c_str(), &sa) != 0 || ::stat(native(b).c_str(), &sb) != 0)
        return false;
    // stat follows symbolic links, so a link and its target match; a path stat cannot read never
    // matches.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
