/*
 * Checks the marker table: narrow text types get "]]" and "[[", wide ones "]]]" and "[[[", and
 * every other type, including out-of-range values, gets none. It also checks that a triple needs a
 * third "]" after the pair, never found at a negative index, and that every apostrophe is doubled.
 */
#include <gtest/gtest.h>

#include "OxQelLib/foundation/OxQelQueryText.h"

using namespace OxQel;

namespace {
TEST(MarkersTest, ByColumnType) {
    for (FieldType t : {String, Memo, Guid, Char}) {
        EXPECT_EQ(getQueryCharacterBegin(t), L"]]");
        EXPECT_EQ(getQueryCharacterEnd(t), L"[[");
    }
    for (FieldType t : {WString, WMemo, WChar}) {
        EXPECT_EQ(getQueryCharacterBegin(t), L"]]]");
        EXPECT_EQ(getQueryCharacterEnd(t), L"[[[");
    }
    for (FieldType t : {Unknown, Integer, Double, Date, Bool, Binary, static_cast<FieldType>(99)})
        EXPECT_EQ(getQueryCharacterBegin(t), L"");
}

TEST(MarkersTest, TripleBrace) {
    EXPECT_TRUE(Util::haveTripleBrace(L"x]]]y", 1));
    EXPECT_FALSE(Util::haveTripleBrace(L"x]]y", 1));
    EXPECT_FALSE(Util::haveTripleBrace(L"x]]", 1));  // "]]" that ends the text
    EXPECT_FALSE(Util::haveTripleBrace(L"x]]", -1));
}

TEST(MarkersTest, LiteralTextEscaping) {
    EXPECT_EQ(Util::doubleApostrophes(L"it's ''"), L"it''s ''''");
    EXPECT_EQ(Util::doubleApostrophes(L""), L"");
}
}  // namespace
