// What "oxqel copy" leaves on the disk when it is stopped by a signal or runs out of room,
// and the files it makes: nothing half-written or hidden is ever left, an existing
// destination stays as it was, links stay links, modes are those of ordinary new files.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "OxqelToolTestSupport.h"

namespace fs = std::filesystem;
using OxqelTest::sqliteRows;

namespace {

// A database of one table t with rows of about 330 bytes.
void makeDatabase(const std::string& path, long rows) {
    OxqelTest::sqliteScript(path,
                            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, b BLOB);"
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "WHERE x < " +
                                std::to_string(rows) +
                                ") INSERT INTO t SELECT "
                                "x, printf('row %d', x), randomblob(300) FROM c;");
}

// A database the copies must leave as it is: one table keep of one row.
void makeExisting(const std::string& path) {
    OxqelTest::sqliteScript(path, "CREATE TABLE keep (v TEXT); INSERT INTO keep VALUES ('kept');");
}

// The tables of a SQLite file with their rows, by python's sqlite3 module.
std::string contents(const std::string& file) {
    return sqliteRows(file,
                      "SELECT name, (SELECT count(*) FROM pragma_table_info(name)) FROM "
                      "sqlite_master WHERE type = 'table' ORDER BY name") +
           sqliteRows(file, "SELECT * FROM keep");
}

bool exited(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Sends the signal once a file of the folder other than the source has grown past
// 2 MB: the copy is then under way, far from its end.
std::function<void(pid_t)> signalWhenWriting(const fs::path& dir, const std::string& source,
                                             int sig) {
    return [dir, source, sig](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!exited(pid) && std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().filename() != source && e.is_regular_file(ec) &&
                    e.file_size(ec) > (2u << 20)) {
                    ::kill(pid, sig);
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
}

// "oxqel copy SOURCE TARGET OPTIONS..."
std::vector<std::string> copy(const std::string& source, const std::string& target,
                              const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"copy", source, target};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

class OxqelCopyFiles : public ::testing::Test {
protected:
    OxTest::ProcessResult runTool(std::vector<std::string> args,
                                  std::function<void(pid_t)> whileRunning = {}) {
        args.insert(args.begin(), OXQEL_TOOL);
        OxTest::ProcessOptions options;
        options.whileRunning = std::move(whileRunning);
        return OxTest::run(args, options);
    }

    OxTest::TempDir dir;
};

TEST_F(OxqelCopyFiles, ASignalLeavesNoPartialFileAndNoJournal) {
    const std::string source = dir.file("big.sqlite").string();
    makeDatabase(source, 150000);  // about 50 MB
    struct Case {
        int sig;
        std::vector<std::string> options;
        const char* says;
    };
    for (const Case& c : {Case{SIGINT, {}, "stopped by SIGINT: "},
                          Case{SIGTERM, {"--table", "t"}, "stopped by SIGTERM: "}}) {
        const std::string target = dir.file("copy.sqlite").string();
        const auto r = runTool(copy(source, target, c.options),
                               signalWhenWriting(dir.path(), "big.sqlite", c.sig));
        EXPECT_EQ(r.exitCode, 128 + c.sig) << r.out << r.err;
        EXPECT_EQ(r.err, "oxqel: " + std::string(c.says) + target + " was not made\n");
        EXPECT_EQ(OxTest::fileNames(dir.path()), std::vector<std::string>{"big.sqlite"});
    }

    // Into an existing database the table under way is rolled back, with its journal.
    const std::string existing = dir.file("existing.sqlite").string();
    makeExisting(existing);
    const std::string before = contents(existing);
    const auto r = runTool({"copy", source, existing, "--table", "t"},
                           signalWhenWriting(dir.path(), "big.sqlite", SIGINT));
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
    EXPECT_EQ(r.err, "oxqel: stopped by SIGINT: the table being copied into " + existing +
                         " is rolled back\n");
    EXPECT_EQ(OxTest::fileNames(dir.path()),
              (std::vector<std::string>{"big.sqlite", "existing.sqlite"}));
    EXPECT_EQ(contents(existing), before);
}

// Runs the tool with the folder "small" on a disk of its own of 4 MB: a tmpfs in a private
// mount namespace where the system allows one, else a file-size limit of 4 MB. The files of
// "seed" are put there first; those left afterwards are copied to "left".
class OxqelSmallDisk : public OxqelCopyFiles {
protected:
    void SetUp() override {
        for (const char* d : {"seed", "small", "left"}) fs::create_directory(dir.file(d));
        m_tmpfs =
            OxTest::run({"unshare", "--user", "--map-root-user", "--mount", "true"}).exitCode == 0;
    }

    OxTest::ProcessResult runCramped(std::vector<std::string> tool) {
        const fs::path small = dir.file("small"), left = dir.file("left");
        for (const auto& d : {small, left}) {
            fs::remove_all(d);
            fs::create_directory(d);
        }
        tool.insert(tool.begin(), OXQEL_TOOL);
        if (m_tmpfs) {
            const char* script =
                "mount -t tmpfs -o size=4m oxqel-test \"$1\" || exit 97\n"
                "cp -a \"$2\"/. \"$1\"/\n"
                "small=$1; left=$3; shift 3\n"
                "\"$@\"; status=$?\n"
                "cp -a \"$small\"/. \"$left\"/; exit $status\n";
            std::vector<std::string> argv{"unshare",
                                          "--user",
                                          "--map-root-user",
                                          "--mount",
                                          "sh",
                                          "-c",
                                          script,
                                          "oxqel-test",
                                          small.string(),
                                          dir.file("seed").string(),
                                          left.string()};
            argv.insert(argv.end(), tool.begin(), tool.end());
            const auto r = OxTest::run(argv);
            if (r.exitCode != 97)
                return r;
            m_tmpfs = false;  // no mount allowed here after all
        }
        fs::copy(dir.file("seed"), small, fs::copy_options::recursive);
        std::vector<std::string> argv{
            OXQEL_PYTHON3, "-c",
            "import os, resource, sys\n"
            "resource.setrlimit(resource.RLIMIT_FSIZE, (4 << 20, 4 << 20))\n"
            "os.execv(sys.argv[1], sys.argv[1:])\n"};
        argv.insert(argv.end(), tool.begin(), tool.end());
        const auto r = OxTest::run(argv);
        fs::copy(small, left, fs::copy_options::recursive);
        return r;
    }

    // The one-line failure names the destination and says it does not fit.
    void expectNoRoom(const OxTest::ProcessResult& r, const std::string& target) {
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string line = r.err.substr(r.err.rfind("oxqel: "));
        const std::string says =
            m_tmpfs ? "oxqel: copy failed: the disk holding " + target + " is full ("
                    : "oxqel: copy failed: " + target +
                          " would pass this process's file-size "
                          "limit (";
        EXPECT_EQ(line.rfind(says, 0), 0u) << r.err;
    }

    bool m_tmpfs = false;
};
}  // namespace

TEST_F(OxqelSmallDisk, AFullDiskIsNamedAndLeavesTheDestinationAsItWas) {
    const std::string source = dir.file("source.sqlite").string();
    makeDatabase(source, 25000);  // about 8 MB
    const std::string target = dir.file("small/copy.sqlite").string();
    for (const auto& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--table", "t"}}) {
        expectNoRoom(runCramped(copy(source, target, options)), target);
        EXPECT_EQ(OxTest::fileNames(dir.file("left")), std::vector<std::string>{});
    }

    // An existing destination, written in place or replaced, keeps what it held.
    makeExisting(dir.file("seed/copy.sqlite").string());
    const std::string before = contents(dir.file("seed/copy.sqlite").string());
    for (const auto& options :
         {std::vector<std::string>{"--table", "t"}, std::vector<std::string>{"--replace"}}) {
        expectNoRoom(runCramped(copy(source, target, options)), target);
        EXPECT_EQ(OxTest::fileNames(dir.file("left")), std::vector<std::string>{"copy.sqlite"});
        EXPECT_EQ(contents(dir.file("left/copy.sqlite").string()), before);
    }
}

TEST_F(OxqelCopyFiles, NewFilesGetTheUmasksModeAndLinksStayLinks) {
    const std::string source = dir.file("source.sqlite").string();
    makeDatabase(source, 10);
    const auto withUmask = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"sh", "-c", "umask 027; exec \"$0\" \"$@\"", OXQEL_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        return OxTest::run(argv);
    };
    const auto modeOf = [](const fs::path& p) {
        return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::mask);
    };
    for (const auto& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--table", "t"}}) {
        const std::string target = dir.file("new.sqlite").string();
        fs::remove(target);
        ASSERT_EQ(withUmask(copy(source, target, options)).exitCode, 0);
        EXPECT_EQ(modeOf(target), 0640u);
        EXPECT_EQ(sqliteRows(target, "SELECT count(*) FROM t"), "10\n");
    }

    // A replaced file keeps its mode; a link to it stays a link to the new version.
    fs::create_directory(dir.file("real"));
    const std::string real = dir.file("real/db.sqlite").string();
    fs::copy_file(dir.file("new.sqlite"), real);
    fs::permissions(real, static_cast<fs::perms>(0604));
    fs::create_symlink("real/db.sqlite", dir.file("link.sqlite"));
    ASSERT_EQ(runTool({"sql", source, "INSERT INTO [t] ([v]) VALUES (]]more[[)"}).exitCode, 0);
    const auto r = withUmask({"copy", source, dir.file("link.sqlite").string(), "--replace"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.sqlite")));
    EXPECT_EQ(modeOf(real), 0604u);
    EXPECT_EQ(sqliteRows(real, "SELECT count(*) FROM t"), "11\n");
    EXPECT_EQ(OxTest::fileNames(dir.file("real")), std::vector<std::string>{"db.sqlite"});
}
