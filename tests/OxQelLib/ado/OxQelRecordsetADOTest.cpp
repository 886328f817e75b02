/*
 * Tests OxQelRecordsetADO over the scripted test provider. Each test queues Results in the shared
 * Script, opens a recordset on a TestConnectionADO, and checks navigation, row counting, find,
 * filter and sort, field definitions, edits and how failures are answered. One test copies a table
 * whose rows break off into a SQLite file and expects the copy to fail. Queued results are used in
 * order by the statements that the recordset or the copy issues, so each test queues one result
 * for every statement it expects.
 */
#include <gtest/gtest.h>

#include <memory>

#include "OxQelLib/foundation/OxQelLog.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/transfer/OxQelImportExportTable.h"
#include "TestConnectionADO.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoRecordset.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"
#include "testprovider/OxAdoTestProvider.h"

using namespace OxAdo;
using OxAdoTest::column;
using OxAdoTest::Result;

namespace {
// Makes the protected releaseInstance and stripDefaultText callable from the tests.
class InspectedRecordset : public OxQelRecordsetADO {
public:
    using OxQelRecordsetADO::releaseInstance;
    using OxQelRecordsetADO::stripDefaultText;
};

class RecordsetADOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(conn.openConnection(L"", OxAdoTest::kConnectionString, L"", L""));
    }

    // Table t with three rows of four columns. big is NULL in row 2 and ok is NULL in row 3, so
    // null reads are covered too.
    Result people() const {
        return Result::rowsOf(
            {column(L"id", adInteger, 4, L"t"), column(L"Name", adVarWChar, 20, L"t"),
             column(L"big", adBigInt, 8, L"t"), column(L"ok", adBoolean, 2, L"t")},
            {{OxVariant(int32_t{1}), OxVariant(L"Ann"), OxVariant(10LL), OxVariant(true)},
             {OxVariant(int32_t{2}), OxVariant(L"bob"), OxVariant::null(), OxVariant(false)},
             {OxVariant(int32_t{3}), OxVariant(L"Cy"), OxVariant(30LL), OxVariant::null()}});
    }

    std::shared_ptr<OxAdoTest::Script> script = std::make_shared<OxAdoTest::Script>();
    OxAdoTest::Install install{script};
    TestConnectionADO conn;
};
}  // namespace

TEST(RecordsetADODefaultsTest, DefaultTextsLoseTheirServerDecoration) {
    // Texts too short for the quotes they start with keep them.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"(N'abc')", L"abc"}, {L"('abc')", L"abc"}, {L"((0))", L"(0)"},
        {L"0", L"0"},          {L"('')", L""},       {L"(getdate())", L"getdate()"},
        {L"(')", L"'"},        {L"(N')", L"N'"},     {L"()", L""},
        {L"(", L"("}};
    // One outer pair of parentheses is removed, then any N'…' or '…' quoting. For example "((0))"
    // loses only its outer pair and gives "(0)". "(')" keeps its lone quote because a single
    // character cannot hold both quotes.
    for (const auto& [stored, text] : cases)
        EXPECT_EQ(InspectedRecordset::stripDefaultText(stored), text);
}

// Values of every type: EngineTest.EveryCursorTypeReadsEveryColumnType.
TEST_F(RecordsetADOTest, MissingColumnsAndBackwardMovesFail) {
    script->results.push_back(people());
    OxQelRecordsetADO rs;
    ASSERT_TRUE(rs.openSQL(&conn, L"SELECT * FROM t"));
    // An integer variant picks a column by zero-based index, so 1 is Name.
    EXPECT_EQ(rs.getvarFieldString(OxVariant(int32_t{1})), L"Ann");
    OxQel::Util::SilentReporting quiet;
    EXPECT_EQ(rs.getFieldType(L"missing"), OxQel::Unknown);
    std::wstring s;
    EXPECT_FALSE(rs.getField(L"missing", s));
    ASSERT_TRUE(rs.moveNext());
    // The default cursor is forward only: the move back fails and the cursor stays on row 2.
    EXPECT_FALSE(rs.movePrevious());  // forward only
    EXPECT_EQ(rs.getszFieldString(L"Name"), L"bob");
}

TEST_F(RecordsetADOTest, CountingRowsPutsTheCursorBack) {
    // A dynamic cursor cannot count: the rows are walked.
    script->results.push_back(people());
    OxQelRecordsetADO rs;
    rs.setAdoCursorType(adOpenDynamic);
    ASSERT_TRUE(rs.openSQL(&conn, L"SELECT * FROM t"));
    ASSERT_TRUE(rs.moveNext());
    // A dynamic cursor cannot count, so the count walks the rows and then returns to the current
    // row, bob.
    EXPECT_EQ(rs.getRecordCount(), 3);
    EXPECT_EQ(rs.getszFieldString(L"Name"), L"bob");
    ASSERT_TRUE(rs.moveLast());
    ASSERT_TRUE(rs.moveNext());
    // Counting from past the last row leaves the cursor at EOF.
    EXPECT_EQ(rs.getRecordCount(), 3);
    EXPECT_TRUE(rs.getEOF());

    // A forward-only cursor runs its query again to come back.
    script->results.push_back(people());
    // Copies are queued for the opening query and for the reruns of the query that counting needs.
    // After the count the cursor is back on the third row, Cy.
    script->results.push_back(people());
    script->results.push_back(people());
    OxQelRecordsetADO forward;
    ASSERT_TRUE(forward.openSQL(&conn, L"SELECT * FROM t"));
    ASSERT_TRUE(forward.moveNext());
    ASSERT_TRUE(forward.moveNext());
    EXPECT_EQ(forward.getRecordCount(), 3);
    EXPECT_EQ(forward.getszFieldString(L"Name"), L"Cy");

    script->results.push_back(Result::rowsOf({column(L"a", adInteger)}, {}));
    OxQelRecordsetADO empty;
    empty.setAdoCursorType(adOpenDynamic);
    ASSERT_TRUE(empty.openSQL(&conn, L"SELECT a FROM t"));
    // A result with no rows counts 0.
    EXPECT_EQ(empty.getRecordCount(), 0);
}

TEST_F(RecordsetADOTest, CountingStopsOnSourcesThatNeverEnd) {
    Result endless = people();
    endless.endless = true;
    script->results.push_back(endless);
    OxQelRecordsetADO rs;
    rs.setAdoCursorType(adOpenDynamic);
    ASSERT_TRUE(rs.openSQL(&conn, L"SELECT * FROM t"));
    // _mlMaxCountedRows is static and shared by every recordset, so it is saved, lowered to 50 so
    // the endless walk gives up, and then restored.
    const long saved = OxQelRecordsetADO::_mlMaxCountedRows;
    OxQelRecordsetADO::_mlMaxCountedRows = 50;
    {
        OxQel::Util::SilentReporting quiet;
        EXPECT_EQ(rs.getRecordCount(), -1);
    }
    OxQelRecordsetADO::_mlMaxCountedRows = saved;
    // A count that gave up still puts the cursor back on the first row.
    EXPECT_EQ(rs.getszFieldString(L"Name"), L"Ann");

    // A source that fails half way gives no count either.
    Result failing = people();
    // The source fails with E_FAIL after its second row. The count gives -1, and the cursor is
    // again left on Ann.
    failing.failAfterRows = 2;
    failing.error = OxAdoTest::error(OxHr::E_FAIL, L"read error");
    script->results.push_back(failing);
    OxQelRecordsetADO broken;
    broken.setAdoCursorType(adOpenDynamic);
    ASSERT_TRUE(broken.openSQL(&conn, L"SELECT * FROM t"));
    OxQel::Util::SilentReporting quiet;
    EXPECT_EQ(broken.getRecordCount(), -1);
    EXPECT_EQ(broken.getszFieldString(L"Name"), L"Ann");
}

// A cursor that breaks off mid-table fails the table's copy: its end is no end of the rows.
TEST_F(RecordsetADOTest, ACopyFromACursorThatBreaksOffFails) {
    // Rows read as they are fetched, on the server.
    struct StreamingSource : TestConnectionADO {
        // The source hands out a plain OxQelRecordsetADO, so the copy reads its rows through this
        // class.
        OxQelIRecordset* createOxQelIRecordset() override { return new OxQelRecordsetADO(); }
    } source;
    ASSERT_TRUE(source.openConnection(L"", OxAdoTest::kConnectionString, L"", L""));
    script->addTable(L"t");
    Result failing = people();
    failing.failAfterRows = 2;
    failing.error = OxAdoTest::error(OxHr::E_FAIL, L"read error");
    script->results.push_back(Result::rowsOf(people().columns, {}));  // the columns
    script->results.push_back(failing);                               // the rows
    OxTest::TempDir dir;
    OxQelConnectionSQLite to;
    ASSERT_TRUE(to.openConnection(dir.wfile("copy.sqlite"), L"", L"", L""));
    OxQelTableDef def;
    def.setTableName(L"t");
    OxQelImportExportTable copy(source, to, def);
    OxQel::Util::SilentReporting quiet;
    // The copy reports ErrorConnection and names the table and the last row read. No table t is
    // left in the SQLite file.
    EXPECT_EQ(copy.run(), OxQel::ErrorConnection) << OxText::toUtf8(script->log());
    EXPECT_NE(copy.getFailure().find(L"broke off reading table t after row 2"), std::wstring::npos)
        << OxText::toUtf8(copy.getFailure());
    EXPECT_FALSE(to.findTable(L"t"));

    // A new statement starts afresh, and a read that ends cleanly has not failed.
    script->results.clear();
    script->results.push_back(people());
    OxQelRecordsetADO rs;
    ASSERT_TRUE(rs.openSQL(&source, L"SELECT * FROM t"));
    // Steps forward until a move fails or EOF is reached. A clean end sets EOF and does not count
    // as a failure.
    while (rs.moveNext() && !rs.getEOF()) {
    }
    EXPECT_TRUE(rs.getEOF());
    EXPECT_FALSE(rs.hasFailed());
}

TEST_F(RecordsetADOTest, FailuresGiveNeutralAnswers) {
    OxQel::Util::SilentReporting quiet;
    InspectedRecordset rs;
    script->results.push_back(Result::failure(Hr::DB_E_ERRORSINCOMMAND, L"bad"));
    // A failing result makes open fail, and a null connection is refused.
    EXPECT_FALSE(rs.openSQL(&conn, L"SELEC"));
    // openSQL wants a connection of the object model.
    EXPECT_FALSE(rs.openSQL(nullptr, L"SELECT 1"));
    script->results.push_back(people());
    ASSERT_TRUE(rs.openSQL(&conn, L"SELECT * FROM t"));
    // Once the instance is released, every query gets a neutral answer: EOF, no BOF, no fields, an
    // empty value, a count of -1 and no find.
    rs.releaseInstance();
    EXPECT_TRUE(rs.getEOF());
    EXPECT_FALSE(rs.getBOF());
    EXPECT_EQ(rs.getFieldCount(), 0);
    EXPECT_TRUE(rs.getlFieldValue(0).isEmpty());
    EXPECT_EQ(rs.getRecordCount(), -1);
    EXPECT_EQ(rs.find(L"id = 1"), 0);
}

// Find, filter and sort on a real provider: EngineTest.FindFilterAndSort.
TEST_F(RecordsetADOTest, BadFiltersFailAndDefinitionsComeFromTheCatalog) {
    script->results.push_back(people());
    OxAdoColumnDesc name;
    name.name = L"Name";
    // The catalog gives Name a server-style default, which getFieldDef later returns stripped to
    // "none".
    name.setProperty(L"Default", OxVariant(L"(N'none')"));
    script->addTable(L"t");
    script->columns[L"t"] = {name};
    std::unique_ptr<OxQelRecordsetADO> rs(
        static_cast<OxQelRecordsetADO*>(conn.createOxQelIRecordset()));
    ASSERT_TRUE(rs->openSQL(&conn, L"SELECT * FROM t"));
    // 'BOB' finds the row holding bob, and the result is 1.
    EXPECT_EQ(rs->findFirst(L"Name = 'BOB'"), 1);
    // Ann lies before the cursor, so findNext reaches EOF and returns 0. A second findNext from
    // EOF also returns 0.
    EXPECT_EQ(rs->findNext(L"Name = 'Ann'"), 0);
    EXPECT_TRUE(rs->getEOF());
    EXPECT_EQ(rs->findNext(L"Name = 'Ann'"), 0);
    {
        OxQel::Util::SilentReporting quiet;
        // An incomplete filter gives 0 and a sort on an unknown column fails. Both are quiet, so
        // their log output is silenced.
        EXPECT_EQ(rs->setFilter(std::wstring(L"Name = ")), 0);
        EXPECT_FALSE(rs->setSort(L"nothing"));
    }

    // The array's mask goes into each entry; defaults come from the catalog.
    OxQelFieldDefArray defs;
    // Six property flags with the fifth one off. Each entry gets the same pointer, not a copy of
    // the flags.
    static const bool mask[6] = {true, true, true, true, false, true};
    defs.setIsPropertiesToGetPtr(mask);
    ASSERT_TRUE(rs->getFieldDef(defs));
    ASSERT_EQ(defs.size(), 4u);
    EXPECT_EQ(defs[1].getIsPropertiesToGetPtr(), mask);
    EXPECT_EQ(defs[1].getFieldType(), OxQel::WString);
    EXPECT_EQ(defs[1].getFieldSize(), 20);
    EXPECT_EQ(defs[1].getDefaultValue(), L"none");
    OxQelFieldDef one;
    // With no properties asked for, no default is fetched and the default value stays empty.
    one.setIsPropertiesToGetPtr(OxQelFieldDef::IsPropertiesToGetNothing);
    ASSERT_TRUE(rs->getFieldDef(OxVariant(L"Name"), one));
    EXPECT_EQ(one.getFieldName(), L"Name");
    EXPECT_TRUE(one.getDefaultValue().empty());
}

TEST_F(RecordsetADOTest, EditsKeepWholeNumbersWhole) {
    // id is the primary key, so the update and the delete can name the row by it.
    script->primaryKeys[L"t"] = {L"id"};
    script->results.push_back(people());
    std::unique_ptr<OxQelRecordsetADO> rs(
        static_cast<OxQelRecordsetADO*>(conn.createOxQelIRecordset()));
    ASSERT_TRUE(rs->openSQL(&conn, L"SELECT * FROM t"));
    EXPECT_TRUE(rs->setField(L"big", 5000000000L));
    EXPECT_TRUE(rs->setField(1L, std::wstring(L"Anna")));
    script->results.push_back(Result::affected(1));
    EXPECT_TRUE(rs->update());
    // Parameters follow column order, not the order the fields were set: Name comes first, then
    // big, which is kept as 5000000000 without being cut down.
    const auto& params = script->parameters.back();
    ASSERT_GE(params.size(), 2u);
    EXPECT_EQ(params[0].value.str(), L"Anna");
    EXPECT_EQ(params[1].value.llVal(), 5000000000LL);

    EXPECT_TRUE(rs->addNew());
    EXPECT_TRUE(rs->setField(L"id", 9));
    // Cancelling the new row leaves the count at three.
    EXPECT_TRUE(rs->cancelUpdate());
    EXPECT_EQ(rs->getRecordCount(), 3);
    {
        OxQel::Util::SilentReporting quiet;
        // Text that is not a number cannot be stored in the integer id column.
        EXPECT_FALSE(rs->setField(L"id", std::wstring(L"not a number")));
    }
    script->results.push_back(Result::affected(1));
    EXPECT_TRUE(rs->remove());
    // remove quotes the table and the key name and binds the key as a parameter.
    EXPECT_EQ(script->statements.back(), L"DELETE FROM \"t\" WHERE \"id\" = ?");
}
