// The writer against our own reader and the structure checker: every type, NULL and empty
// text, limits, long values of each storage kind, indexes.
#include <gtest/gtest.h>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace {
TEST(OxJetWriter, EveryTypeReadsBackAsWritten) {
    OxTest::TempDir dir;
    const auto path = dir.file("every.mdb");
    const auto rows = JetSample::everyTypeRows();
    JetSample::write(path, {{JetSample::everyType(), rows}});
    auto db = JetTest::open(path);
    ASSERT_TRUE(db);
    const OxJetCheckResult check = JetTest::expectSound(*db);
    EXPECT_EQ(check.keysUnknown, 0u);
    EXPECT_GT(check.keysCompared, 600u);
    const auto back = JetTest::readAll(*db, L"Every Type");
    ASSERT_EQ(back.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(back[r][0].longValue, int32_t(r + 1));
        for (size_t c = 1; c < rows[r].size(); ++c) {
            OxJetValue expected = rows[r][c];
            if (c == 1 && expected.isNull()) {  // a missing Yes/No reads as No
                expected.kind = OxJetValue::Boolean;
                expected.boolean = false;
            }
            EXPECT_EQ(JetSample::shown(back[r][c]), JetSample::shown(expected))
                << "row " << r << " column " << c;
        }
    }
}
}  // namespace
