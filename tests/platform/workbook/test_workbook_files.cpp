// Every workbook in the shared test data, read by us and by an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "WorkbookTestSupport.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Files no reader may read: the error each must give.
struct Refused {
    const char* file;
    OxWorkbookError::Code code;
};
// The encrypted files and the as3xls_BIFF2 to BIFF4 files are kept out of the comparison below,
// and each must fail to open with the code listed.
const Refused kRefused[] = {
    {"xls/Test_git_issue_242_std_rc4_pwd_password.xls", OxWorkbookError::Encrypted},
    {"xls/Test_git_issue_242_xor_pwd_password.xls", OxWorkbookError::Encrypted},
    {"xlsx/agile_AES256_SHA512_CBC_pwd_password.xlsx", OxWorkbookError::Encrypted},
    {"xlsx/standard_AES128_SHA1_ECB_pwd_password.xlsx", OxWorkbookError::Encrypted},
    {"xls/as3xls_BIFF2.xls", OxWorkbookError::Unsupported},
    {"xls/as3xls_BIFF3.xls", OxWorkbookError::Unsupported},
    {"xls/as3xls_BIFF4.xls", OxWorkbookError::Unsupported},
};

// Compares the path relative to the test data folder, for example "xls/as3xls_BIFF2.xls".
bool refused(const std::string& rel) {
    return std::any_of(std::begin(kRefused), std::end(kRefused),
                       [&](const Refused& r) { return rel == r.file; });
}

// Lists the regular files directly inside the xls and xlsx folders, minus the refused ones.
std::vector<std::string> readableFiles() {
    std::vector<std::string> files;
    for (const char* dir : {"xls", "xlsx"}) {
        const fs::path base = fs::path(OXQEL_TESTDATA_DIR) / dir;
        std::error_code ec;
        // With the error_code overload, a missing folder yields no entries instead of throwing
        // while the test list is built.
        for (const auto& e : fs::directory_iterator(base, ec)) {
            const std::string rel = std::string(dir) + "/" + e.path().filename().string();
            if (e.is_regular_file() && !refused(rel))
                files.push_back(rel);
        }
    }
    // Directory order is unspecified, so sorting keeps the test instances in the same order on
    // every run.
    std::sort(files.begin(), files.end());
    return files;
}

// gtest parameter names allow only letters, digits and underscores, so "xls/a-b.xls" becomes
// "xls_a_b_xls".
std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}
}  // namespace

class WorkbookRealFile : public testing::TestWithParam<std::string> {};

TEST_P(WorkbookRealFile, MatchesAnIndependentReader) {
    // With no reader given, the script tries its usual order.
    OxWorkbookTest::expectReadersAgree(OxTest::testdata(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, WorkbookRealFile, testing::ValuesIn(readableFiles()),
                         testName);

TEST(WorkbookFiles, EncryptedAndOldFilesGiveClearErrors) {
    // open must return null and set both the listed code and a non-empty message.
    for (const auto& r : kRefused) {
        OxWorkbookError error;
        auto reader = OxWorkbookReader::open(OxTest::testdata(r.file).wstring(), error);
        EXPECT_FALSE(reader) << r.file;
        EXPECT_EQ(error.code(), r.code) << r.file << ": " << OxText::toUtf8(error.message());
        EXPECT_FALSE(error.message().empty());
    }
}

TEST(WorkbookFiles, DateSystemsAndDefinedNames) {
    OxWorkbookError error;
    // Opens three files: one whose info reports the 1904 date system, one read as version 5, and
    // one whose single defined name is checked field by field. error is reused across opens and
    // read only after a failure.
    auto mac =
        OxWorkbookReader::open(OxTest::testdata("xls/utf8-sheet-names.xls").wstring(), error);
    ASSERT_TRUE(mac) << OxText::toUtf8(error.message());
    EXPECT_TRUE(mac->info().date1904);
    EXPECT_EQ(mac->info().biffVersion, 8);

    auto old = OxWorkbookReader::open(
        OxTest::testdata("xls/Test_git_issue_231_NoCodePage.xls").wstring(), error);
    ASSERT_TRUE(old) << OxText::toUtf8(error.message());
    EXPECT_EQ(old->info().biffVersion, 5);

    auto strict =
        OxWorkbookReader::open(OxTest::testdata("xlsx/strict_iso_paths.xlsx").wstring(), error);
    ASSERT_TRUE(strict) << OxText::toUtf8(error.message());
    ASSERT_EQ(strict->info().names.size(), 1u);
    EXPECT_EQ(strict->info().names[0].name, L"_xlnm._FilterDatabase");
    EXPECT_EQ(strict->info().names[0].formula, L"ml_out!$A$1:$R$76");
    EXPECT_EQ(strict->info().names[0].sheet, 0);
    EXPECT_TRUE(strict->info().names[0].hidden);
}

TEST(WorkbookFiles, SheetsAreReadOneRowAtATimeInOrder) {
    OxWorkbookError error;
    auto r = OxWorkbookReader::open(OxTest::testdata("xls/sst_continue.xls").wstring(), error);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->beginSheet(0));
    OxWorkbookRow row;
    int64_t last = -1;
    size_t rows = 0;
    while (r->nextRow(row)) {
        // Row indexes must rise strictly; last starts at -1 so that row 0 passes.
        EXPECT_GT(static_cast<int64_t>(row.index), last);
        last = row.index;
        ++rows;
    }
    EXPECT_FALSE(r->error());
    EXPECT_EQ(rows, 136u);
    // A second pass over the same sheet gives the same rows.
    ASSERT_TRUE(r->beginSheet(0));
    size_t again = 0;
    while (r->nextRow(row)) ++again;
    EXPECT_EQ(again, rows);
    // A failed beginSheet reports the Invalid code through the same error() that the row loop
    // uses.
    EXPECT_FALSE(r->beginSheet(5));
    EXPECT_EQ(r->error().code(), OxWorkbookError::Invalid);
}
