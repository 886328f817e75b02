/*
 * Pins down the conversion rules of the library's variant helpers: text, bool, double, long,
 * unsigned and date results from each kind of variant, including null, error, decimal, currency
 * and byte values. It also covers the mapping between ADO type codes and library field types, and
 * the column-type and constraint texts built for ADO, Access and SQL Server. Every test runs under
 * a locale set by the fixture, and some tests switch it to show which results depend on it. The
 * last test fixes the buffer ownership of the UTF-8 conversion helper.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include "OxQelLib/foundation/OxQelConvert.h"
#include "OxQelLib/foundation/OxQelUnicodeConvertion.h"
#include "platform/core/OxUserLocale.h"

using namespace OxQel;

namespace {
class ConvertTest : public ::testing::Test {
protected:
    // The tests start in en_US, and m_locale.use switches locale partway through a test.
    OxTest::ScopedLocale m_locale{"en_US"};
};

// Only lo64, scale and sign are set, so the value is mantissa / 10^scale: 12345 at scale 2,
// negative, is -123.45.
OxDecimal decimal(uint64_t mantissa, uint8_t scale, bool negative = false) {
    OxDecimal d;
    d.lo64 = mantissa;
    d.scale = scale;
    d.sign = negative ? OxDecimal::kNegative : 0;
    return d;
}

TEST_F(ConvertTest, ToStringAlwaysWritesAPoint) {
    EXPECT_EQ(_variantToString(OxVariant::null()), L"");
    EXPECT_EQ(_variantToString(OxVariant()), L"");
    EXPECT_EQ(_variantToString(OxVariant(L"a,b")), L"a,b");
    EXPECT_EQ(_variantToString(OxVariant(42)), L"42");
    // Under a comma-decimal locale the double still comes out with a point.
    m_locale.use("de_DE.UTF-8");
    EXPECT_EQ(_variantToString(OxVariant(1.5)), L"1.5");
    EXPECT_EQ(_variantToString(OxVariant(2.25f)), L"2.25");
    std::wstring out = L"old";
    _variantToString(OxVariant(7), out);
    EXPECT_EQ(out, L"7");
    // Converting an error variant to text throws instead of returning text.
    EXPECT_THROW(_variantToString(OxVariant::fromError(5)), OxComError);
}

TEST_F(ConvertTest, ToBoolRules) {
    auto b = [](const OxVariant& v) {
        bool out = false;
        _variantToBool(v, out);
        return out;
    };
    // "true" does not parse as a number, so it reads as 0 and gives false.
    EXPECT_FALSE(b(OxVariant(L"true")));  // text reads as a number
    EXPECT_TRUE(b(OxVariant(L"2")));
    EXPECT_TRUE(b(OxVariant(L"1")));
    EXPECT_FALSE(b(OxVariant(L"")));
    EXPECT_TRUE(b(OxVariant(int16_t{-1})));
    EXPECT_TRUE(b(OxVariant(0.25)));
    EXPECT_FALSE(b(OxVariant(0.0f)));
    EXPECT_TRUE(b(OxVariant(int64_t{1} << 40)));
    EXPECT_FALSE(b(OxVariant()));
    bool out;
    // Null throws in the plain helper, while the try form reports it by returning false.
    EXPECT_THROW(_variantToBool(OxVariant::null(), out), OxComError);
    EXPECT_FALSE(Util::tryVariantToBool(OxVariant::null(), out));
}

TEST_F(ConvertTest, ToDoubleRules) {
    auto d = [](const OxVariant& v) {
        double out = -99;
        _variantToDouble(v, out);
        return out;
    };
    EXPECT_EQ(d(OxVariant::null()), 0.0);
    // A true variant reads as -1, the COM value of true.
    EXPECT_EQ(d(OxVariant(true)), -1.0);
    EXPECT_EQ(d(OxVariant(uint8_t{200})), 200.0);
    // "1,5" gives 1.5 even under en_US.
    EXPECT_EQ(d(OxVariant(L"1,5")), 1.5);
    // Leading spaces are skipped and trailing text after the number is dropped.
    EXPECT_EQ(d(OxVariant(L" -2.5e2xyz")), -250.0);
    EXPECT_EQ(d(OxVariant(L"abc")), 0.0);
    EXPECT_EQ(d(OxVariant::fromDate(44196.25)), 44196.25);
    EXPECT_EQ(d(OxVariant(decimal(12345, 2, true))), -123.45);
    // The whole 96-bit mantissa counts, not only its low 32 bits.
    EXPECT_EQ(d(OxVariant(decimal(10000000000ull, 4))), 1000000.0);
    EXPECT_EQ(d(OxVariant(int64_t{1} << 53)), 9007199254740992.0);
    // Currency counts ten-thousandths, so 12345 reads as 1.2345.
    EXPECT_EQ(d(OxVariant::fromCurrency(12345)), 1.2345);
    EXPECT_EQ(d(OxVariant::fromBytes("ab", 2)), 0.0);
    m_locale.use("fr_FR");
    EXPECT_EQ(d(OxVariant(L"3,25")), 3.25);
}

TEST_F(ConvertTest, ToLongRules) {
    auto l = [](const OxVariant& v) {
        long out = -99;
        _variantToLong(v, out);
        return out;
    };
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(l(OxVariant(2.9)), 2);
    EXPECT_EQ(l(OxVariant(-2.9)), -2);
    EXPECT_EQ(l(OxVariant(L"  42abc")), 42);
    EXPECT_EQ(l(OxVariant(L"x")), 0);
    EXPECT_EQ(l(OxVariant::null()), 0);
    EXPECT_EQ(l(OxVariant(true)), -1);
    EXPECT_EQ(l(OxVariant(decimal(299, 2))), 2);
    EXPECT_EQ(l(OxVariant(decimal(299, 2, true))), -2);
    // This check and the ones after it assume a 64-bit long.
    EXPECT_EQ(l(OxVariant(uint32_t{4000000000u})), 4000000000L);
    EXPECT_EQ(l(OxVariant(int64_t{-1} << 40)), -(1L << 40));
    EXPECT_EQ(l(OxVariant(L"-9000000000")), -9000000000L);
    EXPECT_EQ(l(OxVariant::fromDate(44196.75)), 44196);
    // The currency value -25000 is -2.5, and cutting toward zero gives -2.
    EXPECT_EQ(l(OxVariant::fromCurrency(-25000)), -2);
}

TEST_F(ConvertTest, ToULongReportsFailure) {
    // Here true comes back for the empty string, null, a negative value and a value past 32 bits,
    // and out is checked as 0 after the empty string, null and the too-large text; text with a
    // numeric prefix, a large value that fits and a fraction return false.
    uint32_t out = 7;
    EXPECT_FALSE(_variantToULong(OxVariant(L"12abc"), out));
    EXPECT_EQ(out, 12u);
    EXPECT_TRUE(_variantToULong(OxVariant(L""), out));
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(_variantToULong(OxVariant::null(), out));
    EXPECT_EQ(out, 0u);
    // 4000000000 still fits in 32 unsigned bits, so it is kept as it is.
    EXPECT_FALSE(_variantToULong(OxVariant(uint32_t{4000000000u}), out));
    EXPECT_EQ(out, 4000000000u);
    EXPECT_FALSE(_variantToULong(OxVariant(17.4), out));
    EXPECT_EQ(out, 17u);
    EXPECT_TRUE(_variantToULong(OxVariant(-1), out));
    EXPECT_TRUE(
        _variantToULong(OxVariant(L"4294967296"), out));  // too big is a failure, not a wrap
    EXPECT_EQ(out, 0u);
}

TEST_F(ConvertTest, ToDateRules) {
    OxDateTime out;
    // An eight-digit text is read as year, month and day.
    _variantToDate(OxVariant(L"20201231"), out);
    EXPECT_EQ(out.getStatus(), OxDateTime::valid);
    EXPECT_EQ(out.format(L"%Y-%m-%d"), L"2020-12-31");
    _variantToDate(OxVariant(20201231), out);  // a number that is no day count
    EXPECT_EQ(out.format(L"%Y-%m-%d"), L"2020-12-31");
    // A non-integer number is taken as a serial day count and kept exactly.
    _variantToDate(OxVariant(44196.5), out);
    EXPECT_DOUBLE_EQ(out.serial(), 44196.5);
    OxDateTime kept(100.0);
    // Null leaves the target unchanged.
    _variantToDate(OxVariant::null(), kept);
    EXPECT_DOUBLE_EQ(kept.serial(), 100.0);
    _variantToDate(OxVariant(L"no date"), out);
    EXPECT_EQ(out.getStatus(), OxDateTime::invalid);
    // A text that is no date leaves the result invalid with serial 0.
    EXPECT_DOUBLE_EQ(out.serial(), 0.0);
    _variantToDate(OxVariant(L"99991231"), out);
    EXPECT_EQ(out.getStatus(), OxDateTime::valid);
    _variantToDate(OxVariant(L"12345678"), out);  // 1234/56/78 is no date
    EXPECT_EQ(out.getStatus(), OxDateTime::invalid);
}

TEST_F(ConvertTest, AdoTypeMaps) {
    // An unknown ADO code falls back to Integer.
    EXPECT_EQ(ADODBTypeToQelFieldType(-9999), Integer);
    EXPECT_EQ(ADODBTypeToQelFieldType(6), Unknown);  // currency has no library type
    EXPECT_EQ(ADODBTypeToQelFieldType(205), Integer);
    EXPECT_EQ(ADODBTypeToQelFieldType(131), Integer);
    EXPECT_EQ(ADODBTypeToQelFieldType(135), Date);
    EXPECT_EQ(ADODBTypeToQelFieldType(129), Char);
    EXPECT_EQ(ADODBTypeToQelFieldType(203), WMemo);
    EXPECT_EQ(QelFieldTypeToADODBType(Binary), 72);
    EXPECT_EQ(QelFieldTypeToADODBType(Char), 200);
    EXPECT_EQ(QelFieldTypeToADODBType(WChar), 130);
    EXPECT_EQ(QelFieldTypeToADODBType(Unknown), 0);
    EXPECT_EQ(QelFieldTypeToADODBType(42), 0);
    // Every library type that maps to ADO maps back to itself, but the ones ADO merges.
    for (int t = Integer; t <= WChar; ++t) {
        // Char is written out as 200, while 129 is the code that reads back as Char.
        if (t == Binary || t == Char)
            continue;
        EXPECT_EQ(ADODBTypeToQelFieldType(QelFieldTypeToADODBType(t)), t) << t;
    }
    EXPECT_TRUE(isStringType(Char));
    // Only the narrow string types count as strings; WMemo does not.
    EXPECT_FALSE(isStringType(WMemo));
}

TEST_F(ConvertTest, SqlTypeTextsAndColumnClauses) {
    EXPECT_EQ(ADO::getStrSQLFieldType(String, 40), L"VARCHAR (40)");
    EXPECT_EQ(ADO::getStrSQLFieldType(WChar, 3), L"NCHAR (3)");
    // Types with no generic ADO text yield an empty string.
    EXPECT_EQ(ADO::getStrSQLFieldType(Bool, 0), L"");
    EXPECT_EQ(ADO::getStrSQLFieldType(WMemo, 0), L"");
    EXPECT_EQ(Access::getStrSQLFieldType(Bool, 0), L"BYTE");
    EXPECT_EQ(SQLServer::getStrSQLFieldType(Bool, 0), L"BIT");
    EXPECT_EQ(Access::formatStrFieldType(WString, 50, L"x", true), L"NVARCHAR (50) NOT NULL");
    EXPECT_EQ(Access::formatStrFieldType(Date, 0, L"", false), L"DATETIME NULL");
    EXPECT_EQ(Access::formatStrFieldType(Guid, 0, L"", true), L"UNIQUEIDENTIFIER");
    // The Access form writes Binary as UNIQUEIDENTIFIER too.
    EXPECT_EQ(Access::formatStrFieldType(Binary, 0, L"", false), L"UNIQUEIDENTIFIER NOT NULL");
    EXPECT_EQ(Access::formatStrFieldType(WMemo, 0, L"", false), L"");
    // Guid without nullability gets a named constraint whose default is NEWID(); the constraint
    // name is DF_, the table name, "_" and the field name.
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", Guid, 0, L"", false),
              L"UNIQUEIDENTIFIER NOT NULL CONSTRAINT [DF_t_f] DEFAULT NEWID()");
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", Guid, 0, L"", true), L"UNIQUEIDENTIFIER");
    // The default "\"\"" becomes the empty literal '' in the clause.
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", String, 10, L"\"\"", true),
              L"VARCHAR (10)  CONSTRAINT [DF_t_f] DEFAULT '' ");
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", Integer, 0, L"0", false),
              L"INT NOT NULL CONSTRAINT [DF_t_f] DEFAULT 0 ");
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", Date, 0, L"GETDATE()", false),
              L"DATETIME NULL");
    // Names of any spelling stay one name; a column without a default gets no DEFAULT,
    // which alone would be no SQL; long texts get the server's long types.
    EXPECT_EQ(SQLServer::formatStrFieldConstraint(L"Order Details", L"a]b"),
              L"CONSTRAINT [DF_Order Details_a]]b]");
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", Integer, 0, L"", false), L"INT NOT NULL");
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", WString, 5, L"", true), L"NVARCHAR (5)");
    EXPECT_EQ(SQLServer::formatStrFieldType(L"t", L"f", WMemo, 0, L"", false),
              L"NVARCHAR (MAX) NOT NULL");
    EXPECT_EQ(SQLServer::getStrSQLFieldType(Memo, 0), L"VARCHAR (MAX)");
    // The ACE driver check is expected to be false on the machine running these tests.
    EXPECT_FALSE(_checkACEDriverInstalled());
}

TEST_F(ConvertTest, UnicodeConvertionOwnsItsBufferAlone) {
    OxQelUnicodeConvertion a(std::wstring(L"\u00e9t\u00e9"));
    // The 3-character text becomes 5 bytes of UTF-8, because each "é" takes two bytes.
    EXPECT_STREQ(static_cast<const char*>(a), "\xC3\xA9t\xC3\xA9");
    OxQelUnicodeConvertion b(std::move(a));
    // After a move, only the destination holds the buffer and the source yields null.
    EXPECT_EQ(static_cast<const char*>(a), nullptr);
    EXPECT_EQ(b.size(), 5u);
    OxQelUnicodeConvertion none(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(static_cast<const char*>(none), nullptr);
    // Copying is ruled out at compile time, so a buffer never has two owners.
    static_assert(!std::is_copy_constructible_v<OxQelUnicodeConvertion>);
}
}  // namespace
