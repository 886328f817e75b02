// Workbooks through the file provider: type guessing, header and import modes, ranges,
// and writing back: new workbooks read by independent readers, edited ones keeping every
// part they did not change, failed writes leaving the file alone, locked files refused.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "FileProviderTestSupport.h"
#include "WorkbookTestSupport.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/core/OxDateTime.h"
#include "platform/workbook/OxWorkbookWriter.h"

using FileTest::errorOf;
using FileTest::query;
using FileTest::run;
using FileTest::scalar;

namespace {
const wchar_t* const kHdrYes = L"Extended Properties=\"Excel 12.0 Xml;HDR=YES\";";

// A workbook of one sheet "Data" with the rows given, written by our writer.
void writeWorkbook(const std::filesystem::path& path, const std::vector<OxWorkbookRow>& rows) {
    OxWorkbookError error;
    auto w = OxWorkbookWriter::create(path.wstring(), OxWorkbookInfo::Xlsx, error);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->addSheet(L"Data"));
    for (const auto& r : rows) ASSERT_TRUE(w->writeRow(r));
    ASSERT_TRUE(w->commit());
}

OxWorkbookRow row(uint32_t index, std::vector<OxWorkbookCell> cells) {
    return {index, std::move(cells)};
}

double serial(int y, int m, int d) {
    return OxDateTime(y, m, d).serial();
}

// The cells an independent reader sees, by sheet name, "row,col" -> kind and value.
std::map<std::string, std::map<std::string, std::string>> oracleCells(
    const std::filesystem::path& file, const std::string& reader) {
    const OxWorkbookTest::Oracle o = OxWorkbookTest::oracle(file, reader);
    EXPECT_TRUE(o.ok) << reader << " did not read " << file;
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const auto& c : o.cells)
        out[o.sheets[c.sheet].second][std::to_string(c.row) + "," + std::to_string(c.col)] =
            std::string(1, c.kind) + ":" + c.value;
    return out;
}

// The defined names an independent reader sees, "name=formula" (xlrd: sheet and box).
std::vector<std::string> oracleNames(const std::filesystem::path& file) {
    const std::string script =
        "import sys\n"
        "p = sys.argv[1]\n"
        "if p.endswith('.xlsx'):\n"
        "    import openpyxl\n"
        "    wb = openpyxl.load_workbook(p)\n"
        "    for n in wb.defined_names.definedName: print('%s=%s' % (n.name, n.attr_text))\n"
        "else:\n"
        "    import xlrd\n"
        "    b = xlrd.open_workbook(p)\n"
        "    for n in b.name_obj_list:\n"
        "        a = n.area2d()\n"
        "        print('%s=%s!%d:%d,%d:%d' % (n.name, a[0].name, a[1], a[2], a[3], a[4]))\n";
    const OxTest::ProcessResult r = OxTest::run({OXQEL_PYTHON3, "-c", script, file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every entry of a zip package: name -> CRC, sizes and content, as Python's zipfile reads them.
std::map<std::string, std::string> zipEntries(const std::filesystem::path& file) {
    const std::string script =
        "import sys, zipfile, hashlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    print('%s\\t%08x %d %d %d %s' % (i.filename, i.CRC, i.compress_type, "
        "i.compress_size,\n"
        "          i.file_size, hashlib.sha1(z.read(i.filename)).hexdigest()))\n";
    const OxTest::ProcessResult r = OxTest::run({OXQEL_PYTHON3, "-c", script, file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}
}  // namespace

TEST(FileProviderWorkbook, ColumnTypesComeFromEveryCell) {
    OxTest::TempDir dir;
    const auto path = dir.file("types.xlsx");
    const std::wstring longText(300, L'w');
    writeWorkbook(
        path, {row(0, {OxWorkbookCell::makeText(0, L"Num"), OxWorkbookCell::makeText(1, L"Mixed"),
                       OxWorkbookCell::makeText(2, L"When"), OxWorkbookCell::makeText(3, L"Flag"),
                       OxWorkbookCell::makeText(4, L"Long"), OxWorkbookCell::makeText(6, L"num"),
                       OxWorkbookCell::makeText(7, L"a.b")}),
               row(1, {OxWorkbookCell::makeNumber(0, 1.5), OxWorkbookCell::makeNumber(1, 7),
                       OxWorkbookCell::fromDateTime(2, OxDateTime(2020, 1, 2)),
                       OxWorkbookCell::makeBoolean(3, true), OxWorkbookCell::makeText(4, longText),
                       OxWorkbookCell::makeText(5, L"x"), OxWorkbookCell::makeNumber(6, 1)}),
               row(2, {OxWorkbookCell::makeNumber(0, 2), OxWorkbookCell::makeText(1, L"seven"),
                       OxWorkbookCell::fromDateTime(2, OxDateTime(2021, 3, 4)),
                       OxWorkbookCell::makeBoolean(3, false), OxWorkbookCell::makeText(4, L"s")}),
               row(4, {OxWorkbookCell::makeNumber(0, 0.1), OxWorkbookCell::makeNumber(1, 0.1),
                       OxWorkbookCell::makeNumber(6, 3)})});
    auto c = FileTest::open(path, kHdrYes);
    auto r = query(*c, L"SELECT * FROM [Data$]");
    // Blank and repeated names become F<column>; a point is no name character.
    EXPECT_EQ(r.names, (std::vector<std::wstring>{L"Num", L"Mixed", L"When", L"Flag", L"Long",
                                                  L"F6", L"F7", L"a#b"}));
    EXPECT_EQ(r.types, (std::vector<int>{OxAdo::adDouble, OxAdo::adVarWChar, OxAdo::adDate,
                                         OxAdo::adBoolean, OxAdo::adLongVarWChar, OxAdo::adVarWChar,
                                         OxAdo::adDouble, OxAdo::adVarWChar}));
    ASSERT_EQ(r.values.size(), 4u);  // the blank row in between is a row of Nulls
    // A mixed column is text and loses nothing: numbers keep every digit.
    EXPECT_EQ(r.values[0][1].str(), L"7");
    EXPECT_EQ(r.values[1][1].str(), L"seven");
    EXPECT_TRUE(r.values[2][1].isNull());
    EXPECT_EQ(r.values[3][1].str(), L"0.1");
    EXPECT_EQ(r.values[1][2].date(), serial(2021, 3, 4));
    EXPECT_EQ(r.values[0][3].boolVal(), VARIANT_TRUE);
    EXPECT_EQ(r.values[0][4].str(), longText);

    // Without a header every row is data and the columns are F1, F2, ...
    auto noHeader = FileTest::open(path, L"Extended Properties=\"Excel 12.0 Xml;HDR=NO\";");
    r = query(*noHeader, L"SELECT F1, F3 FROM [Data$]");
    ASSERT_EQ(r.values.size(), 5u);
    EXPECT_EQ(r.types[0], OxAdo::adVarWChar);
    EXPECT_EQ(r.values[0][0].str(), L"Num");
    EXPECT_EQ(r.values[1][0].str(), L"1.5");
    EXPECT_EQ(r.values[2][1].str(), L"2021-03-04");

    // A range is a table; its first row names its columns.
    r = query(*c, L"SELECT * FROM [Data$A2:B3]");
    EXPECT_EQ(r.names, (std::vector<std::wstring>{L"1#5", L"7"}));
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.values[0][0].dblVal(), 2);

    // IMEX=1 reads for import: the workbook is not written.
    auto import = FileTest::open(path, L"Extended Properties=\"Excel 12.0 Xml;IMEX=1\";");
    EXPECT_NE(errorOf([&] { run(*import, L"UPDATE [Data$] SET Num = 5"); }).find(L"read-only"),
              std::wstring::npos);
}

TEST(FileProviderWorkbook, NewWorkbooksOpenInIndependentReaders) {
    for (const char* name : {"made.xlsx", "made.xls"}) {
        SCOPED_TRACE(name);
        OxTest::TempDir dir;
        const auto path = dir.file(name);
        {
            auto c = FileTest::open(path, kHdrYes);
            run(*c,
                L"CREATE TABLE Items (Name TEXT(50), Qty LONG, Price CURRENCY, Added DATETIME, Ok "
                L"YESNO)");
            run(*c, L"INSERT INTO Items VALUES ('it''s', 3, 2.5, #2020-02-29#, True)");
            run(*c, L"INSERT INTO Items VALUES ('Ω ünï', -1, 0.125, #1999-12-31 23:59:59#, False)");
            run(*c, L"INSERT INTO Items (Name) VALUES ('only a name')");
            // A cell holds more than the column's 50 characters: nothing is cut or refused.
            run(*c,
                L"INSERT INTO Items (Name, Qty) VALUES ('" + std::wstring(300, L'n') + L"', 9)");
            c->close();
        }
        const std::string reader = std::string(name).ends_with(".xls") ? "xlrd" : "openpyxl";
        auto cells = oracleCells(path, reader)["Items"];
        EXPECT_EQ(cells["0,0"], "s:Name");
        EXPECT_EQ(cells["1,0"], "s:it's");
        EXPECT_EQ(cells["2,0"], "s:Ω ünï");
        EXPECT_EQ(cells["1,1"], "n:3.0");
        EXPECT_EQ(cells["2,2"], "n:0.125");
        EXPECT_EQ(cells["1,3"].substr(0, 2), "d:");
        EXPECT_EQ(std::stod(cells["1,3"].substr(2)), serial(2020, 2, 29));
        EXPECT_EQ(cells["1,4"], "b:1");
        EXPECT_EQ(cells["3,0"], "s:only a name");
        EXPECT_EQ(cells.count("3,1"), 0u);
        EXPECT_EQ(cells["4,0"], "s:" + std::string(300, 'n'));
        // The table's name covers its rows, so the system provider's readers see the table.
        const auto names = oracleNames(path);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0], reader == "xlrd" ? "Items=Items!0:5,0:5" : "Items='Items'!$A$1:$E$5");
        EXPECT_TRUE(OxWorkbookTest::oracle(path, "ssconvert").ok);

        // Read back through the provider: the named table and the sheet.
        auto c = FileTest::open(path, kHdrYes);
        auto r = query(*c, L"SELECT Name, Qty, Added, Ok FROM Items ORDER BY Qty DESC");
        ASSERT_EQ(r.values.size(), 4u);
        EXPECT_EQ(r.values[1][1].dblVal(), 3);
        EXPECT_EQ(r.values[1][2].date(), serial(2020, 2, 29));
        EXPECT_EQ(r.types[3], OxAdo::adBoolean);
        EXPECT_EQ(query(*c, L"SELECT * FROM [Items$]").values.size(), 4u);
    }
}

TEST(FileProviderWorkbook, ChangesKeepEveryPartTheyDoNotTouch) {
    OxTest::TempDir dir;
    const auto path = FileTest::copyOf(dir, "xlsx/any_sheets.xlsx");
    const auto before = zipEntries(path);
    {
        auto c = FileTest::open(path, kHdrYes);
        // Sheet Visible holds 1 2 / 3 4 / 5 6 / (blank) / a text: its header row is 1, 2.
        EXPECT_EQ(run(*c, L"UPDATE [Visible$] SET [2] = 40 WHERE [2] = 4"), 1);
        EXPECT_EQ(run(*c, L"INSERT INTO [Visible$] ([2]) VALUES (8)"), 1);
        c->close();
    }
    const auto after = zipEntries(path);
    for (const auto& [name, entry] : before) {
        if (name == "xl/worksheets/sheet1.xml")
            continue;
        ASSERT_TRUE(after.count(name)) << name << " is gone";
        EXPECT_EQ(after.at(name), entry) << name << " changed";
    }
    auto cells = oracleCells(path, "openpyxl");
    EXPECT_EQ(cells["Visible"]["1,1"], "n:40.0");
    EXPECT_EQ(cells["Visible"]["0,0"], "n:1.0");  // an unchanged number stays a number
    EXPECT_EQ(cells["Visible"]["2,0"], "n:5.0");
    EXPECT_EQ(cells["Visible"]["5,1"], "n:8.0");
    EXPECT_EQ(cells["Visible"]["4,0"].substr(0, 6), "s:This");  // the shared string stays
    EXPECT_TRUE(OxWorkbookTest::oracle(path, "ssconvert").ok);
    auto c = FileTest::open(path, kHdrYes);
    EXPECT_EQ(scalar(*c, L"SELECT Sum([2]) FROM [Visible$]").dblVal(), 54);
}

TEST(FileProviderWorkbook, DeleteAndDropChangeTheWorkbookAsUsersExpect) {
    OxTest::TempDir dir;
    const auto path = dir.file("two.xlsx");
    {
        auto c = FileTest::open(path, kHdrYes);
        run(*c, L"CREATE TABLE [Keep$] (a LONG, b TEXT(10))");
        run(*c, L"CREATE TABLE [Gone$] (x LONG)");
        for (int i = 1; i <= 5; ++i)
            run(*c, L"INSERT INTO [Keep$] VALUES (" + std::to_wstring(i) + L", 'r" +
                        std::to_wstring(i) + L"')");
        run(*c, L"INSERT INTO [Gone$] VALUES (1)");
        c->close();
    }
    {
        auto c = FileTest::open(path, kHdrYes);
        EXPECT_EQ(run(*c, L"DELETE FROM [Keep$] WHERE a IN (2, 4)"), 2);
        run(*c, L"DROP TABLE [Gone$]");
        // A view would be gone at the next opening: it is refused, not lost.
        EXPECT_NE(errorOf([&] { run(*c, L"CREATE VIEW V AS SELECT a FROM [Keep$]"); }), L"");
        c->close();
    }
    const OxWorkbookTest::Oracle o = OxWorkbookTest::oracle(path, "openpyxl");
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.sheets.size(), 1u);
    EXPECT_EQ(o.sheets[0].second, "Keep");
    auto cells = oracleCells(path, "openpyxl")["Keep"];
    EXPECT_EQ(cells["2,1"], "s:r3");  // the rows below moved up
    EXPECT_EQ(cells["3,1"], "s:r5");
    EXPECT_EQ(cells.count("4,0"), 0u);
    EXPECT_EQ(cells.count("5,0"), 0u);
}

TEST(FileProviderWorkbook, AFailedWriteLeavesTheFileAsItWas) {
    OxTest::TempDir dir;
    // An .xlsx: a text longer than a cell holds fails the write, not the statement.
    const auto path = FileTest::copyOf(dir, "xlsx/any_sheets.xlsx");
    const std::string original = OxTest::readFile(path);
    auto c = FileTest::open(path, kHdrYes);
    run(*c, L"CREATE TABLE Big (t MEMO)");
    run(*c, L"INSERT INTO Big VALUES ('" + std::wstring(40000, L'x') + L"')");
    const std::wstring refused = errorOf([&] { c->close(); });
    EXPECT_NE(refused.find(L"32767"), std::wstring::npos) << OxText::toUtf8(refused);
    EXPECT_EQ(OxTest::readFile(path), original);
    // An .xls this provider writes holds 65,536 rows at most: the file keeps its last version.
    const auto xls = dir.file("rows.xls");
    auto x = FileTest::open(xls, kHdrYes);
    run(*x, L"CREATE TABLE T (n LONG)");
    x->beginTrans();
    for (int i = 0; i < 10; ++i) run(*x, L"INSERT INTO T VALUES (" + std::to_wstring(i) + L")");
    x->commitTrans();
    const std::string written = OxTest::readFile(xls);
    x->beginTrans();
    run(*x, L"INSERT INTO T SELECT n + 10 FROM T");
    for (int i = 0; i < 13; ++i) run(*x, L"INSERT INTO T SELECT n + 1000000 FROM T");
    EXPECT_NE(errorOf([&] { x->commitTrans(); }), L"");
    EXPECT_EQ(OxTest::readFile(xls), written);
    // Changing an .xls this provider did not write is refused before anything changes.
    const auto foreign = FileTest::copyOf(dir, "xls/Test_num_double_date_bool_string.xls");
    auto f = FileTest::open(foreign, kHdrYes);
    EXPECT_NE(errorOf([&] { run(*f, L"CREATE TABLE N (a LONG)"); }).find(L".xlsx"),
              std::wstring::npos);
}

TEST(FileProviderWorkbook, AFileInUseIsNotOpenedForWriting) {
    OxTest::TempDir dir;
    const auto path = FileTest::copyOf(dir, "xlsx/any_sheets.xlsx");
    // Another program's lock file beside it.
    OxTest::writeFile(dir.file(".~lock.any_sheets.xlsx#"), "someone,host");
    EXPECT_NE(errorOf([&] { FileTest::open(path); }).find(L"in use"), std::wstring::npos);
    auto reading = FileTest::open(path, L"Mode=Read;");
    EXPECT_FALSE(query(*reading, L"SELECT * FROM [Visible$]").values.empty());
    reading->close();
    // Another program's lock on the file itself is refused as the workbook backend's tests
    // show (ExcelConnection.WorkbookInUseOrReadOnlyIsRefusedAtOpen).
    std::filesystem::remove(dir.file(".~lock.any_sheets.xlsx#"));
    // Free again: it opens, and a second connection of this process shares the file.
    auto first = FileTest::open(path);
    auto second = FileTest::open(path);
    run(*first, L"INSERT INTO [Visible$] ([2]) VALUES (10)");
    EXPECT_EQ(scalar(*second, L"SELECT Count(*) FROM [Visible$] WHERE [2] = 10").lVal(), 1);
}
