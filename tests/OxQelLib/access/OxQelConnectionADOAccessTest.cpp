// The Access backend on files it makes itself: new files of both kinds, columns of every
// type, indexes, views, changes of a column's type, links, and literals in neutral text.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "AccessTestSupport.h"
#include "OxQelLib/access/OxQelRecordsetADOAccess.h"
#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/interfaces/OxQelIPreparedQuery.h"
#include "OxQelLib/schema/OxQelFieldDefArray.h"
#include "SQLiteTestSupport.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoxCatalog.h"
#include "platform/core/OxText.h"

using AccessTest::NewFile;
using AccessTest::rows;
using AccessTest::scalar;
namespace fs = std::filesystem;

namespace {
using Rows = std::vector<std::vector<std::wstring>>;

// Reads the first 20 bytes raw; a shorter file leaves the rest as zero bytes, since the string
// starts zero-filled and read stops early.
std::string headerOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(20, '\0');
    in.read(bytes.data(), 20);
    return bytes;
}

// When the lookup does not give exactly one column, a default-constructed definition comes back,
// so callers comparing its type or size fail instead of indexing an empty array.
OxQelFieldDef columnOf(OxQelConnectionADOAccess& conn, const std::wstring& table,
                       const std::wstring& field) {
    OxQelFieldDefArray fields;
    EXPECT_TRUE(conn.getFieldDef(table, field, fields));
    return fields.size() == 1 ? fields[0] : OxQelFieldDef();
}

std::vector<std::wstring> columnNames(OxQelConnectionADOAccess& conn, const std::wstring& table) {
    OxQelFieldDefArray fields;
    // "*" asks for every column of the table.
    EXPECT_TRUE(conn.getFieldDef(table, L"*", fields));
    std::vector<std::wstring> names;
    for (const auto& f : fields) names.push_back(f.getRefFieldName());
    return names;
}

OxVariant columnProperty(OxQelConnectionADOAccess& conn, const std::wstring& table,
                         const std::wstring& field, const std::wstring& property) {
    // Goes to the ADOX column itself, because the provider properties read below are not part of
    // the library's field definition.
    const auto column = conn.findADOXField(table, field);
    EXPECT_TRUE(column) << OxText::toUtf8(field);
    // A column that is not found gives an empty variant, after the expectation above has recorded
    // the failure.
    return column ? column->properties().item(property)->value() : OxVariant();
}
}  // namespace

TEST(AccessConnection, MakesFindsAndDropsFilesOfBothKinds) {
    // The same steps run for both file kinds: .mdb, checked against the Jet signature, and .accdb,
    // checked against the ACE one.
    for (const char* name : {"new.mdb", "new.accdb"}) {
        SCOPED_TRACE(name);
        NewFile f(name);
        const std::wstring path = f.path().wstring();
        EXPECT_TRUE(OxQelConnectionADOAccess::_isAccessFile(path));
        const bool jet = std::strcmp(name, "new.mdb") == 0;
        const unsigned char* signature = jet ? OxQelConnectionADOAccess::_mJetSignature
                                             : OxQelConnectionADOAccess::_mAceSignature;
        // The whole 20-byte header must equal the signature, byte for byte.
        EXPECT_EQ(headerOf(f.path()), std::string(reinterpret_cast<const char*>(signature), 20));
        EXPECT_TRUE(f.conn.findDatabase(path, L"", L"", L""));
        {
            // An existing file is never made again over itself.
            OxSQLiteTest::LogCapture log;
            // Creating over an existing path must fail, and the log capture takes the error this
            // reports.
            EXPECT_FALSE(f.conn.createDatabase(path, L"", L"", L""));
        }
        EXPECT_TRUE(f.conn.createTable(L"T", L"Id", OxQel::Integer, 0, L"", true));
        EXPECT_TRUE(f.conn.closeDatabase());
        // Closing first lets the structure check read the file, which must hold T with no rows.
        AccessTest::expectSoundFile(f.path(), {{"T", 0}});
        // Dropping deletes the file, so it is not found again, a second drop fails, and a
        // directory path is refused and left in place.
        EXPECT_TRUE(f.conn.dropDatabase(path, L"", L"", L""));
        EXPECT_FALSE(f.conn.findDatabase(path, L"", L"", L""));
        OxSQLiteTest::LogCapture log;
        EXPECT_FALSE(f.conn.dropDatabase(path, L"", L"", L""));
        EXPECT_FALSE(f.conn.dropDatabase(f.dir.path().wstring(), L"", L"", L""));
        EXPECT_TRUE(fs::is_directory(f.dir.path()));
        // Once the file is gone, the content check also answers false.
        EXPECT_FALSE(OxQelConnectionADOAccess::_isAccessFile(path));
    }
}

TEST(AccessConnection, OpensOnlyAccessFilesAndSecondConnectionsSeeCommits) {
    NewFile f;
    EXPECT_TRUE(f.conn.createTable(L"T", L"Name", OxQel::WString, 20, L"", true));
    EXPECT_TRUE(f.conn.formatAndExecute(L"INSERT INTO [T] ([Name]) VALUES (]]one[[)"));
    // The new connection opens the same file on its own, so reading the row shows the insert was
    // committed without an explicit commit.
    std::unique_ptr<OxQelIConnection> second(f.conn.createNewConnection());
    ASSERT_TRUE(second && second->isOpen());
    // cast gives a non-null pointer only when the connection is an Access one.
    EXPECT_TRUE(OxQelConnectionADOAccess::cast(second.get()));
    EXPECT_EQ(scalar(*second, L"SELECT [Name] FROM [T]"), L"one");
    second->closeDatabase();

    // A path that holds the connection string's separators is still one path.
    const fs::path odd = f.dir.file("a;b=c.mdb");
    // This connection creates the file first and then opens it with a separate call.
    OxQelConnectionADOAccess made;
    ASSERT_TRUE(made.createDatabase(odd.wstring(), L"", L"", L""));
    ASSERT_TRUE(made.openConnection(odd.wstring(), L"", L"", L""));
    EXPECT_TRUE(made.createTable(L"T", L"A", OxQel::Integer, 0, L"", true));
    EXPECT_TRUE(made.closeDatabase());
    AccessTest::expectSoundFile(odd, {{"T", 0}});

    OxSQLiteTest::LogCapture log;
    OxQelConnectionADOAccess other;
    // A missing file fails and leaves the connection closed.
    EXPECT_FALSE(other.openConnection(f.dir.wfile("missing.accdb"), L"", L"", L""));
    EXPECT_FALSE(other.isOpen());
    // A file with an Access extension but text content also fails, and the log names
    // openAccessConn as the place that reported it.
    OxTest::writeFile(f.dir.file("text.accdb"), "not a database");
    EXPECT_FALSE(other.openConnection(f.dir.wfile("text.accdb"), L"", L"", L""));
    EXPECT_TRUE(log.contains("OxQelConnectionADOAccess::openAccessConn"));
}

TEST(AccessConnection, ColumnsOfEveryTypeHoldTheirValues) {
    for (const char* name : {"types.mdb", "types.accdb"}) {
        SCOPED_TRACE(name);
        NewFile f(name);
        auto& c = f.conn;
        // createTable makes the first column, Int with default 7, so the list below adds the other
        // eleven.
        ASSERT_TRUE(c.createTable(L"All", L"Int", OxQel::Integer, 0, L"7", true));
        struct Column {
            const wchar_t* name;
            OxQel::FieldType type;
            int size;
            const wchar_t* defaultValue;
        };
        // Text defaults use the markers, so the apostrophe in s'1 and w'1 is part of the value,
        // and Flag defaults to 1.
        const Column columns[] = {
            {L"Str", OxQel::String, 20, L"]]s'1[["},
            {L"WStr", OxQel::WString, 30, L"]]w'1[["},
            {L"Memo", OxQel::Memo, 0, L""},
            {L"WMemo", OxQel::WMemo, 0, L""},
            {L"Dbl", OxQel::Double, 0, L"1.5"},
            {L"When", OxQel::Date, 0, L""},
            {L"Flag", OxQel::Bool, 0, L"1"},
            {L"Bin", OxQel::Binary, 0, L""},
            {L"Id", OxQel::Guid, 0, L""},
            {L"Ch", OxQel::Char, 5, L""},
            {L"WCh", OxQel::WChar, 5, L""},
        };
        for (const Column& col : columns)
            EXPECT_TRUE(c.createField(L"All", col.name, col.type, col.size, col.defaultValue, true))
                << OxText::toUtf8(col.name);
        // The one extra is the Int column made by createTable.
        EXPECT_EQ(columnNames(c, L"All").size(), std::size(columns) + 1);

        // The wide-text column carries the four properties; 8-bit text allows empty text.
        EXPECT_TRUE(columnProperty(c, L"All", L"WStr", L"Nullable").boolVal());
        EXPECT_TRUE(columnProperty(c, L"All", L"WStr", L"Jet OLEDB:Allow Zero Length").boolVal());
        EXPECT_TRUE(
            columnProperty(c, L"All", L"WStr", L"Jet OLEDB:Compressed UNICODE Strings").boolVal());
        EXPECT_TRUE(columnProperty(c, L"All", L"Str", L"Jet OLEDB:Allow Zero Length").boolVal());
        EXPECT_TRUE(columnProperty(c, L"All", L"Memo", L"Jet OLEDB:Allow Zero Length").boolVal());

        // Defaults fill a row that names no value.
        ASSERT_TRUE(c.formatAndExecute(L"INSERT INTO [All] ([Memo]) VALUES (]]m[[)"));
        // Only Memo was given, so every column here shows its default, with the markers gone and
        // the apostrophe kept.
        EXPECT_EQ(rows(c, L"SELECT [Int], [Str], [WStr], [Dbl], [Flag] FROM [All]"),
                  Rows({{L"7", L"s'1", L"w'1", L"1.5", L"1"}}));
        // Clearing the row leaves only the bound row and the NULL row for the ordered reads below.
        ASSERT_TRUE(c.execute(L"DELETE FROM [All]"));

        std::unique_ptr<OxQelIPreparedQuery> q(c.createOxQelIPrepraredQuery());
        // The ten marked slots pair with bind indices 1 to 10 in the same order; Flag and Id are
        // not listed.
        ASSERT_TRUE(q->prepareQuery(
            L"INSERT INTO [All] ([Int], [Str], [WStr], [Memo], [WMemo], [Dbl], [When], [Bin], "
            L"[Ch], [WCh]) VALUES (]]]1[[[, ]]]2[[[, ]]]3[[[, ]]]4[[[, ]]]5[[[, ]]]6[[[, ]]]7[[[, "
            L"]]]8[[[, ]]]9[[[, ]]]10[[[)"));
        // 5000 characters is far beyond the sizes of the sized text columns here, so only the memo
        // columns can hold it.
        const std::wstring longText(5000, L'\x3a9');
        // A date before 1900 checks that values before that year survive.
        const OxDateTime when(1850, 2, 28, 13, 45, 10);
        // The bytes include a zero and bytes above 0x7F, so a value cut at a zero or changed by
        // sign would not compare equal.
        std::vector<uint8_t> blob = {0, 1, 2, 0xFF, 0x80};
        OxVariant bytes = OxVariant::fromBytes(blob);
        // The smallest 32-bit integer is written as -2147483647 - 1 because the literal 2147483648
        // does not fit a 32-bit long before it is negated.
        EXPECT_TRUE(q->bindParameter(1, -2147483647L - 1));
        // Empty text goes into Str, which must later read back as not NULL.
        EXPECT_TRUE(q->bindParameter(2, std::wstring(L"")));
        EXPECT_TRUE(q->bindParameter(3, std::wstring(L"Ünïcode \x1F600")));
        EXPECT_TRUE(q->bindParameter(4, longText));
        EXPECT_TRUE(q->bindParameter(5, longText + L"w"));
        // 1e-300 is compared exactly below, so any rounding on the way in or out fails the test.
        EXPECT_TRUE(q->bindParameter(6, 1e-300));
        EXPECT_TRUE(q->bindParameter(7, when));
        EXPECT_TRUE(q->bindParameterVariant(8, bytes, OxQel::Binary));
        EXPECT_TRUE(q->bindParameter(9, std::wstring(L"abc")));
        EXPECT_TRUE(q->bindParameter(10, std::wstring(L"äbc")));
        EXPECT_TRUE(q->executePreparedQuery());
        // The prepared query is released before the connection runs its next statement.
        q.reset();
        // NULL stays NULL next to the empty text.
        ASSERT_TRUE(c.execute(L"INSERT INTO [All] ([Int]) VALUES (NULL)"));

        OxQelRecordsetADOAccess rs;
        // In ascending order Access puts NULL first, so the first row is the one inserted with
        // NULL, which the next checks rely on.
        ASSERT_TRUE(rs.openSQL(&c, L"SELECT * FROM [All] ORDER BY [Int]"));
        ASSERT_FALSE(rs.getEOF());
        EXPECT_TRUE(rs.isFieldNull(L"Int"));
        // That row gave no Memo, which reads as NULL, not empty text.
        EXPECT_TRUE(rs.isFieldNull(L"Memo"));
        ASSERT_TRUE(rs.moveNext());
        long first = 0;
        // The second row is the bound one.
        rs.getField(std::wstring(L"Int"), first);
        EXPECT_EQ(first, -2147483647L - 1);
        EXPECT_FALSE(rs.isFieldNull(L"Str"));
        const auto text = [&](const wchar_t* name) {
            std::wstring value;
            rs.getField(std::wstring(name), value);
            return value;
        };
        EXPECT_EQ(text(L"Str"), L"");
        EXPECT_EQ(text(L"WStr"), L"Ünïcode \x1F600");
        EXPECT_EQ(text(L"Memo"), longText);
        EXPECT_EQ(text(L"WMemo"), longText + L"w");
        // Ch and WCh are fixed width 5, so "abc" comes back padded and is trimmed before
        // comparing.
        EXPECT_EQ(OxText::trim(text(L"Ch")), L"abc");
        EXPECT_EQ(OxText::trim(text(L"WCh")), L"äbc");
        double d = 0;
        rs.getField(std::wstring(L"Dbl"), d);
        EXPECT_EQ(d, 1e-300);
        OxDateTime back;
        // The date is compared by its serial number after conversion from the variant, so the
        // check does not depend on how the date is shown as text.
        OxQel::_variantToDate(rs.getszFieldValue(L"When"), back);
        EXPECT_EQ(back.serial(), when.serial());
        // The blob must come back byte for byte, the zero and 0x80 included.
        EXPECT_EQ(rs.getszFieldValue(L"Bin").bytes(), blob);

        // Edited through the recordset.
        EXPECT_TRUE(rs.setszFieldValue(L"WStr", OxVariant(std::wstring(L"edited"))));
        // update writes the edit of the current row, the bound one, back to the table.
        EXPECT_TRUE(rs.update());
        rs.close();
        // IS NOT NULL picks the edited row out of the two.
        EXPECT_EQ(scalar(c, L"SELECT [WStr] FROM [All] WHERE [Int] IS NOT NULL"), L"edited");
        ASSERT_TRUE(c.closeDatabase());
        AccessTest::expectSoundFile(f.path(), {{"All", 2}});
        // The other reader sees the values, not only the rows.
        std::string lines;
        // mdbReaderRows reads the closed file with a separate reader, and its lines are joined
        // into one text to search.
        for (const auto& line : AccessTest::mdbReaderRows(f.path(), "All")) lines += line;
        // The value checks run only when that reader returned something.
        if (!lines.empty()) {
            EXPECT_NE(lines.find("\"edited\""), std::string::npos) << lines.substr(0, 300);
            EXPECT_NE(lines.find("\"-2147483648\""), std::string::npos);
            // The blob shows there as lowercase hex of the same five bytes.
            EXPECT_NE(lines.find("\"000102ff80\""), std::string::npos);
        }
    }
}

TEST(AccessConnection, IndexesAndViews) {
    NewFile f;
    auto& c = f.conn;
    ASSERT_TRUE(c.createTable(L"T", L"A", OxQel::Integer, 0, L"", false));
    ASSERT_TRUE(c.createField(L"T", L"B", OxQel::WString, 10, L"", true));
    ASSERT_TRUE(c.createField(L"T", L"C d", OxQel::Integer, 0, L"", true));
    // The flags make PK_T the primary key and ux unique; the field list is comma-separated and may
    // hold a name with a space such as C d.
    EXPECT_TRUE(c.createIndex(L"PK_T", true, false, false, L"T", L"A"));
    EXPECT_TRUE(c.createIndex(L"ux", false, true, false, L"T", L"B, C d"));
    EXPECT_TRUE(c.createIndex(L"ix", false, false, true, L"T", L"C d"));
    std::vector<OxQelIndexDef> indexes;
    ASSERT_TRUE(c.getIndexDef(L"T", indexes));
    ASSERT_EQ(indexes.size(), 3u);
    for (const auto& i : indexes) {
        if (i.getIndexName() == L"PK_T") {
            EXPECT_TRUE(i.isPrimaryKey());
        } else if (i.getIndexName() == L"ux") {
            EXPECT_TRUE(i.isUnique());
            // The list is split into the two names in the order given, with the space in C d kept.
            EXPECT_EQ(i.getFieldNames(), std::vector<std::wstring>({L"B", L"C d"}));
        } else {
            EXPECT_EQ(i.getIndexName(), L"ix");
            EXPECT_FALSE(i.isUnique());
        }
    }
    EXPECT_TRUE(c.execute(L"INSERT INTO [T] VALUES (1, 'x', 1)"));
    {
        // The capture takes the errors of the two inserts that are expected to fail.
        OxSQLiteTest::LogCapture log;
        EXPECT_FALSE(c.execute(L"INSERT INTO [T] VALUES (1, 'y', 2)"));  // the key
        EXPECT_FALSE(c.execute(L"INSERT INTO [T] VALUES (2, 'x', 1)"));  // the unique index
    }
    // With ux dropped, the row refused before goes in, since it differs from the first row in the
    // key A.
    EXPECT_TRUE(c.deleteIndex(L"ux", false, L"T"));
    EXPECT_TRUE(c.execute(L"INSERT INTO [T] VALUES (2, 'x', 1)"));

    // A view is kept in the file as a saved query, and reads its rows after a reopen.
    ASSERT_TRUE(c.createView(L"V", L"SELECT [A] FROM [T] WHERE [B] = ]]x[["));
    ASSERT_TRUE(c.closeDatabase());
    AccessTest::expectSoundFile(f.path(), {{"T", 2}});
    // Reopening makes the view list and the count come from what was saved in the file.
    ASSERT_TRUE(c.openConnection(f.path().wstring(), L"", L"", L""));
    std::vector<OxQelTableDef> views;
    ASSERT_TRUE(c.getTableDef(views, OxQelTableDef::View));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views.front().getTableName(), L"V");
    // Both rows have B equal to x, so the view counts 2.
    EXPECT_EQ(scalar(c, L"SELECT COUNT(*) FROM [V]"), L"2");
}

TEST(AccessConnection, SavedQueriesAreDroppedAsViews) {
    OxTest::TempDir dir;
    const fs::path path = dir.file("q.mdb");
    // The test file is copied so deleting its query leaves the original untouched, and write
    // access is added because copy_file also copies the source's permission bits.
    fs::copy_file(OxTest::testdata("access/jet4_queryTestV2003.mdb"), path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    OxQelConnectionADOAccess c;
    ASSERT_TRUE(c.openConnection(path.wstring(), L"", L"", L""));
    std::vector<OxQelTableDef> views;
    ASSERT_TRUE(c.getTableDef(views, OxQelTableDef::View));
    ASSERT_FALSE(views.empty());
    const std::wstring name = views.front().getTableName();
    EXPECT_TRUE(c.deleteView(name));
    ASSERT_TRUE(c.closeDatabase());
    ASSERT_TRUE(c.openConnection(path.wstring(), L"", L"", L""));
    std::vector<OxQelTableDef> after;
    ASSERT_TRUE(c.getTableDef(after, OxQelTableDef::View));
    // After a reopen, exactly one saved query fewer is listed.
    EXPECT_EQ(after.size() + 1, views.size());
}

// Whatever a literal between the markers holds reaches the engine as exactly that value.
TEST(AccessConnection, MarkerLiteralsArriveAsTheirValue) {
    NewFile f;
    auto& c = f.conn;
    ASSERT_TRUE(c.createTable(L"T", L"N", OxQel::Integer, 0, L"", true));
    ASSERT_TRUE(c.createField(L"T", L"V", OxQel::WString, 100, L"", true));
    // Each value holds something the engine or the formatting could take as syntax: quotes,
    // brackets, marker characters, TOP, a date in hashes, LIKE wildcards, double quotes and
    // comment dashes.
    const std::wstring values[] = {L"it's",       L"''",      L"[x]",     L"a]]b",
                                   L"]",          L"TOP 3",   L"a ]]] b", L"SELECT TOP 3",
                                   L"#1/2/2000#", L"50% _x_", L"\"q\"",   L"-- not a comment"};
    long n = 0;
    for (const auto& v : values) {
        ++n;
        // Rows are numbered 1 to 12, and each value is wrapped in the markers.
        const std::wstring sql =
            L"INSERT INTO [T] ([N], [V]) VALUES (" + std::to_wstring(n) + L", ]]" + v + L"[[)";
        ASSERT_TRUE(c.formatAndExecute(sql)) << OxText::toUtf8(v);
        // The value read back by its number must be the exact text between the markers.
        EXPECT_EQ(scalar(c, c.formatBeforeExecute(L"SELECT [V] FROM [T] WHERE [N] = " +
                                                  std::to_wstring(n))),
                  v);
        // And it finds the row it wrote.
        EXPECT_EQ(
            scalar(c, c.formatBeforeExecute(L"SELECT [N] FROM [T] WHERE [V] = ]]" + v + L"[[")),
            std::to_wstring(n))
            << OxText::toUtf8(v);
    }
    // Wide literals, and TOP outside a literal, which this engine has itself.
    ASSERT_TRUE(c.formatAndExecute(L"INSERT INTO [T] ([N], [V]) VALUES (100, ]]]it's TOP 3[[[)"));
    // The wide markers also give plain text, with TOP inside left as part of the value.
    EXPECT_EQ(scalar(c, L"SELECT [V] FROM [T] WHERE [N] = 100"), L"it's TOP 3");
    // TOP written outside any literal still limits the result to three rows.
    EXPECT_EQ(rows(c, c.formatBeforeExecute(L"SELECT TOP 3 [N] FROM [T] ORDER BY [N]")).size(), 3u);
    // The marker characters are replaced in place; a text without markers only has its
    // apostrophes doubled.
    EXPECT_EQ(c.formatBeforeExecute(L"a = ]]it's[[ AND b = ]]]3[[["),
              L"a =  'it''s'  AND b =   '3'  ");
    // In the first example ]] becomes a space and a quote and [[ a quote and a space, while ]]]
    // and [[[ take two spaces, so only the doubled apostrophe makes the text one character longer.
    EXPECT_EQ(c.formatBeforeExecute(L"SELECT 'x' FROM [T]"), L"SELECT ''x'' FROM [T]");
}

TEST(AccessConnection, ColumnTypeChangesByCopyAndRollsBackAFailedOne) {
    NewFile f;
    auto& c = f.conn;
    ASSERT_TRUE(c.createTable(L"T", L"Id", OxQel::Integer, 0, L"", true));
    ASSERT_TRUE(c.createField(L"T", L"Num", OxQel::WString, 10, L"", true));
    ASSERT_TRUE(c.createField(L"T", L"Name", OxQel::WString, 5, L"]]ab'c[[", true));
    ASSERT_TRUE(c.createField(L"T", L"Note", OxQel::Memo, 0, L"", true));
    ASSERT_TRUE(c.execute(L"INSERT INTO [T] VALUES (1, '12', 'abcde', 'n')"));
    // Row 2 has NULL for Num and Note and empty text for Name, which each change below must keep.
    ASSERT_TRUE(c.execute(L"INSERT INTO [T] VALUES (2, NULL, '', NULL)"));

    OxQelFieldDef integer;
    integer.setFieldType(OxQel::Integer);
    integer.setCanBeNull(true);
    // Num is nullable text holding "12" and NULL, both of which the integer type accepts.
    EXPECT_TRUE(c.modifyFieldType(L"T", L"Num", integer));
    EXPECT_EQ(columnOf(c, L"T", L"Num").getFieldType(), OxQel::Integer);
    // Num + 1 giving 13 shows the column is now numeric, and NULL stays NULL.
    EXPECT_EQ(rows(c, L"SELECT [Id], [Num] + 1 FROM [T] ORDER BY [Id]"),
              Rows({{L"1", L"13"}, {L"2", L"NULL"}}));

    EXPECT_TRUE(c.resizeFieldString(L"T", L"Name", 40));
    // After the resize, the values and the default of the column are unchanged, as the next reads
    // show.
    EXPECT_EQ(columnOf(c, L"T", L"Name").getFieldSize(), 40);
    EXPECT_EQ(rows(c, L"SELECT [Name] FROM [T] ORDER BY [Id]"), Rows({{L"abcde"}, {L""}}));
    ASSERT_TRUE(c.execute(L"INSERT INTO [T] ([Id]) VALUES (3)"));
    EXPECT_EQ(scalar(c, L"SELECT [Name] FROM [T] WHERE [Id] = 3"), L"ab'c");  // the default
    ASSERT_TRUE(
        c.execute(L"INSERT INTO [T] ([Id], [Name]) VALUES (4, '" + std::wstring(40, L'x') + L"')"));
    const OxQel::FieldType memo = columnOf(c, L"T", L"Note").getFieldType();
    EXPECT_FALSE(c.resizeFieldString(L"T", L"Note", 10));  // not a sized text
    EXPECT_EQ(columnOf(c, L"T", L"Note").getFieldType(), memo);

    // A copy that cannot convert every value changes nothing: the column keeps its name,
    // its type and its values, and no temporary column is left.
    const std::vector<std::wstring> before = columnNames(c, L"T");
    const Rows values = rows(c, L"SELECT * FROM [T] ORDER BY [Id]");
    {
        OxSQLiteTest::LogCapture log;
        OxQelFieldDef doubleType;
        doubleType.setFieldType(OxQel::Double);
        doubleType.setCanBeNull(true);
        // "abcde" has no double value, so the copy cannot finish and the change is refused.
        EXPECT_FALSE(c.modifyFieldType(L"T", L"Name", doubleType));
        // A column that takes no NULL cannot be added to rows that have none for it.
        OxQelFieldDef required = integer;
        required.setCanBeNull(false);
        EXPECT_FALSE(c.modifyFieldType(L"T", L"Id", required));
        EXPECT_FALSE(c.resizeFieldString(L"T", L"Name", 3));  // 40 characters do not fit
        // A column that does not exist is refused.
        EXPECT_FALSE(c.modifyFieldType(L"T", L"Missing", doubleType));
        // Inside the caller's transaction the steps are the caller's to roll back.
        ASSERT_TRUE(c.startTransaction());
        EXPECT_FALSE(c.modifyFieldType(L"T", L"Name", doubleType));
        // The transaction is still open after the failure, so the caller's rollback ends it.
        EXPECT_TRUE(c.isInTransaction());
        EXPECT_TRUE(c.rollbackTransaction(true));
    }
    EXPECT_EQ(columnNames(c, L"T"), before);
    EXPECT_EQ(columnOf(c, L"T", L"Name").getFieldType(), OxQel::WString);
    EXPECT_EQ(rows(c, L"SELECT * FROM [T] ORDER BY [Id]"), values);
    // The rollback has closed the transaction.
    EXPECT_FALSE(c.isInTransaction());
    ASSERT_TRUE(c.closeDatabase());
    AccessTest::expectSoundFile(f.path(), {{"T", 4}});
}

namespace {
// The protected link operation, for the tests.
class LinkingAccess : public OxQelConnectionADOAccess {
public:
    using OxQelConnectionADOAccess::removeAttachedTable;
};
}  // namespace

TEST(AccessConnection, LinksToAnotherFileReplaceLinksButNeverALocalTable) {
    NewFile remote("remote.mdb");
    ASSERT_TRUE(remote.conn.createTable(L"Remote", L"Id", OxQel::Integer, 0, L"", true));
    ASSERT_TRUE(remote.conn.createField(L"Remote", L"Name", OxQel::WString, 20, L"", true));
    ASSERT_TRUE(remote.conn.execute(L"INSERT INTO [Remote] VALUES (1, 'one')"));
    // The remote file holds one row and is closed before any link to it is made.
    ASSERT_TRUE(remote.conn.closeDatabase());

    OxSQLiteTest::LogCapture log;
    NewFile f;
    auto& c = f.conn;
    const std::wstring source = remote.path().wstring();
    // The arguments are the source file, the table inside it and the local name of the link.
    ASSERT_TRUE(c.attachAccessTable(source, L"Remote", L"Linked"));
    EXPECT_EQ(rows(c, L"SELECT [Id], [Name] FROM [Linked]"), Rows({{L"1", L"one"}})) << log.text();
    std::vector<OxQelTableDef> links;
    // Asking for links lists only Linked, not the local tables of the file.
    ASSERT_TRUE(c.getTableDef(links, OxQelTableDef::Link));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].getTableName(), L"Linked");

    // The same name again replaces the link.
    EXPECT_TRUE(c.attachAccessTable(source, L"Remote", L"Linked"));
    // A local table of that name stays, rows and all.
    ASSERT_TRUE(c.createTable(L"Local", L"Id", OxQel::Integer, 0, L"", true));
    ASSERT_TRUE(c.execute(L"INSERT INTO [Local] VALUES (5)"));
    // Linking over a local table is refused, and the log message names that table.
    EXPECT_FALSE(c.attachAccessTable(source, L"Remote", L"Local"));
    EXPECT_TRUE(log.contains("Update failed: Local it's not a LINK"));
    EXPECT_EQ(scalar(c, L"SELECT [Id] FROM [Local]"), L"5");
    {
        LinkingAccess other;
        ASSERT_TRUE(other.openConnection(f.path().wstring(), L"", L"", L""));
        // A second connection to the same file removes the link, and removing a name that does not
        // exist also succeeds.
        EXPECT_TRUE(other.removeAttachedTable(L"Linked"));
        EXPECT_TRUE(other.removeAttachedTable(L"Never there"));
        // A local table cannot be removed as a link.
        EXPECT_FALSE(other.removeAttachedTable(L"Local"));
        EXPECT_FALSE(other.findTable(L"Linked"));
        EXPECT_TRUE(other.findTable(L"Local"));
        other.closeDatabase();
    }

    // A link whose file is gone fails when it is read, and the fixed password of links
    // reaches no report on the way.
    EXPECT_TRUE(c.attachAccessTable(f.dir.wfile("gone.mdb"), L"Remote", L"Gone"));
    {
        std::unique_ptr<OxQelIRecordset> rs(c.createOxQelIRecordset());
        // The link was made without error, but opening a recordset on it fails because its file is
        // missing.
        EXPECT_FALSE(rs->openSQL(&c, L"SELECT * FROM [Gone]"));
    }
    // Kept is made after the other connection removed Linked, so it is the link that remains in
    // the file.
    ASSERT_TRUE(c.attachAccessTable(source, L"Remote", L"Kept"));
    ASSERT_TRUE(c.closeDatabase()) << log.text();
    AccessTest::expectSoundFile(f.path(), {{"Local", 1}});
    // The saved text joins the source path, a password part and the remote table name with "|".
    EXPECT_EQ(AccessTest::storedLink(f.path(), L"Kept"), source + L"|;pwd=marzipan|Remote");
    // Linked, removed by the other connection, has no saved text left.
    EXPECT_EQ(AccessTest::storedLink(f.path(), L"Linked"), L"");
    // The link password never appears in the captured log.
    EXPECT_EQ(log.text().find("marzipan"), std::string::npos) << log.text();
}
