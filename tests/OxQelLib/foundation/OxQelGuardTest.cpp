// Checks that a guarded operation turns an exception into a false or chosen answer and reports it
// once, naming the caller's function, file tag and line, and that real backend failures report
// from their own source lines. A Reports object, made just before the call under test, routes
// reports to a handler that parses each shown text, and its destructor restores the previous
// handler and setting. For backend failures, the reported file tag is mapped to a .cpp file under
// OXQEL_SOURCE_DIR, and that file is scanned to confirm the reported line sits inside the named
// function. This define is the file tag the first test expects in its report.
#define OXQEL_SOURCE_FILE L"OxQelLib/OxQelGuardTest"

#include "OxQelLib/foundation/OxQelGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "OxQelLib/ado/OxQelRecordsetADO.h"
#include "OxQelLib/odbc/OxQelRecordsetODBC.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "OxQelLib/sqlite/OxQelPreparedQuerySQLite.h"
#include "platform/core/OxMessageSink.h"
#include "platform/core/OxText.h"
#include "support/TestSupport.h"

namespace {
struct Report {
    std::string message, function, file;
    int line = 0;
};

// Catches every report shown while it lives, and puts the host's settings back.
class Reports {
public:
    Reports() {
        // Setting 4 sends each report through the message sink, so the handler below sees it.
        OxQel::setDebugInfoType(4);
        m_previous = OxMessageSink::setHandler([this](const std::wstring& text) {
            // A search rather than a full match skips the time stamp in front of the fields; LINE
            // may be negative, since direct writes give -1.
            static const std::regex pattern(
                R"(MESSAGE: (.*) PARAM: .* FUNCTION: (\S+) FILE: (\S+) LINE: (-?\d+)\n$)");
            std::smatch m;
            const std::string utf8 = OxText::toUtf8(text);
            // A text in another layout is kept whole as the message with no function or file, so
            // it still counts in the size checks and fails them visibly.
            if (std::regex_search(utf8, m, pattern))
                m_reports.push_back({m[1], m[2], m[3], std::stoi(m[4])});
            else
                m_reports.push_back({utf8, "", "", 0});
        });
    }
    ~Reports() {
        OxMessageSink::setHandler(m_previous);
        OxQel::setDebugInfoType(3);
    }
    const std::vector<Report>& all() const { return m_reports; }

private:
    std::vector<Report> m_reports;
    OxMessageSink::Handler m_previous;
};

// The source file a report names (OxQelLib/OxQelRecordsetADO is the class's source in its
// backend's folder).
std::filesystem::path sourceOf(const std::string& reportFile) {
    // A tag such as "OxQelLib/OxQelRecordsetADO" gives "OxQelRecordsetADO.cpp", found by a
    // recursive search because class sources sit in their backend's folder; the first match wins.
    const std::string name = std::filesystem::path(reportFile).filename().string() + ".cpp";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(OXQEL_SOURCE_DIR) / "OxQelLib"))
        if (entry.path().filename() == name)
            return entry.path();
    return {};
}

// The function whose definition holds a line of a source file: the last definition that
// starts at the left margin at or above it ("bool Class::name(").
std::string functionAt(const std::filesystem::path& source, int line) {
    std::ifstream in(source);
    std::string text, found;
    // Only lines starting with a letter count, so indented calls inside bodies never match; "bool
    // OxQelRecordsetADO::moveNext() {" gives "OxQelRecordsetADO::moveNext".
    static const std::regex definition(R"(^[A-Za-z].*?\b(\w+::\w+)\()");
    // Reads up to and including the reported line, and each match replaces the last, so the result
    // is the nearest definition above it.
    for (int n = 1; n <= line && std::getline(in, text); ++n) {
        std::smatch m;
        if (std::regex_search(text, m, definition))
            found = m[1];
    }
    return found;
}

// The one report of a failed operation comes from that operation's own source lines.
void expectReportedFrom(const Reports& reports, const std::string& function) {
    ASSERT_EQ(reports.all().size(), 1u);
    const Report& r = reports.all().front();
    EXPECT_EQ(r.function, function);
    const std::filesystem::path source = sourceOf(r.file);
    ASSERT_FALSE(source.empty()) << r.file << " names no source file";
    EXPECT_EQ(functionAt(source, r.line), function) << source << ":" << r.line;
}
}  // namespace

TEST(Guard, AnswersFailureAndReportsTheCallersLine) {
    Reports reports;
    auto fail = []() -> bool { throw std::runtime_error("boom"); };
    // The macro call is on the next line, so matching it shows the guard records its caller's
    // line, not its own.
    const int line = __LINE__ + 1;
    const bool ok = OXQEL_GUARDED(L"Guard::op", L"param", fail);
    EXPECT_FALSE(ok);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].message, "boom");
    EXPECT_EQ(reports.all()[0].function, "Guard::op");
    EXPECT_EQ(reports.all()[0].file, "OxQelLib/OxQelGuardTest");
    EXPECT_EQ(reports.all()[0].line, line);

    // A chosen answer, and a failure its describer calls no failure goes unreported.
    const int answer = OxQel::guarded(
        OXQEL_SITE(L"Guard::op"), L"", [] { return std::wstring(); }, []() -> int { throw 1; }, -1);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(reports.all().size(), 1u);
}

TEST(Guard, ParameterTextIsMadeOnlyOnFailure) {
    Reports reports;
    int made = 0;
    auto param = [&] {
        ++made;
        return std::wstring(L"p");
    };
    // param() is passed as the macro's parameter text; made staying 0 after a success shows it is
    // evaluated only when a report is made.
    EXPECT_TRUE(OXQEL_GUARDED(L"Guard::op", param(), [] { return true; }));
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(OXQEL_GUARDED(L"Guard::op", param(), []() -> bool { throw 1; }));
    EXPECT_EQ(made, 1);
}

TEST(GuardedOperations, SQLiteReportsFromItsSource) {
    OxTest::TempDir dir;
    OxQelConnectionSQLite connection;
    ASSERT_TRUE(connection.openConnection(dir.wfile("g.db"), L"", L"", L""));
    ASSERT_TRUE(connection.execute(L"CREATE TABLE t (d TEXT)"));
    OxQelPreparedQuerySQLite query;
    ASSERT_TRUE(query.setConnection(&connection));
    ASSERT_TRUE(query.prepareQuery(L"INSERT INTO t VALUES (]]]1[[[)"));
    // Made after the setup, so the only report counted is the failed bind.
    Reports reports;
    // An error value has no truth value.
    EXPECT_FALSE(query.bindParameterVariant(1, OxVariant::fromError(1), OxQel::Bool));
    expectReportedFrom(reports, "OxQelPreparedQuerySQLite::bindParameterVariant");
}

TEST(GuardedOperations, ODBCReportsFromItsSource) {
    OxQelRecordsetODBC recordset;
    Reports reports;
    // A recordset never opened cannot move, and that failure must be reported from its own
    // moveNext.
    EXPECT_FALSE(recordset.moveNext());
    expectReportedFrom(reports, "OxQelRecordsetODBC::moveNext");
}

TEST(GuardedOperations, ADOReportsFromItsSource) {
    OxQelRecordsetADO recordset;
    Reports reports;
    EXPECT_FALSE(recordset.moveNext());
    expectReportedFrom(reports, "OxQelRecordsetADO::moveNext");
    EXPECT_TRUE(recordset.getEOF());  // a failed read ends reading loops
}
