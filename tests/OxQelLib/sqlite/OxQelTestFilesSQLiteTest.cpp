/*
 * Runs the library and the raw engine side by side over each file of the sqlite test data. Each
 * file is copied into a temporary directory, and the engine's read-only open plus a sqlite_master
 * query decides whether the library's open must succeed. For readable files every table and view
 * is described and read through a recordset, and canonical and engineRows reduce both readers'
 * rows to sorted "type:hex" strings so they compare exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "OxQelLib/sqlite/OxQelRecordsetSQLite.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxText.h"

// Every SQLite file of the shared test data, written by other programs: each is opened,
// listed, described and loaded table by table without a crash, and what the library
// reads is what the engine's own interface reads, value and kind.
namespace {
// Upper-case hex, two characters per byte, so text and blobs compare byte for byte whatever they
// hold.
std::string hex(const void* data, size_t size) {
    std::string out;
    char byte[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", static_cast<const uint8_t*>(data)[i]);
        out += byte;
    }
    return out;
}

std::string real(double v) {
    char buffer[64];
    // %.17g prints enough digits to tell every double apart, so equal strings mean equal values.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// One value as "type:text", the same from both readers.
std::string canonical(const OxVariant& v) {
    switch (v.vt()) {
        case VT_NULL:
            return "null:";
        case VT_INT:
        case VT_I8:
            // 32- and 64-bit integers both map to the one integer kind, as the engine reports a
            // single 64-bit integer.
            return "integer:" + std::to_string(v.vt() == VT_INT ? v.lVal() : v.llVal());
        case VT_R8:
            return "real:" + real(v.dblVal());
        case VT_BSTR: {
            // Text is compared as the hex of its UTF-8 bytes, the form sqlite3_column_text gives
            // the other reader.
            const std::string utf8 = OxText::toUtf8(v.bstr());
            return "text:" + hex(utf8.data(), utf8.size());
        }
        default:
            if (v.isByteArray())
                return "blob:" + hex(v.bytesData(), v.bytesSize());
            // Any other kind keeps its type number, so a mismatch names it.
            return "unexpected:" + std::to_string(v.vt());
    }
}

// The rows of a query run through the engine's own interface, sorted.
std::vector<std::string> engineRows(sqlite3* db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // Columns are joined with the \x1f unit separator, as the library's rows are.
            row += i ? "\x1f" : "";
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL:
                    row += "null:";
                    break;
                case SQLITE_INTEGER:
                    row += "integer:" + std::to_string(sqlite3_column_int64(stmt, i));
                    break;
                case SQLITE_FLOAT:
                    row += "real:" + real(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT:
                    row +=
                        "text:" + hex(sqlite3_column_text(stmt, i), sqlite3_column_bytes(stmt, i));
                    break;
                default:
                    row +=
                        "blob:" + hex(sqlite3_column_blob(stmt, i), sqlite3_column_bytes(stmt, i));
            }
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    // Sorted because SELECT * has no ORDER BY, so row order is not compared.
    std::sort(rows.begin(), rows.end());
    return rows;
}
}  // namespace

TEST(SQLiteTestFiles, EveryFileOpensOrFailsCleanlyAndReadsAsTheToolDoes) {
    OxTest::TempDir dir;
    size_t readable = 0;
    size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OxTest::testdata("sqlite"))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::filesystem::path copy = dir.file(name);
        std::filesystem::copy_file(entry.path(), copy);
        sqlite3* raw = nullptr;
        // Readability is the engine's verdict: the open and a query of sqlite_master must both
        // succeed, since opening alone does not read the file's header.
        const bool engineReads =
            sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
                SQLITE_OK;
        OxQelConnectionSQLite c;
        EXPECT_EQ(c.openConnection(copy.wstring(), L"", L"", L""), engineReads);
        if (engineReads) {
            ++readable;
            std::vector<OxQelTableDef> objects, tables;
            EXPECT_TRUE(c.getTableDef(objects, OxQelTableDef::AllTypes));
            EXPECT_TRUE(c.getTableDef(
                tables, OxQelTableDef::Table | OxQelTableDef::View | OxQelTableDef::SystemTable));
            // The tables list must have exactly as many entries as sqlite_master has tables and
            // views.
            EXPECT_EQ(engineRows(raw,
                                 "SELECT count(*) FROM sqlite_master WHERE type IN "
                                 "('table', 'view')"),
                      std::vector<std::string>{"integer:" + std::to_string(tables.size())});
            for (const auto& table : tables) {
                const std::wstring& t = table.getTableName();
                SCOPED_TRACE(OxText::toUtf8(t));
                OxQelFieldDefArray fields;
                EXPECT_TRUE(c.getFieldDef(t, L"*", fields));
                std::vector<OxQelIndexDef> indexes;
                EXPECT_TRUE(c.getIndexDef(t, indexes));
                OxQelRecordsetSQLite rs;
                // Names from the files may need quoting, and each reader quotes with its own
                // routine.
                ASSERT_TRUE(rs.openSQL(&c, L"SELECT * FROM " + c.quoteIdentifier(t)));
                std::vector<std::string> ours;
                for (; !rs.getEOF(); rs.moveNext()) {
                    std::string row;
                    for (long i = 0; i < rs.getFieldCount(); ++i)
                        row += (i ? "\x1f" : "") + canonical(rs.getlFieldValue(i));
                    ours.push_back(row);
                }
                std::sort(ours.begin(), ours.end());
                const auto theirs = engineRows(
                    raw, "SELECT * FROM " + OxText::toUtf8(OxText::quoteIdentifier(t, L'"', L'"')));
                EXPECT_EQ(ours.size(), theirs.size());
                // EXPECT_TRUE reports a mismatch without printing every row of both sides; the
                // size check above gives the counts.
                EXPECT_TRUE(ours == theirs);
                compared += ours.size();
            }
        }
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed in every
        // case; closing a null handle does nothing.
        sqlite3_close(raw);
    }
    // Four files must be readable, and together they must supply over 10000 rows, so the
    // comparison covers real content.
    EXPECT_EQ(readable, 4u);
    EXPECT_GT(compared, 10000u);
}
