/*
 * Checks OxText conversions between wide strings, UTF-8 and UTF-16. In the standard forms, broken
 * input becomes the replacement character; in the lossless Invalid::Keep forms it survives a round
 * trip. The file also checks case functions that ignore the C locale, replaceAll and trim, and the
 * tolerant oxFormat templates. It ends with user locales read from names and environment
 * variables, and with the message sink. The locale and sink tests put back the global state they
 * change.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <clocale>

#include "platform/core/OxFormat.h"
#include "platform/core/OxMessageSink.h"
#include "platform/core/OxText.h"
#include "platform/core/OxUserLocale.h"

namespace {
TEST(TextTest, Utf8RoundTripsEveryPlane) {
    // One character of each UTF-8 length from one to four bytes, so every encoder branch runs; the
    // last lies outside the BMP.
    const std::wstring text = L"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(OxText::toUtf8(text), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(OxText::fromUtf8(OxText::toUtf8(text)), text);
    EXPECT_EQ(OxText::fromUtf16(OxText::toUtf16(text)), text);
    // A character outside the BMP needs a surrogate pair, two UTF-16 units.
    EXPECT_EQ(OxText::toUtf16(L"\U0001F600").size(), 2u);
}

// Every character, in runs that switch width at every boundary of the encoder, against
// the C library's own converter.
TEST(TextTest, Utf8EncodingOfEveryCharacterMatchesTheCLibrary) {
    std::wstring text;
    // Every scalar value is covered except 0 and the surrogate range D800 to DFFF, which holds no
    // characters.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        text.push_back(static_cast<wchar_t>(c));
        // Every seventh character is followed by a mixed run, so the width changes at every
        // boundary the encoder may process in blocks.
        if (c % 7 == 0)
            text += L"a\u00e9\u4e2d\U0001F600 \uFFFF";
    }
    iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string expected(text.size() * 4, '\0');
    char* in = reinterpret_cast<char*>(text.data());
    size_t inLeft = text.size() * sizeof(wchar_t);
    char* out = expected.data();
    size_t outLeft = expected.size();
    ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    expected.resize(expected.size() - outLeft);
    // EXPECT_TRUE with == keeps gtest from printing megabytes of text on a failure.
    EXPECT_TRUE(OxText::toUtf8(text) == expected);
    EXPECT_TRUE(OxText::fromUtf8(expected) == text);
    // What is no character becomes the replacement character, wherever it stands in a run.
    EXPECT_EQ(OxText::toUtf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'\u0436',
                                          static_cast<wchar_t>(-1), L'\u4e2d'}),
              "a\xEF\xBF\xBD\xD0\xB6\xEF\xBF\xBD\xE4\xB8\xAD");
}

TEST(TextTest, BrokenInputBecomesReplacementCharacters) {
    EXPECT_EQ(OxText::fromUtf8("a\xFF"
                               "b"),
              L"a\uFFFDb");
    EXPECT_EQ(OxText::fromUtf8("\xE4\xB8"), L"\uFFFD");      // cut short
    EXPECT_EQ(OxText::fromUtf8("\xC0\x80"), L"\uFFFD");      // overlong
    EXPECT_EQ(OxText::fromUtf8("\xED\xA0\x80"), L"\uFFFD");  // a surrogate
    EXPECT_EQ(OxText::fromUtf16(u"\xD800x"), L"\uFFFDx");    // lone surrogate
    EXPECT_EQ(OxText::toUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

// A store that keeps any bytes gets back what was read from it: undecodable UTF-8 bytes
// and lone UTF-16 surrogates, byte for byte, while valid text reads as ever.
TEST(TextTest, LosslessFormsGiveBackWhatTheyRead) {
    // One byte yields at most one wide character, so the byte count bounds the buffer; decodeUtf8
    // returns how many it wrote.
    const auto decode8 = [](const std::string& bytes) {
        std::wstring wide(bytes.size(), L'\0');
        wide.resize(OxText::decodeUtf8(bytes, wide.data(), OxText::Invalid::Keep));
        return wide;
    };
    const auto encode8 = [](const std::wstring& wide) {
        std::string bytes(wide.size() * 4, '\0');
        bytes.resize(OxText::encodeUtf8(wide, bytes.data(), OxText::Invalid::Keep));
        return bytes;
    };
    // The inputs cover a stray byte, a cut-short sequence before a whole one, overlong and
    // surrogate encodings, a value above the Unicode range, a lone continuation byte and valid
    // text.
    for (const std::string bytes :
         {"a\xFF"
          "b",
          "\xE4\xB8", "\xE4\xB8\xE4\xB8\xAD", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
          "\x80", "\xF0\x9F\x98", "ok \xE4\xB8\xAD \xF0\x9F\x98\x80"})
        EXPECT_EQ(encode8(decode8(bytes)), bytes);
    // A byte that cannot be decoded is kept as 0xDC00 plus the byte, here 0xFF becoming 0xDCFF.
    EXPECT_EQ(decode8("a\xFF"
                      "b"),
              L"a\xDCFF"
              L"b");
    // Each byte of the cut-short sequence becomes its own kept unit, and decoding resumes at the
    // next lead byte, which decodes normally.
    EXPECT_EQ(decode8("\xE4\xB8\xE4\xB8\xAD"), L"\xDCE4\xDCB8\u4e2d");
    EXPECT_EQ(decode8("\xE4\xB8\xAD\xF0\x9F\x98\x80"),
              OxText::fromUtf8("\xE4\xB8\xAD\xF0\x9F\x98\x80"));

    // A lone high surrogate, a lone low one, then a valid pair; Keep passes the lone units through
    // and joins the pair into one character.
    const std::u16string units = u"\xD800x\xDC80\xD83D\xDE00";
    std::wstring wide(units.size(), L'\0');
    wide.resize(OxText::decodeUtf16(units, wide.data(), OxText::Invalid::Keep));
    EXPECT_EQ(wide, L"\xD800x\xDC80\U0001F600");
    std::u16string back(wide.size() * 2, u'\0');
    back.resize(OxText::encodeUtf16(wide, back.data(), OxText::Invalid::Keep));
    EXPECT_EQ(back, units);
    // A byte read from UTF-8 goes back as that byte from UTF-16 storage too; a surrogate
    // that stands for no byte has no UTF-8 form.
    EXPECT_EQ(encode8(L"\xDC80\xD800"), "\x80\xEF\xBF\xBD");
    // The standard forms never write what is no valid Unicode.
    EXPECT_EQ(OxText::toUtf8(L"\xDC80"), "\xEF\xBF\xBD");
    // A kept byte at every place of a run of characters of each width.
    for (size_t at = 0; at < 9; ++at)
        for (const wchar_t* letter : {L"a", L"\u0436", L"\u4e2d"}) {
            // Nine characters of one width with the kept byte at position at; the encoding must
            // put that single raw byte exactly there.
            std::wstring wide;
            std::string bytes;
            for (size_t i = 0; i < 9; ++i) {
                wide += i == at ? std::wstring(L"\xDCFF") : std::wstring(letter);
                bytes += i == at ? std::string("\xFF") : OxText::toUtf8(letter);
            }
            EXPECT_EQ(encode8(wide), bytes) << at;
        }
}

TEST(TextTest, CaseRulesIgnoreTheProcessLocale) {
    // The expected text shows é and the Cyrillic letter uppercased even under the C locale, while
    // ß stays as it is.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(OxText::toUpper(L"stra\u00dfe \u00e9\u0430"), L"STRA\u00dfE \u00c9\u0410");
    EXPECT_TRUE(OxText::equalsNoCase(L"\u00c9T\u00c9", L"\u00e9t\u00e9"));
    EXPECT_FALSE(OxText::equalsNoCase(L"abc", L"abcd"));
    EXPECT_LT(OxText::compareNoCase(L"apple", L"Banana"), 0);
    EXPECT_EQ(OxText::findNoCase(L"select * FROM t", L"from"), 9u);
    EXPECT_EQ(OxText::findNoCase(L"ab", L"abc"), std::wstring::npos);
}

TEST(TextTest, ReplaceAllAndTrim) {
    std::wstring s = L"a''b''";
    // Matches are replaced left to right, so each pair of quotes becomes one, and a pattern with
    // no match leaves the string alone.
    OxText::replaceAll(s, L"''", L"'");
    EXPECT_EQ(s, L"a'b'");
    OxText::replaceAll(s, L"x", L"yy");
    EXPECT_EQ(s, L"a'b'");
    EXPECT_EQ(OxText::trim(L" \t x y \n"), L"x y");
}

TEST(FormatTest, WideTemplatesTakeAnyText) {
    // %s takes wide strings as they are and narrow ones as UTF-8.
    EXPECT_EQ(oxFormat(L"DROP TABLE %s; -- %s", std::wstring(L"t\u00e9"), "utf8 \xC3\xA9"),
              L"DROP TABLE t\u00e9; -- utf8 \u00e9");
    EXPECT_EQ(oxFormat(L"%d|%5d|%-3d|%02d|%ld|%u", 7, 42, 1, 5, 1L << 40, 3u),
              L"7|   42|1  |05|1099511627776|3");
    EXPECT_EQ(oxFormat(L"%.2f %g %08X %%", 3.14159, 0.5, 0xBEEFu), L"3.14 0.5 0000BEEF %");
    EXPECT_EQ(oxFormat(L"%c%c", L'x', 'y'), L"xy");
}

TEST(FormatTest, MismatchesNeverMisbehave) {
    // A mismatched argument prints as its own value, a missing one as nothing, and a lone or
    // unknown conversion stays literal; %q consumes no argument, so a goes to %s.
    EXPECT_EQ(oxFormat(L"%d", L"text"), L"text");
    EXPECT_EQ(oxFormat(L"%s", 12), L"12");
    EXPECT_EQ(oxFormat(L"%s and %s", L"one"), L"one and ");
    EXPECT_EQ(oxFormat(L"100%"), L"100%");
    EXPECT_EQ(oxFormat(L"%q %s", L"a"), L"%q a");
    // A huge width is capped, so the output is 256 characters.
    EXPECT_EQ(oxFormat(L"%99999999d", 1).size(), 256u);
}

TEST(LocaleTest, NamesGiveSeparatorsAndOrder) {
    const auto fr = OxUserLocale::fromName("fr_FR.UTF-8");
    EXPECT_EQ(fr.decimalSeparator, L',');
    EXPECT_EQ(fr.dateOrder, OxUserLocale::DateOrder::DMY);
    const auto us = OxUserLocale::fromName("en_US.UTF-8");
    EXPECT_EQ(us.decimalSeparator, L'.');
    EXPECT_EQ(us.dateOrder, OxUserLocale::DateOrder::MDY);
    EXPECT_EQ(OxUserLocale::fromName("ja_JP").dateOrder, OxUserLocale::DateOrder::YMD);
    // The C locale gives the same settings as a default-constructed OxUserLocale.
    EXPECT_EQ(OxUserLocale::fromName("C"), OxUserLocale());
}

TEST(LocaleTest, EnvironmentOverrides) {
    const OxUserLocale saved = OxUserLocale::current();
    setenv("OXQEL_LOCALE", "de_DE.UTF-8", 1);
    setenv("OXQEL_DATE_ORDER", "YMD", 1);
    OxUserLocale::resetFromEnvironment();
    EXPECT_EQ(OxUserLocale::current().decimalSeparator, L',');
    EXPECT_EQ(OxUserLocale::current().dateOrder, OxUserLocale::DateOrder::YMD);
    unsetenv("OXQEL_LOCALE");
    unsetenv("OXQEL_DATE_ORDER");
    OxUserLocale::setCurrent(saved);
}

TEST(MessageSinkTest, HostHandlerReceivesTextAndThrowingHandlersAreContained) {
    std::wstring seen;
    auto previous = OxMessageSink::setHandler([&](const std::wstring& t) { seen = t; });
    OxMessageSink::show(L"hello");
    EXPECT_EQ(seen, L"hello");
    // A handler that throws must not let the exception leave show.
    OxMessageSink::setHandler([](const std::wstring&) { throw 1; });
    EXPECT_NO_THROW(OxMessageSink::show(L"lost"));
    OxMessageSink::setHandler(previous);
}
}  // namespace
