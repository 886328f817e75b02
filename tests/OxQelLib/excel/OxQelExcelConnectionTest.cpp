// The workbook backend on files made in temporary folders: opening, the sheet built in
// three steps, the tables it lists, workbooks it must refuse, and its recordset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "ExcelTestSupport.h"
#include "OxQelLib/excel/OxQelRecordsetADOExcel.h"
#include "SQLiteTestSupport.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/core/OxFileDescriptor.h"

using OxExcelTest::tableNames;
namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::wstring>;

// A sheet made as the table copy makes it: a column of each kind.
void buildItems(OxQelConnectionADOExcel& book) {
    ASSERT_TRUE(book.createTable(L"Items", L"Name", OxQel::WString, 40, L"]]none[[", false));
    ASSERT_TRUE(book.createField(L"Items", L"Price", OxQel::Double, 8, L"", true));
    ASSERT_TRUE(book.createField(L"Items", L"Sold", OxQel::Date, 8, L"", true));
    ASSERT_TRUE(book.createField(L"Items", L"InStock", OxQel::Bool, 1, L"", true));
    ASSERT_TRUE(book.update());
}
}  // namespace

TEST(ExcelConnection, OpensWithTheExcelPropertiesAndKeepsItsStrings) {
    OxTest::TempDir dir;
    OxQelConnectionADOExcel book;
    const std::wstring path = dir.wfile("book.xls");
    ASSERT_TRUE(book.openConnection(path, L"DRIVER={x};", L"user", L"secret"));
    EXPECT_EQ(book.getConnection()->connectionString(),
              L"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path +
                  L";Extended Properties=Excel 8.0;");
    // The host's neutral text as Jet SQL: the markers become apostrophes in place,
    // apostrophes inside are doubled.
    EXPECT_EQ(book.formatBeforeExecute(L"SELECT * FROM [t] WHERE [a] = ]]it's[["),
              L"SELECT * FROM [t] WHERE [a] =  'it''s' ");
    const OxConnectionParameter p = book.getConnectionParameter();
    EXPECT_EQ(p.getDatabase(), path);
    EXPECT_EQ(p.getDriverName(), L"{x}");
    EXPECT_EQ(p.getPassword(), L"secret");
    // A second connection opens on the same workbook.
    std::unique_ptr<OxQelIConnection> second(book.createNewConnection());
    ASSERT_TRUE(second && second->isOpen());
    EXPECT_EQ(second->getConnectionParameter().getDatabase(), path);

    // A ";" in the path stays part of the path.
    OxQelConnectionADOExcel odd;
    const std::wstring oddPath = dir.wfile("a;Mode=Read;b.xlsx");
    ASSERT_TRUE(odd.openConnection(oddPath, L"", L"", L""));
    buildItems(odd);
    ASSERT_TRUE(odd.closeDatabase());
    EXPECT_TRUE(fs::exists(dir.file("a;Mode=Read;b.xlsx")));
}

TEST(ExcelConnection, BuildsASheetInThreeSteps) {
    OxTest::TempDir dir;
    OxQelConnectionADOExcel book;
    ASSERT_TRUE(book.openConnection(dir.wfile("book.xlsx"), L"", L"", L""));
    {
        // Without a pending table a column goes nowhere, and there is nothing to append.
        OxSQLiteTest::LogCapture log;
        EXPECT_TRUE(book.createField(L"T", L"A", OxQel::Double, 8, L"", true));
        EXPECT_FALSE(book.update());
    }
    buildItems(book);
    {
        OxSQLiteTest::LogCapture log;
        EXPECT_FALSE(book.update()) << "the pending table was appended already";
    }
    EXPECT_TRUE(book.createIndex(L"ix", false, true, false, L"Items", L"Name"));
    EXPECT_FALSE(book.createView(L"v", L"SELECT * FROM [Items]"));
    EXPECT_EQ(tableNames(book), Names{L"Items"});

    OxQelFieldDefArray fields;
    ASSERT_TRUE(book.getFieldDef(L"Items", L"*", fields));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].getFieldName(), L"Name");
    EXPECT_EQ(fields[1].getFieldType(), OxQel::Double);
    EXPECT_EQ(fields[2].getFieldType(), OxQel::Date);
    EXPECT_EQ(fields[3].getFieldType(), OxQel::Bool);
    for (const OxQelFieldDef& f : fields) EXPECT_TRUE(f.getCanBeNull()) << f.getFieldName();

    // Made again from scratch: the old sheet goes first.
    ASSERT_TRUE(book.execute(L"INSERT INTO [Items] ([Name]) VALUES ('old')"));
    ASSERT_TRUE(book.createTable(L"Items", L"Code", OxQel::WString, 10, L"", true));
    ASSERT_TRUE(book.update());
    EXPECT_EQ(OxExcelTest::rowsOf(book, L"SELECT * FROM [Items]"), Names{});
    {
        OxSQLiteTest::LogCapture log;
        EXPECT_FALSE(book.deleteTable(L"Items")) << "the answer callers always had";
        EXPECT_EQ(log.text(), "") << "a deletion is no failure";
    }
    EXPECT_EQ(tableNames(book), Names{});
}

TEST(ExcelConnection, WorkbookInUseOrReadOnlyIsRefusedAtOpen) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("book.xlsx");
    {
        OxQelConnectionADOExcel book;
        ASSERT_TRUE(book.openConnection(path.wstring(), L"", L"", L""));
        buildItems(book);
    }
    ASSERT_TRUE(fs::exists(path));
    {
        // Another program holds a lock on it.
        const OxFileDescriptor other = OxFileDescriptor::open(path.string(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(other.get(), F_OFD_SETLK, &fl), 0);
        OxSQLiteTest::LogCapture log;
        OxQelConnectionADOExcel book;
        EXPECT_FALSE(book.openConnection(path.wstring(), L"", L"", L""));
        EXPECT_FALSE(book.isOpen());
        EXPECT_TRUE(log.contains("in use")) << log.text();
    }
    {
        // An office program's lock file beside it.
        OxTest::writeFile(dir.file("~$book.xlsx"), "owner");
        OxSQLiteTest::LogCapture log;
        OxQelConnectionADOExcel book;
        EXPECT_FALSE(book.openConnection(path.wstring(), L"", L"", L""));
        EXPECT_TRUE(log.contains("lock file")) << log.text();
        fs::remove(dir.file("~$book.xlsx"));
    }
    if (::geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_read);
        OxSQLiteTest::LogCapture log;
        OxQelConnectionADOExcel book;
        EXPECT_FALSE(book.openConnection(path.wstring(), L"", L"", L""));
        EXPECT_TRUE(log.contains("cannot be opened for writing")) << log.text();
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
    OxQelConnectionADOExcel book;
    EXPECT_TRUE(book.openConnection(path.wstring(), L"", L"", L""));
}

// A workbook a person made has sheets and no defined names: each sheet is a table under
// its own name, read and copied like any other.
TEST(ExcelConnection, SheetsWithoutDefinedNamesAreTablesByTheirNames) {
    for (const char* file : {"xls/TestUnicodeChars.xls", "xlsx/TestUnicodeChars.xlsx"}) {
        SCOPED_TRACE(file);
        OxTest::TempDir dir;
        const fs::path path = dir.file(fs::path(file).filename().string());
        fs::copy_file(OxTest::testdata(file), path);
        OxQelConnectionADOExcel book;
        ASSERT_TRUE(book.openConnection(path.wstring(), L"", L"", L""));
        EXPECT_EQ(tableNames(book), Names{L"Sheet1"});
        const Names rows = OxExcelTest::rowsOf(book, L"SELECT [col1], [col2] FROM [Sheet1]");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), L"éЗ|àç");

        OxSQLiteTest::Database db;
        ASSERT_EQ(OxExcelTest::copy(book, db.connection()), OxQel::NoError);
        ASSERT_TRUE(db.connection().closeDatabase());
        EXPECT_EQ(OxExcelTest::compare("book", db.path(), path), std::vector<std::string>{});
    }
}

TEST(ExcelRecordset, AddsEditsAndCancels) {
    OxTest::TempDir dir;
    auto book = std::make_unique<OxQelConnectionADOExcel>();
    ASSERT_TRUE(book->openConnection(dir.wfile("book.xls"), L"", L"", L""));
    buildItems(*book);
    OxQelRecordsetADOExcel rs;
    ASSERT_TRUE(rs.openSQL(book.get(), L"SELECT * FROM [Items]"));
    ASSERT_TRUE(rs.addNew());
    ASSERT_TRUE(rs.setField(L"Name", std::wstring(L"bolt")));
    // Beyond 32 bits: the whole value, not a wrapped one.
    ASSERT_TRUE(rs.setField(L"Price", 1099511627776L));
    ASSERT_TRUE(rs.update());
    ASSERT_TRUE(rs.addNew());
    ASSERT_TRUE(rs.setField(L"Name", std::wstring(L"given up")));
    ASSERT_TRUE(rs.setField(L"Price", 2.5));
    ASSERT_TRUE(rs.cancelUpdate());
    rs.close();
    // Made outside a transaction: the workbook gets the row when the connection goes.
    book.reset();
    OxQelConnectionADOExcel reopened;
    ASSERT_TRUE(reopened.openConnection(dir.wfile("book.xls"), L"", L"", L""));
    EXPECT_EQ(OxExcelTest::rowsOf(reopened, L"SELECT [Name], [Price] FROM [Items]"),
              Names{L"bolt|1099511627776"});
}
