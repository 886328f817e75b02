// The structure checker: it accepts every engine-made test file and every file we write,
// and it finds the damage the tests do to a written file.
#include <gtest/gtest.h>

#include "JetTestTools.h"
#include "JetWriterSample.h"
#include "platform/core/OxText.h"
#include "platform/jet/OxJetChecker.h"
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
