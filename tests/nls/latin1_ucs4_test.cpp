// ISO 8859-1 and UCS-4 converters: values, capacities, terminators and statuses.
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "converter_support.h"

#include <memory>

using namespace nls_test;

namespace {

// Runs tables of cases through the Latin-1 converter in both directions and the two UCS-4
// converters. A row holds the source, the capacity in bytes, the expected status and output, the
// source bytes consumed and whether a terminator is expected; expectCase also gets the
// terminator's width, 2, 1 or 4 bytes. In these tables status 1 goes with a source used up and 2
// with source left over. Direction 0 builds the Latin-1 converter to Unicode, any other value the
// one from Unicode.
std::unique_ptr<TLatin1EncodingConverter> latin1(char direction)
{
    return std::make_unique<TLatin1EncodingConverter>(
        direction ? "ISO-10646-UCS-2" : "ISO_8859-1:1987",
        direction ? "ISO_8859-1:1987" : "ISO-10646-UCS-2", nullptr, nullptr, nullptr, 2,
        direction ? 1 : 2, nullptr, 0, direction);
}

TEST(Latin1ToUnicodeTest, ConvertsEveryByteAndKeepsItsTerminatorInsideTheBuffer)
{
    auto c = latin1(0);
    // Capacity 5 holds two whole 2-byte units: one goes to the terminator, so only A is written
    // and one source byte is consumed. The first row passes the length 4 because the string would
    // otherwise end at its embedded NUL.
    const Case cases[] = {
        {"all bytes, NUL too", {0x41, 0x00, 0xE9, 0xFF}, 100, 1,
         ucs2(std::u16string(u"A\0\u00E9\u00FF", 4)), 4, true},
        {"room for one unit and the terminator", bytes("AB"), 4, 2, ucs2(u"A"), 1, true},
        {"odd capacity used in whole units", bytes("AB"), 5, 2, ucs2(u"A"), 1, true},
        {"exact room", bytes("AB"), 6, 1, ucs2(u"AB"), 2, true},
        {"room for the terminator only", bytes("AB"), 2, 2, {}, 0, true},
        {"room for neither", bytes("AB"), 3, 2, {}, 0, true},
        {"one byte: no terminator", bytes("AB"), 1, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(*c, k, 2);
}

TEST(Latin1ToUnicodeTest, RefusesMissingArguments)
{
    auto c = latin1(0);
    unsigned char out[8];
    const unsigned char in[2] = {'a', 'b'};
    // Both counters start at 7, so the checks at the end show that refused calls leave them alone.
    // Zero lengths are refused here like null pointers; the from-Unicode table expects ordinary
    // statuses for them.
    unsigned w = 7, u = 7;
    EXPECT_EQ(c->Convert(nullptr, &w, 8, in, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, nullptr, 8, in, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, &w, 0, in, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, &w, 8, nullptr, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, &w, 8, in, 0, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(u, 7u);
}

// A unit above 0xFF has no Latin-1 byte: "?" stands for it. Its low byte would be some
// other character: U+012E twice and "/etc/passwd" once made "../etc/passwd", U+0100 a
// NUL and U+010A a line feed.
TEST(Latin1FromUnicodeTest, WritesAQuestionMarkForUnitsAboveFF)
{
    auto c = latin1(1);
    // Consumed counts are source bytes: two dotted letters and the 11 characters of the path make
    // 13 units, hence 26. The expected text there is split after its first question mark because
    // two of them before a slash would form a trigraph for a backslash.
    const Case cases[] = {
        {"U+0141 becomes ?", ucs2(u"\u0141"), 10, 1, bytes("?"), 2, true},
        {"no dots from U+012E", ucs2(u"\u012E\u012E/etc/passwd"), 40, 1,
         bytes("?"
               "?/etc/passwd"),
         26, true},
        {"no NUL from U+0100", ucs2(u"a\u0100b"), 10, 1, bytes("a?b"), 6, true},
        {"no line feed from U+010A", ucs2(u"a\u010Ab"), 10, 1, bytes("a?b"), 6, true},
        {"C1 controls are Latin-1", ucs2(u"\u0085\u009F"), 10, 1, {0x85, 0x9F}, 4, true},
        {"a pair is two units", ucs2(u"\U0001F600"), 10, 1, bytes("??"), 4, true},
        {"Latin-1 range", ucs2(u"a\u00E9\u00FF"), 10, 1, {'a', 0xE9, 0xFF}, 6, true},
        {"room for one byte and the terminator", ucs2(u"ab"), 2, 2, bytes("a"), 2, true},
        {"room for the terminator only", ucs2(u"ab"), 1, 2, {}, 0, true},
        {"no room at all", ucs2(u"ab"), 0, 2, {}, 0, false},
        {"empty source", {}, 1, 1, {}, 0, true},
        {"odd byte left over", concat(ucs2(u"a"), {0x62}), 10, 2, bytes("a"), 2, true},
    };
    for (const Case& k : cases)
        expectCase(*c, k, 1);
}

TEST(Latin1Test, PrintsTheAssertionLineWhenTheTerminatorHasNoRoom)
{
    auto c = latin1(1);
    testing::internal::CaptureStderr();
    // Capacity 0 cannot hold even the one-byte terminator, which is what triggers the message.
    convertOnce(*c, ucs2(u"ab"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("file lat1cn\a\n"), std::string::npos) << err;
}

// Characters above U+FFFF become surrogate pairs (their low 16 bits were another
// character: U+1F600 gave U+F600); values above U+10FFFF are no character.
TEST(UCS4ToUnicodeTest, MakesSurrogatePairs)
{
    TUCS4ToUnicodeConverter c;
    // The terminator's 2 bytes are reserved before a pair is written: with capacity 6, the letter,
    // the pair and the terminator would need 8, so only the letter goes out and 4 source bytes are
    // consumed. A value above U+10FFFF is still consumed and replaced, although the status reports
    // it.
    const Case cases[] = {
        {"U+1F600 is a pair", ucs4(U"\U0001F600"), 10, 1, ucs2(u"\U0001F600"), 4, true},
        {"U+10FFFF", ucs4(U"\U0010FFFF"), 10, 1, ucs2(u"\U0010FFFF"), 4, true},
        {"above U+10FFFF is U+FFFD, reported", ucs4(U"a\x110041"), 10, NLS_INVALID_INPUT,
         ucs2(u"a\uFFFD"), 8, true},
        {"pair needs room for the terminator", ucs4(U"a\U0001F600"), 6, 2, ucs2(u"a"), 4, true},
        {"pair and terminator", ucs4(U"\U0001F600"), 6, 1, ucs2(u"\U0001F600"), 4, true},
        {"high surrogate waits for the unit after it", ucs4(U"a\xD83D"), 10, 2, ucs2(u"a"), 4,
         true},
        {"surrogate values pass as units", ucs4(U"\xD83D\xDE00"), 10, 1, ucs2(u"\xD83D\xDE00"), 8,
         true},
        {"plain units", ucs4(U"a\u00E9\u4E9C"), 100, 1, ucs2(u"a\u00E9\u4E9C"), 12, true},
        {"partial unit left", concat(ucs4(U"a"), {1, 2}), 100, 2, ucs2(u"a"), 4, true},
        {"room for one unit", ucs4(U"ab"), 4, 2, ucs2(u"a"), 4, true},
        {"odd capacity used in whole units", ucs4(U"ab"), 5, 2, ucs2(u"a"), 4, true},
        {"no room for the terminator", ucs4(U"a"), 1, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

// A surrogate pair within the source is one UCS-4 value (two surrogate values are no
// UCS-4 text); every other unit is zero-extended.
TEST(UnicodeToUCS4Test, JoinsPairsAndEndsWithFourZeroBytes)
{
    TUnicodeToUCS4Converter c;
    // Capacity counts in whole 4-byte values, one of them for the terminator: 11 bytes give two
    // values, so one character is written. A high surrogate at the end is converted at once here,
    // not held back as in the other direction. The lone-surrogate literals are split because the
    // letter a would otherwise be read as another hex digit.
    const Case cases[] = {
        {"dstCap 8: one unit and a four-byte zero", ucs2(u"ab"), 8, 2, ucs4(U"a"), 2, true},
        {"a pair is one value", ucs2(u"\U0001F600"), 100, 1, ucs4(U"\U0001F600"), 4, true},
        {"lone surrogates are zero-extended",
         ucs2(u"\xDE00"
              u"a"
              u"\xD83D"),
         100, 1,
         ucs4(U"\xDE00"
              U"a"
              U"\xD83D"),
         6, true},
        {"a pair needs one value's room", ucs2(u"\U0001F600b"), 8, 2, ucs4(U"\U0001F600"), 4, true},
        {"room for both", ucs2(u"ab"), 12, 1, ucs4(U"ab"), 4, true},
        {"capacity not a multiple of 4", ucs2(u"ab"), 11, 2, ucs4(U"a"), 2, true},
        {"room for the terminator only", ucs2(u"ab"), 7, 2, {}, 0, true},
        {"no room for the terminator", ucs2(u"ab"), 3, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 4);
    testing::internal::CaptureStderr();
    convertOnce(c, ucs2(u"ab"), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("file ucs4cn"), std::string::npos);
}

TEST(AlgorithmicConverterTest, TargetBufferSizeUsesTheMaximumBytesPerUnit)
{
    TUnicodeToUCS4Converter toUCS4;
    unsigned size = 0;
    // Both sizes fit the count times the maximum bytes per unit, plus 2: 10 * 4 + 2 = 42 here and
    // 10 * 1 + 2 = 12 for Latin-1. A null first argument is accepted.
    toUCS4.TargetBufferSize(nullptr, 10, &size);
    EXPECT_EQ(size, 42u);
    auto fromUnicode = latin1(1);
    fromUnicode->TargetBufferSize(nullptr, 10, &size);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(toUCS4.GetStatus(), NLS_SUCCESS);
    TEncodingConverter* base = new TUnicodeToUCS4Converter;  // through its base part
    base->ReleaseEncodingConverter();
}

}  // namespace
