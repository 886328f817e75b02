// The typed reads (getField) follow one rule on every backend: values convert by the
// library's rules, and a NULL, a missing column or no current row answer false and give the
// empty or zero value.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>

#include "OxQelLib/access/OxQelConnectionADOAccess.h"
#include "OxQelLib/interfaces/OxQelConnectionDefault.h"
#include "OxQelLib/interfaces/OxQelIRecordset.h"
#include "OxQelLib/odbc/OxQelConnectionODBC.h"
#include "OxQelLib/sqlite/OxQelConnectionSQLite.h"
#include "platform/core/OxText.h"
#include "platform/odbc/OdbcTestEnv.h"
#include "support/TestSupport.h"

namespace {
struct Backend {
    const char* name;
    // Opens the file on the backend; the null backend opens nothing and has no rows.
    std::function<std::unique_ptr<OxQelIConnection>(const std::filesystem::path&)> open;
    bool hasRows;
};

std::ostream& operator<<(std::ostream& out, const Backend& b) {
    return out << b.name;
}

const Backend kBackends[] = {
    {"sqlite",
     [](const std::filesystem::path& file) -> std::unique_ptr<OxQelIConnection> {
         auto c = std::make_unique<OxQelConnectionSQLite>();
         return c->openConnection(file.wstring(), L"", L"", L"") ? std::move(c) : nullptr;
     },
     true},
    {"odbc",
     [](const std::filesystem::path& file) -> std::unique_ptr<OxQelIConnection> {
         OdbcTest::Env::get();
         auto c = std::make_unique<OxQelConnectionODBC>();
         return c->openConnection(file.wstring(), L"DRIVER={SQLite3}", L"", L"") ? std::move(c)
                                                                                 : nullptr;
     },
     true},
    {"access",
     [](const std::filesystem::path& file) -> std::unique_ptr<OxQelIConnection> {
         // The same table in an Access file, made through the backend itself.
         const std::wstring mdb = file.wstring() + L".mdb";
         auto c = std::make_unique<OxQelConnectionADOAccess>();
         const bool made =
             c->createDatabase(mdb, L"", L"", L"") && c->openConnection(mdb, L"", L"", L"") &&
             c->execute(L"CREATE TABLE t (i LONG, r DOUBLE, s TEXT(9), n TEXT(9), z TEXT(9))") &&
             c->execute(L"INSERT INTO t VALUES (42, 2.5, 'abc', '17', NULL)");
         return made ? std::move(c) : nullptr;
     },
     true},
    {"null",
     [](const std::filesystem::path&) -> std::unique_ptr<OxQelIConnection> {
         return std::make_unique<OxQelConnectionDefault>();
     },
     false},
};

constexpr long kBefore = 7;

class RecordsetTypedReads : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        const auto file = m_dir.file("reads.db");
        {
            OxQelConnectionSQLite writer;
            ASSERT_TRUE(writer.createDatabase(file.wstring(), L"", L"", L""));
            ASSERT_TRUE(writer.openConnection(file.wstring(), L"", L"", L""));
            ASSERT_TRUE(
                writer.execute(L"CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT, z TEXT)"));
            ASSERT_TRUE(writer.execute(L"INSERT INTO t VALUES (42, 2.5, 'abc', '17', NULL)"));
        }
        m_connection = GetParam().open(file);
        ASSERT_TRUE(m_connection);
        m_rs.reset(m_connection->createOxQelIRecordset());
        ASSERT_TRUE(m_rs);
        ASSERT_EQ(m_rs->openSQL(m_connection.get(), L"SELECT i, r, s, n, z FROM t"),
                  GetParam().hasRows);
    }

    OxTest::TempDir m_dir;
    std::unique_ptr<OxQelIConnection> m_connection;
    std::unique_ptr<OxQelIRecordset> m_rs;
};

// One case: a read by name (or by the name's index) and the output it must give as text;
// one that answers false gives the empty or zero value.
struct Read {
    const char* column;
    enum As { Long, Double, Bool, Text } as;
    bool answers;
    std::wstring gives;
};

std::wstring nothing(Read::As as) {
    switch (as) {
        case Read::Long:
            return L"0";
        case Read::Double:
            return L"0.000000";
        case Read::Bool:
            return L"false";
        default:
            return L"";
    }
}

std::wstring readAs(OxQelIRecordset& rs, const Read& read, bool byIndex, bool& answered) {
    const std::wstring name = OxText::fromUtf8(read.column);
    const long index = static_cast<long>(std::string("irsnz").find(std::tolower(read.column[0])));
    const auto get = [&](auto& value) {
        answered = byIndex ? rs.getField(index, value) : rs.getField(name, value);
    };
    switch (read.as) {
        case Read::Long: {
            long v = kBefore;
            get(v);
            return std::to_wstring(v);
        }
        case Read::Double: {
            double v = kBefore;
            get(v);
            return std::to_wstring(v);
        }
        case Read::Bool: {
            bool v = true;
            get(v);
            return v ? L"true" : L"false";
        }
        default: {
            std::wstring v = L"before";
            get(v);
            return v;
        }
    }
}

TEST_P(RecordsetTypedReads, OneRuleForNullsConversionsAndMissingValues) {
    const Read reads[] = {
        {"z", Read::Long, false, L""},  // NULL is no value: told apart from 0
        {"z", Read::Text, false, L""},  // and from the empty text
        {"z", Read::Bool, false, L""},
        {"n", Read::Long, true, L"17"},  // text to number
        {"s", Read::Long, true, L"0"},   // a text reads its leading digits, none as 0
        {"s", Read::Double, true, L"0.000000"},
        {"i", Read::Text, true, L"42"},  // number to text
        {"r", Read::Text, true, L"2.5"},
        {"r", Read::Double, true, L"2.500000"},
        {"i", Read::Bool, true, L"true"},
        {"I", Read::Long, true, L"42"},  // names regardless of case
        {"s", Read::Text, true, L"abc"},
    };
    for (const Read& read : reads)
        for (const bool byIndex : {false, true}) {
            SCOPED_TRACE(std::string(read.column) + (byIndex ? " by index" : " by name") + " as " +
                         std::to_string(read.as));
            bool answered = false;
            const std::wstring got = readAs(*m_rs, read, byIndex, answered);
            const bool answers = read.answers && GetParam().hasRows;
            EXPECT_EQ(answered, answers);
            EXPECT_EQ(got, answers ? read.gives : nothing(read.as));
        }

    // A missing column and a read with no current row answer false and give nothing.
    long value = kBefore;
    std::wstring text = L"before";
    EXPECT_FALSE(m_rs->getField(L"missing", value));
    EXPECT_FALSE(m_rs->getField(5L, value));
    EXPECT_FALSE(m_rs->getField(-1L, text));
    m_rs->moveNext();
    ASSERT_TRUE(m_rs->getEOF());
    EXPECT_FALSE(m_rs->getField(0L, value));
    EXPECT_FALSE(m_rs->getField(L"i", value));
    EXPECT_FALSE(m_rs->getField(L"s", text));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(text, L"");
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsetTypedReads, testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
