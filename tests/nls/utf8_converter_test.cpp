// UTF-8 <-> UCS-2: the decoder's acceptance rules, surrogates, and what a full output
// or a cut sequence reports.
#include "algorithmic/UTF8Converters.h"
#include "converter_support.h"

using namespace nls_test;

namespace {

TEST(UTF8ToUnicodeTest, DecodesAsTheTableDrivenAlgorithmDoes)
{
    TUTF8ToUnicodeConverter c;
    const Case cases[] = {
        {"ASCII and a NUL", {'a', 0, 'b'}, 100, 1, ucs2(std::u16string(u"a\0b", 3)), 3, true},
        {"two and three bytes", {0xC3, 0xA9, 0xE4, 0xBA, 0x9C}, 100, 1, ucs2(u"\u00E9\u4E9C"), 5,
         true},
        {"four bytes make a surrogate pair", {0xF0, 0x90, 0x80, 0x80}, 100, 1,
         ucs2(u"\xD800\xDC00"), 4, true},
        {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, 100, 1, ucs2(u"\xDBFF\xDFFF"), 4, true},
        {"above U+10FFFF is U+FFFD", {0xF4, 0x90, 0x80, 0x80}, 100, 1, ucs2(u"\uFFFD"), 4, true},
        {"overlong NUL accepted", {0xC0, 0x80}, 100, 1, ucs2(std::u16string(1, u'\0')), 2, true},
        {"overlong slash accepted", {0xC0, 0xAF}, 100, 1, ucs2(u"/"), 2, true},
        {"lone trailing byte is its own value", {0x80}, 100, 1, ucs2(u"\u0080"), 1, true},
        {"trailing bytes not checked", {0xC3, 0x41}, 100, 1, ucs2(u"\u0081"), 2, true},
        {"encoded surrogate passes", {0xED, 0xA0, 0x80}, 100, 1, ucs2(u"\xD800"), 3, true},
        {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, 100, 1, ucs2(u"\uFFFD"), 5, true},
        {"six-byte form, 32-bit wrap", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 100, 1,
         ucs2(u"\uFFFD"), 6, true},
        {"six-byte form of U+0041", {0xFC, 0x80, 0x80, 0x80, 0x81, 0x81}, 100, 1, ucs2(u"A"), 6,
         true},
        {"0xFF takes five trailing bytes", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80}, 100, 1,
         ucs2(u"\uFFFD"), 6, true},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

TEST(UTF8ToUnicodeTest, LeavesCutSequencesAndWhatDoesNotFitUnconsumed)
{
    TUTF8ToUnicodeConverter c;
    const Case cases[] = {
        {"lone lead byte", {0xC3}, 100, NLS_UTF8_INCOMPLETE, {}, 0, true},
        {"cut after text", {'a', 0xE4, 0xBA}, 100, NLS_UTF8_INCOMPLETE, ucs2(u"a"), 1, true},
        {"cut four-byte form", {0xF0, 0x90, 0x80}, 100, NLS_UTF8_INCOMPLETE, {}, 0, true},
        // A full output: the sequence that does not fit is not counted as consumed.
        {"room for one unit, no terminator", bytes("ab"), 2, 2, ucs2(u"a"), 1, false},
        {"units fill the output", bytes("abc"), 4, 2, ucs2(u"ab"), 2, false},
        {"pair without room keeps four bytes", {'a', 0xF0, 0x90, 0x80, 0x80}, 5,
         NLS_OUTPUT_FULL, ucs2(u"a"), 1, true},
        {"pair without room, even capacity", {'a', 0xF0, 0x90, 0x80, 0x80}, 4, NLS_OUTPUT_FULL,
         ucs2(u"a"), 1, true},
        {"pair without room nor terminator", {'a', 0xF0, 0x90, 0x80, 0x80}, 3, 2, ucs2(u"a"), 1,
         false},
        {"pair fills the output", {0xF0, 0x90, 0x80, 0x80}, 4, 2, ucs2(u"\xD800\xDC00"), 4, false},
        {"no room at all", bytes("a"), 1, 2, {}, 0, false},
        {"empty source", {}, 2, 1, {}, 0, true},
        {"empty source, no room", {}, 0, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

TEST(UnicodeToUTF8Test, EncodesUnitsAndJoinsPairsWithinTheSource)
{
    TUnicodeToUTF8Converter c;
    const Case cases[] = {
        {"one to three bytes", ucs2(u"a\u00E9\u4E9C"), 100, 1,
         {'a', 0xC3, 0xA9, 0xE4, 0xBA, 0x9C}, 6, true},
        {"pair", ucs2(u"\xD800\xDC00"), 100, 1, {0xF0, 0x90, 0x80, 0x80}, 4, true},
        {"lone high surrogate at the end", ucs2(u"\xD800"), 100, 1, {0xED, 0xA0, 0x80}, 2, true},
        {"lone low surrogate", ucs2(u"\xDC00" u"a"), 100, 1, {0xED, 0xB0, 0x80, 'a'}, 4, true},
        {"high surrogate before a letter", ucs2(u"\xD800" u"a"), 100, 1, {0xED, 0xA0, 0x80, 'a'},
         4, true},
        {"NUL unit", ucs2(std::u16string(1, u'\0')), 100, 1, {0}, 2, true},
        {"odd byte left over", concat(ucs2(u"a"), {0x62}), 100, 1, bytes("a"), 2, true},
        // What does not fit stays unconsumed; statuses as a full output gives them.
        {"three bytes into two", ucs2(u"a\u4E9C"), 3, NLS_UTF8_INCOMPLETE, bytes("a"), 2, true},
        {"pair into three", ucs2(u"\xD83D\xDE00"), 3, NLS_UTF8_INCOMPLETE, {}, 0, true},
        {"exact fit has no terminator", ucs2(u"ab"), 2, 2, bytes("ab"), 4, false},
        {"no room at all", ucs2(u"ab"), 0, 2, {}, 0, false},
        {"empty source", {}, 1, 1, {}, 0, true},
        {"empty source, no room", {}, 0, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 1);
}

TEST(UTF8ConverterTest, RoundTripsEveryBMPValueAndAPair)
{
    std::u16string all;
    for (char32_t v = 1; v <= 0xFFFF; ++v)
        if (v < 0xD800 || v > 0xDFFF)
            all.push_back(static_cast<char16_t>(v));
    all += u"\U0001F600\U0010FFFF";
    TUnicodeToUTF8Converter enc;
    TUTF8ToUnicodeConverter dec;
    const Call utf8 = convertAll(enc, ucs2(all));
    ASSERT_EQ(utf8.status, 1);
    const Call back = convertAll(dec, utf8.out);
    ASSERT_EQ(back.status, 1);
    EXPECT_TRUE(units(back.out) == all);
}

}  // namespace
