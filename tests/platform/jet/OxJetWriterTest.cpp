// The writer against our own reader: every type, NULL and empty text, limits, long values
// of each storage kind, indexes, and the limits the engine enforces.
#include <gtest/gtest.h>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace {
using JetSample::same;

TEST(OxJetWriter, EveryTypeReadsBackAsWritten) {
    OxTest::TempDir dir;
    const auto path = dir.file("every.mdb");
    const auto rows = JetSample::everyTypeRows();
    JetSample::write(path, {{JetSample::everyType(), rows}});
    auto db = JetTest::open(path);
    ASSERT_TRUE(db);
    const auto back = JetTest::readAll(*db, L"Every Type");
    ASSERT_EQ(back.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 1; c < rows[r].size(); ++c) {
            OxJetValue expected = rows[r][c];
            if (c == 1 && expected.isNull()) {  // a missing Yes/No reads as No
                expected.kind = OxJetValue::Boolean;
                expected.boolean = false;
            }
            EXPECT_TRUE(same(back[r][c], expected))
                << "row " << r << " column " << c << ": " << OxText::toUtf8(back[r][c].toText())
                << " vs " << OxText::toUtf8(expected.toText());
        }
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(back[r][0].longValue, int32_t(r + 1));
}
}  // namespace
