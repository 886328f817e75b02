// Files replaced only by complete new versions: on every failure the target stays as it
// was and nothing is left beside it; links stay links; modes are those of the file
// replaced, or of a new file under the umask.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/core/OxFileReplace.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Paths are UTF-8 on the disk whatever the locale.
std::wstring wide(const fs::path& path) {
    return OxText::fromUtf8(path.string());
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

bool replaceWith(const fs::path& target, const std::string& content,
                 std::vector<std::string> companions = {}) {
    OxFileReplace f;
    return f.create(wide(target), std::move(companions)) && f.write(content) && f.commit();
}

TEST(FileReplace, TheTargetChangesOnlyWhenTheNewVersionIsComplete) {
    OxTest::TempDir dir;
    const auto target = dir.file("data.bin");
    OxTest::writeFile(target, "old");
    {
        OxFileReplace dropped;
        ASSERT_TRUE(dropped.create(wide(target)));
        ASSERT_TRUE(dropped.write("new "));
        ASSERT_TRUE(dropped.write(std::string(1 << 19, 'x')));  // past the buffer
        ASSERT_TRUE(dropped.writeAt(0, "NEW", 3));
        EXPECT_EQ(dropped.position(), 4u + (1 << 19));
        EXPECT_EQ(OxTest::readFile(target), "old");
        EXPECT_EQ(OxTest::fileNames(dir.path()).size(), 2u);
    }
    EXPECT_EQ(OxTest::readFile(target), "old");
    EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"data.bin"});

    OxFileReplace f;
    ASSERT_TRUE(f.create(wide(target)));
    ASSERT_TRUE(f.write("new ") && f.write("version") && f.writeAt(0, "NEW", 3));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(OxTest::readFile(target), "NEW version");
    EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"data.bin"});

    OxFileReplace keep;
    ASSERT_TRUE(keep.create(wide(target)) && keep.write("other"));
    EXPECT_FALSE(keep.commit(false));
    EXPECT_EQ(keep.errorNumber(), EEXIST);
    EXPECT_EQ(OxTest::readFile(target), "NEW version");
    EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"data.bin"});

    // A name near the system's limit still finds room for the hidden name beside it.
    const std::string longName = std::string(240, 'n') + "\xC3\xA9\xC3\xA9.sqlite";
    EXPECT_TRUE(replaceWith(dir.file(longName), "long", {"-journal"}));
    EXPECT_EQ(OxTest::readFile(dir.file(longName)), "long");

    OxFileReplace folder;
    EXPECT_FALSE(folder.create(wide(dir.path())));
    EXPECT_EQ(folder.errorNumber(), EISDIR);
    EXPECT_NE(folder.error().find(wide(dir.path())), std::wstring::npos);
}

TEST(FileReplace, TheJournalsOfTheVersionInPlaceGoWithItOrStayWithIt) {
    OxTest::TempDir dir;
    const auto db = dir.file("db");
    OxTest::writeFile(db, "old");
    OxTest::writeFile(dir.file("db-wal"), "pages of the old version");
    ASSERT_TRUE(replaceWith(db, "new", {"-journal", "-wal"}));
    EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"db"});

    // The rename fails (something a file cannot replace took the target's place): the
    // journal moved aside for it comes back.
    OxTest::writeFile(dir.file("db-journal"), "hot");
    OxFileReplace f;
    ASSERT_TRUE(f.create(wide(db), {"-journal"}) && f.write("newer"));
    fs::remove(db);
    fs::create_directory(db);
    OxTest::writeFile(db / "inside", "x");
    EXPECT_FALSE(f.commit());
    EXPECT_NE(f.error().find(L"cannot replace"), std::wstring::npos);
    EXPECT_EQ(OxTest::readFile(dir.file("db-journal")), "hot");
    EXPECT_EQ(OxTest::fileNames(dir.path()), (std::vector<std::string>{"db", "db-journal"}));
}

// In a child: writes past a file-size limit of 1 MB, which stands in for a full disk.
[[noreturn]] void writePastTheLimit(const fs::path& target) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    OxFileReplace f;
    bool ok = f.create(wide(target));
    for (int i = 0; ok && i < 8; ++i) ok = f.write(std::string(1 << 18, 'x'));
    ok = ok && f.commit();
    const bool said =
        f.errorNumber() == EFBIG && f.error().find(L"cannot write " + wide(target)) == 0;
    std::_Exit(!ok && said ? 0 : 1);
}

TEST(FileReplace, AWriteTheSystemRefusesLeavesTheTargetAsItWas) {
    OxTest::TempDir dir;
    const auto target = dir.file("data.bin");
    OxTest::writeFile(target, "old");
    EXPECT_EXIT(writePastTheLimit(target), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(OxTest::readFile(target), "old");
    EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"data.bin"});
}

TEST(FileReplace, LinksStayLinksAndModesAreThoseOfTheFileOrTheUmask) {
    OxTest::TempDir dir;
    const mode_t saved = ::umask(027);
    const bool made = replaceWith(dir.file("new"), "n");
    OxTest::writeFile(dir.file("old"), "o");
    fs::permissions(dir.file("old"), static_cast<fs::perms>(0604));
    const bool replaced = replaceWith(dir.file("old"), "o2");
    ::umask(saved);
    ASSERT_TRUE(made && replaced);
    EXPECT_EQ(modeOf(dir.file("new")), 0640u);
    EXPECT_EQ(modeOf(dir.file("old")), 0604u);

    fs::create_directory(dir.file("real"));
    OxTest::writeFile(dir.file("real/file"), "old");
    fs::create_symlink("real/file", dir.file("link"));
    OxFileReplace f;
    ASSERT_TRUE(f.create(wide(dir.file("link"))));
    EXPECT_EQ(f.replacedPath(), dir.file("real/file").string());
    ASSERT_TRUE(f.write("new") && f.commit());
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(OxTest::readFile(dir.file("real/file")), "new");
    EXPECT_EQ(OxTest::fileNames(dir.file("real")), std::vector<std::string>{"file"});

    // A link to a file not there yet makes the file there.
    fs::create_symlink(dir.file("real/made"), dir.file("ahead"));
    ASSERT_TRUE(replaceWith(dir.file("ahead"), "made"));
    EXPECT_TRUE(fs::is_symlink(dir.file("ahead")));
    EXPECT_EQ(OxTest::readFile(dir.file("real/made")), "made");

    fs::create_symlink("ring2", dir.file("ring1"));
    fs::create_symlink("ring1", dir.file("ring2"));
    OxFileReplace ring;
    EXPECT_FALSE(ring.create(wide(dir.file("ring1"))));
    EXPECT_EQ(ring.errorNumber(), ELOOP);
}

// In a child, as it ends every later replacement of the process: two new versions pending,
// one with a journal beside it, are abandoned.
[[noreturn]] void abandonTwo(const fs::path& dir) {
    OxFileReplace a, b;
    bool ok = a.create(wide(dir / "a.db"), {"-journal"}) && b.create(wide(dir / "b.xlsx")) &&
              b.write("x");
    OxTest::writeFile(a.temporaryPath() + "-journal", "j");
    OxFileReplace::abandonAll();
    ok = ok && OxTest::fileNames(dir).empty();
    ok = ok && !b.commit() && b.errorNumber() == ECANCELED;
    ok = ok && !OxFileReplace().create(wide(dir / "c"));
    std::_Exit(ok ? 0 : 1);
}

TEST(FileReplace, AbandoningRemovesEveryPendingFileAndRefusesMore) {
    OxTest::TempDir dir;
    EXPECT_EXIT(abandonTwo(dir.path()), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(OxTest::fileNames(dir.path()).empty());
}
}  // namespace
