/*
 * Tests of the criteria language and the sort-order parser. The first group works on a single
 * sample row of seven typed columns. matches parses a criteria text, binds each column name to an
 * index and each index to a type through callbacks over that row, and then evaluates it against
 * the row's values. errorOf turns a raised error into its HRESULT, and S_OK means none. The tests
 * also call the static helpers likeMatch and compareValues directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ado/OxAdoCriteria.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoSortOrder.h"
#include "platform/core/OxDateTime.h"
#include "platform/core/OxText.h"

using namespace OxAdo;

namespace {
// A row of named, typed columns to run criteria against.
struct Row {
    std::vector<std::wstring> names;
    std::vector<int> types;
    std::vector<OxVariant> values;

    // The lookup ignores case, so "qty" finds "Qty". It returns -1 for an unknown name, which the
    // test at "Missing = 1" sees as adErrItemNotFound.
    int columnOf(const std::wstring& n) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (OxText::equalsNoCase(names[i], n))
                return static_cast<int>(i);
        return -1;
    }
};

Row sample() {
    // "Big Id" holds a space, so criteria must put it in brackets. Its value is 2^53+1, which a
    // double cannot hold, so the test against ...992 fails only when the comparison keeps 64-bit
    // integers. Note is NULL for the NULL tests, and O'Brien tests the doubled quote.
    return {{L"Name", L"Qty", L"Price", L"Born", L"Flag", L"Note", L"Big Id"},
            {adVarWChar, adInteger, adDouble, adDBTimeStamp, adBoolean, adVarWChar, adBigInt},
            {OxVariant(L"O'Brien"), OxVariant(int32_t{12}), OxVariant(2.5),
             OxVariant(OxDateTime(2020, 12, 31, 10, 0, 0)), OxVariant(true), OxVariant::null(),
             OxVariant(9007199254740993LL)}};
}

bool matches(const std::wstring& criteria, const Row& row = sample()) {
    OxAdoCriteria c = OxAdoCriteria::parse(criteria);
    c.bind([&](const std::wstring& n) { return row.columnOf(n); },
           [&](int i) { return row.types[static_cast<size_t>(i)]; });
    // The value callback returns a reference into the row, so the row has to outlive the call. The
    // default sample() does, because it lives until the full expression ends.
    return c.matches([&](int i) -> const OxVariant& { return row.values[static_cast<size_t>(i)]; });
}

// Only OxComError is caught. A parse or match that raises nothing gives S_OK.
OxHResult errorOf(const std::wstring& criteria) {
    try {
        matches(criteria);
    } catch (const OxComError& e) {
        return e.Error();
    }
    return OxHr::S_OK;
}
}  // namespace

TEST(AdoCriteriaTest, ComparesByTheColumnsType) {
    // Texts without case with the quote doubled inside the literal; numbers by value whatever
    // the user's locale; big integers to their last digit; dates in #...# and quotes, times
    // counting.
    for (const wchar_t* c :
         {L"Name = 'o''brien'", L"Name > 'N'", L"Qty = 12", L"Qty >= 12.0 AND Qty < 13",
          L"Qty = '12'", L"Price > 2.25", L"[Big Id] = 9007199254740993", L"Born > #2020-12-31#",
          L"Born = '2020-12-31 10:00:00'", L"Flag = TRUE", L"Flag <> 0"})
        EXPECT_TRUE(matches(c)) << OxText::toUtf8(c);
    for (const wchar_t* c : {L"Name <> 'O''Brien'", L"[Big Id] = 9007199254740992"})
        EXPECT_FALSE(matches(c)) << OxText::toUtf8(c);
}

TEST(AdoCriteriaTest, NullsAndLike) {
    // A NULL value matches no comparison but the NULL tests.
    for (const wchar_t* c : {L"Note = NULL", L"Note IS NULL", L"Name IS NOT NULL",
                             L"Name LIKE 'o*'", L"Name LIKE '%BRIEN'", L"Name LIKE '*''b*'"})
        EXPECT_TRUE(matches(c)) << OxText::toUtf8(c);
    for (const wchar_t* c :
         {L"Note IS NOT NULL", L"Note <> 'x'", L"Note LIKE '*'", L"Name LIKE 'Bri*'"})
        EXPECT_FALSE(matches(c)) << OxText::toUtf8(c);
    // "*" matches even the empty text. A pattern without wildcards must match the whole text, so
    // "ab" fails on "abc".
    EXPECT_TRUE(OxAdoCriteria::likeMatch(L"", L"*"));
    EXPECT_FALSE(OxAdoCriteria::likeMatch(L"abc", L"ab"));
    // Many wildcards against a long text end quickly.
    EXPECT_FALSE(OxAdoCriteria::likeMatch(std::wstring(3000, L'a'), L"*a*a*a*a*a*a*a*a*b"));
}

TEST(AdoCriteriaTest, GroupsWithAndOrAndParentheses) {
    EXPECT_TRUE(matches(L"(Qty = 1 OR Qty = 12) AND Name LIKE 'O*'"));
    EXPECT_FALSE(matches(L"Qty = 1 OR Qty = 2 OR Qty = 3"));
    // AND binds before OR.
    EXPECT_TRUE(matches(L"Qty = 12 OR Qty = 1 AND Name = 'x'"));
    EXPECT_FALSE(matches(L"(Qty = 12 OR Qty = 1) AND Name = 'x'"));

    // A long chain is not nested: no deep recursion.
    std::wstring chain = L"Qty = 0";
    // 20000 comparisons joined by OR. Only the first one matches.
    for (int i = 1; i < 20000; ++i) chain += L" OR Qty = " + std::to_wstring(i);
    EXPECT_TRUE(matches(chain));
}

TEST(AdoCriteriaTest, BadCriteriaRaiseArgumentErrors) {
    for (const wchar_t* c : {L"Name = 'open", L"Name =", L"= 3", L"Name 'x'", L"(Qty = 1",
                             L"Qty = 1)", L"Qty = abc", L"Born = #not a date#", L"Qty < NULL"})
        EXPECT_EQ(errorOf(c), hresultOf(adErrInvalidArgument)) << OxText::toUtf8(c);
    EXPECT_EQ(errorOf(L"Missing = 1"), hresultOf(adErrItemNotFound));
    // Parentheses nested beyond reason are refused, not followed into a stack overflow.
    EXPECT_EQ(errorOf(std::wstring(100000, L'(') + L"Qty = 1"), hresultOf(adErrInvalidArgument));

    // Text of only spaces parses to empty criteria, not to an error.
    EXPECT_TRUE(OxAdoCriteria::parse(L"  ").empty());
    EXPECT_TRUE(OxAdoCriteria::parse(L"Qty = 1").isSingleComparison());
    EXPECT_FALSE(OxAdoCriteria::parse(L"Qty = 1 AND Qty = 2").isSingleComparison());
}

TEST(AdoCriteriaTest, ValuesOrderNullsFirstThenByKind) {
    // NULL ranks below every value, and it equals an empty OxVariant.
    EXPECT_LT(OxAdoCriteria::compareValues(OxVariant::null(), OxVariant(int32_t{-5})), 0);
    EXPECT_EQ(OxAdoCriteria::compareValues(OxVariant::null(), OxVariant()), 0);
    // Numbers of different types compare by value: int 2 is below double 10.5.
    EXPECT_LT(OxAdoCriteria::compareValues(OxVariant(int32_t{2}), OxVariant(10.5)), 0);
    EXPECT_EQ(OxAdoCriteria::compareValues(OxVariant(L"abc"), OxVariant(L"ABC")), 0);
    EXPECT_LT(OxAdoCriteria::compareValues(OxVariant(false), OxVariant(true)), 0);
    // Byte arrays: a shorter array that is a prefix of the other sorts first.
    EXPECT_LT(
        OxAdoCriteria::compareValues(OxVariant::fromBytes({1, 2}), OxVariant::fromBytes({1, 2, 0})),
        0);
}

TEST(AdoSortOrderTest, ParsesKeysAndDirections) {
    // Brackets keep commas and spaces inside a name ("b, c"). A direction may follow a bracket
    // with no space ("[e]desc"). Spaces around commas are ignored.
    const OxAdoSortOrder s = OxAdoSortOrder::parse(L"a ASC, [b, c] DESC ,d,[e]desc");
    ASSERT_EQ(s.keys().size(), 4u);
    EXPECT_EQ(s.keys()[0].field, L"a");
    EXPECT_FALSE(s.keys()[0].descending);
    EXPECT_EQ(s.keys()[1].field, L"b, c");
    EXPECT_TRUE(s.keys()[1].descending);
    EXPECT_EQ(s.keys()[2].field, L"d");
    EXPECT_EQ(s.keys()[3].field, L"e");
    EXPECT_TRUE(s.keys()[3].descending);
    EXPECT_TRUE(OxAdoSortOrder::parse(L"").empty());
    // An empty key between commas, unbalanced brackets and an empty bracketed name each raise.
    for (const wchar_t* bad : {L"a,,b", L"[a", L"a]b", L"[]"})
        EXPECT_THROW(OxAdoSortOrder::parse(bad), OxComError) << bad;
}
