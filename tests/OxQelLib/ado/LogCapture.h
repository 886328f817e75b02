/*
 * Sends the library's debug log to a file in a temporary directory while a LogCapture lives, with
 * debug info type 8, then restores the earlier type and path. m_dir is declared first, so it
 * exists before the constructor and outlives the destructor.
 */
#pragma once

#include <string>

#include "OxQelLib/foundation/OxQelLog.h"
#include "support/TestSupport.h"

namespace AdoTest {
// Captures what the library reports while it lives.
class LogCapture {
public:
    LogCapture() : m_flags(OxQel::getDebugInfoType()), m_path(OxQel::getDebugLogFilePath()) {
        OxQel::setDebugLogFilePath(m_dir.wfile("log.txt"));
        OxQel::setDebugInfoType(8);
    }
    ~LogCapture() {
        OxQel::setDebugInfoType(m_flags);
        OxQel::setDebugLogFilePath(m_path);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() const { return OxTest::readFile(m_dir.file("log.txt")); }

private:
    OxTest::TempDir m_dir;
    int m_flags;
    std::wstring m_path;
};
}  // namespace AdoTest
