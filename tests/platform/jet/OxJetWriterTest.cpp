// The writer against our own reader and the structure checker: every type, NULL and empty
// text, limits, long values of each storage kind, indexes.
#include <gtest/gtest.h>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetIndexKey.h"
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

// Text keys as long as the engine is known to keep whole are written (a Text(255) of
// two-byte sort codes); a longer one is refused, naming the index, before anything is written.
TEST(OxJetWriter, LongKeysUpToWhatTheEngineKeepsWhole) {
    using JetSample::text;
    OxTest::TempDir dir;
    JetSample::Table t;
    t.def.name = L"Long";
    t.def.columns = {JetSample::column(L"A", OxJetType::Text, 255),
                     JetSample::column(L"B", OxJetType::Text, 255)};
    t.def.indexes = {JetSample::index(L"AB", {{0, false}, {1, false}})};
    const std::wstring wide(255, L'\u00C6');  // 510 bytes of sort codes
    t.rows = {{text(wide), text(L"b")}, {text(L"a"), text(wide)}};
    JetSample::write(dir.file("long.mdb"), {t});
    auto db = JetTest::open(dir.file("long.mdb"));
    ASSERT_TRUE(db);
    EXPECT_EQ(JetTest::expectSound(*db).keysUnknown, 0u);

    std::wstring error;
    auto w = OxJetWriter::create(dir.file("longer.mdb").wstring(), {}, error);
    ASSERT_TRUE(w && w->addTable(t.def));
    EXPECT_FALSE(w->addRow({text(wide), text(wide)}));
    EXPECT_NE(w->error().find(L"index AB: a key of 1026 bytes"), std::wstring::npos)
        << OxText::toUtf8(w->error());
    EXPECT_FALSE(std::filesystem::exists(dir.file("longer.mdb")));
}

// Characters the order passes over are keyed where engine-made keys showed them; beside
// accented letters, where none did, they are refused.
TEST(OxJetWriter, PassedOverCharactersOnlyWhereTheEngineShowedThem) {
    std::vector<uint8_t> key;
    size_t at = 0;
    EXPECT_TRUE(OxJetIndexKey::appendText(key, L"Brien-Smith", at));
    EXPECT_FALSE(OxJetIndexKey::appendText(key, L"O'Brien", at)) << "seen only beside others";
    EXPECT_FALSE(OxJetIndexKey::appendText(key, L"caf\u00E9-bar", at));
    EXPECT_EQ(at, 4u);
}
}  // namespace
