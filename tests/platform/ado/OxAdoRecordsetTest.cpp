/*
 * Tests of recordsets, connections and commands against the scripted test provider. Each test
 * queues results on script, and every open, requery or statement takes the next one. The test then
 * reads script->statements and script->parameters to see what SQL and values the layer sent.
 * statements[0] is the opening SELECT, so a write after it is statements[1]. The fixture opens one
 * connection in SetUp. queuePeople queues three rows keyed on id, and errorOf gives the HRESULT a
 * call raises.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/ado/OxAdoCommand.h"
#include "platform/ado/OxAdoConnection.h"
#include "platform/ado/OxAdoRecordset.h"
#include "testprovider/OxAdoTestProvider.h"

using namespace OxAdo;
using OxAdoTest::column;
using OxAdoTest::Result;

namespace {
class AdoRecordsetTest : public ::testing::Test {
protected:
    // SetUp runs after the member initializers, so script and install already exist when the
    // connection opens.
    void SetUp() override {
        conn = OxAdoConnection::create();
        conn->open(OxAdoTest::kConnectionString);
    }

    // Three rows of t(id key, name, qty).
    void queuePeople() {
        // Naming id as t's key is what makes edits write WHERE "id" = ? and marks id with
        // adFldKeyColumn.
        script->primaryKeys[L"t"] = {L"id"};
        // The lowercase "bob" and his NULL qty drive the find, sort and filter cases below.
        script->results.push_back(Result::rowsOf(
            {column(L"id", adInteger, 4, L"t"), column(L"name", adVarWChar, 20, L"t"),
             column(L"qty", adInteger, 4, L"t")},
            {{OxVariant(int32_t{1}), OxVariant(L"Ann"), OxVariant(int32_t{5})},
             {OxVariant(int32_t{2}), OxVariant(L"bob"), OxVariant::null()},
             {OxVariant(int32_t{3}), OxVariant(L"Cy"), OxVariant(int32_t{7})}}));
    }

    // The cursor location is set before open.
    std::shared_ptr<OxAdoRecordset> open(int location, int cursor, int lock) {
        auto rs = OxAdoRecordset::create();
        rs->setCursorLocation(location);
        rs->open(L"SELECT id, name, qty FROM t", conn, cursor, lock);
        return rs;
    }

    static std::wstring name(OxAdoRecordset& rs) {
        return rs.fields().item(L"name")->value().str();
    }

    static OxHResult errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const OxComError& e) {
            return e.Error();
        }
        return OxHr::S_OK;
    }

    // Declaration order matters here: script is initialized before install, which is built from
    // it.
    std::shared_ptr<OxAdoTest::Script> script = std::make_shared<OxAdoTest::Script>();
    OxAdoTest::Install install{script};
    std::shared_ptr<OxAdoConnection> conn;
};
}  // namespace

TEST_F(AdoRecordsetTest, ClientCursorIsStaticAndCounts) {
    queuePeople();
    auto rs = open(adUseClient, adOpenForwardOnly, adLockReadOnly);
    // A client cursor asked for forward-only reports itself as static.
    EXPECT_EQ(rs->cursorType(), adOpenStatic);
    EXPECT_EQ(rs->recordCount(), 3);
    EXPECT_FALSE(rs->bof());
    EXPECT_EQ(name(*rs), L"Ann");
    rs->moveLast();
    EXPECT_EQ(name(*rs), L"Cy");
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    // Past the last row, both moving on and reading a field raise adErrNoCurrentRecord.
    EXPECT_EQ(errorOf([&] { rs->moveNext(); }), hresultOf(adErrNoCurrentRecord));
    EXPECT_EQ(errorOf([&] { (void)rs->fields().item(0L)->value(); }),
              hresultOf(adErrNoCurrentRecord));
    // From EOF, which sits just past row 3, moving back two rows lands on row 2. absolutePosition
    // counts from 1.
    rs->move(-2);
    EXPECT_EQ(name(*rs), L"bob");
    EXPECT_EQ(rs->absolutePosition(), 2);
    const OxVariant mark = rs->bookmark();
    rs->moveFirst();
    // movePrevious on the first row sets BOF and does not raise.
    rs->movePrevious();
    EXPECT_TRUE(rs->bof());
    // The bookmark taken on bob brings the cursor back there, even from BOF.
    rs->setBookmark(mark);
    EXPECT_EQ(name(*rs), L"bob");
    EXPECT_TRUE(rs->fields().item(L"qty")->value().isNull());
    // A read-only recordset refuses changes.
    EXPECT_EQ(errorOf([&] { rs->fields().item(L"name")->setValue(OxVariant(L"x")); }),
              hresultOf(adErrFeatureNotAvailable));
    EXPECT_FALSE(rs->supports(adAddNew));
    // With OR'ed options, supports is true only when every option is available.
    EXPECT_TRUE(rs->supports(adBookmark | adMovePrevious));
    EXPECT_FALSE(rs->supports(adResync));  // the layer has no Resync
}

TEST_F(AdoRecordsetTest, EmptyResultIsBothBofAndEof) {
    // A result with one column and no rows.
    script->results.push_back(Result::rowsOf({column(L"a", adInteger)}, {}));
    auto rs = open(adUseClient, adOpenStatic, adLockReadOnly);
    EXPECT_TRUE(rs->bof());
    EXPECT_TRUE(rs->eof());
    EXPECT_EQ(rs->recordCount(), 0);
    EXPECT_EQ(errorOf([&] { rs->moveFirst(); }), hresultOf(adErrNoCurrentRecord));
    // A statement without rows leaves the recordset closed.
    script->results.push_back(Result::affected(4));
    auto closed = OxAdoRecordset::create();
    closed->open(L"UPDATE t SET a = 1", conn);
    EXPECT_EQ(closed->state(), adStateClosed);
    EXPECT_EQ(errorOf([&] { (void)closed->eof(); }), hresultOf(adErrObjectClosed));
}

TEST_F(AdoRecordsetTest, ForwardOnlyStreamsAndRunsAgainForMoveFirst) {
    queuePeople();
    auto rs = open(adUseServer, adOpenForwardOnly, adLockReadOnly);
    // A server forward-only cursor does not know its count and reports -1.
    EXPECT_EQ(rs->recordCount(), -1);
    EXPECT_EQ(errorOf([&] { rs->movePrevious(); }), Hr::DB_E_CANTFETCHBACKWARDS);
    EXPECT_EQ(errorOf([&] { rs->moveLast(); }), Hr::DB_E_CANTFETCHBACKWARDS);
    // Sorting needs the rows kept, which a streamed cursor does not do.
    EXPECT_EQ(errorOf([&] { rs->setSort(L"name"); }), hresultOf(adErrFeatureNotAvailable));
    rs->moveNext();
    rs->moveNext();
    EXPECT_EQ(rs->absolutePosition(), 3);
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    EXPECT_FALSE(rs->bof());
    // moveFirst on a forward-only cursor runs the statement again. That takes a second queued
    // result and records a second statement.
    queuePeople();
    rs->moveFirst();
    EXPECT_EQ(name(*rs), L"Ann");
    EXPECT_EQ(script->statements.size(), 2u);
    // Find reads forward only.
    rs->find(L"name = 'CY'");
    EXPECT_EQ(name(*rs), L"Cy");
    rs->find(L"name = 'Ann'");
    EXPECT_TRUE(rs->eof());
}

// Moving on shows nothing of the row left; a forward-only cursor asked for batch changes
// keeps its rows instead, so a change waiting for UpdateBatch is not dropped on the way.
TEST_F(AdoRecordsetTest, RowsShowNothingOfTheRowBeforeAndBatchChangesWait) {
    script->primaryKeys[L"t"] = {L"id"};
    // The middle row carries only its id, and the test expects its other fields to read NULL.
    script->results.push_back(
        Result::rowsOf({column(L"id", adInteger, 4, L"t"), column(L"name", adVarWChar, 20, L"t"),
                        column(L"qty", adInteger, 4, L"t")},
                       {{OxVariant(int32_t{1}), OxVariant(L"a longer name"), OxVariant(int32_t{5})},
                        {OxVariant(int32_t{2})},
                        {OxVariant(int32_t{3}), OxVariant(L"Cy"), OxVariant(int32_t{7})}}));
    auto rs = open(adUseServer, adOpenForwardOnly, adLockBatchOptimistic);
    auto qty = rs->fields().item(L"qty");
    // A field object kept across moves always reads the current row.
    qty->setValue(OxVariant(int32_t{6}));
    rs->update();
    EXPECT_EQ(rs->status(), adRecModified);
    rs->moveNext();
    EXPECT_EQ(rs->status(), adRecUnmodified);
    EXPECT_TRUE(rs->fields().item(L"name")->value().isNull());
    // Neither row one's new value 6 nor its original 5 carries into row two.
    EXPECT_TRUE(qty->value().isNull());
    EXPECT_TRUE(qty->originalValue().isNull());
    rs->moveNext();
    EXPECT_EQ(name(*rs), L"Cy");
    EXPECT_EQ(qty->originalValue().lVal(), 7);
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    // The batch lock turns the forward-only cursor into keyset, which keeps the modified row until
    // updateBatch.
    EXPECT_EQ(rs->cursorType(), adOpenKeyset);
    script->results.push_back(Result::affected(1));
    rs->updateBatch();
    ASSERT_EQ(script->statements.size(), 2u);
    // The WHERE holds the key and qty's original value (5), so a row someone else changed updates
    // nothing. Its parameters are 6, 1 and 5.
    EXPECT_EQ(script->statements[1],
              L"UPDATE \"t\" SET \"qty\" = ? WHERE \"id\" = ? AND \"qty\" = ?");
}

// Callers keep fields: past Close they raise, past Requery they read the new rows, past the
// recordset itself they raise instead of reaching freed memory.
TEST_F(AdoRecordsetTest, KeptFieldsFollowTheirRecordset) {
    queuePeople();
    auto rs = open(adUseServer, adOpenForwardOnly, adLockReadOnly);
    auto field = rs->fields().item(L"name");
    rs->moveNext();
    EXPECT_EQ(field->value().str(), L"bob");
    queuePeople();
    // requery runs the statement again on the next queued result, and the kept field reads its
    // first row.
    rs->requery();
    EXPECT_EQ(field->value().str(), L"Ann");
    rs->close();
    EXPECT_EQ(errorOf([&] { (void)field->value(); }), hresultOf(adErrObjectClosed));
    rs.reset();
    // Once the recordset itself is gone, the field raises adErrObjectNotSet instead of
    // adErrObjectClosed.
    EXPECT_EQ(errorOf([&] { (void)field->value(); }), hresultOf(adErrObjectNotSet));
    EXPECT_EQ(errorOf([&] { field->setValue(OxVariant(L"x")); }), hresultOf(adErrObjectNotSet));
}

TEST_F(AdoRecordsetTest, FindFilterAndSort) {
    queuePeople();
    auto rs = open(adUseClient, adOpenStatic, adLockReadOnly);
    // From Ann: qty 5 fails, bob's NULL fails, and Cy's 7 matches.
    rs->find(L"qty > 5");
    EXPECT_EQ(name(*rs), L"Cy");
    // Searching backward from Cy, LIKE ignores case, so 'a*' finds Ann.
    rs->find(L"name LIKE 'a*'", 0, adSearchBackward);
    EXPECT_EQ(name(*rs), L"Ann");
    // A skip of 1 starts at bob, so no Ann remains ahead and the cursor ends at EOF.
    rs->find(L"name = 'Ann'", 1);
    EXPECT_TRUE(rs->eof());
    // Find takes only a single comparison, so an AND raises.
    EXPECT_EQ(errorOf([&] { rs->find(L"qty = 1 AND qty = 2"); }), hresultOf(adErrInvalidArgument));

    // The filter drops bob's NULL qty, leaving 2 rows with the cursor on the first.
    rs->setFilter(OxVariant(L"qty IS NOT NULL"));
    EXPECT_EQ(rs->recordCount(), 2);
    EXPECT_EQ(name(*rs), L"Ann");
    rs->setSort(L"qty DESC");
    EXPECT_EQ(name(*rs), L"Cy");
    // An empty filter restores all three rows.
    rs->setFilter(OxVariant(L""));
    EXPECT_EQ(rs->recordCount(), 3);
    // NULL sorts first; the sort stays while the filter changes.
    rs->setSort(L"qty");
    EXPECT_EQ(name(*rs), L"bob");
    rs->setFilter(OxVariant(L"name = 'nobody'"));
    EXPECT_TRUE(rs->bof() && rs->eof());
    // A bad filter leaves the one before it in place.
    EXPECT_THROW(rs->setFilter(OxVariant(L"qty = = 1")), OxComError);
    EXPECT_EQ(rs->filter().str(), L"name = 'nobody'");
}

TEST_F(AdoRecordsetTest, ImmediateEditsWriteKeyedStatements) {
    queuePeople();
    auto rs = open(adUseClient, adOpenStatic, adLockOptimistic);
    // The key attribute comes from script->primaryKeys.
    EXPECT_TRUE(rs->fields().item(L"id")->attributes() & adFldKeyColumn);
    rs->moveNext();
    // Setting a value starts the edit without a separate Edit call.
    rs->fields().item(L"name")->setValue(OxVariant(L"Bob"));
    EXPECT_EQ(rs->editMode(), adEditInProgress);
    script->results.push_back(Result::affected(1));
    // Moving off the row writes its edit.
    rs->moveNext();
    ASSERT_EQ(script->statements.size(), 2u);
    EXPECT_EQ(script->statements[1],
              L"UPDATE \"t\" SET \"name\" = ? WHERE \"id\" = ? AND \"name\" = ?");
    ASSERT_EQ(script->parameters[1].size(), 3u);
    EXPECT_EQ(script->parameters[1][0].value.str(), L"Bob");
    EXPECT_EQ(script->parameters[1][1].value.lVal(), 2);
    EXPECT_EQ(script->parameters[1][2].value.str(), L"bob");

    // A value of the wrong type or too long never reaches the source.
    EXPECT_EQ(errorOf([&] { rs->fields().item(L"qty")->setValue(OxVariant(L"many")); }),
              Hr::DB_E_ERRORSOCCURRED);
    EXPECT_EQ(
        errorOf([&] { rs->fields().item(L"name")->setValue(OxVariant(std::wstring(21, L'x'))); }),
        Hr::DB_E_ERRORSOCCURRED);
    // Text that converts is stored in the column's type.
    rs->fields().item(L"qty")->setValue(OxVariant(L"8"));
    EXPECT_EQ(rs->fields().item(L"qty")->value().vt(), VT_I4);
    // Nothing found to update: a conflict, and the edit stays pending.
    script->results.push_back(Result::affected(0));
    // Zero rows affected means a conflict, and the edit stays open for cancelUpdate or another
    // try.
    EXPECT_EQ(errorOf([&] { rs->update(); }), Hr::DB_E_CONCURRENCYVIOLATION);
    EXPECT_EQ(rs->editMode(), adEditInProgress);
    rs->cancelUpdate();
    // The cursor is on Cy (qty 7) since the move at the UPDATE above, and cancelUpdate restores
    // that value.
    EXPECT_EQ(rs->fields().item(L"qty")->value().lVal(), 7);

    // A new row inserts the columns set, and the source's key comes back.
    script->results.push_back(Result::affected(1));
    // The value the provider reports as the inserted row's key.
    script->lastInserted = OxVariant(int32_t{42});
    rs->addNew();
    rs->fields().item(L"name")->setValue(OxVariant(L"Dee"));
    rs->update();
    // Only the columns that were set appear in the INSERT.
    EXPECT_EQ(script->statements.back(), L"INSERT INTO \"t\" (\"name\") VALUES (?)");
    EXPECT_EQ(rs->recordCount(), 4);

    rs->moveFirst();
    script->results.push_back(Result::affected(1));
    // A delete is keyed on id alone, with no original values unlike the UPDATE.
    rs->remove();
    EXPECT_EQ(script->statements.back(), L"DELETE FROM \"t\" WHERE \"id\" = ?");
    // The deleted row stays current until the cursor moves.
    EXPECT_EQ(errorOf([&] { (void)rs->fields().item(0L)->value(); }),
              hresultOf(adErrNoCurrentRecord));
    rs->moveNext();
    // Ann is gone, so the next row is bob, renamed "Bob" earlier. The count falls from 4 to 3.
    EXPECT_EQ(name(*rs), L"Bob");
    EXPECT_EQ(rs->recordCount(), 3);
}

TEST_F(AdoRecordsetTest, AutoIncrementColumnsComeBackAfterInsert) {
    script->results.push_back(Result::rowsOf(
        {column(L"id", adInteger, 4, L"t", true), column(L"name", adVarWChar, 20, L"t")}, {}));
    auto rs = open(adUseClient, adOpenStatic, adLockOptimistic);
    EXPECT_TRUE(rs->fields().item(L"id")->attributes() & adFldRowID);
    EXPECT_EQ(errorOf([&] {
                  // The refused setValue leaves this new row open, and the name set below fills
                  // it.
                  rs->addNew();
                  rs->fields().item(L"id")->setValue(OxVariant(int32_t{5}));
              }),
              Hr::DB_E_ERRORSOCCURRED);
    script->lastInserted = OxVariant(int64_t{42});
    rs->fields().item(L"name")->setValue(OxVariant(L"x"));
    rs->update();
    // The provider returned an int64, which comes back as VT_I4 to match the column's adInteger.
    EXPECT_EQ(rs->fields().item(L"id")->value().vt(), VT_I4);
    EXPECT_EQ(rs->fields().item(L"id")->value().lVal(), 42);
    EXPECT_TRUE(script->sawCall(L"lastInsertedValue t id"));
}

// Tables without a key: SqliteEngineTest.TablesWithoutKeyNeverChangeTwoRowsAtOnce.

TEST_F(AdoRecordsetTest, BatchEditsWaitForUpdateBatch) {
    queuePeople();
    auto rs = open(adUseClient, adOpenStatic, adLockBatchOptimistic);
    rs->fields().item(L"qty")->setValue(OxVariant(int32_t{6}));
    rs->update();
    rs->moveNext();
    rs->remove();
    rs->addNew();
    rs->fields().item(L"name")->setValue(OxVariant(L"New"));
    rs->update();
    // In batch mode the update, the delete and the new row send nothing, so only the opening
    // SELECT is recorded.
    EXPECT_EQ(script->statements.size(), 1u);
    rs->setFilter(OxVariant(int32_t{adFilterPendingRecords}));
    // Three rows are pending (modified, deleted and new), but the deleted one is not visible, so
    // the count is 2.
    EXPECT_EQ(rs->recordCount(), 2);
    rs->setFilter(OxVariant(int32_t{adFilterNone}));

    // The second write fails: the others go through, the failed row stays pending.
    script->results.push_back(Result::affected(1));
    script->results.push_back(Result::affected(0));
    script->results.push_back(Result::affected(1));
    EXPECT_EQ(errorOf([&] { rs->updateBatch(); }), Hr::DB_E_CONCURRENCYVIOLATION);
    ASSERT_EQ(script->statements.size(), 4u);
    EXPECT_EQ(script->statements[1],
              L"UPDATE \"t\" SET \"qty\" = ? WHERE \"id\" = ? AND \"qty\" = ?");
    EXPECT_EQ(script->statements[2], L"DELETE FROM \"t\" WHERE \"id\" = ?");
    EXPECT_EQ(script->statements[3], L"INSERT INTO \"t\" (\"name\") VALUES (?)");
    rs->setFilter(OxVariant(int32_t{adFilterConflictingRecords}));
    EXPECT_EQ(rs->recordCount(), 0);  // the deleted row is not visible
    rs->setFilter(OxVariant(int32_t{adFilterNone}));
    // Ann, Cy and New. Bob is still deleted, and cancelBatch below brings the count back to 4.
    EXPECT_EQ(rs->recordCount(), 3);

    // CancelBatch brings the deleted row back.
    rs->cancelBatch();
    EXPECT_EQ(rs->recordCount(), 4);
}

TEST_F(AdoRecordsetTest, CancelUpdateOfANewRowReturnsToTheRowBefore) {
    queuePeople();
    auto rs = open(adUseClient, adOpenStatic, adLockOptimistic);
    rs->moveNext();
    // addNew from bob. The new row's fields start NULL, and cancelling returns to bob without
    // sending any statement.
    rs->addNew();
    EXPECT_EQ(rs->editMode(), adEditAdd);
    EXPECT_TRUE(rs->fields().item(L"name")->value().isNull());
    rs->cancelUpdate();
    EXPECT_EQ(name(*rs), L"bob");
    EXPECT_EQ(rs->recordCount(), 3);
    EXPECT_EQ(script->statements.size(), 1u);
}

TEST_F(AdoRecordsetTest, ProviderFailuresFillTheErrorsCollection) {
    script->results.push_back(
        Result::failure(Hr::DB_E_ERRORSINCOMMAND, L"syntax error near X", 102, L"42000"));
    auto rs = OxAdoRecordset::create();
    EXPECT_EQ(errorOf([&] { rs->open(L"SELEC X", conn); }), Hr::DB_E_ERRORSINCOMMAND);
    ASSERT_EQ(conn->errors().count(), 1);
    EXPECT_EQ(conn->errors().item(0L)->nativeError(), 102);
    EXPECT_EQ(conn->errors().item(0L)->description(), L"syntax error near X");
    EXPECT_EQ(conn->errors().item(0L)->sqlState(), L"42000");
    // Errors stay until the next provider failure.
    conn->execute(L"SELECT 1");
    EXPECT_EQ(conn->errors().count(), 1);
    // A failure while reading rows is a provider failure too.
    Result r = Result::rowsOf({column(L"a", adInteger)},
                              {{OxVariant(int32_t{1})}, {OxVariant(int32_t{2})}});
    // The first row is delivered, and moving to the second raises the error.
    r.failAfterRows = 1;
    r.error = OxAdoTest::error(OxHr::E_FAIL, L"lost", 10054, L"08S01");
    script->results.push_back(r);
    auto rows = conn->execute(L"SELECT a");
    EXPECT_EQ(errorOf([&] { rows->moveNext(); }), OxHr::E_FAIL);
    EXPECT_EQ(conn->errors().item(0L)->nativeError(), 10054);
}

TEST_F(AdoRecordsetTest, ConnectionStateAndTransactions) {
    EXPECT_EQ(conn->state(), adStateOpen);
    EXPECT_EQ(conn->provider(), OxAdoTest::kProvider);
    // Without an open transaction, commit raises.
    EXPECT_EQ(errorOf([&] { conn->commitTrans(); }), Hr::XACT_E_NOTRANSACTION);
    // beginTrans returns the nesting level, 1. A second begin is refused, and so is closing inside
    // a transaction.
    EXPECT_EQ(conn->beginTrans(), 1);
    EXPECT_EQ(errorOf([&] { conn->beginTrans(); }), Hr::XACT_E_XTIONEXISTS);
    EXPECT_EQ(errorOf([&] { conn->close(); }), hresultOf(adErrInTransaction));
    conn->rollbackTrans();
    // Closing the connection closes its recordsets.
    queuePeople();
    auto rs = open(adUseServer, adOpenKeyset, adLockReadOnly);
    conn->close();
    EXPECT_EQ(rs->state(), adStateClosed);
    // Closing also ends every session opened on the provider.
    EXPECT_EQ(script->openSessions, 0);
    EXPECT_EQ(errorOf([&] { conn->close(); }), hresultOf(adErrObjectClosed));
    // A source that lost its link reads as closed.
    conn->open();
    // The broken flag makes state report closed and execute raise adErrInvalidConnection.
    script->broken = true;
    EXPECT_EQ(conn->state(), adStateClosed);
    EXPECT_EQ(errorOf([&] { conn->execute(L"SELECT 1"); }), hresultOf(adErrInvalidConnection));
}

TEST_F(AdoRecordsetTest, CommandParametersAreBoundInOrder) {
    auto cmd = OxAdoCommand::create();
    cmd->setActiveConnection(conn);
    cmd->setCommandText(L"INSERT INTO t VALUES (?, ?)");
    // Text "12" reaches the provider as VT_I4, and the double 45000.5 as VT_DATE.
    cmd->parameters().append(
        cmd->createParameter(L"@P1", adInteger, adParamInput, -1, OxVariant(L"12")));
    cmd->parameters().append(
        cmd->createParameter(L"@P2", adDBTimeStamp, adParamInput, -1, OxVariant(45000.5)));
    // The name lookup ignores case ("@p1" finds "@P1"), and appending an object already in the
    // collection raises.
    EXPECT_EQ(errorOf([&] { cmd->parameters().append(cmd->parameters().item(L"@p1")); }),
              hresultOf(adErrObjectInCollection));
    // With adExecuteNoRecords, execute returns no recordset.
    EXPECT_EQ(cmd->execute(nullptr, long{adCmdText} | adExecuteNoRecords), nullptr);
    ASSERT_EQ(script->parameters.back().size(), 2u);
    // Values reach the provider in their parameters' types.
    EXPECT_EQ(script->parameters.back()[0].value.vt(), VT_I4);
    EXPECT_EQ(script->parameters.back()[1].value.vt(), VT_DATE);
    cmd->parameters().item(L"@P1")->setValue(OxVariant(L"not a number"));
    // The text cannot convert to the parameter's integer type, so execute raises.
    EXPECT_EQ(errorOf([&] { cmd->execute(); }), Hr::DB_E_ERRORSOCCURRED);
}
