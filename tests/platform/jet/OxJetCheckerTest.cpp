// The structure checker: it accepts every engine-made test file and every file we write,
// and it finds the damage the tests do to a written file.
#include <gtest/gtest.h>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetChecker.h"
#include "platform/jet/OxJetDatabase.h"
#include "support/TestSupport.h"

namespace {
std::string problems(const OxJetCheckResult& r) {
    std::string out;
    for (const auto& p : r.problems) out += OxText::toUtf8(p) + "\n";
    return out;
}

TEST(OxJetChecker, AcceptsTheEnginesFiles) {
    for (const auto& path : JetTest::accessFiles()) {
        const std::string name = path.filename().string();
        if (name.rfind("jet3_", 0) == 0 || name.find("-enc") != std::string::npos)
            continue;
        SCOPED_TRACE(name);
        auto db = JetTest::open(path);
        ASSERT_TRUE(db);
        const OxJetCheckResult r = OxJetChecker::check(*db, OxJetCheckMode::Loose);
        EXPECT_TRUE(r.ok()) << problems(r);
        std::printf("%s: %llu pages, %llu rows, %llu entries, %llu keys compared, %llu unknown\n",
                    name.c_str(), (unsigned long long)r.pages, (unsigned long long)r.rows,
                    (unsigned long long)r.entries, (unsigned long long)r.keysCompared,
                    (unsigned long long)r.keysUnknown);
    }
}

TEST(OxJetChecker, AcceptsWrittenFiles) {
    OxTest::TempDir dir;
    const auto path = dir.file("every.mdb");
    JetSample::write(path, {{JetSample::everyType(), JetSample::everyTypeRows()}});
    auto db = JetTest::open(path);
    ASSERT_TRUE(db);
    const OxJetCheckResult r = OxJetChecker::check(*db);
    EXPECT_TRUE(r.ok()) << problems(r);
    EXPECT_EQ(r.keysUnknown, 0u);
    EXPECT_GT(r.keysCompared, 600u);
}
}  // namespace

namespace {
// A written file, changed at one byte, must fail the check.
class DamagedCopy {
public:
    DamagedCopy() {
        JetSample::write(m_dir.file("good.mdb"),
                         {{JetSample::everyType(), JetSample::everyTypeRows()}});
        m_bytes = OxTest::readFile(m_dir.file("good.mdb"));
        auto db = JetTest::open(m_dir.file("good.mdb"));
        std::wstring error;
        m_def = db->tableDef(L"Every Type", error);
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
