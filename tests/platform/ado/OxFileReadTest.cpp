// Every shared Access file and workbook through the file provider, compared value for value
// (types included) with platform/jet's and platform/workbook's own readings.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "FileProviderTestSupport.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/jet/OxJetDatabase.h"
#include "platform/workbook/OxWorkbookReader.h"

using FileTest::errorOf;
using FileTest::query;

namespace {
// Collects the test-data files of one folder whose extension, dot included, equals one of the
// given ones, e.g. ".mdb"; sorting fixes the walk order, since directory_iterator promises none,
// so traces read the same on every run.
std::vector<std::filesystem::path> filesIn(const std::string& folder,
                                           std::initializer_list<const char*> extensions) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(OxTest::testdata(folder))) {
        const std::string ext = e.path().extension().string();
        for (const char* x : extensions)
            if (ext == x)
                out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Decides by file name alone: "-enc" or "_pwd_" anywhere in it; any other file the reader cannot
// open fails the test instead of being skipped.
bool encrypted(const std::filesystem::path& p) {
    const std::string n = p.filename().string();
    return n.find("-enc") != std::string::npos || n.find("_pwd_") != std::string::npos;
}

// Two values the same: the same type and the same value (decimals by their digits).
::testing::AssertionResult sameValue(const OxVariant& expected, const OxVariant& actual) {
    // A type mismatch fails before values are compared, so a number read back under another
    // variant type counts as a difference even when the numbers agree.
    if (expected.vt() != actual.vt())
        return ::testing::AssertionFailure()
               << "type " << actual.vt() << " instead of " << expected.vt();
    // Decimals are compared as doubles first, so equal digits at a different scale, e.g. 1.50 and
    // 1.5, still match; if either conversion fails or the doubles differ, the plain equality below
    // decides.
    if (expected.vt() == VT_DECIMAL) {
        OxVariant a, b;
        if (!OxHr::failed(expected.tryChangeType(VT_R8, a)) &&
            !OxHr::failed(actual.tryChangeType(VT_R8, b)) && a.dblVal() == b.dblVal())
            return ::testing::AssertionSuccess();
    }
    // Both values are turned into text only for the failure message; the conversion results are
    // deliberately ignored.
    if (!(expected == actual)) {
        OxVariant a, b;
        (void)expected.tryChangeType(VT_BSTR, a);
        (void)actual.tryChangeType(VT_BSTR, b);
        return ::testing::AssertionFailure()
               << OxText::toUtf8(b.bstr()) << " instead of " << OxText::toUtf8(a.bstr());
    }
    return ::testing::AssertionSuccess();
}
}  // namespace

// For every Access file, the Jet reader decodes each user table and the provider's SELECT * must
// give the same column names in the same order and the same rows, value for value and type for
// type.
TEST(FileProviderRead, EveryAccessTableAsTheReaderReadsIt) {
    int tables = 0;
    for (const auto& path : filesIn("access", {".mdb", ".accdb"})) {
        SCOPED_TRACE(path.filename().string());
        std::wstring error;
        auto db = OxJetDatabase::open(path.wstring(), {}, error);
        // An encrypted file the reader cannot open must be refused by the provider too; one the
        // reader can open goes through the full comparison.
        if (encrypted(path) && !db) {
            EXPECT_NE(errorOf([&] { FileTest::open(path, L"Mode=Read;"); }), L"");
            continue;
        }
        ASSERT_TRUE(db) << OxText::toUtf8(error);
        // The password is taken from the reader's header, so the provider gets the right one;
        // opening without it must fail with an error that mentions the password.
        const std::wstring password =
            db->hasPassword() ? L"Jet OLEDB:Database Password=" + db->header().password + L";"
                              : L"";
        if (db->hasPassword()) {
            const std::wstring refused = errorOf([&] { FileTest::open(path, L"Mode=Read;"); });
            EXPECT_NE(refused.find(L"password"), std::wstring::npos) << OxText::toUtf8(refused);
        }
        auto conn = FileTest::open(path, L"Mode=Read;" + password);
        for (const OxJetCatalogEntry& e : db->catalog()) {
            if (e.kind != OxJetObjectKind::Table)
                continue;
            SCOPED_TRACE(OxText::toUtf8(e.name));
            auto def = db->tableDef(e, error);
            ASSERT_TRUE(def) << OxText::toUtf8(error);
            const FileTest::Rows rows = query(*conn, L"SELECT * FROM [" + e.name + L"]");
            // The provider leaves out columns the reader marks unsupported, so provider column k
            // is reader column supported[k]; with three columns and the middle one unsupported,
            // supported is {0, 2}.
            std::vector<size_t> supported;
            for (size_t i = 0; i < def->columns.size(); ++i)
                if (def->columns[i].supported)
                    supported.push_back(i);
            ASSERT_EQ(rows.names.size(), supported.size());
            for (size_t k = 0; k < supported.size(); ++k)
                EXPECT_EQ(rows.names[k], def->columns[supported[k]].name);
            auto cursor = db->openCursor(def);
            size_t n = 0;
            while (cursor->next()) {
                // ASSERT stops this table once the reader yields more rows than the provider,
                // before rows.values[n] is indexed past its end.
                ASSERT_LT(n, rows.values.size());
                for (size_t k = 0; k < supported.size(); ++k)
                    EXPECT_TRUE(
                        sameValue(cursor->value(supported[k]).toVariant(), rows.values[n][k]))
                        << "row " << n << " column " << OxText::toUtf8(rows.names[k]);
                ++n;
            }
            // A failed cursor would mean next() stopped early; with the count check below, this
            // catches rows the provider has that the reader did not produce.
            EXPECT_FALSE(cursor->failed());
            EXPECT_EQ(n, rows.values.size());
            ++tables;
        }
    }
    // Guards against the loops passing with nothing compared.
    EXPECT_GT(tables, 20);
}

TEST(FileProviderRead, AccessSavedQueriesAreViewsAndProcedures) {
    // A saved SELECT query is a view; action queries are procedures.
    auto queries =
        FileTest::open(OxTest::testdata("access/jet4_queryTestV2003.mdb"), L"Mode=Read;");
    auto catalog = OxAdoxCatalog::create();
    catalog->setActiveConnection(queries);
    // Saved SELECT queries are reported as views, and Jet's own tables as system tables.
    EXPECT_EQ(catalog->tables().item(L"SelectQuery")->type(), L"VIEW");
    EXPECT_EQ(catalog->tables().item(L"MSysObjects")->type(), L"SYSTEM TABLE");
    EXPECT_GE(catalog->procedures().count(), 4);
    const FileTest::Rows selected = query(*queries, L"SELECT * FROM SelectQuery");
    EXPECT_GE(selected.names.size(), 4u);
    // The views' schema gives each view's Jet SQL.
    auto views = queries->openSchema(OxAdo::adSchemaViews);
    bool found = false;
    // The last SelectQuery row seen decides found, and its definition must begin with SELECT at
    // position 0.
    while (!views->eof()) {
        if (views->fields().item(L"TABLE_NAME")->value().str() == L"SelectQuery")
            found = views->fields().item(L"VIEW_DEFINITION")->value().str().find(L"SELECT") == 0;
        views->moveNext();
    }
    EXPECT_TRUE(found);
}

TEST(FileProviderRead, EveryWorkbookSheetAsTheReaderReadsIt) {
    int sheets = 0;
    std::vector<std::filesystem::path> files = filesIn("xls", {".xls"});
    for (const auto& p : filesIn("xlsx", {".xlsx"})) files.push_back(p);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        OxWorkbookError error;
        auto reader = OxWorkbookReader::open(path.wstring(), error);
        // A workbook the reader cannot open must also be refused by the provider.
        if (!reader) {
            EXPECT_NE(errorOf([&] {
                          FileTest::open(path, L"Extended Properties=\"Excel 8.0;HDR=NO\";");
                      }),
                      L"");
            continue;
        }
        // HDR=NO keeps the first row as data, so provider rows and columns line up with the
        // reader's, counted from the sheet's first filled cell.
        auto conn = FileTest::open(path, L"Mode=Read;Extended Properties=\"Excel 12.0;HDR=NO\";");
        const bool date1904 = reader->info().date1904;
        for (size_t s = 0; s < reader->sheetCount(); ++s) {
            const std::wstring name = reader->info().sheets[s].name;
            SCOPED_TRACE(OxText::toUtf8(name));
            std::vector<OxWorkbookRow> cells;
            ASSERT_TRUE(reader->beginSheet(s));
            OxWorkbookRow row;
            // The smallest row index and the smallest first-cell column over all rows give the
            // top-left corner of the data that the provider's result starts at.
            uint32_t firstRow = UINT32_MAX, firstCol = UINT32_MAX;
            while (reader->nextRow(row)) {
                firstRow = std::min(firstRow, row.index);
                firstCol = std::min(firstCol, row.cells.front().column);
                cells.push_back(row);
            }
            const FileTest::Rows rows = query(*conn, L"SELECT * FROM [" + name + L"$]");
            ++sheets;
            // A sheet with no rows must give no provider rows.
            if (cells.empty()) {
                EXPECT_TRUE(rows.values.empty());
                continue;
            }
            // Counts non-NULL provider values; compared at the end with the count of non-empty
            // reader cells, this shows values the provider produced where the reader has none.
            size_t filled = 0;
            for (const auto& v : rows.values)
                for (const auto& x : v) filled += !x.isNull();
            size_t expected = 0;
            for (const OxWorkbookRow& r : cells) {
                for (const OxWorkbookCell& c : r.cells) {
                    if (c.type == OxWorkbookCell::Empty)
                        continue;
                    ++expected;
                    // With the first filled cell at row 3, column 2, a cell at row 5, column 4 is
                    // provider row 2, column 2.
                    const size_t i = r.index - firstRow, k = c.column - firstCol;
                    ASSERT_LT(i, rows.values.size());
                    ASSERT_LT(k, rows.names.size());
                    const OxVariant& v = rows.values[i][k];
                    SCOPED_TRACE("cell " + std::to_string(r.index) + "," +
                                 std::to_string(c.column));
                    // A cell is never NULL; its column's type says how it reads.
                    ASSERT_FALSE(v.isNull());
                    // The provider gives one type per column: a double, date or boolean column
                    // must hold only cells of that kind, and any other column is text, with each
                    // cell kind rendered its own way.
                    switch (rows.types[k]) {
                        case OxAdo::adDouble:
                            EXPECT_EQ(c.type, OxWorkbookCell::Number);
                            EXPECT_EQ(v.dblVal(), c.number);
                            break;
                        case OxAdo::adDate:
                            EXPECT_EQ(c.type, OxWorkbookCell::Date);
                            EXPECT_EQ(v.date(), c.toDateTime(date1904).serial());
                            break;
                        case OxAdo::adBoolean:
                            EXPECT_EQ(c.type, OxWorkbookCell::Boolean);
                            EXPECT_EQ(v.boolVal() != 0, c.boolean());
                            break;
                        default: {
                            ASSERT_EQ(v.vt(), VT_BSTR);
                            const std::wstring t = v.str();
                            if (c.type == OxWorkbookCell::Text) {
                                EXPECT_EQ(t, c.text);
                            } else if (c.type == OxWorkbookCell::Number) {
                                // A number in a text column is parsed back and compared exactly,
                                // so the text must keep every digit.
                                EXPECT_EQ(std::wcstod(t.c_str(), nullptr),
                                          c.number);  // every digit kept
                            } else if (c.type == OxWorkbookCell::Boolean) {
                                EXPECT_EQ(t, c.boolean() ? L"TRUE" : L"FALSE");
                            } else if (c.type == OxWorkbookCell::Error) {
                                EXPECT_EQ(t, OxWorkbookCell::errorText(c.errorCode()));
                            } else {
                                // Any remaining cell kind needs only non-empty text.
                                EXPECT_FALSE(t.empty());
                            }
                        }
                    }
                }
            }
            EXPECT_EQ(filled, expected);
        }
    }
    // Guards against the walk passing with too few sheets compared.
    EXPECT_GT(sheets, 20);
}
