// The object-model calls the Access and Excel backends make, in the order they make them:
// building a sheet through the catalog and filling it with a prepared insert and a
// recordset, reading an Access file's catalog, the Access write paths that reach the file
// writer (a recording one) with what the file must hold, and Access files written by the
// built-in writer as an independent reader sees them.

#include <gtest/gtest.h>

#include "FileProviderTestSupport.h"
#include "JetIndependentReaders.h"
#include "platform/ado/OxAdoCommand.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoField.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/ado/OxFileStoreAccess.h"
#include "platform/core/OxDateTime.h"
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

std::vector<std::pair<std::wstring, std::wstring>> schemaTables(OxAdoConnection& c) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    auto rs = c.openSchema(adSchemaTables);
    while (!rs->eof()) {
        out.emplace_back(rs->fields().item(L"TABLE_NAME")->value().str(),
                         rs->fields().item(L"TABLE_TYPE")->value().str());
        rs->moveNext();
    }
    return out;
}
}  // namespace

TEST(FileProviderCatalog, ASheetBuiltAsTheExcelBackendBuildsIt) {
    OxTest::TempDir dir;
    const auto path = dir.file("book.xls");
    auto conn = OxAdoConnection::create();
    conn->open(FileTest::connectionString(path, L"Extended Properties=Excel 8.0;"));
    auto catalog = OxAdoxCatalog::create();
    catalog->setActiveConnection(conn);

    // createTable: the old table goes first, then the pending table gets its first column.
    OxAdoxTables& tables = catalog->tables();
    EXPECT_EQ(tables.count(), 0);
    auto pending = OxAdoxTable::create();
    pending->setName(L"Results");
    pending->setParentCatalog(catalog);
    auto first = column(catalog, L"Name", adVarWChar, 255);
    first->setAttributes(adColNullable);
    pending->columns().append(first);
    // createField: the others.
    for (const auto& [name, type] : std::vector<std::pair<std::wstring, int>>{
             {L"Count", adInteger}, {L"Value", adDouble}, {L"When", adDate}}) {
        auto c = column(catalog, name, type, 255);
        c->setAttributes(adColNullable);
        pending->columns().append(c);
    }
    // update: the table reaches the workbook.
    tables.append(pending);
    tables.refresh();
    ASSERT_EQ(tables.count(), 1);
    EXPECT_EQ(tables.item(L"Results")->columns().count(), 4);
    EXPECT_NE(errorOf([&] { tables.append(pending); }), L"");  // twice fails

    // The rows through a prepared command, positional parameters, as the ADO prepared query
    // binds them (dates as their serial with the DBDate type).
    auto cmd = OxAdoCommand::create();
    cmd->setActiveConnection(conn);
    cmd->setCommandText(L"INSERT INTO [Results] ([Name],[Count],[Value],[When]) VALUES (?,?,?,?)");
    cmd->setCommandType(adCmdText);
    cmd->setPrepared(true);
    auto pName = cmd->createParameter(L"@P1", adBSTR, adParamInput, -1, OxVariant(L"a"));
    auto pCount = cmd->createParameter(L"@P2", adInteger, adParamInput, -1, OxVariant(int32_t{1}));
    auto pValue = cmd->createParameter(L"@P3", adDouble, adParamInput, -1, OxVariant(0.5));
    auto pWhen = cmd->createParameter(L"@P4", adDBDate, adParamInput, -1,
                                      OxVariant(OxDateTime(2024, 5, 6).serial()));
    for (const auto& p : {pName, pCount, pValue, pWhen}) cmd->parameters().append(p);
    for (int i = 0; i < 3; ++i) {
        pName->setValue(OxVariant(L"row " + std::to_wstring(i)));
        pCount->setValue(OxVariant(int32_t{i}));
        cmd->execute(nullptr, long{adCmdText} | long{adExecuteNoRecords});
    }

    // A recordset adds a row, as the Excel recordset does.
    auto rs = OxAdoRecordset::create();
    rs->open(L"SELECT * FROM [Results]", conn, adOpenKeyset, adLockPessimistic, adCmdText);
    rs->addNew();
    rs->fields().item(L"Name")->setValue(OxVariant(L"added"));
    rs->fields().item(L"Value")->setValue(OxVariant(2.5));
    rs->update();
    rs->close();

    // getTableDef lists the schema's tables; getFieldDef reads a TOP 1 recordset's fields.
    const auto listed = schemaTables(*conn);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0], std::make_pair(std::wstring(L"Results"), std::wstring(L"TABLE")));
    auto top = conn->execute(L"select TOP 1 * from [Results] ");
    EXPECT_EQ(top->fields().item(L"Count")->type(), adInteger);
    EXPECT_EQ(top->fields().item(L"Name")->definedSize(), 255);
    top->close();
    conn->close();

    // The workbook holds the sheet and a name over the table.
    auto again = FileTest::open(path, L"Extended Properties=Excel 8.0;");
    const auto rows = query(*again, L"SELECT * FROM [Results] ORDER BY [Value], [Count]");
    ASSERT_EQ(rows.values.size(), 4u);
    EXPECT_EQ(rows.values[0][0].str(), L"row 0");
    EXPECT_EQ(rows.values[3][0].str(), L"added");
    EXPECT_EQ(rows.values[0][3].date(), OxDateTime(2024, 5, 6).serial());
    const auto names = schemaTables(*again);
    EXPECT_NE(std::find(names.begin(), names.end(),
                        std::make_pair(std::wstring(L"Results$"), std::wstring(L"TABLE"))),
              names.end());
    // deleteTable: the catalog's Delete.
    auto cat = OxAdoxCatalog::create();
    cat->setActiveConnection(again);
    cat->tables().remove(OxVariant(L"Results"));
    EXPECT_NE(errorOf([&] { query(*again, L"SELECT * FROM [Results]"); }), L"");
}

TEST(FileProviderCatalog, AnAccessCatalogAsTheAccessBackendReadsIt) {
    auto conn =
        FileTest::open(OxTest::testdata("access/ace14_indexTestV2010.accdb"), L"Mode=Read;");
    auto catalog = OxAdoxCatalog::create();
    catalog->setActiveConnection(conn);
    catalog->tables().refresh();
    const auto listed = schemaTables(*conn);
    size_t system = 0;
    for (const auto& [name, type] : listed) system += type == L"SYSTEM TABLE";
    EXPECT_GT(system, 3u);
    // Indexes as getIndexDef reads them: one row per column of each index.
    auto rs = conn->openSchema(adSchemaIndexes);
    int primaries = 0;
    while (!rs->eof()) {
        if (rs->fields().item(L"TABLE_NAME")->value().str() == L"Table1" &&
            rs->fields().item(L"PRIMARY_KEY")->value().boolVal())
            ++primaries;
        rs->moveNext();
    }
    EXPECT_GE(primaries, 1);
    // getFieldDef and findTable run their probes unchanged.
    auto probe = conn->execute(L"SELECT * FROM Table1 WHERE 0 = 1;");
    EXPECT_TRUE(probe->eof());
    EXPECT_GT(probe->fields().count(), 0);
    // Column properties the backends read.
    auto table = catalog->tables().item(L"Table1");
    ASSERT_GT(table->columns().count(), 0);
    for (const auto& c : table->columns()) {
        for (const wchar_t* p :
             {L"Default", L"Nullable", L"Autoincrement", L"Jet OLEDB:Allow Zero Length",
              L"Jet OLEDB:Compressed UNICODE Strings"})
            EXPECT_NO_THROW(c->properties().item(p)) << OxText::toUtf8(p);
    }
    // Reading works; writing a version the writer does not make is refused before it starts.
    auto edit = OxAdoRecordset::create();
    edit->open(L"SELECT * FROM Table1", conn, adOpenKeyset, adLockPessimistic, adCmdText);
    EXPECT_FALSE(edit->eof());
    edit->close();
    auto writable = FileTest::open(OxTest::testdata("access/ace14_indexTestV2010.accdb"));
    EXPECT_NE(errorOf([&] { run(*writable, L"DELETE FROM Table1"); }).find(L"ACE 14"),
              std::wstring::npos);
}

TEST(FileProviderCatalog, AccessChangesReachTheWriterWhole) {
    std::vector<OxAccessFileImage> images;
    OxFileStoreAccess::setWriter([&](const std::wstring&, const OxAccessFileImage& image) {
        OxAccessFileImage copy = image;
        // The rows are read while the writer runs: keep them as text.
        for (auto& t : copy.tables) {
            std::vector<std::vector<OxVariant>> rows;
            std::vector<OxVariant> row;
            while (t.rows(row)) rows.push_back(row);
            t.rows = [rows, i = size_t{0}](std::vector<OxVariant>& out) mutable {
                if (i >= rows.size())
                    return false;
                out = rows[i++];
                return true;
            };
        }
        images.push_back(std::move(copy));
    });
    OxTest::TempDir dir;
    auto conn = FileTest::open(FileTest::copyOf(dir, "access/jet4_queryTestV2003.mdb"));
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
    EXPECT_TRUE(images.empty());  // outside a transaction: written at close
    conn->close();
    ASSERT_EQ(images.size(), 1u);
    const OxAccessFileImage& image = images.front();
    const OxAccessFileImage::Table* made = nullptr;
    size_t unchanged = 0;
    for (const auto& t : image.tables) {
        if (t.definition.name == L"Made")
            made = &t;
        unchanged += t.unchanged;
    }
    EXPECT_EQ(unchanged, 3u);  // Table1..Table3 as the file has them
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->definition.columns.size(), 3u);
    EXPECT_EQ(made->definition.columns[0].size, 20);
    EXPECT_EQ(made->definition.columns[0].defaultValue.value_or(L""), L"'x'");
    EXPECT_TRUE(made->definition.columns[0].allowZeroLength);
    EXPECT_TRUE(made->definition.columns[2].compressedUnicode);
    ASSERT_EQ(made->definition.indexes.size(), 2u);
    EXPECT_TRUE(made->definition.indexes[1].primary);
    std::vector<OxVariant> row;
    ASSERT_TRUE(made->rows(row));
    EXPECT_EQ(row[0].str(), L"x");  // the default
    EXPECT_EQ(row[1].llVal(), 1);
    EXPECT_EQ(row[2].str(), L"none");
    ASSERT_EQ(image.links.size(), 1u);
    EXPECT_EQ(image.links[0].linkSource, L"other.mdb");
    EXPECT_EQ(image.links[0].linkRemote, L"Far");
    bool view = false;
    for (const auto& q : image.queries) view = view || (q.name == L"MadeView" && q.kind == L"VIEW");
    EXPECT_TRUE(view);
    OxFileStoreAccess::setWriter({});
}

TEST(FileProviderCatalog, AccessRelationshipsFollowTheirTables) {
    std::vector<OxJetRelationship> written;
    OxFileStoreAccess::setWriter([&](const std::wstring&, const OxAccessFileImage& image) {
        written = image.relationships;
        EXPECT_EQ(image.format, OxJetFormat::Ace14);
    });
    OxTest::TempDir dir;
    auto conn = FileTest::open(FileTest::copyOf(dir, "access/ace14_indexTestV2010.accdb"));
    auto catalog = OxAdoxCatalog::create();
    catalog->setActiveConnection(conn);
    // A renamed table keeps its relationships under its new name.
    catalog->tables().item(L"Table3")->setName(L"Third");
    conn->close();
    ASSERT_EQ(written.size(), 2u);
    bool renamed = false;
    for (const OxJetRelationship& r : written) {
        EXPECT_EQ(r.table, L"Table1");
        renamed = renamed || r.referencedTable == L"Third";
    }
    EXPECT_TRUE(renamed);
    OxFileStoreAccess::setWriter({});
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
    // An engine-made file whose tables hold columns the reader does not decode.
    for (const char* name : {"access/ace12_unsupportedFieldsTestV2007.accdb"}) {
        SCOPED_TRACE(name);
        OxTest::TempDir dir;
        const auto path = FileTest::copyOf(dir, name);
        const std::string before = OxTest::readFile(path);
        auto c = FileTest::open(path);
        const std::wstring why = errorOf([&] { run(*c, L"CREATE TABLE Added (Id LONG)"); });
        EXPECT_NE(why.find(L"unknown column type"), std::wstring::npos) << OxText::toUtf8(why);
        EXPECT_NE(errorOf([&] { query(*c, L"SELECT * FROM Added"); }), L"");
        c->close();
        EXPECT_EQ(OxTest::readFile(path), before);
        EXPECT_EQ(OxTest::fileNames(dir.path()).size(), 1u);
    }
}
