/*
 * Forwards each step to OxFileReplace and, when one reports failure, throws OxWorkbookError of
 * kind Io with the file's own error text, so writers handle a single exception type.
 */
#include "platform/workbook/OxWorkbookOutputFile.h"

void OxWorkbookOutputFile::check(bool ok) const {
    if (!ok)
        OxWorkbookError::raise(OxWorkbookError::Io, m_file.error());
}

void OxWorkbookOutputFile::create(const std::wstring& target) {
    check(m_file.create(target));
}

void OxWorkbookOutputFile::write(const void* data, size_t len) {
    check(m_file.write(data, len));
}

void OxWorkbookOutputFile::writeAt(uint64_t offset, const void* data, size_t len) {
    check(m_file.writeAt(offset, data, len));
}

void OxWorkbookOutputFile::commit() {
    check(m_file.commit());
}
