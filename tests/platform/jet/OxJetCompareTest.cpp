// Every shared Access file against the independent command-line reader: the same tables,
// row counts, values, indexes and relationships. Where that reader is known to be wrong,
// the cell is mapped to what it prints (JetIndependentReaders.cpp; the right value is
// checked in OxJetDatabaseTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "JetIndependentReaders.h"
#include "JetTestTools.h"
#include "platform/core/OxFormat.h"
#include "platform/core/OxText.h"

namespace {
// The non-empty lines of a tool's output.
std::vector<std::string> lines(const std::string& out) {
    // Splits on newlines and drops empty lines, so a trailing newline or a blank line in the
    // tool's output adds no entry and the lists compare by content alone.
    std::vector<std::string> list;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            list.push_back(line);
    return list;
}

// Only plain tables are kept, in catalog order; system tables, queries and linked tables are left
// out, and the list is compared as it stands with the tool's list, so both the set and the order
// must agree.
std::vector<std::string> userTables(const OxJetDatabase& db) {
    std::vector<std::string> names;
    for (const auto& e : db.catalog())
        if (e.kind == OxJetObjectKind::Table)
            names.push_back(OxText::toUtf8(e.name));
    return names;
}

// One run of the comparison: the file name under the shared test files, the code page handed to
// our reader (0 leaves the file's own), and extra environment settings for the tool so both sides
// decode text alike.
struct Case {
    std::string file;
    uint16_t codePage = 0;
    std::vector<std::string> env;
};

class CompareWithMdbTools : public testing::TestWithParam<Case> {};

TEST_P(CompareWithMdbTools, SameTablesCountsAndValues) {
    // Without the mdbtools commands the test cannot compare anything, so it is guarded here before
    // any file is opened.
    JET_REQUIRE(JetTest::haveMdbTools(), "mdbtools");
    const Case& c = GetParam();
    const std::string path = JetTest::accessFile(c.file).string();
    OxJetOpenOptions options;
    // The same code page the tool is told through its environment, so text cells can be compared
    // byte for byte.
    options.codePage = c.codePage;
    auto db = JetTest::open(path, options);
    ASSERT_TRUE(db);

    // With -1 the tool prints one table name per line, which lines() turns into the list compared
    // with ours.
    const auto tables = JetTest::run({"mdb-tables", "-1", path}, c.env);
    ASSERT_EQ(tables.exitCode, 0) << tables.err;
    const auto ours = userTables(*db);
    EXPECT_EQ(ours, lines(tables.out));

    for (const std::string& table : ours) {
        SCOPED_TRACE(table);
        std::wstring error;
        auto def = db->tableDef(OxText::fromUtf8(table), error);
        ASSERT_TRUE(def) << OxText::toUtf8(error);
        const auto count = JetTest::run({"mdb-count", path, table}, c.env);
        // Our count is the one stored in the table definition, not the number of rows read; the
        // tool prints a number and a newline, hence the appended "\n".
        EXPECT_EQ(std::to_string(def->rowCount) + "\n", count.out);

        std::vector<std::string> header;
        const auto theirRows = JetReaders::mdbExport(path, table, c.env, &header);
        std::vector<std::string> names;
        for (const auto& col : def->columns) names.push_back(OxText::toUtf8(col.name));
        // The export's header line against the column names in definition order.
        EXPECT_EQ(names, header);
        const auto rows = JetTest::readAll(*db, OxText::fromUtf8(table));
        // Equal counts first: the matching below only checks that each of our rows finds a
        // partner, and with equal sizes and no partner used twice, every row on both sides is
        // paired.
        ASSERT_EQ(rows.size(), theirRows.size());
        // Each of our rows matches one of theirs: the other reader lists moved rows where
        // their data landed, so the orders differ.
        std::vector<bool> used(theirRows.size(), false);
        std::string expected;
        for (const auto& row : rows) {
            // A candidate row matches only if it has as many cells as ours and mdbExportShows
            // accepts every cell, which also covers the cells the tool is known to print wrongly;
            // the size test sits inside the loop, so a row with no columns matches any candidate.
            auto same = [&](const std::vector<std::optional<std::string>>& theirs) {
                for (size_t i = 0; i < row.size(); ++i)
                    if (theirs.size() != row.size() ||
                        !JetReaders::mdbExportShows(def->columns[i], row[i], theirs[i], expected))
                        return false;
                return true;
            };
            bool found = false;
            // First fit: the first unused matching row is claimed, so two equal rows of ours need
            // two equal rows of theirs.
            for (size_t r = 0; r < theirRows.size() && !found; ++r)
                if (!used[r] && same(theirRows[r]))
                    used[r] = found = true;
            // Our row as text, built only for the failure message.
            std::wstring ours;
            for (const auto& v : row) ours += v.toText() + L"|";
            EXPECT_TRUE(found) << "no row like " << OxText::toUtf8(ours);
        }
    }
}

// One case per shared file except the encrypted one, plus the GBK file a second time, read with
// code page 936 on our side and the matching charset setting on the tool's.
std::vector<Case> cases() {
    std::vector<Case> list;
    for (const auto& f : JetTest::accessFiles()) {
        const std::string name = f.filename().string();
        if (name == "ace14_db2007-enc.accdb")
            continue;  // encrypted: OxJetDatabaseTest checks the refusal
        list.push_back({name, 0, {}});
    }
    // Text written in another code page than the file names: both readers told so.
    list.push_back({"jet3_charsetGBK.mdb", 936, {"MDB_JET3_CHARSET=GBK"}});
    return list;
}

// Test names may hold only letters, digits and underscores: the file name up to its first dot,
// other characters made underscores, and a code-page suffix so the second GBK case differs from
// the first; "jet3_charsetGBK.mdb" with 936 gives "jet3_charsetGBK_cp936".
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return info.param.codePage ? name + "_cp" + std::to_string(info.param.codePage) : name;
}

INSTANTIATE_TEST_SUITE_P(AccessFiles, CompareWithMdbTools, testing::ValuesIn(cases()), caseName);

// Names go into the statements in lower case so they compare equal to the lower-case identifiers
// in the tool's postgres dump.
std::string lower(const std::wstring& s) {
    return OxText::toUtf8(OxText::toLower(s));
}

// The indexes as the other reader's schema dump writes them (it leaves out the engine's
// relationship indexes).
std::vector<std::string> theirIndexes(const std::string& path) {
    // The postgres dialect with index statements and without NOT NULL clauses, so only key and
    // index lines need filtering.
    const auto schema =
        JetTest::run({"mdb-schema", "--indexes", "--no-not-null", path, "postgres"});
    std::vector<std::string> list;
    // Keeps the index statements and the primary-key constraints; sorting makes the order in which
    // the tool writes them irrelevant.
    for (const std::string& line : lines(schema.out))
        if ((line.rfind("CREATE ", 0) == 0 && line.find(" INDEX ") != std::string::npos) ||
            line.find(" PRIMARY KEY ") != std::string::npos)
            list.push_back(line);
    std::sort(list.begin(), list.end());
    return list;
}

// Rebuilds the tool's statements from our definitions; a primary key on column ID of Table1
// becomes ALTER TABLE "table1" ADD CONSTRAINT "table1_pkey" PRIMARY KEY ("id");
std::vector<std::string> ourIndexes(const OxJetDatabase& db) {
    std::vector<std::string> lines;
    for (const auto& e : db.catalog()) {
        if (e.kind != OxJetObjectKind::Table)
            continue;
        std::wstring error;
        auto def = db.tableDef(e, error);
        EXPECT_TRUE(def) << OxText::toUtf8(error);
        if (!def)
            continue;
        const std::string table = lower(def->name);
        for (const auto& ix : def->indexes) {
            // Indexes that back a relationship are left out to match the dump.
            if (ix.foreignKey)
                continue;
            std::string cols;
            for (const auto& k : ix.columns) {
                if (!cols.empty())
                    cols += ", ";
                cols += "\"" + lower(def->columns[k.column].name) + "\"" +
                        (k.descending ? " DESC" : "");
            }
            if (ix.primary)
                lines.push_back("ALTER TABLE \"" + table + "\" ADD CONSTRAINT \"" + table +
                                "_pkey\" PRIMARY KEY (" + cols + ");");
            else
                lines.push_back(std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX \"" +
                                table + "_" + lower(ix.name) + "_idx\" ON \"" + table + "\" (" +
                                cols + ");");
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Relationships against the rows of MSysRelationships as the other reader exports them
// (its own schema dump leaves one relationship out in both index test files).
std::vector<std::string> theirRelationships(const std::string& path) {
    // -H drops the header line, -Q the quotes around text, and -d "|" sets the separator; each
    // line is one row of the system table.
    const auto exported =
        JetTest::run({"mdb-export", "-H", "-Q", "-d", "|", path, "MSysRelationships"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    std::vector<std::string> list = lines(exported.out);
    std::sort(list.begin(), list.end());
    return list;
}

// One line per column pair of each relationship, fields in the order of the exported rows: name,
// flags, number of columns, the pair's position, table, column, referenced table, referenced
// column; a two-column relationship gives two lines with positions 0 and 1.
std::vector<std::string> ourRelationships(const OxJetDatabase& db) {
    std::vector<OxJetRelationship> relationships;
    std::wstring error;
    EXPECT_TRUE(db.relationships(relationships, error)) << OxText::toUtf8(error);
    std::vector<std::string> lines;
    for (const auto& r : relationships)
        for (size_t i = 0; i < r.columns.size(); ++i)
            lines.push_back(OxText::toUtf8(
                oxFormat(L"%s|%u|%u|%u|%s|%s|%s|%s", r.name, r.flags, r.columns.size(), i, r.table,
                         r.columns[i].first, r.referencedTable, r.columns[i].second)));
    // Sorted, so the order of relationships and of their rows in the system table does not matter.
    std::sort(lines.begin(), lines.end());
    return lines;
}

class KeysLikeMdbTools : public testing::TestWithParam<std::string> {};

TEST_P(KeysLikeMdbTools, SameIndexesAndRelationships) {
    JET_REQUIRE(JetTest::haveMdbTools(), "mdbtools");
    const std::string path = JetTest::accessFile(GetParam()).string();
    auto db = JetTest::open(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(ourIndexes(*db), theirIndexes(path));
    EXPECT_EQ(ourRelationships(*db), theirRelationships(path));
}

// Six files that hold indexes or relationships; the text before the first dot already has only
// letters, digits and underscores, so it serves as the test name unchanged.
INSTANTIATE_TEST_SUITE_P(AccessFiles, KeysLikeMdbTools,
                         testing::Values("jet3_indexTestV1997.mdb", "jet4_testUnicodeCompV2003.mdb",
                                         "ace12_complexDataTestV2007.accdb",
                                         "ace14_indexTestV2010.accdb", "ace14_testV2010.accdb",
                                         "ace17_extDateTestV2019.accdb"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.find('.'));
                         });
}  // namespace
