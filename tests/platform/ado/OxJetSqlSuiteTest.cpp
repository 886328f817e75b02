// The Jet dialect through the file provider: each construct and function against values
// computed by hand, and each construct it does not run answering an error that names it.
// The statements run on a copy of an Access file whose writes go to a recording writer.

#include <gtest/gtest.h>

#include "FileProviderTestSupport.h"
#include "platform/ado/OxAdoDefs.h"
#include "platform/ado/OxAdoField.h"
#include "platform/ado/OxFileStoreAccess.h"
#include "platform/core/OxDateTime.h"

using FileTest::errorOf;
using FileTest::query;
using FileTest::run;
using FileTest::scalar;

namespace {
// Test fixture: each test gets a fresh copy of the Access file in its own temporary directory. The
// store's writer is replaced by a counting lambda, so tests can check when the provider hands over
// a file image: at close, or at a transaction commit. The counters are members because the lambda
// captures this.
class JetSqlSuite : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda writes nothing itself. It ignores the path, counts each image it receives and
        // keeps the table count of the latest one.
        OxFileStoreAccess::setWriter([this](const std::wstring&, const OxAccessFileImage& image) {
            ++writes;
            lastTables = image.tables.size();
        });
        // Opening a copy keeps the shipped sample file unchanged. The writer is installed first,
        // so every write of the test, including the one at close, reaches the counter.
        conn = FileTest::open(FileTest::copyOf(dir, "access/ace14_testV2010.accdb"));
    }
    // Some tests close the connection themselves, so close is called only if it is still open. A
    // close here still hands the image to the counting writer, which is installed until the next
    // line.
    void TearDown() override {
        if (conn && conn->state() == OxAdo::adStateOpen)
            conn->close();
        // Replaces the lambda, which captures this fixture. Without this, a later test that writes
        // would call into a destroyed object.
        OxFileStoreAccess::setWriter({});
    }
    // Records a failure without stopping the test if the single value is not VT_DATE, and still
    // returns its day serial. This lets it be compared with serial() below.
    double date(const std::wstring& sql) {
        const OxVariant v = scalar(*conn, sql);
        EXPECT_EQ(v.vt(), VT_DATE) << OxText::toUtf8(sql);
        return v.date();
    }
    // Same pattern for text: a non-BSTR result is reported with the statement, then read as a
    // string anyway.
    std::wstring text(const std::wstring& sql) {
        const OxVariant v = scalar(*conn, sql);
        EXPECT_EQ(v.vt(), VT_BSTR) << OxText::toUtf8(sql);
        return v.str();
    }
    // Converts whatever numeric or boolean variant comes back to double. This lets one helper
    // check integers, currencies and Jet booleans, where True converts to -1.
    double number(const std::wstring& sql) {
        const OxVariant v = scalar(*conn, sql);
        OxVariant d;
        EXPECT_FALSE(OxHr::failed(v.tryChangeType(VT_R8, d))) << OxText::toUtf8(sql);
        return d.dblVal();
    }
    // True only for a Null result. A query that fails is not caught here.
    bool isNull(const std::wstring& sql) { return scalar(*conn, sql).isNull(); }

    // Declared before conn, so members are destroyed in reverse order: the connection goes before
    // the directory holding its file.
    OxTest::TempDir dir;
    // Pins the locale for each test. The expected texts below assume en_US: "Friday", "January",
    // "1,234.50" and a point as the decimal separator.
    OxTest::ScopedLocale locale{"en_US.UTF-8"};
    std::shared_ptr<OxAdoConnection> conn;
    // Count of images given to the writer. The tests expect 0 before close or commit and 1 after.
    int writes = 0;
    size_t lastTables = 0;
};

// The day serial OxDateTime computes. The time parts default to 0, so serial(2020, 1, 31) is
// midnight.
double serial(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return OxDateTime(y, m, d, h, n, s).serial();
}
}  // namespace

TEST_F(JetSqlSuite, OperatorsFollowJet) {
    EXPECT_EQ(number(L"SELECT 7 \\ 2"), 3);
    EXPECT_EQ(number(L"SELECT -7 \\ 2"), -3);
    EXPECT_EQ(number(L"SELECT 7 Mod 3"), 1);
    EXPECT_EQ(number(L"SELECT 5.5 Mod 2"), 0);  // 5.5 rounds to 6 first
    EXPECT_EQ(number(L"SELECT 2 ^ 10"), 1024);
    EXPECT_EQ(number(L"SELECT 7 / 2"), 3.5);  // never an integer division
    // Precedence: ^ first, then *, then +. 4 ^ 2 = 16, 3 * 16 = 48, 2 + 48 = 50.
    EXPECT_EQ(number(L"SELECT 2 + 3 * 4 ^ 2"), 50);
    EXPECT_EQ(text(L"SELECT 1 + 2 & 'x'"), L"3x");  // & binds looser than +
    EXPECT_EQ(text(L"SELECT 'x' + 'y'"), L"xy");
    // Division or Mod by zero is an error, not an infinity or Null.
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT 1 / 0"); }), L"");
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT 5 Mod 0"); }), L"");
    // Comparisons and constants are Jet's booleans, -1 and 0.
    EXPECT_EQ(number(L"SELECT True"), -1);
    // Yes is -1 and No is 0, so their sum is -1.
    EXPECT_EQ(number(L"SELECT Yes + No"), -1);
    EXPECT_EQ(number(L"SELECT (2 > 1) + 0"), -1);
    EXPECT_EQ(number(L"SELECT Not 0"), -1);
    // (1 = 1) yields -1, which equals True's -1, so IIf takes its first branch.
    EXPECT_EQ(number(L"SELECT IIf((1 = 1) = True, 1, 2)"), 1);
}

TEST_F(JetSqlSuite, NullPropagatesAsJetPropagatesIt) {
    // & reads Null as empty text when the other side is not Null. Only Null & Null stays Null.
    EXPECT_EQ(text(L"SELECT 'a' & Null & 'b'"), L"ab");
    EXPECT_TRUE(isNull(L"SELECT Null & Null"));
    EXPECT_TRUE(isNull(L"SELECT 1 + Null"));
    EXPECT_TRUE(isNull(L"SELECT Len(Null)"));
    // A Null condition counts as false.
    EXPECT_EQ(number(L"SELECT IIf(Null, 1, 2)"), 2);
    EXPECT_EQ(number(L"SELECT IIf(1 > 0, 1, 1 / 0)"), 1);  // the branch not taken is not run
    EXPECT_EQ(number(L"SELECT Nz(Null, 5)"), 5);
    EXPECT_EQ(text(L"SELECT Nz(Null, 'none')"), L"none");
    EXPECT_EQ(number(L"SELECT IsNull(Null)"), -1);
    EXPECT_EQ(number(L"SELECT IsNull(0)"), 0);
    EXPECT_TRUE(isNull(L"SELECT UCase(Null)"));
    // CStr refuses Null, while UCase just passes it through.
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT CStr(Null)"); }), L"");
}

TEST_F(JetSqlSuite, DateLiteralsInEveryFormJetTakes) {
    const double jan31 = serial(2020, 1, 31);
    EXPECT_EQ(date(L"SELECT #2020-01-31#"), jan31);
    // Month first when both readings are valid dates.
    EXPECT_EQ(date(L"SELECT #1/31/2020#"), jan31);
    EXPECT_EQ(date(L"SELECT #31/1/2020#"), jan31);  // no 31st month: day first
    EXPECT_EQ(date(L"SELECT #2020/1/31#"), jan31);
    EXPECT_EQ(date(L"SELECT #31-Jan-2020#"), jan31);
    EXPECT_EQ(date(L"SELECT #Jan 31, 2020#"), jan31);
    EXPECT_EQ(date(L"SELECT #1/31/2020 3:30:15 PM#"), serial(2020, 1, 31, 15, 30, 15));
    EXPECT_EQ(date(L"SELECT #2020-01-31 12:00:00 AM#"), jan31);
    // A time alone has no day part. 15:30 is 930 minutes, and 930 / 1440 ≈ 0.6458 of a day.
    EXPECT_DOUBLE_EQ(date(L"SELECT #15:30#"), (15 * 60 + 30) / 1440.0);
    // Two-digit years: 30 maps to 1930 and 29 to 2029, so the century cutoff lies between them.
    EXPECT_EQ(date(L"SELECT #1/2/30#"), serial(1930, 1, 2));
    EXPECT_EQ(date(L"SELECT #1/2/29#"), serial(2029, 1, 2));
    // An impossible day is an error, not rolled into March.
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT #2/30/2020#"); }), L"");
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT #not a date#"); }), L"");
}

TEST_F(JetSqlSuite, TextFunctions) {
    EXPECT_EQ(number(L"SELECT Len('abcé')"), 4);
    // Left gives "ab", Right gives "ef", and Mid from position 3 for 2 characters gives "cd".
    EXPECT_EQ(text(L"SELECT Left('abcdef', 2) & Right('abcdef', 2) & Mid('abcdef', 3, 2)"),
              L"abefcd");
    EXPECT_EQ(text(L"SELECT Mid('abcdef', 4)"), L"def");
    EXPECT_EQ(text(L"SELECT Left('ab', 5)"), L"ab");
    EXPECT_EQ(number(L"SELECT InStr('Hello World', 'WORLD')"), 7);  // without case
    // Starting at position 8 skips the first "World" at 7 and finds the second at 13.
    EXPECT_EQ(number(L"SELECT InStr(8, 'Hello World World', 'world')"), 13);
    // With comparison mode 0, "h" does not match "H".
    EXPECT_EQ(number(L"SELECT InStr(1, 'Hello', 'h', 0)"), 0);  // binary comparison
    EXPECT_EQ(text(L"SELECT UCase('aé')"), L"AÉ");
    EXPECT_EQ(text(L"SELECT LCase('ÀBC')"), L"àbc");
    EXPECT_EQ(
        text(L"SELECT '[' & Trim('  a b  ') & '|' & LTrim('  a ') & '|' & RTrim(' a  ') & ']'"),
        L"[a b|a | a]");
    EXPECT_EQ(text(L"SELECT Replace('a-b-c', '-', '+')"), L"a+b+c");
    EXPECT_EQ(text(L"SELECT Replace('aXbxc', 'x', '_')"), L"aXb_c");  // binary by default
    // A number as String's second argument is a character code: 65 repeated twice gives "AA".
    EXPECT_EQ(text(L"SELECT '[' & Space(3) & String(3, 'z') & String(2, 65) & ']'"), L"[   zzzAA]");
    EXPECT_EQ(number(L"SELECT StrComp('abc', 'ABC')"), 0);
    EXPECT_EQ(number(L"SELECT StrComp('abc', 'ABD')"), -1);
    // In binary mode, "a" (97) is greater than "A" (65), so the result is 1. The default text
    // compare above gives 0.
    EXPECT_EQ(number(L"SELECT StrComp('abc', 'ABC', 0)"), 1);
    EXPECT_TRUE(isNull(L"SELECT StrComp(Null, 'a')"));
}

TEST_F(JetSqlSuite, ConversionsRoundAsJetDoes) {
    // Val skips leading spaces and stops at the first character that cannot continue a number.
    EXPECT_EQ(number(L"SELECT Val('  12.5abc')"), 12.5);
    // Spaces inside the digits are dropped, so "1 2 3" reads as 123.
    EXPECT_EQ(number(L"SELECT Val('1 2 3')"), 123);
    // &H1F is hexadecimal: 16 + 15 = 31.
    EXPECT_EQ(number(L"SELECT Val('&H1F')"), 31);
    EXPECT_EQ(number(L"SELECT Val('x')"), 0);
    EXPECT_EQ(text(L"SELECT CStr(12.5)"), L"12.5");
    EXPECT_EQ(number(L"SELECT CInt(2.5)"), 2);  // half to even
    EXPECT_EQ(number(L"SELECT CInt(3.5)"), 4);
    // Half to even also applies below zero: -2.5 goes to -2.
    EXPECT_EQ(number(L"SELECT CLng(-2.5)"), -2);
    // CInt holds 16 bits, and 40000 is above 32767.
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT CInt(40000)"); }), L"");
    const OxVariant cy = scalar(*conn, L"SELECT CCur(1.23456)");
    EXPECT_EQ(cy.vt(), VT_CY);
    // Currency is an integer of ten-thousandths. 1.23456 × 10000 = 12345.6, which rounds to 12346.
    EXPECT_EQ(cy.cyVal(), 12346);
    EXPECT_EQ(scalar(*conn, L"SELECT CDbl('2.25')").dblVal(), 2.25);
    EXPECT_EQ(scalar(*conn, L"SELECT CSng(0.1)").vt(), VT_R4);
    EXPECT_EQ(date(L"SELECT CDate('2021-03-04')"), serial(2021, 3, 4));
    EXPECT_EQ(number(L"SELECT CBool(5)"), -1);
    EXPECT_EQ(scalar(*conn, L"SELECT CBool(0)").vt(), VT_BOOL);
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT CDbl('abc')"); }), L"");
}

TEST_F(JetSqlSuite, NumberFunctions) {
    EXPECT_EQ(number(L"SELECT Abs(-3)"), 3);
    // Int floors (-2.5 to -3), while Fix truncates (-2.5 to -2).
    EXPECT_EQ(number(L"SELECT Int(-2.5)"), -3);
    EXPECT_EQ(number(L"SELECT Fix(-2.5)"), -2);
    EXPECT_EQ(number(L"SELECT Round(2.5)"), 2);
    EXPECT_EQ(number(L"SELECT Round(3.5)"), 4);
    // Expects half to even on the decimal digits as written: 267.5 hundredths gives 268, and
    // -100.5 gives -100 on the next line. The binary double nearest 2.675 would round down.
    EXPECT_EQ(number(L"SELECT Round(2.675, 2)"), 2.68);
    EXPECT_EQ(number(L"SELECT Round(-1.005, 2)"), -1);
    // The signs are -1, 0 and 1: -1 + 0 × 10 + 1 × 100 = 99.
    EXPECT_EQ(number(L"SELECT Sgn(-4) + Sgn(0) * 10 + Sgn(2) * 100"), 99);
    EXPECT_EQ(number(L"SELECT Sqr(16)"), 4);
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT Sqr(-1)"); }), L"");
}

TEST_F(JetSqlSuite, DateFunctions) {
    EXPECT_EQ(number(L"SELECT Year(#2020-02-29 13:14:15#)"), 2020);
    // Month 2 × 100 + day 29 = 229.
    EXPECT_EQ(number(L"SELECT Month(#2020-02-29#) * 100 + Day(#2020-02-29#)"), 229);
    EXPECT_EQ(
        number(L"SELECT Hour(#13:14:15#) * 10000 + Minute(#13:14:15#) * 100 + Second(#13:14:15#)"),
        131415);
    // By default Sunday is 1, so Friday is 6.
    EXPECT_EQ(number(L"SELECT Weekday(#2020-01-31#)"), 6);     // a Friday
    EXPECT_EQ(number(L"SELECT Weekday(#2020-01-31#, 2)"), 5);  // weeks from Monday
    // Adding a month clamps to the last day of the shorter month: Jan 31 plus one month is Feb 29
    // in 2020.
    EXPECT_EQ(date(L"SELECT DateAdd('m', 1, #2020-01-31#)"), serial(2020, 2, 29));
    EXPECT_EQ(date(L"SELECT DateAdd('yyyy', -1, #2020-02-29#)"), serial(2019, 2, 28));
    // 10:00 plus 25 hours crosses midnight into Feb 1 at 11:00.
    EXPECT_EQ(date(L"SELECT DateAdd('h', 25, #2020-01-31 10:00#)"), serial(2020, 2, 1, 11));
    // One week is 7 days: Jan 1 plus 14 days is Jan 15.
    EXPECT_EQ(date(L"SELECT DateAdd('ww', 2, #2020-01-01#)"), serial(2020, 1, 15));
    // January's 31 days plus February's 29 days = 60.
    EXPECT_EQ(number(L"SELECT DateDiff('d', #2020-01-01#, #2020-03-01#)"), 60);
    // DateDiff counts boundaries crossed, not time elapsed. One day apart across New Year is one
    // year, and the next two lines apply the same rule to months and hours.
    EXPECT_EQ(number(L"SELECT DateDiff('yyyy', #2019-12-31#, #2020-01-01#)"), 1);
    EXPECT_EQ(number(L"SELECT DateDiff('m', #2020-01-31#, #2020-02-01#)"), 1);
    EXPECT_EQ(number(L"SELECT DateDiff('h', #2020-01-01 23:59#, #2020-01-02 00:01#)"), 1);
    // The result is negative when the first date is later.
    EXPECT_EQ(number(L"SELECT DateDiff('d', #2020-03-01#, #2020-01-01#)"), -60);
    EXPECT_EQ(number(L"SELECT DatePart('q', #2020-05-01#)"), 2);
    // Day of year: 31 + 29 + 1 = 61.
    EXPECT_EQ(number(L"SELECT DatePart('y', #2020-03-01#)"), 61);
    // Month 13 rolls into January of the next year.
    EXPECT_EQ(date(L"SELECT DateSerial(2020, 13, 1)"), serial(2021, 1, 1));
    // Day 0 is the day before the 1st, here the last day of February.
    EXPECT_EQ(date(L"SELECT DateSerial(2020, 3, 0)"), serial(2020, 2, 29));
    // 13 hours 30 minutes is 13.5 / 24 of a day.
    EXPECT_DOUBLE_EQ(date(L"SELECT TimeSerial(13, 30, 0)"), 13.5 / 24);
    // In this format, "mm" after "hh" is minutes, as is "nn".
    EXPECT_EQ(text(L"SELECT Format(#2020-01-31 15:04:05#, 'yyyy-mm-dd hh:nn:ss')"),
              L"2020-01-31 15:04:05");
    EXPECT_EQ(text(L"SELECT Format(#2020-01-31#, 'dddd d mmmm yy')"), L"Friday 31 January 20");
    EXPECT_EQ(text(L"SELECT Format(1234.5, '#,##0.00')"), L"1,234.50");
    // % multiplies by 100: 0.256 becomes 25.6%.
    EXPECT_EQ(text(L"SELECT Format(0.256, '0.0%')"), L"25.6%");
    // The section after ";" formats negatives. The sign is dropped and the parentheses come from
    // the format.
    EXPECT_EQ(text(L"SELECT Format(-3, '0;(0)')"), L"(3)");
    // Values no date can hold are errors, not wrapped numbers.
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT DateAdd('d', 1E+15, #2020-01-01#)"); }), L"");
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT DateSerial(1E+12, 1, 1)"); }), L"");
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT TimeSerial(9E+15, 0, 0)"); }), L"");
    // A huge Space count is an error rather than an attempt to build the text.
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT Space(1E+12)"); }), L"");
    EXPECT_EQ(scalar(*conn, L"SELECT Now()").vt(), VT_DATE);
    // Date() is Now() without its time part.
    EXPECT_EQ(number(L"SELECT Date() - Int(Now())"), 0);
    // Time() is only the fraction of a day.
    EXPECT_LT(number(L"SELECT Time()"), 1.0);
}

TEST_F(JetSqlSuite, TablesAndDataChanges) {
    run(*conn,
        L"CREATE TABLE People (Id COUNTER PRIMARY KEY, Name TEXT(40) NOT NULL, Born DATETIME, "
        L"Salary CURRENCY, Score DOUBLE, Active YESNO)");
    EXPECT_EQ(run(*conn,
                  L"INSERT INTO People (Name, Born, Salary, Score, Active) VALUES ('Émile', "
                  L"#1980-05-01#, 1234.56789, 0.1, True)"),
              1);
    // Salaries 0.1 and 0.2 become 1000 and 2000 ten-thousandths.
    run(*conn, L"INSERT INTO People (Name, Salary, Score, Active) VALUES ('emile', 0.1, 2, False)");
    run(*conn, L"INSERT INTO People (Name, Salary, Active) VALUES ('EMILE', 0.2, False)");
    run(*conn, L"INSERT INTO People (Name, Active) VALUES ('Zoë', True)");
    // The counter numbers the rows; currency keeps four decimals, rounded half to even.
    auto r = query(*conn, L"SELECT Id, Salary FROM People ORDER BY Id");
    ASSERT_EQ(r.values.size(), 4u);
    EXPECT_EQ(r.values[0][0].lVal(), 1);
    EXPECT_EQ(r.values[3][0].lVal(), 4);
    EXPECT_EQ(r.types[1], OxAdo::adCurrency);
    // 1234.56789 × 10000 = 12345678.9, stored as 12345679.
    EXPECT_EQ(r.values[0][1].cyVal(), 12345679);
    // 12345679 + 1000 + 2000 = 12348679. Zoë's Null salary is skipped.
    EXPECT_EQ(scalar(*conn, L"SELECT Sum(Salary) FROM People").cyVal(), 12348679);
    // Texts compare without case, accents count, and sort after their base letter.
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Name = 'EMILE'"), 2);
    // _ is any single character, so all three spellings match.
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Name LIKE '_mile'"), 3);
    // "é" matches "É" without case, and only Émile starts with it.
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Name LIKE 'é%'"), 1);
    // The range e–f, without case, takes "emile" and "EMILE" but not "Émile".
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Name LIKE '[e-f]%'"), 2);
    // [!e] excludes e and E, leaving Émile and Zoë.
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Name LIKE '[!e]%'"), 2);
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Name LIKE '*'"), 0);  // * is no wildcard
    // "emile" and "EMILE" tie and are ordered by Id. Émile sorts after them, then Zoë, so Émile
    // and Zoë are at indexes 2 and 3.
    r = query(*conn, L"SELECT Name FROM People ORDER BY Name, Id");
    ASSERT_EQ(r.values.size(), 4u);
    EXPECT_EQ(r.values[2][0].str(), L"Émile");
    EXPECT_EQ(r.values[3][0].str(), L"Zoë");
    // DISTINCT compares without case, merging "emile" and "EMILE" into one of 3 names.
    EXPECT_EQ(number(L"SELECT Count(*) FROM (SELECT DISTINCT Name FROM People)"), 3);
    // Yes/No and dates come back as the system provider gives them.
    r = query(*conn, L"SELECT Active, Born FROM People WHERE Id = 1");
    EXPECT_EQ(r.values[0][0].vt(), VT_BOOL);
    EXPECT_EQ(r.values[0][1].vt(), VT_DATE);
    EXPECT_EQ(r.values[0][1].date(), serial(1980, 5, 1));
    // BETWEEN, IN, Is Null.
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Score BETWEEN 0 AND 1"), 1);
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Name IN ('zoë', 'x')"), 1);
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Born Is Null"), 3);
    EXPECT_EQ(number(L"SELECT Count(*) FROM People WHERE Not Born Is Null"), 1);
    // UPDATE converts to the column's type; DELETE removes.
    EXPECT_EQ(run(*conn, L"UPDATE People SET Score = '2.5' WHERE Name = 'Zoë'"), 1);
    EXPECT_EQ(scalar(*conn, L"SELECT Score FROM People WHERE Name = 'Zoë'").dblVal(), 2.5);
    EXPECT_NE(errorOf([&] { run(*conn, L"UPDATE People SET Born = 'soon'"); }), L"");
    // 41 characters exceed the TEXT(40) column.
    EXPECT_NE(errorOf([&] {
                  run(*conn,
                      L"INSERT INTO People (Name) VALUES ('" + std::wstring(41, L'x') + L"')");
              }),
              L"");
    EXPECT_NE(errorOf([&] { run(*conn, L"INSERT INTO People (Score) VALUES (1)"); }),
              L"");  // Name required
    // The rows removed are "emile" and "EMILE", both inserted with Active False.
    EXPECT_EQ(run(*conn, L"DELETE FROM People WHERE Active = False"), 2);
    EXPECT_EQ(number(L"SELECT Count(*) FROM People"), 2);
    // A duplicate key is refused with Jet's message.
    const std::wstring dup =
        errorOf([&] { run(*conn, L"INSERT INTO People (Id, Name) VALUES (1, 'x')"); });
    EXPECT_NE(dup.find(L"duplicate values"), std::wstring::npos) << OxText::toUtf8(dup);
    // A recordset adds a row: the counter's new number comes back in its field.
    auto rs = OxAdoRecordset::create();
    rs->open(L"SELECT * FROM People", conn, OxAdo::adOpenKeyset, OxAdo::adLockOptimistic,
             OxAdo::adCmdText);
    rs->addNew();
    rs->fields().item(L"Name")->setValue(OxVariant(L"Added"));
    rs->update();
    EXPECT_EQ(rs->fields().item(L"Id")->value().lVal(), 5);
    // A second update on the same row changes the row just added, not a new one.
    rs->fields().item(L"Score")->setValue(OxVariant(9.5));
    rs->update();
    rs->close();
    EXPECT_EQ(number(L"SELECT Score FROM People WHERE Id = 5"), 9.5);
    // Nothing reached the file yet: changes outside transactions are written at close.
    EXPECT_EQ(writes, 0);
    conn->close();
    // Close hands the whole file to the writer exactly once.
    EXPECT_EQ(writes, 1);
}

TEST_F(JetSqlSuite, TopKeepsTiesAndPercentsRoundUp) {
    run(*conn, L"CREATE TABLE V (k LONG, v LONG)");
    for (int i : {1, 2, 2, 2, 3})
        run(*conn, L"INSERT INTO V (k, v) VALUES (" + std::to_wstring(i) + L", " +
                       std::to_wstring(i * 10) + L")");
    // Sorted k is 1, 2, 2, 2, 3. The second row has k = 2, and every row tied with it is kept,
    // giving 4.
    EXPECT_EQ(query(*conn, L"SELECT TOP 2 * FROM V ORDER BY k").values.size(), 4u);
    EXPECT_EQ(query(*conn, L"SELECT TOP 1 * FROM V ORDER BY k DESC").values.size(), 1u);
    // 40% of 5 rows is 2. The tie on k = 2 then extends this to 4.
    EXPECT_EQ(query(*conn, L"SELECT TOP 40 PERCENT * FROM V ORDER BY k").values.size(), 4u);
    // 20% of 5 is 1 row, and k = 1 has no tie.
    EXPECT_EQ(query(*conn, L"SELECT TOP 20 PERCENT k FROM V ORDER BY k").values.size(), 1u);
    // Without ORDER BY there are no ties to extend, so exactly 2 rows come back.
    EXPECT_EQ(query(*conn, L"SELECT TOP 2 k FROM V").values.size(), 2u);
    // The sort keys stay hidden.
    EXPECT_EQ(query(*conn, L"SELECT TOP 2 v FROM V ORDER BY k").names.size(), 1u);
    EXPECT_EQ(number(L"SELECT Count(*) FROM V WHERE k IN (SELECT TOP 1 k FROM V ORDER BY k DESC)"),
              1);
}

TEST_F(JetSqlSuite, QueriesOverSeveralTables) {
    run(*conn, L"CREATE TABLE A (id LONG, name TEXT(10))");
    run(*conn, L"CREATE TABLE B (aid LONG, qty LONG)");
    run(*conn, L"INSERT INTO A VALUES (1, 'one')");
    run(*conn, L"INSERT INTO A VALUES (2, 'two')");
    run(*conn, L"INSERT INTO B VALUES (1, 5)");
    run(*conn, L"INSERT INTO B VALUES (1, 7)");
    // Row 1 of A joins both rows of B, and row 2 joins none.
    EXPECT_EQ(
        query(*conn, L"SELECT A.name, B.qty FROM A INNER JOIN B ON A.id = B.aid").values.size(),
        2u);
    // The left join keeps A's row 2 with Nulls, giving 3 rows. [A]![name] qualifies the column
    // with "!".
    EXPECT_EQ(query(*conn, L"SELECT [A]![name] FROM A LEFT JOIN B ON A.id = B.aid").values.size(),
              3u);
    // DISTINCTROW: a row of A once, however many rows of B join it.
    EXPECT_EQ(query(*conn, L"SELECT DISTINCTROW A.name FROM A INNER JOIN B ON A.id = B.aid")
                  .values.size(),
              1u);
    // 'ONE' finds 'one' without case, so the sum is 5 + 7 = 12.
    EXPECT_EQ(number(L"SELECT Sum(qty) FROM B WHERE aid = (SELECT id FROM A WHERE name = 'ONE')"),
              12);
    auto r =
        query(*conn, L"SELECT aid, Sum(qty) AS total FROM B GROUP BY aid HAVING Sum(qty) > 10");
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.names[1], L"total");
    // Unnamed expressions are Expr1000, Expr1001...
    EXPECT_EQ(query(*conn, L"SELECT 1 + 1, 'x' FROM A").names,
              (std::vector<std::wstring>{L"Expr1000", L"Expr1001"}));
    // INSERT INTO ... SELECT and SELECT ... INTO.
    EXPECT_EQ(run(*conn, L"INSERT INTO B (aid, qty) SELECT id, id * 100 FROM A"), 2);
    // SELECT ... INTO creates C and fills it with 2 rows, whose twice values are 2 and 4.
    EXPECT_EQ(run(*conn, L"SELECT name, id * 2 AS twice INTO C FROM A"), 2);
    r = query(*conn, L"SELECT twice FROM C ORDER BY twice");
    EXPECT_EQ(r.values[1][0].lVal(), 4);
    // UNION drops duplicates. A and C hold the same two names.
    EXPECT_EQ(
        query(*conn, L"SELECT name FROM A UNION SELECT name FROM C ORDER BY name").values.size(),
        2u);
    EXPECT_EQ(query(*conn, L"SELECT name FROM A UNION ALL SELECT name FROM C").values.size(), 4u);
    // UPDATE over a join.
    EXPECT_EQ(run(*conn, L"UPDATE A INNER JOIN C ON A.id * 2 = C.twice SET A.name = C.name & '!'"),
              2);
    EXPECT_EQ(text(L"SELECT name FROM A WHERE id = 1"), L"one!");
}

TEST_F(JetSqlSuite, ParametersBindInOrder) {
    run(*conn, L"CREATE TABLE P (a LONG, b TEXT(10), d DATETIME)");
    // Runs the statement through the session with positional values inside conn->call and returns
    // the affected count. wantRows false asks for no rows. affected starts at -1, so a result that
    // is never set shows.
    auto cmd = [&](const std::wstring& sql, std::vector<OxAdoParamValue> params) {
        long affected = -1;
        OxAdoExecArgs args;
        args.wantRows = false;
        conn->call([&] { conn->session().execute(sql, params, args, affected); });
        return affected;
    };
    // The values bind to the ? marks from left to right. "it's" needs no doubled quote as a
    // parameter, unlike the literal on the next line.
    EXPECT_EQ(cmd(L"INSERT INTO P (a, b, d) VALUES (?, ?, ?)",
                  {{OxAdo::adInteger, OxAdo::adParamInput, -1, OxVariant(int32_t{7})},
                   {OxAdo::adVarWChar, OxAdo::adParamInput, -1, OxVariant(L"it's")},
                   {OxAdo::adDBDate, OxAdo::adParamInput, -1, OxVariant(serial(2001, 2, 3))}}),
              1);
    EXPECT_EQ(date(L"SELECT d FROM P WHERE b = 'it''s'"), serial(2001, 2, 3));
    // Two placeholders with one value fails with Jet's "No value given" message.
    const std::wstring missing = errorOf([&] {
        cmd(L"INSERT INTO P (a, b) VALUES (?, ?)",
            {{OxAdo::adInteger, OxAdo::adParamInput, -1, OxVariant(int32_t{1})}});
    });
    EXPECT_NE(missing.find(L"No value given"), std::wstring::npos);
}

TEST_F(JetSqlSuite, DefinitionsTheBackendsSend) {
    run(*conn,
        L"CREATE TABLE T ([Text] TEXT(20), Memo1 MEMO, Lng LONG, Sht SHORT, Byt BYTE, "
        L"Sng SINGLE, Dbl DOUBLE, Cur CURRENCY, Dec1 DECIMAL(10, 3), Dt DATETIME, Yn YESNO, "
        L"G GUID, Blob LONGBINARY, Big BIGINT, Ctr AUTOINCREMENT)");
    // AUTOINCREMENT reports adInteger, the same as LONG.
    const std::vector<int> expected = {
        OxAdo::adVarWChar,        OxAdo::adLongVarWChar, OxAdo::adInteger, OxAdo::adSmallInt,
        OxAdo::adUnsignedTinyInt, OxAdo::adSingle,       OxAdo::adDouble,  OxAdo::adCurrency,
        OxAdo::adNumeric,         OxAdo::adDate,         OxAdo::adBoolean, OxAdo::adGUID,
        OxAdo::adLongVarBinary,   OxAdo::adBigInt,       OxAdo::adInteger};
    EXPECT_EQ(query(*conn, L"SELECT * FROM T").types, expected);
    run(*conn, L"ALTER TABLE T ADD COLUMN Extra TEXT(5)");
    // The default fills the column when an insert omits it, as on the next line.
    run(*conn, L"ALTER TABLE T ALTER COLUMN Extra SET DEFAULT 'dflt'");
    run(*conn, L"INSERT INTO T (Lng) VALUES (1)");
    EXPECT_EQ(text(L"SELECT Extra FROM T"), L"dflt");
    // Changing LONG to TEXT keeps the value as text: 1 becomes "1".
    run(*conn, L"ALTER TABLE T ALTER COLUMN Lng TEXT(10)");
    EXPECT_EQ(text(L"SELECT Lng FROM T"), L"1");
    run(*conn, L"ALTER TABLE T DROP COLUMN Sht");
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT Sht FROM T"); }), L"");
    run(*conn, L"CREATE UNIQUE INDEX ixLng ON T (Lng) WITH DISALLOW NULL");
    run(*conn, L"CREATE INDEX pk ON T (Ctr) WITH PRIMARY");
    // "1" duplicates the existing Lng value under the unique index.
    EXPECT_NE(errorOf([&] { run(*conn, L"INSERT INTO T (Lng) VALUES ('1')"); }), L"");
    EXPECT_NE(errorOf([&] { run(*conn, L"INSERT INTO T (Dbl) VALUES (2)"); }), L"");  // Lng null
    run(*conn, L"DROP INDEX ixLng ON T");
    // With the index dropped, a row whose Lng is Null is accepted.
    run(*conn, L"INSERT INTO T (Dbl) VALUES (2)");
    run(*conn, L"CREATE VIEW VT AS SELECT Lng, Dbl FROM T WHERE Dbl > 1");
    // Only the row with Dbl = 2 passes the view's Dbl > 1.
    EXPECT_EQ(number(L"SELECT Count(*) FROM VT"), 1);
    run(*conn, L"DROP VIEW VT");
    run(*conn, L"DROP TABLE T");
    // A decimal written as a number keeps every digit (a double would keep 17).
    run(*conn, L"CREATE TABLE D (k LONG, d DECIMAL(28, 10))");
    run(*conn, L"INSERT INTO D VALUES (1, -123456789012345678.0123456789)");
    EXPECT_EQ(scalar(*conn, L"SELECT d FROM D").changedType(VT_BSTR).str(),
              L"-123456789012345678.0123456789");
    // A leading + is accepted on a decimal literal.
    run(*conn, L"UPDATE D SET d = +987654321098765432.1098765432 WHERE k = 1");
    EXPECT_EQ(scalar(*conn, L"SELECT d FROM D").changedType(VT_BSTR).str(),
              L"987654321098765432.1098765432");
    // Those held as digits compare and sort by value among those held as numbers.
    run(*conn, L"INSERT INTO D VALUES (2, -123456789012345678.0123456789)");
    run(*conn, L"INSERT INTO D VALUES (3, -123456789012345678.0123456788)");
    run(*conn, L"INSERT INTO D VALUES (4, 0.5)");
    run(*conn, L"INSERT INTO D VALUES (5, -2)");
    run(*conn, L"INSERT INTO D (k) VALUES (6)");
    auto keys = [&](const std::wstring& sql) {
        std::wstring out;
        for (const auto& row : query(*conn, sql).values) out += row[0].changedType(VT_BSTR).str();
        return out;
    };
    // Null sorts first (k 6). Then come ...789 (k 2) below ...788 (k 3), -2 (k 5), 0.5 (k 4) and
    // the large positive value (k 1).
    EXPECT_EQ(keys(L"SELECT k FROM D ORDER BY d, k"), L"623541");
    // Descending order puts Null last.
    EXPECT_EQ(keys(L"SELECT k FROM D ORDER BY d DESC"), L"145326");
    EXPECT_EQ(keys(L"SELECT k FROM D WHERE d < 0 ORDER BY k"), L"235");
    // Equality tells the last digit apart, which a double could not.
    EXPECT_EQ(keys(L"SELECT k FROM D WHERE d = -123456789012345678.0123456788"), L"3");
    // <> leaves out k 3 and the Null row k 6.
    EXPECT_EQ(keys(L"SELECT k FROM D WHERE d <> -123456789012345678.0123456788 ORDER BY k"),
              L"1245");
    EXPECT_EQ(keys(L"SELECT k FROM D WHERE d BETWEEN -3 AND 1 ORDER BY k"), L"45");
    EXPECT_EQ(keys(L"SELECT k FROM D WHERE d IN (0.5, 987654321098765432.1098765432) "
                   L"ORDER BY k"),
              L"14");
    // k 1: 9.87e17 > -9. k 4: 0.5 > -6. k 5: -2 > -5. k 2 and k 3 are far below, and Null never
    // compares.
    EXPECT_EQ(keys(L"SELECT k FROM D WHERE d > k - 10 ORDER BY k"), L"145");
    EXPECT_NE(errorOf([&] { query(*conn, L"SELECT k FROM D WHERE d > 'abc'"); }), L"");
    // A text outside the decimal range is an error, as is a non-number.
    EXPECT_NE(errorOf([&] { query(*conn, L"SELECT k FROM D WHERE d > '1e5000'"); }), L"");
    EXPECT_EQ(scalar(*conn, L"SELECT Min(d) FROM D").changedType(VT_BSTR).str(),
              L"-123456789012345678.0123456789");
    EXPECT_EQ(scalar(*conn, L"SELECT Max(d) FROM D WHERE k > 1").changedType(VT_BSTR).str(),
              L"0.5");
    // Max over only Null values is Null.
    EXPECT_EQ(scalar(*conn, L"SELECT Max(d) FROM D WHERE k = 6").vt(), VT_NULL);
    // An expression's decimals are its own, not the column's scale (nor none).
    EXPECT_EQ(scalar(*conn, L"SELECT d + k FROM D WHERE k = 4").changedType(VT_BSTR).str(), L"4.5");
    run(*conn, L"DROP TABLE D");
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT * FROM T"); }), L"");
    EXPECT_NE(errorOf([&] { run(*conn, L"CREATE TABLE Bad (a UNKNOWNTYPE)"); }), L"");
}

TEST_F(JetSqlSuite, TransactionsRollBackEverything) {
    // The rollback undoes the CREATE TABLE as well as the insert, so R is unknown afterwards.
    conn->beginTrans();
    run(*conn, L"CREATE TABLE R (a LONG)");
    run(*conn, L"INSERT INTO R VALUES (1)");
    conn->rollbackTrans();
    EXPECT_NE(errorOf([&] { scalar(*conn, L"SELECT * FROM R"); }), L"");
    conn->beginTrans();
    run(*conn, L"CREATE TABLE R (a LONG)");
    conn->commitTrans();
    // The rolled-back transaction handed nothing to the writer.
    EXPECT_EQ(writes, 1);  // a commit writes the file
    EXPECT_EQ(number(L"SELECT Count(*) FROM R"), 0);
}

TEST_F(JetSqlSuite, UnsupportedConstructsAreNamed) {
    // Each pair is a statement and a fragment its error must contain.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"TRANSFORM Count(id) SELECT name FROM Table1 GROUP BY name PIVOT name", L"TRANSFORM"},
        {L"SELECT * FROM Table1 IN 'other.mdb'", L"IN 'database'"},
        {L"SELECT MyVbaFunction(1)", L"MyVbaFunction"},
        {L"PARAMETERS x Long; SELECT x", L"PARAMETERS"},
        {L"SELECT * FROM NoSuchTable", L"NoSuchTable"},
        {L"SELECT Count(DISTINCT a) FROM Table1", L"DISTINCT"},
        {L"SELECT 'unterminated", L"Syntax error"},
        {L"SELECT a FROM Table1 FULL OUTER JOIN Table2 ON 1 = 1", L"FULL"},
        {L"SELECT * FROM MSysObjects", L"no read permission"}};
    // Each statement is named in the failure message, so one failing case points to itself.
    for (const auto& c : cases)
        EXPECT_NE(errorOf([&] { query(*conn, c.first); }).find(c.second), std::wstring::npos)
            << OxText::toUtf8(c.first);
}
