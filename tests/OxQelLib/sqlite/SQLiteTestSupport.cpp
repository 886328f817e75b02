/*
 * Helpers for the SQLite tests. LogCapture sends the library's debug output to a file in a
 * temporary folder and puts the earlier flags and path back when it is destroyed. RawDb is a plain
 * sqlite3 connection for reading and writing database files without the library. kBigTable and
 * breakLastPage give a table spread over many pages and a way to damage its file. Database makes a
 * file in a temporary folder and opens it through the library. Its setup constructor first runs
 * the SQL on a RawDb, which is closed before the library opens the same file.
 */
#include "SQLiteTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OxQelLib/foundation/OxQelLog.h"

namespace OxSQLiteTest {
// The page size is set before the table is made, so the new file uses 1024-byte pages. Then 300
// rows, each holding 200 'x' characters, fill many pages, and the last page holds only the end of
// the table.
const char* const kBigTable =
    "PRAGMA page_size=1024; CREATE TABLE big (id INTEGER, s TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
    "INSERT INTO big SELECT i, printf('%.200c', 'x') FROM n;";

void breakLastPage(const std::filesystem::path& path) {
    const auto size = std::filesystem::file_size(path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Under the page size set by kBigTable, the last 1024 bytes are exactly one page. Filling them
    // with 0xFF bytes leaves the file header and all earlier pages as they were.
    file.seekp(static_cast<std::streamoff>(size - 1024));
    file << std::string(1024, '\xff');
}

LogCapture::LogCapture()
    : m_savedFlags(OxQel::getDebugInfoType()), m_savedPath(OxQel::getDebugLogFilePath()) {
    OxQel::setDebugInfoType(8);
    OxQel::setDebugLogFilePath(m_dir.wfile("log.txt"));
}

LogCapture::~LogCapture() {
    OxQel::setDebugInfoType(m_savedFlags);
    OxQel::setDebugLogFilePath(m_savedPath);
}

std::string LogCapture::text() const {
    return OxTest::readFile(m_dir.file("log.txt"));
}

void LogCapture::clear() const {
    // Deleting the log file throws away everything captured so far.
    std::filesystem::remove(m_dir.file("log.txt"));
}

RawDb::RawDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path;
}

RawDb::~RawDb() {
    sqlite3_close(m_db);
}

void RawDb::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (error ? error : "?");
    sqlite3_free(error);
}

std::vector<std::string> RawDb::rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
        return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (i)
                row += "|";
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row += t ? t : "NULL";
        }
        out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
}

std::string RawDb::scalar(const std::string& sql) {
    const auto r = rows(sql);
    if (r.empty())
        return "";
    // The row is cut at its first '|', so a row "1|x" gives "1". With no row at all the result is
    // the empty string.
    return r.front().substr(0, r.front().find('|'));
}

Database::Database() {
    EXPECT_TRUE(m_connection.openConnection(wpath(), L"", L"", L""));
}

Database::Database(const std::string& setupSql) {
    // The temporary RawDb closes at the end of this statement. The setup SQL has therefore run,
    // and the file is free, before the library opens it.
    RawDb(path()).exec(setupSql);
    EXPECT_TRUE(m_connection.openConnection(wpath(), L"", L"", L""));
}
}  // namespace OxSQLiteTest
