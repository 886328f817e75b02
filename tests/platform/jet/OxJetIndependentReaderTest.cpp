// Files we write, read by readers that share no code with ours: mdbtools (mdb-tables,
// mdb-schema, mdb-export) and the npm package mdb-reader. Every value must come back as
// written, within what each reader can show (JetIndependentReaders.cpp says where not).
#include <gtest/gtest.h>

#include <cstdlib>

#include "JetIndependentReaders.h"
#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetChecker.h"
#include "support/TestSupport.h"

namespace {
// CI installs both readers (scripts/packages/jet.txt, scripts/setup): there a missing one
// fails the test.
#define REQUIRE_READERS()                                                            \
    do {                                                                             \
        if (!JetTest::haveMdbTools() || !JetReaders::haveMdbReader()) {              \
            if (std::getenv("CI"))                                                   \
                FAIL() << "mdbtools or mdb-reader is missing (run scripts/setup)";   \
            GTEST_SKIP() << "mdbtools or mdb-reader is missing (run scripts/setup)"; \
        }                                                                            \
    } while (0)

void checkWithMdbReader(const std::filesystem::path& file, const JetSample::Table& t) {
    const std::string name = OxText::toUtf8(t.def.name);
    const auto lines = JetReaders::mdbReaderLines(file, {name});
    ASSERT_EQ(lines.size(), t.rows.size() + 1);
    // The count mdb-reader takes from the table's definition.
    EXPECT_EQ(lines[0].rfind("[\"" + name + "\"," + std::to_string(t.rows.size()) + ",", 0), 0u)
        << lines[0];
    size_t shown = 0;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const std::string expected = JetReaders::mdbReaderRow(t.def, t.rows[r]);
        if (lines[r + 1] != expected && shown++ < 5)
            ADD_FAILURE() << "row " << r << "\n  mdb-reader " << lines[r + 1].substr(0, 300)
                          << "\n  written    " << expected.substr(0, 300);
    }
    EXPECT_EQ(shown, 0u);
}

void checkWithMdbTools(const std::filesystem::path& file, const JetSample::Table& t) {
    const std::string name = OxText::toUtf8(t.def.name);
    const auto tables = JetTest::run({"mdb-tables", "-1", file.string()});
    EXPECT_NE(tables.out.find(name + "\n"), std::string::npos) << tables.out;
    const auto schema = JetTest::run({"mdb-schema", "-T", name, file.string()});
    for (const OxJetColumn& c : t.def.columns)
        EXPECT_NE(schema.out.find("[" + OxText::toUtf8(c.name) + "]"), std::string::npos)
            << schema.out;
    const auto rows = JetReaders::mdbExport(file, name);
    ASSERT_EQ(rows.size(), t.rows.size());
    size_t shown = 0;
    std::string expected;
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), t.def.columns.size());
        for (size_t c = 0; c < t.def.columns.size(); ++c)
            if (!JetReaders::mdbExportShows(t.def.columns[c], t.rows[r][c], rows[r][c], expected) &&
                shown++ < 5)
                ADD_FAILURE() << "row " << r << " column " << OxText::toUtf8(t.def.columns[c].name)
                              << ": mdb-export " << rows[r][c].value_or("NULL").substr(0, 80)
                              << ", written " << expected.substr(0, 80);
    }
    EXPECT_EQ(shown, 0u);
}

// The rows as written, with the counter values the writer gave.
JetSample::Table numbered(JetSample::Table t) {
    int32_t next = 0;
    for (auto& row : t.rows)
        for (size_t c = 0; c < t.def.columns.size(); ++c)
            if (t.def.columns[c].autoNumber) {
                if (row[c].isNull())
                    row[c] = JetSample::number(++next);
                else
                    next = std::max(next, row[c].longValue);
            }
    return t;
}

TEST(OxJetIndependentReaders, EveryTypeAsWrittenInBothFormats) {
    REQUIRE_READERS();
    OxTest::TempDir dir;
    const JetSample::Table t{JetSample::everyType(), JetSample::everyTypeRows()};
    for (const auto& [name, format] : {std::pair{"every.mdb", OxJetFormat::Jet4},
                                       std::pair{"every.accdb", OxJetFormat::Ace12}}) {
        SCOPED_TRACE(name);
        const auto path = dir.file(name);
        JetSample::write(path, {t}, format);
        checkWithMdbReader(path, numbered(t));
        checkWithMdbTools(path, numbered(t));
    }
}

// 100,000 rows under three indexes: pages of every kind, node levels, long value pages.
TEST(OxJetIndependentReaders, HundredThousandIndexedRows) {
    REQUIRE_READERS();
    using T = OxJetType;
    JetSample::Table t;
    t.def.name = L"Big";
    t.def.columns = {JetSample::column(L"ID", T::Long), JetSample::column(L"Code", T::Text, 40),
                     JetSample::column(L"Amount", T::Double), JetSample::column(L"At", T::DateTime),
                     JetSample::column(L"Note", T::Memo)};
    t.def.columns[0].autoNumber = true;
    t.def.indexes.resize(3);
    t.def.indexes[0].name = L"PrimaryKey";
    t.def.indexes[0].primary = true;
    t.def.indexes[0].columns = {{0, false}};
    t.def.indexes[1].name = L"ByCode";
    t.def.indexes[1].columns = {{1, false}};
    t.def.indexes[2].name = L"ByTime";
    t.def.indexes[2].columns = {{3, true}, {2, false}};
    for (int i = 0; i < 100000; ++i) {
        std::vector<OxJetValue> row(5);
        row[1] = JetSample::text(L"Code " + std::to_wstring((i * 7919) % 100003));
        row[2] = JetSample::real(i * 0.25 - 1000);
        row[3] = JetSample::value(OxJetValue::DateTime);
        row[3].real = 36526 + (i % 5000);
        if (i % 100 == 0)
            row[4] = JetSample::text(std::wstring(100 + i % 900, L'a' + (i / 100) % 26));
        t.rows.push_back(std::move(row));
    }
    OxTest::TempDir dir;
    const auto path = dir.file("big.mdb");
    JetSample::write(path, {t});
    auto db = JetTest::open(path);
    ASSERT_TRUE(db);
    const OxJetCheckResult check = OxJetChecker::check(*db);
    for (const auto& p : check.problems) ADD_FAILURE() << OxText::toUtf8(p);
    EXPECT_GE(check.keysCompared, 300000u);
    EXPECT_EQ(check.keysUnknown, 0u);
    checkWithMdbReader(path, numbered(t));
    checkWithMdbTools(path, numbered(t));
}
}  // namespace
