/*
 * Checks OxVariant: owned text and bytes across copies and moves, and integers keeping their
 * width. Most tests convert between text, numbers, booleans, decimals, currency, dates and byte
 * arrays. changedType returns a new variant and throws OxComError on failure, tryChangeType
 * returns the OxHResult instead, and changeType converts in place. The fixture pins en_US, and
 * useDecimalComma switches to de_DE, so separators and date order are known in each test.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstring>
#include <limits>

#include "platform/core/OxUserLocale.h"
#include "platform/core/OxVariant.h"

namespace {
// Every test runs under a known locale and restores the one it found.
class VariantTest : public ::testing::Test {
protected:
    void useDecimalComma() { m_locale.use("de_DE.UTF-8"); }

    // Returns tryChangeType's code with a scratch output, so failures compare as codes without
    // exceptions.
    static OxHResult changeFails(const OxVariant& v, uint16_t vt) {
        OxVariant out;
        return v.tryChangeType(vt, out);
    }
    OxTest::ScopedLocale m_locale{"en_US"};
};

TEST_F(VariantTest, StorageCopiesAndMovesOwnedValues) {
    OxVariant text(L"abc\u00e9\U0001F600");
    OxVariant copy = text;
    EXPECT_EQ(copy.bstr(), L"abc\u00e9\U0001F600");
    OxVariant moved = std::move(copy);
    EXPECT_EQ(moved, text);
    // A moved-from variant is left empty.
    EXPECT_TRUE(copy.isEmpty());

    const uint8_t raw[] = {0, 1, 0, 255};
    OxVariant bytes = OxVariant::fromBytes(raw, sizeof raw);
    OxVariant bytesCopy(bytes);
    ASSERT_EQ(bytesCopy.bytesSize(), 4u);
    EXPECT_EQ(std::memcmp(bytesCopy.bytesData(), raw, 4), 0);
    EXPECT_EQ(bytesCopy.vt(), VT_ARRAY | VT_UI1);

    bytes = text;  // a byte array replaced by a text frees the array
    EXPECT_EQ(bytes.vt(), VT_BSTR);
    // A null text pointer gives a null variant, not empty text.
    EXPECT_TRUE(OxVariant(static_cast<const wchar_t*>(nullptr)).isNull());
}

TEST_F(VariantTest, IntegersKeepTheirWidth) {
    EXPECT_EQ(OxVariant::fromInteger(7).vt(), VT_I4);
    // fromInteger picks VT_I4 when the value fits in 32 bits; 1 << 40 does not, so it takes VT_I8.
    EXPECT_EQ(OxVariant::fromInteger(int64_t{1} << 40).vt(), VT_I8);
    EXPECT_EQ(OxVariant::fromInteger(int64_t{1} << 40).llVal(), int64_t{1} << 40);
    EXPECT_EQ(OxVariant(int16_t{-3}).iVal(), -3);
    EXPECT_EQ(OxVariant(true).boolVal(), VARIANT_TRUE);
}

TEST_F(VariantTest, NumbersToTextUseTheLocaleSeparator) {
    EXPECT_EQ(OxVariant(1.5).changedType(VT_BSTR).bstr(), L"1.5");
    EXPECT_EQ(OxVariant(0.1).changedType(VT_BSTR).bstr(), L"0.1");
    EXPECT_EQ(OxVariant(1e20).changedType(VT_BSTR).bstr(), L"1E+20");
    // Text keeps 15 significant digits, switching to exponent form for large values.
    EXPECT_EQ(OxVariant(123456789012345678.0).changedType(VT_BSTR).bstr(), L"1.23456789012346E+17");
    // A float prints from its own precision as 1.1, not its widened double digits.
    EXPECT_EQ(OxVariant(1.1f).changedType(VT_BSTR).bstr(), L"1.1");
    EXPECT_EQ(OxVariant(-42).changedType(VT_BSTR).bstr(), L"-42");
    EXPECT_EQ(OxVariant(true).changedType(VT_BSTR).bstr(), L"-1");
    EXPECT_EQ(OxVariant::fromCurrency(-12345).changedType(VT_BSTR).bstr(), L"-1.2345");
    useDecimalComma();
    EXPECT_EQ(OxVariant(1.5).changedType(VT_BSTR).bstr(), L"1,5");
    EXPECT_EQ(OxVariant::fromCurrency(25000).changedType(VT_BSTR).bstr(), L"2,5");
}

TEST_F(VariantTest, TextToNumbersFollowsTheLocale) {
    // Surrounding spaces and the locale's thousands separator are accepted.
    EXPECT_DOUBLE_EQ(OxVariant(L" 1,234.5 ").changedType(VT_R8).dblVal(), 1234.5);
    EXPECT_EQ(OxVariant(L"-17").changedType(VT_I4).lVal(), -17);
    EXPECT_EQ(OxVariant(L"2.5").changedType(VT_I4).lVal(), 2);  // ties go to even
    // 3.5 goes up to even 4, and 2.5 goes down to even 2.
    EXPECT_EQ(OxVariant(L"3.5").changedType(VT_I4).lVal(), 4);
    EXPECT_EQ(changeFails(OxVariant(L"12abc"), VT_I4), OxHr::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(changeFails(OxVariant(L""), VT_R8), OxHr::DISP_E_TYPEMISMATCH);
    // Text that is a number but too big overflows, unlike junk or empty text, which is a type
    // mismatch.
    EXPECT_EQ(changeFails(OxVariant(L"99999999999"), VT_I4), OxHr::DISP_E_OVERFLOW);
    // INT64_MAX comes back exactly, which a trip through double could not give.
    EXPECT_EQ(OxVariant(L"9223372036854775807").changedType(VT_I8).llVal(), INT64_MAX);
    useDecimalComma();
    // In de_DE the dot groups thousands and the comma marks decimals.
    EXPECT_DOUBLE_EQ(OxVariant(L"1.234,5").changedType(VT_R8).dblVal(), 1234.5);
    EXPECT_DOUBLE_EQ(OxVariant(L"1,5").changedType(VT_R8).dblVal(), 1.5);
}

TEST_F(VariantTest, BooleansAndEmptyAndNull) {
    EXPECT_EQ(OxVariant(L"True").changedType(VT_BOOL).boolVal(), VARIANT_TRUE);
    EXPECT_EQ(OxVariant(L"false").changedType(VT_BOOL).boolVal(), VARIANT_FALSE);
    // Any nonzero number, even as text, is true.
    EXPECT_EQ(OxVariant(L"2").changedType(VT_BOOL).boolVal(), VARIANT_TRUE);
    EXPECT_EQ(OxVariant(0.0).changedType(VT_BOOL).boolVal(), VARIANT_FALSE);
    EXPECT_EQ(OxVariant(true).changedType(VT_I4).lVal(), -1);
    // Empty converts to 0 or to empty text, but null fails for every target, and changedType
    // throws on it.
    EXPECT_EQ(OxVariant().changedType(VT_I4).lVal(), 0);
    EXPECT_EQ(OxVariant().changedType(VT_BSTR).bstr(), L"");
    EXPECT_EQ(changeFails(OxVariant::null(), VT_I4), OxHr::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(changeFails(OxVariant::null(), VT_BSTR), OxHr::DISP_E_TYPEMISMATCH);
    EXPECT_THROW(OxVariant::null().changedType(VT_BOOL), OxComError);
}

TEST_F(VariantTest, RangesAreChecked) {
    EXPECT_EQ(changeFails(OxVariant(int32_t{-1}), VT_UI4), OxHr::DISP_E_OVERFLOW);
    EXPECT_EQ(changeFails(OxVariant(300), VT_UI1), OxHr::DISP_E_OVERFLOW);
    // A double too large for a float or for any date overflows, and so does NaN to an integer.
    EXPECT_EQ(changeFails(OxVariant(1e300), VT_R4), OxHr::DISP_E_OVERFLOW);
    EXPECT_EQ(changeFails(OxVariant(1e300), VT_DATE), OxHr::DISP_E_OVERFLOW);
    EXPECT_EQ(changeFails(OxVariant(std::numeric_limits<double>::quiet_NaN()), VT_I8),
              OxHr::DISP_E_OVERFLOW);
    EXPECT_EQ(OxVariant(65535).changedType(VT_UI2).uiVal(), 65535);
    EXPECT_EQ(changeFails(OxVariant(65536), VT_UI2), OxHr::DISP_E_OVERFLOW);
    // 99 is not a known type, so the code is bad vartype rather than a mismatch.
    EXPECT_EQ(changeFails(OxVariant(1), 99), OxHr::DISP_E_BADVARTYPE);
}

TEST_F(VariantTest, DecimalsAndCurrencyStayExact) {
    // 1000000.0000 needs more than the low 32 bits of the mantissa.
    OxDecimal d;
    d.scale = 4;
    // 10000000000 at scale 4 is 1000000; it exceeds 2^32, about 4.29e9.
    d.lo64 = 10000000000ull;
    EXPECT_EQ(OxVariant(d).changedType(VT_BSTR).bstr(), L"1000000");
    EXPECT_EQ(OxVariant(d).changedType(VT_I4).lVal(), 1000000);
    OxDecimal big;
    // With hi32 1 and lo64 0 the mantissa is 2^64, which prints in full but cannot fit in VT_I8.
    big.hi32 = 1;
    big.lo64 = 0;
    big.sign = OxDecimal::kNegative;
    EXPECT_EQ(OxVariant(big).changedType(VT_BSTR).bstr(), L"-18446744073709551616");
    EXPECT_EQ(changeFails(OxVariant(big), VT_I8), OxHr::DISP_E_OVERFLOW);
    // 12.3456 scaled by 10000 is 123456.
    EXPECT_EQ(OxVariant(L"12.3456").changedType(VT_CY).cyVal(), 123456);
    // 0.1 becomes 1 at scale 1, the shortest decimal form rather than the double's binary
    // expansion.
    const OxDecimal fromDouble = OxVariant(0.1).changedType(VT_DECIMAL).decVal();
    EXPECT_EQ(fromDouble.scale, 1);
    EXPECT_EQ(fromDouble.lo64, 1u);
    EXPECT_EQ(OxVariant::fromCurrency(15000).changedType(VT_I4).lVal(), 2);  // 1.5 rounds to even
    // Text becomes a decimal digit for digit, also beyond what a double holds.
    for (const wchar_t* text : {L"-123456789012345678.0123456789", L"79228162514264337593543950335",
                                L"0.0000000000000000000000000001", L"1.50"})
        EXPECT_EQ(OxVariant(text).changedType(VT_DECIMAL).changedType(VT_BSTR).bstr(),
                  std::wstring(text) == L"1.50" ? L"1.5" : text);
    EXPECT_EQ(OxVariant(L"1.25e3").changedType(VT_DECIMAL).changedType(VT_BSTR).bstr(), L"1250");
    // One more than the largest value accepted above overflows.
    EXPECT_EQ(changeFails(OxVariant(L"79228162514264337593543950336"), VT_DECIMAL),
              OxHr::DISP_E_OVERFLOW);
}

TEST_F(VariantTest, DatesConvertBothWays) {
    const OxVariant date = OxVariant::fromDate(44196.5);  // 2020-12-31 12:00
    EXPECT_EQ(date.changedType(VT_BSTR).bstr(), L"12/31/2020 12:00:00");
    EXPECT_DOUBLE_EQ(OxVariant(L"2020/12/31").changedType(VT_DATE).date(), 44196.0);
    EXPECT_DOUBLE_EQ(OxVariant(L"12/31/2020 12:00").changedType(VT_DATE).date(), 44196.5);
    EXPECT_DOUBLE_EQ(date.changedType(VT_R8).dblVal(), 44196.5);
    EXPECT_EQ(changeFails(OxVariant(L"not a date"), VT_DATE), OxHr::DISP_E_TYPEMISMATCH);
    m_locale.use("en_GB");
    EXPECT_EQ(date.changedType(VT_BSTR).bstr(), L"31/12/2020 12:00:00");
    EXPECT_DOUBLE_EQ(OxVariant(L"31/12/2020").changedType(VT_DATE).date(), 44196.0);
}

TEST_F(VariantTest, BytesAndTextInterchangeAsUtf16) {
    // Text becomes UTF-16 bytes: 2 for A and 4 for the surrogate pair, 6 in all.
    const OxVariant bytes = OxVariant(L"A\U0001F600").changedType(VT_ARRAY | VT_UI1);
    EXPECT_EQ(bytes.bytesSize(), 6u);
    EXPECT_EQ(bytes.changedType(VT_BSTR).bstr(), L"A\U0001F600");
    EXPECT_EQ(changeFails(bytes, VT_I4), OxHr::DISP_E_TYPEMISMATCH);
}

TEST_F(VariantTest, FailedChangeLeavesTheVariantAlone) {
    OxVariant v(L"abc");
    EXPECT_THROW(v.changeType(VT_R8), OxComError);
    EXPECT_EQ(v.bstr(), L"abc");
    try {
        v.changeType(VT_I4);
    } catch (const OxComError& e) {
        EXPECT_EQ(e.Error(), OxHr::DISP_E_TYPEMISMATCH);
        EXPECT_EQ(e.Description(), L"Type mismatch.");
    }
}
}  // namespace
