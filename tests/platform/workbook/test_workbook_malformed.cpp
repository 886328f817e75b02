// Odd, damaged and hostile files: odd ones read right, broken ones fail clearly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "WorkbookTestSupport.h"
#include "platform/core/OxText.h"
#include "platform/workbook/OxWorkbookOutputFile.h"
#include "platform/workbook/OxZipWriter.h"
#include "support/TestSupport.h"

using namespace OxWorkbookTest;

namespace {
// Builds a 20-byte record, four header bytes and 16 data bytes. dt is the field that sets the kind
// of substream: book passes 0x0005 for the globals and 0x0010 for the sheet, and the tests pass
// 0x0020 for an embedded chart.
std::string bof(uint16_t dt) {
    return record(0x0809,
                  le16(0x0600) + le16(dt) + le16(0x0DBB) + le16(0x07CC) + le32(1) + le32(6));
}
// Builds the six bytes that open each cell record: row, column and format index, 16 bits each.
std::string cell(uint16_t row, uint16_t col, uint16_t xf) {
    return le16(row) + le16(col) + le16(xf);
}
// v is copied as its eight raw bytes, in the machine's byte order.
std::string number(uint16_t row, uint16_t col, double v, uint16_t xf = 0) {
    char b[8];
    std::memcpy(b, &v, 8);
    return record(0x0203, cell(row, col, xf) + std::string(b, 8));
}
// The second field is the number-format id. The order of xfRecord calls fixes each record's index,
// which cells then name as xf.
std::string xfRecord(uint16_t format) {
    return record(0x00E0, le16(0) + le16(format) + le16(1) + std::string(14, '\0'));
}
// Writes the id, the character count, a zero option byte for one-byte characters, and then the
// code.
std::string format(uint16_t id, const std::string& code) {
    return record(0x041E, le16(id) + le16(static_cast<uint32_t>(code.size())) + '\0' + code);
}

// A BIFF8 workbook stream: globals (with the records given), one sheet of the cells given.
std::string book(const std::string& globals, const std::string& cells, int offsetSkew = 0) {
    const std::string name = "S";
    // head builds the globals: the opening record, the caller's records, the record holding the
    // sheet's offset and the name "S", and an empty closing record.
    auto head = [&](uint32_t offset) {
        return bof(0x0005) + globals +
               record(0x0085, le32(offset) + '\0' + '\0' + '\1' + '\0' + name) + record(0x000A, "");
    };
    // The offset takes a fixed four bytes, so head(0) has the same length as head(offset), and its
    // size is exactly where the sheet's opening record starts. offsetSkew moves the stored offset
    // away from that place.
    const uint32_t offset = static_cast<uint32_t>(head(0).size());
    return head(offset + offsetSkew) + bof(0x0010) + cells + record(0x000A, "");
}

std::unique_ptr<OxWorkbookReader> openBytes(const std::string& bytes, OxWorkbookError& error) {
    return OxWorkbookReader::openMemory(bytes, error);
}

// An expectation fails if beginSheet fails; errors met while reading rows are left in r.error()
// for the caller.
std::vector<OxWorkbookRow> readAll(OxWorkbookReader& r, size_t sheet = 0) {
    std::vector<OxWorkbookRow> rows;
    EXPECT_TRUE(r.beginSheet(sheet));
    OxWorkbookRow row;
    while (r.nextRow(row)) rows.push_back(row);
    return rows;
}

// Reads everything; the answer may be an error, never a crash or a hang.
void readEverything(const std::string& bytes) {
    OxWorkbookError error;
    auto r = OxWorkbookReader::openMemory(bytes, error);
    if (!r) {
        EXPECT_TRUE(error) << "a failed open must say why";
        return;
    }
    // Every sheet is begun and drained, and errors are ignored: only finishing matters here.
    for (size_t i = 0; i < r->sheetCount(); ++i) {
        OxWorkbookRow row;
        if (r->beginSheet(i))
            while (r->nextRow(row)) {
            }
    }
}

// Writes the parts to a zip through a temporary file and returns its bytes.
std::string xlsx(const std::vector<std::pair<std::string, std::string>>& parts) {
    OxTest::TempDir dir;
    const auto path = dir.file("p.zip");
    OxWorkbookOutputFile out;
    out.create(path.wstring());
    OxZipWriter zip(out);
    for (const auto& [name, data] : parts) zip.addEntry(name, data);
    zip.finish();
    out.commit();
    return OxTest::readFile(path);
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A package with one sheet part: the workbook, its relationships and the given parts.
std::string package(const std::string& sheetXml, const std::string& extraRels = {},
                    std::vector<std::pair<std::string, std::string>> extra = {},
                    const std::string& workbookPr = {},
                    const std::string& sheetTarget = "worksheets/sheet1.xml") {
    // The package relationship points at xl/workbook.xml, whose own relationships map rId1 to
    // sheetTarget. extraRels and extra add further relationships and parts, and workbookPr goes
    // before the sheet list.
    std::vector<std::pair<std::string, std::string>> parts{
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             kRels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<x:workbook xmlns:x=\"" + kMain + "\" xmlns:r=\"" + kRels + "\">" +
                                workbookPr +
                                "<x:sheets><x:sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</x:sheets></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             kRels + "/worksheet\" Target=\"" + sheetTarget + "\"/>" + extraRels +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + sheetXml + "</sheetData></worksheet>"},
    };
    for (auto& e : extra) parts.push_back(std::move(e));
    return xlsx(parts);
}

}  // namespace

TEST(WorkbookXlsOdd, StringTableSplitsAndWrongCounts) {
    // String 0 is cut mid-text by a CONTINUE that switches to UTF-16, after an empty
    // CONTINUE; string 1 has rich-text runs and phonetic data that spill over a record
    // end; the table claims 100 strings but holds 3.
    std::string sst0 = le32(3) + le32(100) + le16(6) + '\0' + "abc";
    // Option byte 1 switches the rest of string 0 to 16-bit characters: Ж, З and f complete its
    // six characters after "abc" and the empty record before.
    std::string cont1 = std::string(1, '\1') + le16(0x0416) + le16(0x0417) + le16('f');
    // String 1 has two characters, option 0x0C, two rich-text runs of four bytes each (the eight
    // 'R's) and six phonetic bytes, of which only "PH" fit in this record.
    std::string s1 = le16(2) + '\x0C' + le16(2) + le32(6) + "hi" + std::string(8, 'R') + "PH";
    // Holds the other four phonetic bytes, then string 2: one one-byte character, 'z'.
    std::string cont2 = "ONET" + le16(1) + '\0' + "z";
    const std::string globals = record(0x00FC, sst0) + record(0x003C, "") +
                                record(0x003C, cont1 + s1) + record(0x003C, cont2);
    // Each cell holds a 32-bit index into the string table: 0, 1 and 2.
    const std::string cells = record(0x00FD, cell(0, 0, 0) + le32(0)) +
                              record(0x00FD, cell(0, 1, 0) + le32(1)) +
                              record(0x00FD, cell(0, 2, 0) + le32(2));
    OxWorkbookError error;
    auto r = openBytes(compoundFile(book(globals, cells)), error);
    ASSERT_TRUE(r) << OxText::toUtf8(error.message());
    EXPECT_EQ(shown(readAll(*r)),
              std::vector<std::string>{"0: 0 text 'abcЖЗf' 1 text 'hi' 2 text 'z'"});

    // Index 3 is past the three strings actually stored, whatever the count claims. The open
    // succeeds, and the row read fails as Corrupt.
    auto bad =
        openBytes(compoundFile(book(globals, record(0x00FD, cell(0, 0, 0) + le32(3)))), error);
    ASSERT_TRUE(bad);
    readAll(*bad);
    EXPECT_EQ(bad->error().code(), OxWorkbookError::Corrupt);
}

TEST(WorkbookXlsOdd, AStrayByteBeforeAContinueIsSkippedWhereTheTextStaysClear) {
    // A UTF-16 string whose record ends one byte into a character's room (a writer's stray
    // byte); the CONTINUE starts the rest afresh with its option byte, as strict readers
    // expect, and xlrd reads the file so.
    const std::string sst = le32(2) + le32(2) + le16(4) + '\1' + le16(0x0416) + le16(0x0417) + 'x';
    // After option byte 1 come the last two characters, И and !, then string 1, "ok".
    const std::string rest = le16(0x0418) + le16('!') + le16(2) + '\0' + "ok";
    const std::string cells =
        record(0x00FD, cell(0, 0, 0) + le32(0)) + record(0x00FD, cell(0, 1, 0) + le32(1));
    OxTest::TempDir dir;
    const auto file = dir.file("stray.xls");
    OxTest::writeFile(
        file, compoundFile(
                  book(record(0x00FC, sst) + record(0x003C, std::string(1, '\1') + rest), cells)));
    OxWorkbookError error;
    auto r = OxWorkbookReader::open(file.wstring(), error);
    ASSERT_TRUE(r) << OxText::toUtf8(error.message());
    EXPECT_EQ(shown(readAll(*r)), std::vector<std::string>{"0: 0 text 'ЖЗИ!' 1 text 'ok'"});
    // Forcing xlrd shows that an independent reader sees the same two texts.
    expectReadersAgree(file, "xlrd");

    // A record after it that does not start with an option byte: where the stray byte
    // belongs is unclear, and the file is refused rather than read wrong.
    EXPECT_FALSE(
        openBytes(compoundFile(book(
                      record(0x00FC, sst) + record(0x003C, std::string(1, '\x18') + rest), cells)),
                  error));
    EXPECT_EQ(error.code(), OxWorkbookError::Corrupt);
    // The message names the cause as well as the code.
    EXPECT_NE(error.message().find(L"split across records"), std::wstring::npos);
}

TEST(WorkbookXlsOdd, CellRecordsFormulasAndDates) {
    std::string globals = record(0x0022, le16(1));  // 1904 date system
    globals += format(164, "yyyy\\-mm\\-dd") + format(165, "0.00\"d\"") + format(166, "[h]:mm");
    // These calls give xf 0 to 4 the formats 0, 14, 164, 165 and 166 in that order; the cells
    // below refer to them by index.
    globals += xfRecord(0) + xfRecord(14) + xfRecord(164) + xfRecord(165) + xfRecord(166);
    auto rk = [](uint32_t v) { return le32(v); };
    std::string cells;
    // The flags sit in the low two bits. 1234 << 2 is 4936, and | 2 marks an integer, shown as
    // 1234; | 3 in the next cell adds the division by 100, shown as 12.34.
    cells += record(0x027E, cell(0, 0, 0) + rk((1234u << 2) | 2));  // integer
    cells += record(0x027E, cell(0, 1, 0) + rk((1234u << 2) | 3));  // integer / 100
    // Holds row 0, first column 2, then xf 1 with 5 and xf 0 with 6, then last column 3. xf 1 has
    // format 14, so 5 shows as a date.
    cells += record(0x00BD, le16(0) + le16(2) + le16(1) + rk((5u << 2) | 2) + le16(0) +
                                rk((6u << 2) | 2) + le16(3));  // MULRK, cols 2-3 (xf 1: a date)
    cells += record(0x0201, cell(0, 4, 0));                    // BLANK
    // Holds row 0, first column 5, two xf values and last column 6. These formatted blanks must
    // not appear as cells.
    cells += record(0x00BE, le16(0) + le16(5) + le16(0) + le16(0) + le16(6));  // MULBLANK
    cells += record(0x0205, cell(1, 0, 0) + '\1' + '\0');                      // TRUE
    cells += record(0x0205, cell(1, 1, 0) + '\x07' + '\1');                    // #DIV/0!
    // Formulas: text (with the STRING record after a shared-formula record), bool,
    // error, empty text, number.
    auto formula = [](uint16_t row, uint16_t col, const std::string& val, uint16_t xf = 0) {
        // val carries the eight bytes of the cached result, and the fields after it are left zero.
        return record(0x0006, cell(row, col, xf) + val + le16(0) + le32(0) + le16(0));
    };
    // 0xFFFF in the last two result bytes marks a result that is not a number. The first byte then
    // picks text, boolean, error or empty text, as the expected row 2 shows.
    const std::string special = le16(0xFFFF);
    // The text result's value, "hello", follows in the record after the shared-formula record.
    cells += formula(2, 0, std::string("\0\0\0\0\0\0", 6) + special);
    cells += record(0x04BC, std::string(10, '\0'));
    cells += record(0x0207, le16(5) + '\0' + "hello");
    cells += formula(2, 1, std::string("\1\0\1\0\0\0", 6) + special);
    // Error byte 0x2A comes back as #N/A in the expected output.
    cells += formula(2, 2, std::string("\2\0\x2A\0\0\0", 6) + special);
    cells += formula(2, 3, std::string("\3\0\0\0\0\0", 6) + special);
    double d = 40000.5;
    char b[8];
    std::memcpy(b, &d, 8);
    // A plain double result under xf 1, the date format, reads as date 40000.5.
    cells += formula(2, 4, std::string(b, 8), 1);
    // Dates by format: built-in, custom, quoted letters (not a date), elapsed time.
    cells += number(3, 0, 40000, 1) + number(3, 1, 40000, 2) + number(3, 2, 40000, 3) +
             number(3, 3, 1.5, 4) + number(3, 4, -5, 1);
    // A chart embedded in the sheet: its records are not cells of the sheet.
    cells += bof(0x0020) + number(3, 7, 99) + record(0x000A, "");
    cells += number(4, 0, 7);
    cells += record(0x0002, le16(4) + le16(1) + std::string(3, '\0') + le16(77));  // INTEGER

    OxWorkbookError error;
    auto r = openBytes(compoundFile(book(globals, cells)), error);
    ASSERT_TRUE(r) << OxText::toUtf8(error.message());
    EXPECT_TRUE(r->info().date1904);
    // Asserting no error first means a failed read shows its message rather than a mismatch.
    const auto rows = readAll(*r);
    ASSERT_FALSE(r->error()) << OxText::toUtf8(r->error().message());
    // Formatted blanks are empty; a negative number is no date; the chart's cell is not
    // the sheet's.
    EXPECT_EQ(shown(rows),
              (std::vector<std::string>{
                  "0: 0 number 1234 1 number 12.34 2 date 5 3 number 6", "1: 0 TRUE 1 #DIV/0!",
                  "2: 0 text 'hello' 1 TRUE 2 #N/A 3 text '' 4 date 40000.5",
                  "3: 0 date 40000 1 date 40000 2 number 40000 3 date 1.5 4 number -5",
                  "4: 0 number 7 1 number 77"}));
    // 1904 system: serial 40000 is 40000 + 1462 days after 1899-12-30.
    EXPECT_EQ(rows[3].cells[0].toDateTime(true).serial(), 41462);
}

TEST(WorkbookXlsOdd, SheetStoredColumnByColumn) {
    // Some writers store cells in the order they were given: here column by column, with
    // a cell given twice (the later counts), a string formula and an embedded chart.
    auto label = [](uint16_t row, uint16_t col, const std::string& text) {
        return record(0x0204,
                      cell(row, col, 0) + le16(static_cast<uint32_t>(text.size())) + '\0' + text);
    };
    // Builds a formula at row 1, column 2 with a non-number result, followed by its string record
    // "fx".
    const std::string formula = record(0x0006, cell(1, 2, 0) + std::string(6, '\0') + le16(0xFFFF) +
                                                   le16(0) + le32(0) + le16(0)) +
                                record(0x0207, le16(2) + '\0' + "fx");
    // Stored order: column 0 rows 0, 2 and 1, then column 1 rows 2 and 0, then the formula. A
    // chart with a stray cell at row 0, column 5 follows, then a second value for row 0, column 0
    // (10 replaces 1), and row 1's label last.
    const std::string cells = number(0, 0, 1) + number(2, 0, 3) + number(1, 0, 2) +
                              label(2, 1, "c") + label(0, 1, "a") + formula + bof(0x0020) +
                              number(0, 5, 99) + record(0x000A, "") + number(0, 0, 10) +
                              label(1, 1, "b");
    OxTest::TempDir dir;
    const auto file = dir.file("columns.xls");
    OxTest::writeFile(file, compoundFile(book("", cells)));
    OxWorkbookError error;
    auto r = OxWorkbookReader::open(file.wstring(), error);
    ASSERT_TRUE(r) << OxText::toUtf8(error.message());
    // Rows come back in row order, with cells in column order, whatever order the records came in.
    EXPECT_EQ(shown(readAll(*r)), (std::vector<std::string>{"0: 0 number 10 1 text 'a'",
                                                            "1: 0 number 2 1 text 'b' 2 text 'fx'",
                                                            "2: 0 number 3 1 text 'c'"}));
    ASSERT_FALSE(r->error()) << OxText::toUtf8(r->error().message());
    expectReadersAgree(file, "xlrd");
}

TEST(WorkbookXlsOdd, EncryptionWrongOffsetsAndTruncation) {
    OxWorkbookError error;
    // A six-byte record 0x002F in the globals is enough for the open to report Encrypted.
    EXPECT_FALSE(openBytes(compoundFile(book(record(0x002F, std::string(6, '\0')), "")), error));
    EXPECT_EQ(error.code(), OxWorkbookError::Encrypted);

    // A BOUNDSHEET offset that misses the sheet: the sheet in that place is read.
    auto r = openBytes(compoundFile(book("", number(0, 0, 1), 7)), error);
    ASSERT_TRUE(r);
    EXPECT_EQ(readAll(*r).size(), 1u);

    const std::string full = book("", number(0, 0, 1) + number(1, 0, 2));
    // The first 30 bytes keep the 20-byte opening record and stop inside the record that names the
    // sheet, so the open itself fails.
    EXPECT_FALSE(openBytes(compoundFile(full.substr(0, 30)), error));
    EXPECT_EQ(error.code(), OxWorkbookError::Corrupt);
    // Dropping the last 10 bytes removes the closing record and part of the last number record:
    // the open succeeds, and reading then reports Corrupt.
    r = openBytes(compoundFile(full.substr(0, full.size() - 10)), error);
    ASSERT_TRUE(r) << OxText::toUtf8(error.message());
    readAll(*r);
    EXPECT_EQ(r->error().code(), OxWorkbookError::Corrupt);

    // The same stream under another name in the container is not taken as a workbook.
    EXPECT_FALSE(openBytes(compoundFile(full, L"Other"), error));
    EXPECT_EQ(error.code(), OxWorkbookError::Unsupported);
    EXPECT_FALSE(openBytes("not a workbook at all", error));
    EXPECT_EQ(error.code(), OxWorkbookError::Unsupported);
    // An empty input must fail to open; its code is not checked.
    EXPECT_FALSE(openBytes("", error));
}

TEST(WorkbookXlsOdd, DamagedContainersFailWithoutHanging) {
    std::string bytes = compoundFile(book("", number(0, 0, 1)));
    // Allocation table entries pointing at themselves: a chain that never ends.
    const uint32_t fatSector = static_cast<uint8_t>(bytes[0x4C]);
    std::string looped = bytes;
    // The code takes sector n to begin at (n + 1) * 512, after the 512-byte header, so sector 0 is
    // at byte 512.
    const size_t fat = (fatSector + 1) * 512;
    // Entries 0 to 7 each get their own index, so each chain through them points back at itself.
    for (int i = 0; i < 8; ++i) std::memcpy(&looped[fat + 4 * i], le32(i).data(), 4);
    OxWorkbookError error;
    EXPECT_FALSE(openBytes(looped, error));
    EXPECT_EQ(error.code(), OxWorkbookError::Corrupt) << OxText::toUtf8(error.message());
    // A header that claims a huge allocation table.
    std::string huge = bytes;
    std::memcpy(&huge[0x2C], le32(0x7FFFFFFF).data(), 4);
    EXPECT_FALSE(openBytes(huge, error));
    EXPECT_EQ(error.code(), OxWorkbookError::Corrupt);
    // Every prefix, in steps of 97 bytes from empty to nearly the whole file, must either open or
    // fail, without crashing or hanging.
    for (size_t cut = 0; cut < bytes.size(); cut += 97) readEverything(bytes.substr(0, cut));
}

TEST(WorkbookXlsxOdd, PackagesWithoutReferencesStylesOrSlashes) {
    // Rows and cells without "r" follow the previous ones; formatted empty cells are
    // empty; texts are inline, formula results, rich runs (phonetic text dropped).
    const std::string sheet =
        "<row><c><v>1</v></c><c s=\"1\"/><c><v>3</v></c></row>"
        "<row r=\"4\"><c r=\"C4\" t=\"str\"><f>A1</f><v>x_x000D_y</v></c><c t=\"b\"><v>1</v></c>"
        "<c t=\"inlineStr\"><is><r><t>ab</t></r><r><t>cd</t></r><rPh><t>PH</t></rPh></is></c>"
        "</row><row><c t=\"e\"><v>#REF!</v></c><c t=\"d\"><v>2021-01-01T12:00:00</v></c>"
        "<c t=\"s\"><v>1</v></c></row>";
    const std::string strings = "<sst xmlns=\"" + kMain +
                                "\"><si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r>"
                                "<rPh sb=\"0\" eb=\"1\"><t>X</t></rPh></si></sst>";
    // The target starts with a slash and uses a backslash, and the zip entry is also named with a
    // backslash. The 'one' in the last expected row shows that the strings part was found.
    const std::string rel = "<Relationship Id=\"rId9\" Type=\"" + kRels +
                            "/sharedStrings\" Target=\"/xl\\strings.xml\"/>";
    OxWorkbookError error;
    auto r = openBytes(package(sheet, rel, {{"xl\\strings.xml", strings}},
                               "<x:workbookPr date1904=\"true\"/>", "/xl/worksheets/sheet1.xml"),
                       error);
    ASSERT_TRUE(r) << OxText::toUtf8(error.message());
    EXPECT_TRUE(r->info().date1904);
    const auto rows = readAll(*r);
    ASSERT_FALSE(r->error()) << OxText::toUtf8(r->error().message());
    // Traced: row 0 has cells 0 and 2, since cell 1 is styled but empty. r="4" makes row index 3,
    // with C4 at column 2 and then columns 3 and 4; the row after it is index 4. _x000D_ becomes a
    // carriage return. 2021-01-01 12:00 is 44197.5 in the 1900 system, and 1462 days less gives
    // 42735.5.
    EXPECT_EQ(shown(rows), (std::vector<std::string>{
                               "0: 0 number 1 2 number 3", "3: 2 text 'x\ry' 3 TRUE 4 text 'abcd'",
                               "4: 0 #REF! 1 date 42735.5 2 text 'one'"}));  // in the 1904 system
}

TEST(WorkbookXlsxOdd, HostileOrBrokenPackagesFailClearly) {
    struct Case {
        const char* what;
        std::string bytes;
        OxWorkbookError::Code code;
    };
    // Entity a is ten characters and b is ten references to a, so &b; expands to 100 characters.
    // The zip holds only this workbook part, and the expected answer is Corrupt.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><worksheet xmlns=\"" +
        kMain +
        "\"><sheetData><row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData>"
        "</worksheet>";
    // Each case gives its bytes and the code expected. The cases are entity expansion, row
    // 1048577, a shared-string index with no strings part, and a value that is not wholly a
    // number. They also include rows going backwards, a row never closed, a zip without a
    // workbook, a workbook.bin target, 5000 nested elements, and a zip signature followed by
    // filler.
    const Case cases[] = {
        {"entity expansion", xlsx({{"xl/workbook.xml", laughs}}), OxWorkbookError::Corrupt},
        {"row out of range", package("<row r=\"1048577\"><c><v>1</v></c></row>"),
         OxWorkbookError::Corrupt},
        {"string index out of range", package("<row><c t=\"s\"><v>0</v></c></row>"),
         OxWorkbookError::Corrupt},
        {"no number", package("<row><c><v>12abc</v></c></row>"), OxWorkbookError::Corrupt},
        {"rows out of order",
         package("<row r=\"2\"><c><v>1</v></c></row><row r=\"1\"><c><v>2</v></c></row>"),
         OxWorkbookError::Corrupt},
        {"unclosed", package("<row><c><v>1</v></c>"), OxWorkbookError::Corrupt},
        {"no workbook", xlsx({{"a.txt", "hello"}}), OxWorkbookError::Unsupported},
        {"binary workbook",
         xlsx({{"_rels/.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                    kRels + "/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
               {"xl/workbook.bin", std::string("\x83\x01\x00\x01", 4)}}),
         OxWorkbookError::Unsupported},
        {"deep nesting", package([] {
             std::string deep;
             // Adds 5000 unclosed <x> elements inside sheetData.
             for (int i = 0; i < 5000; ++i) deep += "<x>";
             return deep;
         }()),
         OxWorkbookError::Corrupt},
        {"zip signature only", std::string("PK\x03\x04", 4) + std::string(100, 'x'),
         OxWorkbookError::Corrupt},
    };
    for (const auto& c : cases) {
        OxWorkbookError error;
        auto r = openBytes(c.bytes, error);
        // A case may fail at open or while reading: for a reader that opens, every row is read and
        // the reader's error is taken.
        if (r) {
            readAll(*r);
            error = r->error();
        }
        EXPECT_EQ(error.code(), c.code) << c.what << ": " << OxText::toUtf8(error.message());
        EXPECT_FALSE(error.message().empty()) << c.what;
    }
}

TEST(WorkbookOdd, MutatedRealFilesNeverCrash) {
    // A fixed seed makes each run mutate the same bytes, so a crash can be reproduced.
    std::mt19937 rng(20240601);
    for (const char* name :
         {"xls/Test_num_double_date_bool_string.xls", "xls/sst_continue.xls",
          "xlsx/Test_num_double_date_bool_string.xlsx", "xlsx/richtext-after-plain.xlsx"}) {
        const std::string original = OxTest::readFile(OxTest::testdata(name));
        for (int round = 0; round < 150; ++round) {
            std::string bytes = original;
            // rng() % 8 ranges from 0 to 7, so each round overwrites 1 to 8 bytes with random
            // values.
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
            readEverything(bytes);
        }
    }
}

TEST(WorkbookXlsOdd, RowsThatWouldExhaustMemoryAreRefused) {
    // One 60,000-character string, and a row of 400 cells that all show it.
    const size_t length = 60000;
    // Holds the total and unique counts, then a single string of 60000 one-byte characters; 60000
    // fits the 16-bit length.
    std::string sst = le32(400) + le32(1) + le16(length) + '\0';
    std::string records;
    size_t done = 0;
    bool first = true;
    while (done < length) {
        // Each record carries at most 8224 data bytes. The first loses 11 to the counts and string
        // header, leaving 8213 characters; each continuation loses 1 to its option byte, leaving
        // 8223. So 60000 characters take the first record and seven more.
        const size_t room = 8224 - (first ? sst.size() : 1);
        const size_t n = std::min(room, length - done);
        records += first ? record(0x00FC, sst + std::string(n, 'x'))
                         : record(0x003C, '\0' + std::string(n, 'x'));
        done += n;
        first = false;
    }
    std::string cells;
    // 400 cells all point at string 0, so row 0 would show 400 × 60000 = 24 million characters;
    // the reader must refuse with Limit rather than build that row.
    for (uint16_t c = 0; c < 400; ++c) cells += record(0x00FD, cell(0, c, 0) + le32(0));
    OxWorkbookError error;
    auto r = openBytes(compoundFile(book(records, cells)), error);
    ASSERT_TRUE(r) << OxText::toUtf8(error.message());
    readAll(*r);
    EXPECT_EQ(r->error().code(), OxWorkbookError::Limit);
}
