#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/OxFileReplace.h"
#include "platform/workbook/OxWorkbookError.h"

// The workbook writers' view of a file replaced only when complete (OxFileReplace): the
// same steps, with failures thrown as OxWorkbookError.
class OxWorkbookOutputFile {
public:
    void create(const std::wstring& target);
    void write(const void* data, size_t len);
    void write(const std::string& data) { write(data.data(), data.size()); }
    // Overwrites bytes already written (headers patched once sizes are known).
    void writeAt(uint64_t offset, const void* data, size_t len);
    uint64_t position() const { return m_file.position(); }
    void commit();
    void discard() { m_file.discard(); }

private:
    void check(bool ok) const;

    OxFileReplace m_file;
};
