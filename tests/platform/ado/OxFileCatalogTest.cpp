// The object-model calls the Access backend makes: reading an Access file's catalog, and
// its changes as the written file keeps them, read by our reader and by mdbtools. The
// workbook backend's calls are exercised through that backend (tests/OxQelLib/excel).

#include <gtest/gtest.h>

#include "FileProviderTestSupport.h"
#include "JetIndependentReaders.h"
#include "JetTestTools.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoField.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/jet/OxJetDatabase.h"

using namespace OxAdo;
using FileTest::errorOf;
using FileTest::query;
using FileTest::run;

namespace {
std::shared_ptr<OxAdoxColumn> column(const std::shared_ptr<OxAdoxCatalog>& catalog,
                                     const std::wstring& name, int type, long size) {
    auto c = OxAdoxColumn::create();
    c->setParentCatalog(catalog);
    c->setName(name);
    c->setType(type);
    c->setDefinedSize(size);
    return c;
}
}  // namespace

TEST(FileProviderCatalog, AnAccessCatalogAsTheAccessBackendReadsIt) {
    const auto path = OxTest::testdata("access/ace14_indexTestV2010.accdb");
    auto conn = FileTest::open(path, L"Mode=Read;");
    // Indexes as getIndexDef reads them: one row per column of each index.
    auto rs = conn->openSchema(adSchemaIndexes);
    int primaries = 0;
    for (; !rs->eof(); rs->moveNext())
        primaries += rs->fields().item(L"TABLE_NAME")->value().str() == L"Table1" &&
                     rs->fields().item(L"PRIMARY_KEY")->value().boolVal();
    EXPECT_GE(primaries, 1);
    // Reading works; writing a version the writer does not make is refused before it starts.
    EXPECT_FALSE(query(*conn, L"SELECT * FROM Table1").values.empty());
    auto writable = FileTest::open(path);
    EXPECT_NE(errorOf([&] { run(*writable, L"DELETE FROM Table1"); }).find(L"ACE 14"),
              std::wstring::npos);
}

// The statements and catalog calls of the Access backend, as the written file keeps them.
TEST(FileProviderCatalog, AccessChangesReachTheWriterWhole) {
    OxTest::TempDir dir;
    const auto path = FileTest::copyOf(dir, "access/jet4_queryTestV2003.mdb");
    const std::string original = OxTest::readFile(path);
    auto conn = FileTest::open(path);
    auto catalog = OxAdoxCatalog::create();
    catalog->setActiveConnection(conn);
    // createTable and createField as the Access backend sends them.
    run(*conn, L"CREATE TABLE [Made];");
    run(*conn, L"ALTER TABLE [Made] ADD [Code] VARCHAR (20) NULL;");
    run(*conn, L"ALTER TABLE [Made] ALTER COLUMN [Code] SET DEFAULT 'x' ");
    run(*conn, L"ALTER TABLE [Made] ADD [Qty] INTEGER;");
    run(*conn, L"ALTER TABLE [Made] ALTER COLUMN [Qty] SET DEFAULT  ");
    catalog->tables().refresh();
    catalog->tables()
        .item(L"Made")
        ->columns()
        .item(L"Code")
        ->properties()
        .item(L"Jet OLEDB:Allow Zero Length")
        ->setValue(OxVariant(true));
    // A wide text column through the catalog.
    auto wide = column(catalog, L"Label", adVarWChar, 100);
    wide->properties().item(L"Nullable")->setValue(OxVariant(true));
    wide->properties().item(L"Default")->setValue(OxVariant(L"'none'"));
    wide->properties().item(L"Jet OLEDB:Compressed UNICODE Strings")->setValue(OxVariant(true));
    catalog->tables().item(L"Made")->columns().append(wide);
    run(*conn, L"CREATE UNIQUE INDEX [ixCode] ON [Made] ([Code]) ;");
    run(*conn, L"CREATE  INDEX [PrimaryKey] ON [Made] ([Qty]) WITH PRIMARY ;");
    run(*conn, L"INSERT INTO [Made] ([Qty]) VALUES (1)");
    run(*conn, L"CREATE VIEW MadeView AS SELECT Code, Qty FROM Made;");
    // A link made through the catalog's table properties.
    FileTest::appendLink(catalog, L"Linked", L"other.mdb", L"Far", L";pwd=x");
    EXPECT_EQ(OxTest::readFile(path), original);  // outside a transaction: written at close
    conn->close();
    auto db = JetTest::open(path);
    std::wstring error;
    const auto made = db->tableDef(L"Made", error);
    ASSERT_TRUE(made) << OxText::toUtf8(error);
    ASSERT_EQ(made->columns.size(), 3u);
    EXPECT_EQ(made->columns[0].size, 20u);
    EXPECT_EQ(made->columns[0].defaultValue.value_or(L""), L"'x'");
    EXPECT_TRUE(made->columns[0].allowZeroLength);
    EXPECT_TRUE(made->columns[2].compressedUnicode);
    ASSERT_EQ(made->indexes.size(), 2u);
    EXPECT_NE(made->indexes[0].primary, made->indexes[1].primary);
    const auto rows = JetTest::readAll(*db, L"Made");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].text, L"x");  // the default
    EXPECT_EQ(rows[0][1].longValue, 1);
    EXPECT_EQ(rows[0][2].text, L"none");
    const OxJetCatalogEntry* link = db->find(L"Linked");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->linkedDatabase, L"other.mdb");
    EXPECT_EQ(link->foreignName, L"Far");
    const OxJetCatalogEntry* view = db->find(L"MadeView");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->kind, OxJetObjectKind::Query);
}

TEST(FileProviderCatalog, AccessFilesWrittenWholeAgain) {
    OxTest::TempDir dir;
    for (const char* name : {"made.mdb", "made.accdb"}) {
        const auto path = dir.path() / name;
        auto catalog = OxAdoxCatalog::create();
        catalog->create(FileTest::connectionString(path));
        {
            auto c = FileTest::open(path);
            run(*c,
                L"CREATE TABLE Parts (Id COUNTER PRIMARY KEY, Name TEXT(40) NOT NULL, "
                L"Price CURRENCY, Ratio DECIMAL(12,4), Made DATETIME, Ok YESNO, Tag GUID, "
                L"Note MEMO, Raw LONGBINARY, Qty SHORT)");
            run(*c, L"CREATE UNIQUE INDEX ixName ON Parts (Name)");
            run(*c,
                L"INSERT INTO Parts (Name, Price, Ratio, Made, Ok, Tag, Note, Qty) VALUES "
                L"('Omega', 12.3456, -1234567.8901, #2021-03-04 10:05:06#, True, "
                L"'{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}', 'Ω ' & String(300, 'x'), -7)");
            run(*c, L"INSERT INTO Parts (Name) VALUES ('plain')");
            c->close();
        }
        // Read back by mdbtools, which shares no code with ours.
        auto rows = JetReaders::mdbExport(path, "Parts");
        ASSERT_EQ(rows.size(), 2u) << name;
        EXPECT_EQ(rows[0][0].value_or(""), "1");
        EXPECT_EQ(rows[0][1].value_or(""), "Omega");
        EXPECT_EQ(rows[0][2].value_or(""), "12.3456");
        EXPECT_EQ(rows[0][3].value_or(""), "-1234567.8901");
        EXPECT_EQ(rows[0][4].value_or(""), "2021-03-04 10:05:06");
        EXPECT_EQ(rows[0][5].value_or(""), "1");
        // mdb-export shows a GUID as the hex of its text without the last hyphen.
        EXPECT_EQ(rows[0][6].value_or(""),
                  "7B30413142324333442D344535462D363037312D383239334134423543364437453846397D");
        EXPECT_EQ(rows[0][7].value_or(""), "Ω " + std::string(300, 'x'));
        EXPECT_EQ(rows[0][9].value_or(""), "-7");
        EXPECT_EQ(rows[1][1].value_or(""), "plain");
        EXPECT_FALSE(rows[1][2].has_value());

        // A second round rewrites the file: the untouched table from the file, the changed
        // one from the engine, the index and the counter kept.
        {
            auto c = FileTest::open(path);
            run(*c, L"CREATE TABLE Other (Code LONG, Label TEXT(10))");
            run(*c, L"INSERT INTO Other VALUES (5, 'five')");
            run(*c, L"CREATE VIEW V AS SELECT Code FROM Other WHERE Label Like 'f%'");
            c->close();
        }
        {
            auto c = FileTest::open(path);
            EXPECT_NE(errorOf([&] {
                          run(*c, L"INSERT INTO Parts (Name) VALUES ('plain')");
                      }).find(L"duplicate"),
                      std::wstring::npos);
            run(*c, L"UPDATE Parts SET Price = Price * 2 WHERE Name = 'Omega'");
            run(*c, L"INSERT INTO Parts (Name) VALUES ('third')");
            c->close();
        }
        rows = JetReaders::mdbExport(path, "Parts");
        ASSERT_EQ(rows.size(), 3u) << name;
        EXPECT_EQ(rows[0][2].value_or(""), "24.6912");
        EXPECT_EQ(rows[0][3].value_or(""), "-1234567.8901");
        EXPECT_EQ(rows[2][0].value_or(""), "3");
        const auto other = JetReaders::mdbExport(path, "Other");
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0][1].value_or(""), "five");
        auto c = FileTest::open(path);
        EXPECT_EQ(FileTest::scalar(*c, L"SELECT Ratio FROM Parts WHERE Id = 1").vt(), VT_DECIMAL);
        EXPECT_EQ(FileTest::scalar(*c, L"SELECT Count(*) FROM Parts").lVal(), 3);

        // A write the writer refuses (a key whose place in the index order it does not
        // know) fails at close and leaves the file as it was.
        const std::string before = OxTest::readFile(path);
        run(*c, L"INSERT INTO Parts (Name) VALUES ('Ωmega')");
        EXPECT_NE(errorOf([&] { c->close(); }).find(L"U+03A9"), std::wstring::npos);
        EXPECT_EQ(OxTest::readFile(path), before);
        EXPECT_EQ(OxTest::fileNames(dir.path()).size(),
                  1u + (name == std::string("made.accdb")));  // no temporary file left
    }
}

TEST(FileProviderCatalog, AnAccessFileInUseIsNotOpenedForWriting) {
    OxTest::TempDir dir;
    const auto path = dir.path() / "used.mdb";
    OxAdoxCatalog::create()->create(FileTest::connectionString(path));
    // The lock file Access keeps beside a file it has open.
    OxTest::writeFile(dir.path() / "used.ldb", "");
    EXPECT_NE(errorOf([&] { FileTest::open(path); }), L"");
    auto reading = FileTest::open(path, L"Mode=Read;");
    EXPECT_EQ(FileTest::scalar(*reading, L"SELECT 1").lVal(), 1);
}

// A file of links only, with the application's own blobs: a change keeps every link.
TEST(FileProviderCatalog, AccessFilesOfLinksKeepThemAll) {
    OxTest::TempDir dir;
    const auto path = FileTest::copyOf(dir, "access/jet4_linked.mdb");
    auto c = FileTest::open(path);
    run(*c, L"CREATE TABLE Added (Id LONG)");
    c->close();
    std::wstring error;
    auto db = OxJetDatabase::open(path.wstring(), {}, error);
    ASSERT_TRUE(db) << OxText::toUtf8(error);
    EXPECT_TRUE(db->find(L"Added"));
    for (const wchar_t* link : {L"Table1", L"table2"}) {
        const OxJetCatalogEntry* e = db->find(link);
        ASSERT_TRUE(e) << OxText::toUtf8(link);
        EXPECT_EQ(e->kind, OxJetObjectKind::LinkedTable);
    }
}

TEST(FileProviderCatalog, AccessFilesTheWriterWouldCutAreRefusedBeforeAnyChange) {
    // An engine-made file whose table Test holds columns the reader does not decode: the
    // file keeps them as stored, but a change to Test would lose them.
    for (const char* name : {"access/ace12_unsupportedFieldsTestV2007.accdb"}) {
        SCOPED_TRACE(name);
        OxTest::TempDir dir;
        const auto path = FileTest::copyOf(dir, name);
        const std::string before = OxTest::readFile(path);
        auto c = FileTest::open(path);
        run(*c, L"INSERT INTO Test (ID) VALUES (4)");
        const std::wstring why = errorOf([&] { c->close(); });  // written back at close
        EXPECT_NE(why.find(L"cannot decode"), std::wstring::npos) << OxText::toUtf8(why);
        EXPECT_EQ(OxTest::readFile(path), before);
        EXPECT_EQ(OxTest::fileNames(dir.path()).size(), 1u);
    }
}
