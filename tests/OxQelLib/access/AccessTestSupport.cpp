/*
 * Helpers for Access backend tests. NewFile creates and opens a database in a temporary directory.
 * rows and scalar read a statement's results as text through a recordset. The other functions
 * inspect a file through the Jet file reader, its checker and mdb-reader when it is installed.
 */
#include "AccessTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "JetIndependentReaders.h"
#include "JetTestTools.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetChecker.h"

namespace AccessTest {
NewFile::NewFile(const std::string& fileName) : name(fileName) {
    // EXPECT rather than ASSERT, because ASSERT's early return cannot be used in a constructor; a
    // failure is recorded and the test goes on with conn.
    EXPECT_TRUE(conn.createDatabase(path().wstring(), L"", L"", L""));
    EXPECT_TRUE(conn.openConnection(path().wstring(), L"", L"", L""));
}

std::vector<std::vector<std::wstring>> rows(OxQelIConnection& conn, const std::wstring& sql) {
    std::unique_ptr<OxQelIRecordset> rs(conn.createOxQelIRecordset());
    std::vector<std::vector<std::wstring>> out;
    // A statement that does not open records a failure and yields no rows.
    if (!rs->openSQL(&conn, sql)) {
        ADD_FAILURE() << "does not open: " << OxText::toUtf8(sql);
        return out;
    }
    for (; !rs->getEOF(); rs->moveNext()) {
        std::vector<std::wstring> row;
        for (long i = 0; i < rs->getFieldCount(); ++i) {
            std::wstring text;
            // A null reads as "NULL", so it can be told apart from empty text.
            if (rs->isFieldNull(i))
                text = L"NULL";
            else
                rs->getField(i, text);
            row.push_back(text);
        }
        out.push_back(std::move(row));
    }
    rs->close();
    return out;
}

std::wstring scalar(OxQelIConnection& conn, const std::wstring& sql) {
    const auto r = rows(conn, sql);
    return r.empty() || r[0].empty() ? std::wstring() : r[0][0];
}

std::vector<std::string> mdbReaderRows(const std::filesystem::path& path,
                                       const std::string& table) {
    if (!JetReaders::haveMdbReader())
        return {};
    auto lines = JetReaders::mdbReaderLines(path, {table});
    // The first line from mdb-reader names the table and is dropped, leaving one line per row.
    if (!lines.empty())
        lines.erase(lines.begin());  // the table's own line
    return lines;
}

std::wstring storedLink(const std::filesystem::path& path, const std::wstring& name) {
    const auto db = JetTest::open(path);
    // The first catalog entry whose name matches exactly is used.
    for (const OxJetCatalogEntry& e : db->catalog())
        if (e.name == name)
            return e.linkedDatabase + L"|" + e.connect + L"|" + e.foreignName;
    return {};
}

void expectSoundFile(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, size_t>>& tables) {
    auto db = JetTest::open(path);
    for (const auto& p : OxJetChecker::check(*db).problems)
        ADD_FAILURE() << path.filename() << ": " << OxText::toUtf8(p);
    // Checker problems are reported even without mdb-reader; only the row counts are skipped.
    if (!JetReaders::haveMdbReader())
        return;
    for (const auto& [table, count] : tables) {
        EXPECT_EQ(mdbReaderRows(path, table).size(), count) << table;
    }
}

}  // namespace AccessTest
