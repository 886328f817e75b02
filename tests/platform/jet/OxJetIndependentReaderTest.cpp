// Files we write, read by readers that share no code with ours: mdbtools (mdb-tables,
// mdb-schema, mdb-export) and the npm package mdb-reader. Every value must come back as
// written, within what each reader can show (JetIndependentReaders.cpp says where not).
#include <gtest/gtest.h>

#include <algorithm>

#include "JetIndependentReaders.h"
#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetRewrite.h"
#include "support/TestSupport.h"

namespace {
// Skips the test unless mdbtools and mdb-reader are both available.
#define REQUIRE_READERS() \
    JET_REQUIRE(JetTest::haveMdbTools() && JetReaders::haveMdbReader(), "mdbtools or mdb-reader")

void checkWithMdbReader(const std::filesystem::path& file, const JetSample::Table& t) {
    const std::string name = OxText::toUtf8(t.def.name);
    const auto lines = JetReaders::mdbReaderLines(file, {name});
    // One header line comes first, then one line for each row.
    ASSERT_EQ(lines.size(), t.rows.size() + 1);
    // The count mdb-reader takes from the table's definition.
    EXPECT_EQ(lines[0].rfind("[\"" + name + "\"," + std::to_string(t.rows.size()) + ",", 0), 0u)
        << lines[0];
    size_t shown = 0;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const std::string expected = JetReaders::mdbReaderRow(t.def, t.rows[r]);
        // Every mismatch is counted, but only the first five are printed, so a broken table does
        // not flood the log.
        if (lines[r + 1] != expected && shown++ < 5)
            ADD_FAILURE() << "row " << r << "\n  mdb-reader " << lines[r + 1].substr(0, 300)
                          << "\n  written    " << expected.substr(0, 300);
    }
    EXPECT_EQ(shown, 0u);
}

void checkWithMdbTools(const std::filesystem::path& file, const JetSample::Table& t) {
    const std::string name = OxText::toUtf8(t.def.name);
    const auto tables = JetTest::run({"mdb-tables", "-1", file.string()});
    // With -1, mdb-tables prints one name per line, so the name followed by a newline must appear.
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

void checkWithBoth(const std::filesystem::path& file, const JetSample::Table& t) {
    checkWithMdbReader(file, t);
    checkWithMdbTools(file, t);
}

// The rows as written, with the counter values the writer gave.
JetSample::Table numbered(JetSample::Table t) {
    // A NULL counter takes the next number, and a given value raises the counter. For rows NULL,
    // 5, NULL this gives 1, 5, 6.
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
    // The same table is written as Jet 4 and as ACE 12, each to its own file.
    for (const auto& [name, format] : {std::pair{"every.mdb", OxJetFormat::Jet4},
                                       std::pair{"every.accdb", OxJetFormat::Ace12}}) {
        SCOPED_TRACE(name);
        const auto path = dir.file(name);
        JetSample::write(path, {t}, format);
        checkWithBoth(path, numbered(t));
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
    t.def.indexes = {JetSample::index(L"PrimaryKey", {{0, false}}, true),
                     JetSample::index(L"ByCode", {{1, false}}),
                     JetSample::index(L"ByTime", {{3, true}, {2, false}})};
    for (int i = 0; i < 100000; ++i) {
        std::vector<OxJetValue> row(5);
        // Multiplying by 7919 modulo 100003 spreads the codes out of insertion order, which
        // exercises the ByCode index.
        row[1] = JetSample::text(L"Code " + std::to_wstring((i * 7919) % 100003));
        row[2] = JetSample::real(i * 0.25 - 1000);
        row[3] = JetSample::value(OxJetValue::DateTime);
        row[3].real = 36526 + (i % 5000);
        // Every hundredth row gets a memo of one repeated letter. For example, i=100 gives 200
        // copies of 'b', and lengths run from 100 to 999.
        if (i % 100 == 0)
            row[4] = JetSample::text(std::wstring(100 + i % 900, L'a' + (i / 100) % 26));
        t.rows.push_back(std::move(row));
    }
    OxTest::TempDir dir;
    const auto path = dir.file("big.mdb");
    JetSample::write(path, {t});
    auto db = JetTest::open(path);
    ASSERT_TRUE(db);
    const OxJetCheckResult check = JetTest::expectSound(*db);
    // Three indexes over 100,000 rows give at least 300,000 keys to compare.
    EXPECT_GE(check.keysCompared, 300000u);
    EXPECT_EQ(check.keysUnknown, 0u);
    checkWithBoth(path, numbered(t));
}
// A file with a relationship and a link, then rewritten with changes: both readers see
// the changed rows, the relationship and the link.
TEST(OxJetIndependentReaders, RewrittenFileWithRelationshipAndLink) {
    REQUIRE_READERS();
    using T = OxJetType;
    OxTest::TempDir dir;
    const auto path = dir.file("related.mdb");
    const auto tables = JetSample::parentAndChild(20, 60);
    {
        std::wstring error;
        auto w = OxJetWriter::create(path.wstring(), {}, error);
        ASSERT_TRUE(w) << OxText::toUtf8(error);
        for (const JetSample::Table& t : tables) {
            ASSERT_TRUE(w->addTable(t.def));
            for (const auto& row : t.rows) ASSERT_TRUE(w->addRow(row));
        }
        OxJetLink link;
        link.name = L"Remote";
        link.foreignName = L"Orders";
        link.database = L"/data/other.mdb";
        ASSERT_TRUE(w->addLink(link));
        ASSERT_TRUE(w->addRelationship(JetSample::parentChild()));
        ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());
    }
    std::wstring error;
    auto w = OxJetRewrite::open(path.wstring(), error);
    ASSERT_TRUE(w) << OxText::toUtf8(error);
    // The cursor reads the file as it was; deletes and updates are queued on the rewrite until
    // commit.
    auto cursor = w->source().openCursor(w->source().tableDef(L"Child", error));
    // Rows cycle by position: 0 is deleted, 1 has its column 1 negated, and 2 is kept.
    for (size_t i = 0; cursor->next(); ++i) {
        if (i % 3 == 0)
            ASSERT_TRUE(w->deleteRow(L"Child", cursor->rowPointer()));
        else if (i % 3 == 1) {
            auto row = cursor->values();
            row[1].bigInt = -row[1].bigInt;
            ASSERT_TRUE(w->updateRow(L"Child", cursor->rowPointer(), row));
        }
    }
    ASSERT_TRUE(w->addColumn(L"Parent", JetSample::column(L"Born", T::DateTime)));
    // The ID is left NULL; the expected rows below give it 21, one past the 20 parents.
    ASSERT_TRUE(w->insertRow(L"Parent", {OxJetValue(), JetSample::text(L"new"), OxJetValue()}));
    ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());

    // The expected tables repeat the same edits: every Parent row gains a NULL Born, and Child
    // keeps rows whose index mod 3 is 1 or 2.
    JetSample::Table parentNow = numbered(tables[0]), childNow = tables[1];
    parentNow.def.columns.push_back(JetSample::column(L"Born", T::DateTime));
    for (auto& row : parentNow.rows) row.emplace_back();
    parentNow.rows.push_back({JetSample::number(21), JetSample::text(L"new"), OxJetValue()});
    childNow.rows.clear();
    for (size_t i = 0; i < tables[1].rows.size(); ++i) {
        if (i % 3 == 0)
            continue;
        childNow.rows.push_back(tables[1].rows[i]);
        if (i % 3 == 1)
            childNow.rows.back()[1].bigInt = -childNow.rows.back()[1].bigInt;
    }
    JetTest::expectSound(path);
    for (const JetSample::Table* t : {&parentNow, &childNow}) checkWithBoth(path, *t);
    // Emitting the relations for postgres shows the relationship as a foreign key.
    const auto schema = JetTest::run({"mdb-schema", "--relations", path.string(), "postgres"});
    EXPECT_NE(schema.out.find("FOREIGN KEY (\"parentid\") REFERENCES \"Parent\"(\"id\")"),
              std::string::npos)
        << schema.out;
    const auto links = JetTest::run({"mdb-tables", "-1", "-t", "linkedtable", path.string()});
    EXPECT_NE(links.out.find("Remote\n"), std::string::npos) << links.out;
}

// Engine-made files the rewrite carries read alike in both readers before and after: the
// schema, every user table mdb-export shows, and those mdb-reader can decode.
TEST(OxJetIndependentReaders, RewrittenEngineFilesReadAlike) {
    REQUIRE_READERS();
    for (const char* name :
         {"ace12_complexDataTestV2007.accdb", "ace12_unsupportedFieldsTestV2007.accdb",
          "jet4_testUnicodeCompV2003.mdb"}) {
        SCOPED_TRACE(name);
        OxTest::TempDir dir;
        const auto path = dir.file(name);
        std::filesystem::copy_file(JetTest::accessFile(name), path);
        std::wstring error;
        auto w = OxJetRewrite::open(path.wstring(), error);
        ASSERT_TRUE(w) << OxText::toUtf8(error);
        std::vector<std::string> tables, decodable;
        for (const std::wstring& t : w->tableNames()) {
            tables.push_back(OxText::toUtf8(t));
            const auto& columns = w->table(t)->columns;
            // Only tables whose columns all have supported types are handed to mdb-reader.
            if (std::all_of(columns.begin(), columns.end(), [](auto& c) { return c.supported; }))
                decodable.push_back(tables.back());
        }
        // Collects the schema text, every exported field (NULL shown as "(empty)") and the
        // mdb-reader lines into one list for comparison.
        auto read = [&] {
            std::vector<std::string> out{
                JetTest::run({"mdb-schema", "--relations", path.string()}).out};
            for (const std::string& t : tables)
                for (const auto& row : JetReaders::mdbExport(path, t))
                    for (const auto& field : row) out.push_back(field.value_or("(empty)"));
            if (!decodable.empty())
                for (auto& line : JetReaders::mdbReaderLines(path, decodable)) out.push_back(line);
            return out;
        };
        const auto before = read();
        // More than 10 entries show that the readers actually returned content before the commit.
        EXPECT_GT(before.size(), 10u);
        // The commit makes no edits, so both readers must return exactly what they returned before
        // it.
        ASSERT_TRUE(w->commit()) << OxText::toUtf8(w->error());
        EXPECT_EQ(read(), before);
    }
}
}  // namespace
