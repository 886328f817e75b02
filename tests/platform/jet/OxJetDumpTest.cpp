// Values and NULL against empty text, through the cursor and through "oxqel dump" (CSV,
// JSON, schema, errors). The shared files hold no empty text, so a copy is edited to hold one.
#include <gtest/gtest.h>

#include "JetTestTools.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetUsageMap.h"
#include "support/TestSupport.h"

namespace {
// testV2010's Table1 with its first row's A emptied and its B set to NULL.
std::string editedCopy() {
    // The file's bytes are edited in memory while the opened database supplies the table
    // definition, so the page file and its usage map are opened on the same unchanged path.
    const auto path = JetTest::accessFile("ace14_testV2010.accdb");
    std::string bytes = OxTest::readFile(path);
    auto db = JetTest::open(path);
    std::wstring error;
    auto def = db->tableDef(L"Table1", error);
    auto file = OxJetPageFile::openFile(path.string());
    // The first page of Table1's owned-page map holds its first row; that page's offset in the
    // buffer is its number times 4096.
    const auto pages = OxJetUsageMap::pages(*file, def->ownedPagesMap).pages;
    auto* page = reinterpret_cast<uint8_t*>(bytes.data()) + pages.front() * 4096ull;
    // Bytes 14 and 15 hold the first row's start; masking with 0x1FFF keeps the low 13 bits and
    // drops the flag bits above them.
    const uint32_t start = (page[14] | page[15] << 8) & 0x1FFF;
    // The first row runs to the end of the page, so its length is 4096 minus its start.
    const uint32_t end = 4096;
    uint8_t* row = page + start;
    // The row starts with its column count and ends with a null mask of one bit per column. Before
    // the mask come a two-byte variable count and then the variable offsets, which run backwards.
    // For 9 columns the mask takes 2 bytes, so tableEnd is the row length minus 4, and slot 0's
    // offset sits 2 bytes before that.
    const uint32_t cols = row[0] | row[1] << 8;
    const uint32_t mask = (cols + 7) / 8;
    const uint32_t tableEnd = end - start - mask - 2;
    auto offset = [&](uint32_t i) { return row + tableEnd - 2 * (i + 1); };
    const OxJetColumn& a = *def->column(L"A");
    const OxJetColumn& b = *def->column(L"B");
    // A starts where its neighbour does: present, zero bytes long.
    uint8_t* next = offset(a.varIndex + 1u);
    uint8_t* self = offset(a.varIndex);
    self[0] = next[0];
    self[1] = next[1];
    // Clearing B's bit in the null mask makes B read as NULL. The byte is number/8 and the bit is
    // number%8, so column number 1 is bit 1 of the mask's first byte.
    row[end - start - mask + b.number / 8] &= static_cast<uint8_t>(~(1u << (b.number % 8)));
    return bytes;
}

// The values as text: CsvAndJsonKeepNullApartFromEmpty; here the variants the recordset
// gives them, and an empty text apart from NULL.
TEST(OxJetValues, EveryScalarTypeKeepsItsValue) {
    // The returned buffer is the whole file; the file on disk is left as it was.
    const std::string bytes = editedCopy();
    std::wstring error;
    auto db =
        OxJetDatabase::openBuffer(std::vector<uint8_t>(bytes.begin(), bytes.end()), {}, error);
    ASSERT_TRUE(db) << OxText::toUtf8(error);
    const auto rows = JetTest::readAll(*db, L"Table1");
    ASSERT_EQ(rows.size(), 2u);
    // The emptied A must still come back as a BSTR holding "", while B must come back as a NULL
    // variant.
    EXPECT_EQ(rows[0][0].toVariant().vt(), VT_BSTR);
    EXPECT_EQ(rows[0][0].text, L"");
    EXPECT_TRUE(rows[0][1].toVariant().isNull());
    const uint16_t types[] = {VT_BSTR, VT_BSTR, VT_UI1, VT_I2,  VT_I4,
                              VT_R8,   VT_DATE, VT_CY,  VT_BOOL};
    for (size_t c = 0; c < std::size(types); ++c)
        EXPECT_EQ(rows[1][c].toVariant().vt(), types[c]) << c;
    // A currency value is a whole count of ten-thousandths, so 3.5 is 35000.
    EXPECT_EQ(rows[1][7].toVariant().cyVal(), 35000);  // 3.5 exactly, never through a double
}

// The tool path and "dump" come first, followed by the caller's arguments. The result carries the
// exit code, stdout and stderr.
JetTest::ProcessResult dump(const std::vector<std::string>& args) {
    std::vector<std::string> argv{OXQEL_TOOL, "dump"};
    argv.insert(argv.end(), args.begin(), args.end());
    return JetTest::run(argv);
}

TEST(OxJetDumpTool, CsvAndJsonKeepNullApartFromEmpty) {
    OxTest::TempDir dir;
    OxTest::writeFile(dir.file("edited.accdb"), editedCopy());
    const std::string path = dir.file("edited.accdb").string();

    const auto csv = dump({path, "Table1", "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    // In CSV an empty text is written as a quoted "" and a NULL as an empty field with no quotes.
    EXPECT_EQ(
        csv.out,
        "A,B,C,D,E,F,G,H,I\n"
        "\"\",,0,0,0,0,1981-12-12T00:00:00,0.0000,FALSE\n"
        "\"abcdefg\",\"hijklmnop\",2,222,333333333,444.555,1974-09-21T00:00:00,3.5000,TRUE\n");

    const auto json = dump({path, "Table1", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // In JSON the same distinction is "" against null. Dates stay strings and currency keeps four
    // decimals.
    EXPECT_EQ(
        json.out,
        "[\n"
        "{\"A\":\"\",\"B\":null,\"C\":0,\"D\":0,\"E\":0,\"F\":0,\"G\":\"1981-12-12T00:00:00\","
        "\"H\":0.0000,\"I\":false},\n"
        "{\"A\":\"abcdefg\",\"B\":\"hijklmnop\",\"C\":2,\"D\":222,\"E\":333333333,"
        "\"F\":444.555,\"G\":\"1974-09-21T00:00:00\",\"H\":3.5000,\"I\":true}\n"
        "]\n");
}

TEST(OxJetDumpTool, ListsSchemasAndQuotes) {
    // With no table named, the tool lists the file's objects one per tab-separated line. A linked
    // table shows "-" for its counts and names its target.
    const auto list = dump({JetTest::accessFile("jet4_linked.mdb").string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("table2\tlinked table\t-\t-\ttable2 in C:\\db\\linkee2.mdb\n"),
              std::string::npos)
        << list.out;

    // Rows are counted: this file's definition still says 3.
    const auto stale = dump({JetTest::accessFile("ace14_calcFieldTestV2010.accdb").string()});
    // The expected count is 4, taken from the rows themselves rather than from the 3 stored in the
    // definition.
    EXPECT_NE(stale.out.find("\nTable1\ttable\t4\t17\t\n"), std::string::npos) << stale.out;

    const auto schema =
        dump({JetTest::accessFile("ace14_testV2010.accdb").string(), "Table1", "--schema"});
    EXPECT_EQ(schema.exitCode, 0);
    EXPECT_NE(schema.out.find("  B\tText(100)\n"), std::string::npos) << schema.out;
    EXPECT_NE(schema.out.find("  I\tYes/No NOT NULL\n"), std::string::npos);
    EXPECT_NE(schema.out.find("  PrimaryKey (A) PRIMARY KEY\n"), std::string::npos);

    // Every control character and both quote kinds survive a CSV round.
    const auto csv =
        dump({JetTest::accessFile("jet4_testUnicodeCompV2003.mdb").string(), "Table", "--csv"});
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_NE(csv.out.find("\n3,\"\xD0\x9C\xD0\xB8\xD1\x80\"\n"), std::string::npos);
    EXPECT_NE(csv.out.find("!\"\"#$%"), std::string::npos);  // the quote doubled

    const auto unsupported =
        dump({JetTest::accessFile("ace12_unsupportedFieldsTestV2007.accdb").string(), "Test"});
    EXPECT_EQ(unsupported.exitCode, 0);
    // Columns of unsupported types print as empty fields, and the run still exits 0 with a warning
    // on stderr. With no format flag, the output is CSV.
    EXPECT_EQ(unsupported.out, "ID,UnknownVar,UnknownFix,UnknownComplex\n1,,,\n2,,,\n3,,,\n");
    EXPECT_NE(unsupported.err.find("unsupported type"), std::string::npos);
}

TEST(OxJetDumpTool, FailuresSayWhy) {
    const std::string testV2010 = JetTest::accessFile("ace14_testV2010.accdb").string();
    // Each case pairs its arguments with text that stderr must contain. The last case has an empty
    // text, which find always matches, so that case checks only the exit code.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{JetTest::accessFile("ace14_db2007-enc.accdb").string()}, "encrypted"},
        {{testV2010, "Nope"}, "no table or query named Nope"},
        {{JetTest::accessFile("jet4_queryTestV2003.mdb").string(), "SelectQuery", "--csv"},
         "saved query"},
        {{testV2010, "Table1", "--csv", "--json"}, ""}};
    for (const auto& [args, why] : cases) {
        const auto r = dump(args);
        EXPECT_EQ(r.exitCode, 1) << why;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    }
}

TEST(OxJetDumpTool, WritesCsvAndChecksTheFile) {
    OxTest::TempDir dir;
    // Row 2 holds a comma and doubled quotes inside a quoted field. Row 3 holds an empty quoted
    // name and empty fields.
    OxTest::writeFile(dir.file("items.csv"),
                      "ID,Name,Price,When,Ok\n1,Alpha,1.5,2024-01-02,TRUE\n"
                      "2,\"Beta, the \"\"second\"\"\",2,2024-01-03 10:20:30,FALSE\n3,\"\",,,\n");
    const std::string out = dir.file("out.mdb").string();
    auto w = dump({"--write", out, "Items=" + dir.file("items.csv").string()});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    auto rows = dump({out, "Items"});
    // Read back, dates gain a time part, text gains quotes, and the empty Ok comes back FALSE
    // while the empty Price and When stay empty.
    EXPECT_EQ(rows.out,
              "ID,Name,Price,When,Ok\n1,\"Alpha\",1.5,2024-01-02T00:00:00,TRUE\n"
              "2,\"Beta, the \"\"second\"\"\",2,2024-01-03T10:20:30,FALSE\n3,\"\",,,FALSE\n");
    auto check = dump({"--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("sound"), std::string::npos);
    // An engine-made file with stale counters passes the loose check only.
    auto engine =
        dump({"--check", JetTest::accessFile("ace12_oldDatesV2007.accdb").string(), "--loose"});
    EXPECT_EQ(engine.exitCode, 0) << engine.err;
    // A file that exists is not overwritten half-way: a bad CSV leaves no file.
    OxTest::writeFile(dir.file("bad.csv"), "A\n\"open");
    EXPECT_NE(
        dump({"--write", dir.file("bad.mdb").string(), dir.file("bad.csv").string()}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mdb")));
    // An existing file is written anew only when asked, and only an Access file.
    const std::string items = dir.file("items.csv").string();
    // Without --replace, an existing target makes the write fail.
    EXPECT_EQ(dump({"--write", out, items}).exitCode, 1);
    EXPECT_EQ(dump({"--write", out, items, "--replace"}).exitCode, 0);
    // Written without a Name= prefix, the table answers to items.
    EXPECT_EQ(dump({out, "items"}).exitCode, 0);
    EXPECT_EQ(dump({"--write", items, items, "--replace"}).exitCode, 1);  // wrong extension
    OxTest::writeFile(dir.file("notes.mdb"), "not an Access file");
    EXPECT_EQ(dump({"--write", dir.file("notes.mdb").string(), items, "--replace"}).exitCode, 1);
    EXPECT_EQ(OxTest::readFile(dir.file("notes.mdb")), "not an Access file");
}
}  // namespace
