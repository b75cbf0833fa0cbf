// UTF-8 <-> UCS-2: the decoder's acceptance rules, surrogates, and what a full output
// or a cut sequence reports.
#include "algorithmic/UTF8Converters.h"
#include "converter_support.h"

using namespace nls_test;

namespace {

TEST(UTF8ToUnicodeTest, DecodesWellFormedSequences)
{
    TUTF8ToUnicodeConverter c;
    const Case cases[] = {
        {"ASCII and a NUL", {'a', 0, 'b'}, 100, 1, ucs2(std::u16string(u"a\0b", 3)), 3, true},
        {"two and three bytes",
         {0xC3, 0xA9, 0xE4, 0xBA, 0x9C},
         100,
         1,
         ucs2(u"\u00E9\u4E9C"),
         5,
         true},
        {"four bytes make a surrogate pair",
         {0xF0, 0x90, 0x80, 0x80},
         100,
         1,
         ucs2(u"\xD800\xDC00"),
         4,
         true},
        {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, 100, 1, ucs2(u"\xDBFF\xDFFF"), 4, true},
        {"U+0080, U+07FF, U+0800, U+FFFF",
         {0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF},
         100,
         1,
         ucs2(u"\u0080\u07FF\u0800\uFFFF"),
         10,
         true},
        {"U+D7FF and U+E000 around the surrogates",
         {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80},
         100,
         1,
         ucs2(u"\uD7FF\uE000"),
         6,
         true},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

// Ill-formed input: one U+FFFD for each maximal part of an ill-formed sequence (which
// is consumed), the conversion goes on, and the status at the end is -1302. These once
// decoded: overlong forms to "/" and NUL, encoded surrogates to lone surrogates, stray
// trailing bytes to U+0080-U+00BF, unchecked trailing bytes to other characters.
TEST(UTF8ToUnicodeTest, ReplacesIllFormedSequencesAndReportsThem)
{
    TUTF8ToUnicodeConverter c;
    const int bad = NLS_INVALID_INPUT;
    // E4 BA could begin a valid character, so both bytes become one U+FFFD and the 0x41 after them
    // is still read as 'A'. ED A0 could not, since after ED only 80 to 9F may follow, so each of
    // the three bytes is replaced on its own. The same holds for F4 90, where 8F is the highest
    // second byte.
    const Case cases[] = {
        {"overlong NUL", {0xC0, 0x80}, 100, bad, ucs2(u"\uFFFD\uFFFD"), 2, true},
        {"overlong slash", {'a', 0xC0, 0xAF, 'b'}, 100, bad, ucs2(u"a\uFFFD\uFFFDb"), 4, true},
        {"overlong three bytes",
         {0xE0, 0x80, 0xAF},
         100,
         bad,
         ucs2(u"\uFFFD\uFFFD\uFFFD"),
         3,
         true},
        {"overlong four bytes",
         {0xF0, 0x80, 0x80, 0xAF},
         100,
         bad,
         ucs2(u"\uFFFD\uFFFD\uFFFD\uFFFD"),
         4,
         true},
        {"lone trailing byte", {0x80, 'x'}, 100, bad, ucs2(u"\uFFFDx"), 2, true},
        {"trailing byte missing", {0xC3, 0x41}, 100, bad, ucs2(u"\uFFFDA"), 2, true},
        {"maximal part of a three-byte form",
         {0xE4, 0xBA, 0x41},
         100,
         bad,
         ucs2(u"\uFFFDA"),
         3,
         true},
        {"encoded surrogate", {0xED, 0xA0, 0x80}, 100, bad, ucs2(u"\uFFFD\uFFFD\uFFFD"), 3, true},
        {"above U+10FFFF",
         {0xF4, 0x90, 0x80, 0x80},
         100,
         bad,
         ucs2(u"\uFFFD\uFFFD\uFFFD\uFFFD"),
         4,
         true},
        {"five-byte form",
         {0xF8, 0x88, 0x80, 0x80, 0x80},
         100,
         bad,
         ucs2(std::u16string(5, u'\uFFFD')),
         5,
         true},
        {"0xFE and 0xFF", {0xFE, 0xFF, 'z'}, 100, bad, ucs2(u"\uFFFD\uFFFDz"), 3, true},
        {"text after it still converts",
         {0xC0, 'A', 0xE6, 0x97, 0xA5},
         100,
         bad,
         ucs2(u"\uFFFDA\u65E5"),
         5,
         true},
        // A stop is answered before -1302.
        {"ill-formed, then cut by the end",
         {0x80, 0xE6, 0x97},
         100,
         NLS_UTF8_INCOMPLETE,
         ucs2(u"\uFFFD"),
         1,
         true},
        {"ill-formed, then the output is full",
         {0x80, 'a', 'b', 'c'},
         6,
         2,
         ucs2(u"\uFFFDab"),
         3,
         false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

TEST(UTF8ToUnicodeTest, LeavesCutSequencesAndWhatDoesNotFitUnconsumed)
{
    // One converter serves all rows with no Reset in the loop, so a cut sequence must leave
    // nothing behind that would alter the next row.
    TUTF8ToUnicodeConverter c;
    // Consumption stops before the lead byte of a cut sequence, so the caller can pass those bytes
    // again together with the rest. When a pair does not fit, the status depends on the
    // terminator: with 5 bytes of room, 'a' leaves 3, too few for the pair's 4 but enough for a
    // 2-byte NUL, giving NLS_OUTPUT_FULL; with 3 bytes only 1 is left and the answer is 2.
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
    // A lone surrogate is encoded as three bytes, D800 as ED A0 80, which the decoder above
    // rejects, so such text does not survive a round trip. An exact fit answers 2 although the
    // whole source is consumed, so 2 alone does not mean that input remains. The literals are
    // split before "a" because it would otherwise extend the hex escape.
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
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end. Surrogate values are skipped, as alone they would come back as U+FFFD.
    for (char32_t v = 1; v <= 0xFFFF; ++v)
        if (v < 0xD800 || v > 0xDFFF)
            all.push_back(static_cast<char16_t>(v));
    // Two characters beyond the BMP add four units, the second being the highest code point there
    // is.
    all += u"\U0001F600\U0010FFFF";
    TUnicodeToUTF8Converter enc;
    TUTF8ToUnicodeConverter dec;
    const Call utf8 = convertAll(enc, ucs2(all));
    // Without a complete encoding the decoding below would prove nothing, so a failure ends the
    // test here.
    ASSERT_EQ(utf8.status, 1);
    const Call back = convertAll(dec, utf8.out);
    ASSERT_EQ(back.status, 1);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts of 63491 units.
    EXPECT_TRUE(units(back.out) == all);
}

}  // namespace
