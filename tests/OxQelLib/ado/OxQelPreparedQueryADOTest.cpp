/*
 * Tests OxQelPreparedQueryADO against the scripted test provider. Each test opens a
 * TestConnectionADO on the provider's connection string and attaches the query to it. It then
 * prepares a statement with numbered ]]]N[[[ markers, binds values by number and executes. The
 * shared Script records every statement and parameter list the provider receives, and the test
 * checks what was last recorded. script is declared before install so that it already exists when
 * Install receives it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "OxQelLib/ado/OxQelPreparedQueryADO.h"
#include "OxQelLib/foundation/OxQelLog.h"
#include "TestConnectionADO.h"
#include "platform/ado/OxAdoDefs.h"
#include "testprovider/OxAdoTestProvider.h"

using namespace OxAdo;

namespace {
class PreparedQueryADOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(conn.openConnection(L"", OxAdoTest::kConnectionString, L"", L""));
        ASSERT_TRUE(query.setConnection(&conn));
    }

    // This is the parameter list of the most recent execution. back() on an empty list is
    // undefined, so it is only called after an execution has succeeded.
    const std::vector<OxAdoParamValue>& lastParameters() const { return script->parameters.back(); }

    std::shared_ptr<OxAdoTest::Script> script = std::make_shared<OxAdoTest::Script>();
    OxAdoTest::Install install{script};
    TestConnectionADO conn;
    OxQelPreparedQueryADO query;
};
}  // namespace

TEST_F(PreparedQueryADOTest, MarkersBecomePlaceholders) {
    // Each marker of digits becomes a ?, whatever its length, as 22 shows. ']]x[[' has no digits,
    // so it stays as it is.
    EXPECT_EQ(query.formatParametersInQuery(L"INSERT INTO t VALUES (]]]1[[[, ]]]22[[[, ']]x[[')"),
              L"INSERT INTO t VALUES (?, ?, ']]x[[')");
    // In "]]]]1[[[[" the inner marker is replaced and the extra bracket on each side stays, giving
    // "]?[". "]]][[[" has no number and "]]]1[[" has only two closing brackets, so neither of them
    // changes.
    EXPECT_EQ(query.formatParametersInQuery(L"]]]]1[[[[ ]]][[[ ]]]1[["), L"]?[ ]]][[[ ]]]1[[");
    // In the provider's quotes a marker is text: a name or a value that looks like one.
    EXPECT_EQ(query.formatParametersInQuery(
                  L"INSERT INTO \"t]]]3[[[\" VALUES (']]]2[[[', ]]]1x[[[, ]]]1[[[)"),
              L"INSERT INTO \"t]]]3[[[\" VALUES (']]]2[[[', ]]]1x[[[, ?)");
}

// Values on real engines: EngineTest.PreparedInsertsCreateThenRevalueTheirParameters.
TEST_F(PreparedQueryADOTest, FirstExecutionCreatesLaterOnesRevalue) {
    // Deleting a query that was never prepared succeeds, but executing with nothing prepared
    // fails.
    EXPECT_TRUE(query.deletePreparedQuery());  // never prepared
    EXPECT_FALSE(query.executePreparedQuery());
    ASSERT_TRUE(query.prepareQuery(L"INSERT INTO t (a, b) VALUES (]]]1[[[, ]]]2[[[)"));
    // Parameter numbers start at 1, so 0 is refused.
    EXPECT_FALSE(query.bindParameter(0, 5L));
    EXPECT_TRUE(query.bindParameter(1, 5L));
    EXPECT_TRUE(query.bindParameter(2, OxDateTime(2024, 1, 2, 13, 14, 15)));
    ASSERT_TRUE(query.executePreparedQuery());
    EXPECT_EQ(script->statements.back(), L"INSERT INTO t (a, b) VALUES (?, ?)");
    // Parameters are listed in placeholder order, so marker 2, which holds the date, is entry 1
    // and is sent as a timestamp.
    EXPECT_EQ(lastParameters()[1].type, adDBTimeStamp);
    // After the first execution, binding an existing number only changes its value: entry 0 now
    // carries 6.
    EXPECT_TRUE(query.bindParameter(1, 6L));
    ASSERT_TRUE(query.executePreparedQuery());
    EXPECT_EQ(lastParameters()[0].value.lVal(), 6);
    // An index not bound before the first execution cannot be bound now.
    OxQel::Util::SilentReporting quiet;
    EXPECT_FALSE(query.bindParameter(3, 1L));
    // Deleting drops the prepared statement, so the next execution fails as it did before prepare.
    EXPECT_TRUE(query.deletePreparedQuery());
    EXPECT_FALSE(query.executePreparedQuery());
}

TEST_F(PreparedQueryADOTest, EachPlaceholderTakesTheValueOfItsNumber) {
    // Marker 2 appears twice and so yields two placeholders. Each one takes the value bound to its
    // number: [0]=two, [1]=one, [2]=two.
    ASSERT_TRUE(query.prepareQuery(L"UPDATE t SET a = ]]]2[[[, b = ]]]1[[[ WHERE c = ]]]2[[["));
    query.bindParameter(1, std::wstring(L"one"));
    query.bindParameter(2, std::wstring(L"two"));
    ASSERT_TRUE(query.executePreparedQuery());
    ASSERT_EQ(lastParameters().size(), 3u);
    EXPECT_EQ(lastParameters()[0].value.str(), L"two");
    EXPECT_EQ(lastParameters()[1].value.str(), L"one");
    EXPECT_EQ(lastParameters()[2].value.str(), L"two");
}

TEST_F(PreparedQueryADOTest, VariantsBindByFieldType) {
    ASSERT_TRUE(query.prepareQuery(L"INSERT INTO t VALUES (]]]1[[[, ]]]2[[[, ]]]3[[[, ]]]4[[[)"));
    query.bindParameterVariant(1, OxVariant(L"w"), OxQel::WString);
    query.bindParameterVariant(2, OxVariant::fromBytes({1, 2, 3}), OxQel::Binary);
    // 6000000000 does not fit in 32 bits; it reaches the provider whole, as adBigInt.
    query.bindParameterVariant(3, OxVariant(6000000000LL), OxQel::Integer);
    query.bindParameter(4, OxDateTime(OxDateTime::kMaxSerial + 10));
    ASSERT_TRUE(query.executePreparedQuery());
    ASSERT_EQ(lastParameters().size(), 4u);
    EXPECT_EQ(lastParameters()[0].type, adVarWChar);
    EXPECT_EQ(lastParameters()[1].type, adLongVarBinary);
    EXPECT_EQ(lastParameters()[1].value.bytesSize(), 3u);
    EXPECT_EQ(lastParameters()[2].type, adBigInt);
    EXPECT_EQ(lastParameters()[2].value.llVal(), 6000000000LL);
    // A date that is not valid binds as NULL.
    EXPECT_TRUE(lastParameters()[3].value.isNull());
}

TEST_F(PreparedQueryADOTest, AFailedFirstExecutionCanBeRetried) {
    ASSERT_TRUE(query.prepareQuery(L"INSERT INTO t VALUES (]]]1[[[)"));
    query.bindParameter(1, 1L);
    // The queued failure is used by the first execution. The retry gets the provider's default
    // result and sends the value bound after the failure.
    script->results.push_back(
        OxAdoTest::Result::failure(Hr::DB_E_INTEGRITYVIOLATION, L"dup", 19, L"23000"));
    {
        OxQel::Util::SilentReporting quiet;
        EXPECT_FALSE(query.executePreparedQuery());
    }
    query.bindParameter(1, 2L);
    ASSERT_TRUE(query.executePreparedQuery());
    ASSERT_EQ(lastParameters().size(), 1u);
    EXPECT_EQ(lastParameters()[0].value.lVal(), 2);
}
