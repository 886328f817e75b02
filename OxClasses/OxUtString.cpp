/*
 * Converts narrow UTF-8 text to wide strings and writes wide lines as UTF-8, either replacing the
 * file whole through OxFileReplace or appending in place.
 */
#include "OxClasses/OxUtString.h"

#include <fcntl.h>

#include "platform/core/OxFileDescriptor.h"
#include "platform/core/OxFileReplace.h"
#include "platform/core/OxText.h"

std::wstring OxUtString::LPCSTR_TO_LPCTSTR(const char* text) {
    return text ? OxText::fromUtf8(text) : std::wstring();
}

bool OxUtString::writeStringArrayToUnicodeFile(const std::wstring& path,
                                               const std::vector<std::wstring>& lines,
                                               bool append) {
    if (path.empty())
        return false;
    std::string buffer;
    for (const auto& line : lines) {
        OxText::appendUtf8(buffer, line);
        // Each line gets one added newline unless it already ends with one; an empty line becomes
        // a blank line.
        if (line.empty() || line.back() != L'\n')
            buffer.push_back('\n');
    }
    if (!append) {
        // A file written anew is replaced only by its complete new version.
        OxFileReplace file;
        return file.create(path) && file.write(buffer) && file.commit();
    }
    // The 0666 mode is reduced by the process umask when the file is created.
    OxFileDescriptor fd =
        OxFileDescriptor::open(OxText::toUtf8(path), O_WRONLY | O_CREAT | O_APPEND, 0666);
    return fd.isOpen() && fd.writeAll(buffer.data(), buffer.size()) && fd.close();
}
