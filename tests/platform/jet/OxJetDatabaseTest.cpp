// What the Access reader answers for the shared files, checked against the values the
// files are known to hold (including those the command-line reader gets wrong).
#include <gtest/gtest.h>

#include <algorithm>

#include "JetTestTools.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace {
// Expects the open to fail, failing the test if it succeeds, and hands back the message for the
// caller to search.
std::wstring openError(const std::filesystem::path& path) {
    std::wstring error;
    auto db = OxJetDatabase::open(path.wstring(), {}, error);
    EXPECT_FALSE(db);
    return error;
}

// Entries of one kind in catalog order.
std::vector<std::wstring> names(const OxJetDatabase& db, OxJetObjectKind kind) {
    std::vector<std::wstring> list;
    for (const auto& e : db.catalog())
        if (e.kind == kind)
            list.push_back(e.name);
    return list;
}

TEST(OxJetOpen, RefusesWhatItCannotRead) {
    OxTest::TempDir dir;
    // A zero-byte file, refused as too short before any page is read.
    OxTest::writeFile(dir.file("empty.mdb"), "");
    // The right signature on a file of zeros: the catalog is missing.
    OxTest::writeFile(dir.file("zeros.mdb"),
                      OxTest::readFile(JetTest::accessFile("jet4_password.mdb")).substr(0, 4096) +
                          std::string(8192, '\0'));
    // Each case pairs a path with a piece of text its error message must contain: an encrypted
    // file, a file of another format, a missing path, a directory, the empty file and the zeroed
    // copy.
    const std::pair<std::filesystem::path, const wchar_t*> cases[] = {
        {JetTest::accessFile("ace14_db2007-enc.accdb"), L"encrypted"},
        {OxTest::testdata("sqlite/Chinook_Sqlite.sqlite"), L"not an Access database"},
        {OxTest::testdata("access/no-such-file.mdb"), L"cannot open"},
        {OxTest::testdata("access"), L"not a regular file"},
        {dir.file("empty.mdb"), L"too short"},
        {dir.file("zeros.mdb"), L"catalog"}};
    for (const auto& [path, why] : cases)
        EXPECT_NE(openError(path).find(why), std::wstring::npos) << path;
}

TEST(OxJetOpen, ReportsFormatPasswordAndEncoding) {
    auto jet3 = JetTest::open(JetTest::accessFile("jet3_db97-enc.mdb"));
    ASSERT_TRUE(jet3);
    // The password file and the encrypted Jet3 file are both opened without a password; only the
    // encrypted ACE file is refused.
    EXPECT_EQ(jet3->format(), OxJetFormat::Jet3);
    // Scrambled pages, read all the same (the values: CompareWithMdbTools).
    EXPECT_NE(jet3->header().pageKey, 0u);

    auto protectedDb = JetTest::open(JetTest::accessFile("jet4_password.mdb"));
    ASSERT_TRUE(protectedDb);
    EXPECT_TRUE(protectedDb->hasPassword());
    // The check is case-sensitive: the lower-case password passes, the same letters in upper case
    // fail.
    EXPECT_TRUE(protectedDb->checkPassword(L"ucanaccess"));
    EXPECT_FALSE(protectedDb->checkPassword(L"UCANACCESS"));
    auto open = JetTest::open(JetTest::accessFile("ace14_testV2010.accdb"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->format(), OxJetFormat::Ace14);
    EXPECT_FALSE(open->hasPassword());
}

TEST(OxJetCatalog, ListsTablesQueriesAndLinks) {
    auto queries = JetTest::open(JetTest::accessFile("jet4_queryTestV2003.mdb"));
    ASSERT_TRUE(queries);
    // Tables come in catalog order; the queries are sorted first because their order is not
    // checked.
    EXPECT_EQ(names(*queries, OxJetObjectKind::Table),
              (std::vector<std::wstring>{L"Table1", L"Table2", L"Table3"}));
    auto q = names(*queries, OxJetObjectKind::Query);
    std::sort(q.begin(), q.end());
    EXPECT_EQ(q,
              (std::vector<std::wstring>{L"AppendQuery", L"CrosstabQuery", L"DataDefinitionQuery",
                                         L"DeleteQuery", L"MakeTableQuery", L"PassthroughQuery",
                                         L"SelectQuery", L"UnionQuery", L"UpdateQuery"}));
    auto system = names(*queries, OxJetObjectKind::SystemTable);
    EXPECT_NE(std::find(system.begin(), system.end(), L"MSysObjects"), system.end());
    std::wstring error;
    // A query has no rows to define, so asking for its definition fails and says why.
    EXPECT_FALSE(queries->tableDef(L"SelectQuery", error));
    EXPECT_NE(error.find(L"saved query"), std::wstring::npos);
    // Table names are looked up without regard to case: the lower-case name finds the system
    // table.
    EXPECT_TRUE(queries->tableDef(L"msysobjects", error)) << OxText::toUtf8(error);

    auto linked = JetTest::open(JetTest::accessFile("jet4_linked.mdb"));
    ASSERT_TRUE(linked);
    // Linked tables are a kind of their own, so no plain table is listed; find() also ignores
    // case, as "TABLE2" finds the entry.
    EXPECT_TRUE(names(*linked, OxJetObjectKind::Table).empty());
    const OxJetCatalogEntry* t2 = linked->find(L"TABLE2");
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->kind, OxJetObjectKind::LinkedTable);
    EXPECT_EQ(t2->linkedDatabase, L"C:\\db\\linkee2.mdb");
    EXPECT_EQ(t2->foreignName, L"table2");
    // A linked table has no definition in this file; the message names the kind and the file that
    // holds the data.
    EXPECT_FALSE(linked->tableDef(*t2, error));
    EXPECT_NE(error.find(L"linked table"), std::wstring::npos);
    EXPECT_NE(error.find(L"linkee2.mdb"), std::wstring::npos);
    EXPECT_EQ(linked->find(L"Table1")->linkedDatabase, L"C:\\db\\linkee1.mdb");
}

TEST(OxJetValues, DecimalsAreExact) {
    auto db = JetTest::open(JetTest::accessFile("ace14_calcFieldTestV2010.accdb"));
    ASSERT_TRUE(db);
    std::wstring error;
    auto def = db->tableDef(L"Table1", error);
    ASSERT_TRUE(def);
    const int col = def->columnIndex(L"Popularity");
    ASSERT_GE(col, 0);
    // Precision 18 and scale 6: the stored integer 102030405060654321 with scale 6 is
    // 102030405060.654321, kept exact in the decimal variant rather than rounded through a double.
    EXPECT_EQ(def->columns[size_t(col)].precision, 18);
    EXPECT_EQ(def->columns[size_t(col)].scale, 6);
    // The texts every digit: CompareWithMdbTools; here the variant.
    const OxVariant last = JetTest::readAll(*db, L"Table1").back()[size_t(col)].toVariant();
    ASSERT_EQ(last.vt(), VT_DECIMAL);
    EXPECT_EQ(last.decVal().scale, 6);
    EXPECT_EQ(last.decVal().lo64, 102030405060654321ull);
    EXPECT_EQ(last.decVal().sign, 0);
}

// The command-line reader prints these dates as "1900-01-00".
TEST(OxJetValues, DatesBefore1900) {
    auto db = JetTest::open(JetTest::accessFile("ace12_oldDatesV2007.accdb"));
    ASSERT_TRUE(db);
    std::vector<std::wstring> dates;
    for (const auto& row : JetTest::readAll(*db, L"Table1")) {
        // Dates before the date epoch of 1899-12-30 are stored as negative day counts, and each
        // still converts to the right calendar date, as far back as 1392.
        EXPECT_LT(row[1].real, 0);
        dates.push_back(row[1].toText());
    }
    EXPECT_EQ(dates, (std::vector<std::wstring>{L"1582-10-15T00:00:00", L"1582-10-14T00:00:00",
                                                L"1492-01-10T00:00:00", L"1392-01-10T00:00:00"}));

    auto ext = JetTest::open(JetTest::accessFile("ace17_extDateTestV2019.accdb"));
    ASSERT_TRUE(ext);
    const auto rows = JetTest::readAll(*ext, L"Table1");
    // Nine rows; the last one's text column says how the date was entered, and its date column
    // must give the same moment in ISO form.
    ASSERT_EQ(rows.size(), 9u);
    // The text column repeats the date the way the writer saw it.
    EXPECT_EQ(rows[8][4].text, L"6/14/1265 12:45:00.0000000 PM");
    EXPECT_EQ(rows[8][3].toText(), L"1265-06-14T12:45:00");
}

// The command-line reader turns each of these characters into "??".
TEST(OxJetValues, CharactersBeyondTheBmpStayWhole) {
    auto db = JetTest::open(JetTest::accessFile("ace14_testEmoticonsV2010.accdb"));
    ASSERT_TRUE(db);
    const auto rows = JetTest::readAll(*db, L"data");
    // Eighty rows, one per character tested, each keyed by its code point.
    ASSERT_EQ(rows.size(), 80u);
    for (const auto& row : rows) {
        // Each row's key is the code point its text holds between two letters.
        const std::wstring expected = std::wstring(L"a") + wchar_t(row[0].longValue) + L"a";
        EXPECT_EQ(row[1].text, expected) << row[0].longValue;
    }
    // A character beyond the Basic Multilingual Plane takes four UTF-8 bytes; a text split into
    // two surrogate halves would instead turn into two three-byte sequences.
    EXPECT_EQ(OxText::toUtf8(rows[0][1].text),
              "a\xF0\x9F\x98\x80"
              "a");
}

// The texts themselves, compressed or in code pages: CompareWithMdbTools.
TEST(OxJetValues, CodePageTheCallerGivesOverridesTheFiles) {
    // Written on a GBK system, the file names code page 1252: the caller knows better.
    OxJetOpenOptions gbk;
    // The caller's 936 wins over the file's 1252, so the two double-byte characters after "GBK"
    // decode to two Chinese characters.
    gbk.codePage = 936;
    auto chinese = JetTest::open(JetTest::accessFile("jet3_charsetGBK.mdb"), gbk);
    ASSERT_TRUE(chinese);
    EXPECT_EQ(JetTest::readAll(*chinese, L"table1")[0][1].text, L"GBK\u7F16\u7801");
    auto asNamed = JetTest::open(JetTest::accessFile("jet3_charsetGBK.mdb"));
    ASSERT_TRUE(asNamed);
    // Left to the file's own code page, the same four bytes become four single-byte characters.
    EXPECT_EQ(asNamed->codePage(), 1252);
    EXPECT_EQ(JetTest::readAll(*asNamed, L"table1")[0][1].text, L"GBK\u00B1\u00E0\u00C2\u00EB");

    OxJetOpenOptions unknown;
    // A code page the reader cannot decode is refused at open, not when the first text is read,
    // and the message names the number.
    unknown.codePage = 12345;
    std::wstring error;
    EXPECT_FALSE(
        OxJetDatabase::open(JetTest::accessFile("jet3_charsetGBK.mdb").wstring(), unknown, error));
    EXPECT_NE(error.find(L"code page 12345"), std::wstring::npos);
}

// The shared files hold no long memo and no replication ID; the large benchmark file
// holds both. Its memos repeat "memo-N " for N from 0, some past the 16,383 bytes where the
// command-line reader cuts them.
TEST(OxJetValues, LongMemosAndReplicationIds) {
    // The benchmark file is shipped compressed; gzip -dc writes it to standard output, and it is
    // opened from memory without a temporary file.
    const auto unpacked =
        JetTest::run({"gzip", "-dc", OxTest::testdata("access/bench/big_200k_ace14.accdb.gz")});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    std::wstring error;
    auto db = OxJetDatabase::openBuffer(
        std::vector<uint8_t>(unpacked.out.begin(), unpacked.out.end()), {}, error);
    ASSERT_TRUE(db) << OxText::toUtf8(error);
    auto def = db->tableDef(L"Big", error);
    ASSERT_TRUE(def) << OxText::toUtf8(error);
    const size_t memo = size_t(def->columnIndex(L"Memo"));
    const size_t guid = size_t(def->columnIndex(L"G"));
    auto cursor = db->openCursor(def);
    size_t rows = 0, longMemos = 0, longest = 0;
    while (cursor->next()) {
        const OxJetValue& m = cursor->value(memo);
        // The increment counts every row; only the first row's GUID is compared with a known text,
        // the kind of every row's GUID is checked below.
        if (rows++ == 0) {
            // As the command-line reader prints it too.
            EXPECT_EQ(cursor->value(guid).toText(), L"{48666932-FF15-494F-BB5E-C7214A205B36}");
            EXPECT_EQ(cursor->value(guid).toVariant().vt(), VT_BSTR);
        }
        EXPECT_EQ(cursor->value(guid).kind, OxJetValue::Guid);
        // Only memos longer than 16,383 characters are checked; shorter memos and NULLs are
        // skipped.
        if (m.kind != OxJetValue::Text || m.text.size() <= 16383)
            continue;
        ++longMemos;
        longest = std::max(longest, m.text.size());
        std::wstring expected;
        // Rebuilds "memo-0 memo-1 ..." until it is at least as long as the memo, so equality also
        // demands the exact length; for a 14-character memo, n = 0 gives 7 characters and n = 1
        // gives 14, where the loop stops.
        for (size_t n = 0; expected.size() < m.text.size(); ++n)
            expected += L"memo-" + std::to_wstring(n) + L" ";
        EXPECT_EQ(m.text, expected) << "row " << rows;
    }
    EXPECT_FALSE(cursor->failed()) << OxText::toUtf8(cursor->error());
    EXPECT_EQ(rows, 200000u);
    // Over a hundred long memos and one past 18,000 characters, well beyond the length where the
    // command-line reader stops.
    EXPECT_GT(longMemos, 100u);
    EXPECT_GT(longest, 18000u);
}

TEST(OxJetValues, MovedRowsKeepTheirPlace) {
    // Rows that were moved out of their page must still come back in the order they were inserted,
    // as the prefixes row1 to row7 of each row's first non-NULL text show.
    auto db = JetTest::open(JetTest::accessFile("jet4_overflowTestV2003.mdb"));
    ASSERT_TRUE(db);
    std::vector<std::wstring> seen;
    for (const auto& row : JetTest::readAll(*db, L"Table1"))
        for (const auto& v : row)
            if (!v.isNull()) {
                seen.push_back(v.text.substr(0, 4));
                break;
            }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"row1", L"row2", L"row3", L"row4", L"row5", L"row6",
                                               L"row7"}));
}

TEST(OxJetSchemaRead, UnsupportedTypesAreMarked) {
    auto db = JetTest::open(JetTest::accessFile("ace12_unsupportedFieldsTestV2007.accdb"));
    ASSERT_TRUE(db);
    std::wstring error;
    auto def = db->tableDef(L"Test", error);
    ASSERT_TRUE(def);
    // Four columns: the first is a plain Long; the other three are of types the reader keeps, with
    // their raw type bytes, but does not decode.
    ASSERT_EQ(def->columns.size(), 4u);
    EXPECT_TRUE(def->columns[0].supported);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(def->columns[i].supported) << i;
        EXPECT_FALSE(def->columns[i].unsupportedReason.empty());
    }
    EXPECT_EQ(def->columns[1].type, 0x46);
    for (const auto& row : JetTest::readAll(*db, L"Test")) {
        EXPECT_EQ(row[0].kind, OxJetValue::Long);
        for (size_t i = 1; i < 4; ++i) {
            // An unsupported cell reads as its own kind and becomes an error variant, so a caller
            // can tell it from NULL.
            EXPECT_EQ(row[i].kind, OxJetValue::Unsupported);
            EXPECT_EQ(row[i].toVariant().vt(), VT_ERROR);
        }
    }

    auto calc = JetTest::open(JetTest::accessFile("ace14_calcFieldTestV2010.accdb"));
    ASSERT_TRUE(calc);
    auto calcDef = calc->tableDef(L"Table1", error);
    ASSERT_TRUE(calcDef);
    // A calculated column is recognized yet not read, while an ordinary column of the same table
    // is.
    EXPECT_TRUE(calcDef->column(L"LastFirst")->calculated);
    EXPECT_FALSE(calcDef->column(L"LastFirst")->supported);
    EXPECT_TRUE(calcDef->column(L"FirstName")->supported);

    auto ext = JetTest::open(JetTest::accessFile("ace17_extDateTestV2019.accdb"));
    ASSERT_TRUE(ext);
    auto extDef = ext->tableDef(L"Table1", error);
    ASSERT_TRUE(extDef);
    // The extended date type is named by its type byte, but its values are not decoded.
    EXPECT_EQ(extDef->column(L"DateExt")->type, uint8_t(OxJetType::DateTimeExtended));
    EXPECT_FALSE(extDef->column(L"DateExt")->supported);
}

TEST(OxJetSchemaRead, ColumnsAndIndexes) {
    auto db = JetTest::open(JetTest::accessFile("ace14_testV2010.accdb"));
    ASSERT_TRUE(db);
    std::wstring error;
    auto def = db->tableDef(L"Table1", error);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->column(L"A")->type, uint8_t(OxJetType::Text));
    EXPECT_EQ(def->column(L"A")->size, 50u);
    EXPECT_EQ(def->column(L"B")->size, 100u);
    // The default value is kept as the text the file stores; a column without one has no value at
    // all, not an empty text.
    EXPECT_EQ(def->column(L"C")->defaultValue.value_or(L"?"), L"0");
    EXPECT_FALSE(def->column(L"G")->defaultValue);
    EXPECT_FALSE(def->column(L"A")->required);
    EXPECT_TRUE(def->column(L"I")->required);  // a yes/no field is never NULL

    // Definitions spread over several pages.
    auto wide = db->tableDef(L"Table2", error);
    ASSERT_TRUE(wide) << OxText::toUtf8(error);
    ASSERT_EQ(wide->columns.size(), 89u);
    EXPECT_EQ(wide->columns[88].name, L"column89");

    auto big = JetTest::open(JetTest::accessFile("ace14_indexTestV2010.accdb"));
    ASSERT_TRUE(big);
    auto t2 = big->tableDef(L"Table2", error);
    ASSERT_TRUE(t2);
    bool foreign = false;
    // True once any relationship index over one column is found.
    for (const auto& ix : t2->indexes)
        foreign = foreign || (ix.foreignKey && ix.columns.size() == 1);
    EXPECT_TRUE(foreign) << "the relationship's index keeps its column";

    std::vector<OxJetRelationship> relationships;
    ASSERT_TRUE(big->relationships(relationships, error));
    // Names, columns and stored flags: KeysLikeMdbTools; here what the flags mean.
    ASSERT_EQ(relationships.size(), 2u);
    // Relationships come back in the order the file holds them: the first cascades deletes only,
    // the second cascades updates only.
    const OxJetRelationship& del = relationships[0];
    EXPECT_EQ(del.name, L"Table2Table1");
    EXPECT_TRUE(del.enforced);
    EXPECT_TRUE(del.cascadeDeletes);
    EXPECT_FALSE(del.cascadeUpdates);
    EXPECT_TRUE(relationships[1].cascadeUpdates);
    EXPECT_FALSE(relationships[1].cascadeDeletes);

    auto counter = JetTest::open(JetTest::accessFile("ace12_unsupportedFieldsTestV2007.accdb"));
    ASSERT_TRUE(counter);
    auto test = counter->tableDef(L"Test", error);
    ASSERT_TRUE(test);
    EXPECT_TRUE(test->column(L"ID")->autoNumber);
    // The ID counter is an AutoNumber column, and the table's next counter value is 3.
    EXPECT_EQ(test->nextAutoNumber, 3u);
}
}  // namespace
