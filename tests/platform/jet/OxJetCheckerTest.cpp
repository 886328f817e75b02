// The structure checker finds the damage the tests do to a written file (that it accepts
// sound files, engine-made and ours, the oracle and writer tests show).
#include <gtest/gtest.h>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace {
// A written file, changed at one byte, must fail the check.
class DamagedCopy {
public:
    DamagedCopy() {
        JetSample::write(m_dir.file("good.mdb"),
                         {{JetSample::everyType(), JetSample::everyTypeRows()}});
        m_bytes = OxTest::readFile(m_dir.file("good.mdb"));
        std::wstring error;
        m_def = JetTest::open(m_dir.file("good.mdb"))->tableDef(L"Every Type", error);
    }
    const OxJetTableDef& def() const { return *m_def; }
    uint8_t& at(uint32_t page, size_t offset) {
        return reinterpret_cast<uint8_t&>(m_bytes[page * 4096ull + offset]);
    }
    OxJetCheckResult check() {
        std::wstring error;
        auto db = OxJetDatabase::openBuffer(std::vector<uint8_t>(m_bytes.begin(), m_bytes.end()),
                                            {}, error);
        EXPECT_TRUE(db) << OxText::toUtf8(error);
        return db ? OxJetChecker::check(*db) : OxJetCheckResult{};
    }

private:
    OxTest::TempDir m_dir;
    std::string m_bytes;
    std::shared_ptr<const OxJetTableDef> m_def;
};

TEST(OxJetChecker, FindsDamage) {
    {
        SCOPED_TRACE("a key byte flipped in an index leaf");
        DamagedCopy f;
        const OxJetIndex& ix = f.def().indexes[1];  // ByName: text keys
        f.at(ix.rootPage, 480 + 20) ^= 0x10;
        EXPECT_FALSE(f.check().ok());
    }
    {
        SCOPED_TRACE("the table's page map loses a page");
        DamagedCopy f;
        const uint32_t map = f.def().ownedPagesMap;
        const uint32_t page = map >> 8;
        // The map row: type, start page, then the bitmap; clear its first set bit.
        const size_t row =
            (f.at(page, 14 + 2 * (map & 0xFF)) | f.at(page, 15 + 2 * (map & 0xFF)) << 8) & 0x1FFF;
        for (size_t i = row + 5; i < row + 69; ++i)
            if (f.at(page, i)) {
                f.at(page, i) &= static_cast<uint8_t>(f.at(page, i) - 1);
                break;
            }
        EXPECT_FALSE(f.check().ok());
    }
    {
        SCOPED_TRACE("a wrong row count");
        DamagedCopy f;
        f.at(f.def().page, 16) += 1;
        const OxJetCheckResult r = f.check();
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems[0].find(L"counts"), std::wstring::npos);
    }
}
}  // namespace
