// Copies through the Access backend: values into a new Access file and back, Access files
// of other programs into SQLite, and the losses an Access file forces, each a failure of its
// table. Whole SQLite files through Access and back are the converter's tests
// (ConvertFiles.EveryValueArrivesOrTheTableIsRefused).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>

#include "AccessTestSupport.h"
#include "ExcelTestSupport.h"
#include "JetTestTools.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportDatabase.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "SQLiteTestSupport.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"
#include "support/HostileDatabase.h"

namespace fs = std::filesystem;

namespace {
// A SQLite value and an Access value are the same: numbers by value (floating ones by
// their bits), texts and bytes exactly, dates to the millisecond whatever the text's form.
bool sameValue(const OxJetValue& access, sqlite3_stmt* s, int i, std::string& shown) {
    const int kind = sqlite3_column_type(s, i);
    // Text of a blob would change what the engine gives for it.
    const auto* raw =
        kind == SQLITE_BLOB ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    shown = raw ? raw : "NULL";
    switch (access.kind) {
        case OxJetValue::Null:
            return kind == SQLITE_NULL;
        case OxJetValue::Boolean:
            return kind == SQLITE_INTEGER && (sqlite3_column_int64(s, i) != 0) == access.boolean;
        case OxJetValue::Byte:
        case OxJetValue::Integer:
        case OxJetValue::Long:
        case OxJetValue::BigInt: {
            const int64_t v = access.kind == OxJetValue::Byte      ? access.byte
                              : access.kind == OxJetValue::Integer ? access.integer
                              : access.kind == OxJetValue::Long    ? access.longValue
                                                                   : access.bigInt;
            return kind == SQLITE_INTEGER && sqlite3_column_int64(s, i) == v;
        }
        case OxJetValue::Single:
        case OxJetValue::Double: {
            const double v = access.kind == OxJetValue::Single ? access.single : access.real;
            return (kind == SQLITE_FLOAT || kind == SQLITE_INTEGER) &&
                   sqlite3_column_double(s, i) == v;
        }
        case OxJetValue::Currency:
        case OxJetValue::Decimal: {
            // Exact digits as text, or the nearest double of them.
            const std::string digits = OxText::toUtf8(access.toText());
            if (kind == SQLITE_TEXT)
                return shown == digits;
            return (kind == SQLITE_FLOAT || kind == SQLITE_INTEGER) &&
                   sqlite3_column_double(s, i) == std::strtod(digits.c_str(), nullptr);
        }
        case OxJetValue::DateTime: {
            if (kind == SQLITE_FLOAT)
                return sqlite3_column_double(s, i) == access.real;
            double serial = 0;
            if (kind != SQLITE_TEXT ||
                OxHr::failed(OxDateTime::parse(OxText::fromUtf8(shown), serial)))
                return false;
            return std::fabs(serial - access.real) < 1e-8;
        }
        case OxJetValue::Text:
        case OxJetValue::Guid:
            return kind == SQLITE_TEXT && OxText::fromUtf8(shown) == access.toText();
        case OxJetValue::Binary: {
            const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
            const auto n = static_cast<size_t>(sqlite3_column_bytes(s, i));
            shown = std::to_string(n) + " bytes";
            return kind == SQLITE_BLOB && std::vector<uint8_t>(b, b + n) == access.bytes;
        }
        case OxJetValue::Unsupported:
            return true;
    }
    return false;
}

// Every row of an Access table, as our file reader sees it, against the SQLite table the
// copy made (rows in the order of the copy).
void expectSameRows(const OxJetDatabase& access, const std::wstring& table,
                    const fs::path& sqlitePath) {
    const auto expected = JetTest::readAll(access, table);
    std::wstring error;
    const auto def = access.tableDef(table, error);
    ASSERT_TRUE(def);
    std::string columns;
    std::vector<size_t> kept;
    for (size_t i = 0; i < def->columns.size(); ++i) {
        if (!def->columns[i].supported)
            continue;
        kept.push_back(i);
        columns += (columns.empty() ? "\"" : ", \"") + OxText::toUtf8(def->columns[i].name) + "\"";
    }
    OxSQLiteTest::RawDb db(sqlitePath);
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT " + columns + " FROM \"" + OxText::toUtf8(table) + "\"";
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    size_t row = 0;
    int failures = 0;
    for (; sqlite3_step(s) == SQLITE_ROW && row < expected.size(); ++row)
        for (size_t k = 0; k < kept.size() && failures < 5; ++k) {
            std::string shown;
            const OxJetValue& v = expected[row][kept[k]];
            if (!sameValue(v, s, static_cast<int>(k), shown)) {
                ++failures;
                ADD_FAILURE() << OxText::toUtf8(table) << " row " << row << " column "
                              << OxText::toUtf8(def->columns[kept[k]].name) << ": Access "
                              << OxText::toUtf8(v.toText()) << " (kind " << int(v.kind)
                              << "), SQLite " << shown;
            }
        }
    sqlite3_finalize(s);
    EXPECT_EQ(row, expected.size()) << OxText::toUtf8(table);
}
}  // namespace

// The kinds of values a copy loses most easily, there and back.
TEST(AccessCopy, ValuesKeepTheirKindAndLossesFailTheirTable) {
    OxTest::TempDir dir;
    const fs::path source = dir.file("values.sqlite");
    OxSQLiteTest::RawDb(source).exec(
        "CREATE TABLE v (id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, b BLOB, d DATETIME);"
        "INSERT INTO v VALUES (1, 2147483647, 0.1, '', x'00ff', '2020-02-29 23:59:58');"
        "INSERT INTO v VALUES (2, -2147483648, -1e300, NULL, NULL, NULL);"
        "INSERT INTO v VALUES (3, NULL, NULL, 'Ωmega ''q'' [b] ]]x[[ 😀', x'', '1900-01-01 "
        "00:00:00');"
        // Fractions of a second arrive exactly.
        "INSERT INTO v (id, d) VALUES (4, '2020-01-01 00:00:00.250'),"
        " (5, '1999-12-31T23:59:59.999'), (6, '2024-06-30 12:00:00.123456');"
        // Dates a date column cannot hold fail their table; none moves to another year.
        "CREATE TABLE ancient (id INTEGER PRIMARY KEY, d DATETIME);"
        "INSERT INTO ancient VALUES (1, '2000-01-01'), (2, '0099-12-31 23:59:59');"
        "CREATE TABLE future (id INTEGER PRIMARY KEY, d DATETIME);"
        "INSERT INTO future VALUES (1, '10000-01-01');"
        "CREATE TABLE big (id INTEGER PRIMARY KEY, i INTEGER);"
        "INSERT INTO big VALUES (1, 1), (2, 1099511627776);"
        "CREATE TABLE wide (id INTEGER PRIMARY KEY, t TEXT);"
        "INSERT INTO wide VALUES (1, 'short'), (2, printf('%.300c', 'x'));"
        "CREATE TABLE fits (id INTEGER PRIMARY KEY, t TEXT);"
        "INSERT INTO fits VALUES (1, printf('%.255c', 'y'));");
    OxQelConnectionSQLite from;
    ASSERT_TRUE(from.openConnection(source.wstring(), L"", L"", L""));
    OxQelConnectionADOAccess access;
    const std::wstring accessPath = dir.wfile("copy.mdb");
    ASSERT_TRUE(access.createDatabase(accessPath, L"", L"", L""));
    ASSERT_TRUE(access.openConnection(accessPath, L"", L"", L""));
    // Each loss fails its own table, and nothing of it is left behind.
    for (const std::wstring table : {L"v", L"big", L"wide", L"fits", L"ancient", L"future"}) {
        SCOPED_TRACE(OxText::toUtf8(table));
        OxQelTableDef def;
        def.setTableName(table);
        OxQelImportExportTable copier(from, access, def);
        OxSQLiteTest::LogCapture log;
        const bool loses = table != L"v" && table != L"fits";
        EXPECT_EQ(copier.run() != OxQel::NoError, loses) << OxText::toUtf8(copier.getFailure());
        EXPECT_EQ(access.findTable(table), !loses);
        if (table == L"ancient" || table == L"future") {
            EXPECT_NE(copier.getFailure().find(L"column d"), std::wstring::npos)
                << OxText::toUtf8(copier.getFailure());
        }
    }
    std::wstring failure;
    OxQelConnectionSQLite back;
    ASSERT_TRUE(back.openConnection(dir.wfile("back.sqlite"), L"", L"", L""));
    EXPECT_EQ(OxExcelTest::copy(access, back, {}, &failure), OxQel::NoError)
        << OxText::toUtf8(failure);
    back.closeDatabase();
    ASSERT_TRUE(access.closeDatabase());
    AccessTest::expectSoundFile(dir.file("copy.mdb"), {{"v", 6}, {"fits", 1}});
    OxSQLiteTest::RawDb result(dir.file("back.sqlite"));
    EXPECT_EQ(OxTest::compareDatabases(
                  source, dir.file("back.sqlite"),
                  {"--schema", "none", "--table", "fits", "--table", "v", "--ignore", "v", "d"}),
              "");
    // Dates come back as the same instants, to the microsecond.
    EXPECT_EQ(result.rows("SELECT id, d FROM v ORDER BY id"),
              std::vector<std::string>({"1|2020-02-29 23:59:58", "2|NULL", "3|1900-01-01",
                                        "4|2020-01-01 00:00:00.25", "5|1999-12-31 23:59:59.999",
                                        "6|2024-06-30 12:00:00.123456"}));
}

// Access files other programs made, into SQLite: every value of every table as our file
// reader reads it from the file.
TEST(AccessCopy, AccessFilesCopyIntoSqliteValueForValue) {
    for (const fs::path& file : JetTest::accessFiles()) {
        SCOPED_TRACE(file.filename().string());
        OxTest::TempDir dir;
        const fs::path copy = dir.file(file.filename().string());
        fs::copy_file(file, copy);
        std::wstring error;
        const auto reader = OxJetDatabase::open(copy.wstring(), {}, error);
        OxSQLiteTest::LogCapture log;
        if (!reader)
            continue;  // an encrypted .accdb: neither reads it
        // A database password goes in the connection string.
        std::wstring connect = L"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + copy.wstring();
        if (!reader->header().password.empty())
            connect += L";Jet OLEDB:Database Password=" + reader->header().password;
        OxQelConnectionADOAccess from;
        ASSERT_TRUE(from.openAccessConn(connect, L"", L""));
        std::vector<OxQelTableDef> tables;
        ASSERT_TRUE(from.getTableDef(tables, OxQelTableDef::Table));
        OxQelConnectionSQLite to;
        ASSERT_TRUE(to.openConnection(dir.wfile("copy.sqlite"), L"", L"", L""));
        std::wstring failure;
        EXPECT_EQ(OxExcelTest::copy(from, to, {}, &failure), OxQel::NoError)
            << OxText::toUtf8(failure);
        to.closeDatabase();
        from.closeDatabase();
        for (const OxQelTableDef& t : tables)
            expectSameRows(*reader, t.getTableName(), dir.file("copy.sqlite"));
    }
}
