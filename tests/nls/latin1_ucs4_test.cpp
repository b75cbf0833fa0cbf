// ISO 8859-1 and UCS-4 converters: values, capacities, terminators and statuses.
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "converter_support.h"

#include <memory>

using namespace nls_test;

namespace {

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
    unsigned w = 7, u = 7;
    EXPECT_EQ(c->Convert(nullptr, &w, 8, in, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, nullptr, 8, in, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, &w, 0, in, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, &w, 8, nullptr, 2, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->Convert(out, &w, 8, in, 0, &u), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(u, 7u);
}

TEST(Latin1FromUnicodeTest, TruncatesUnitsToTheirLowByte)
{
    auto c = latin1(1);
    const Case cases[] = {
        {"U+0141 becomes 0x41", ucs2(u"\u0141"), 10, 1, {0x41}, 2, true},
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
    convertOnce(*c, ucs2(u"ab"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("file lat1cn\a\n"), std::string::npos) << err;
}

TEST(UCS4ToUnicodeTest, KeepsTheLow16Bits)
{
    TUCS4ToUnicodeConverter c;
    const Case cases[] = {
        {"U+1F600 has no surrogates made", ucs4(U"\U0001F600"), 10, 1, ucs2(u"\uF600"), 4, true},
        {"plain units", ucs4(U"a\u00E9\u4E9C"), 100, 1, ucs2(u"a\u00E9\u4E9C"), 12, true},
        {"partial unit left", concat(ucs4(U"a"), {1, 2}), 100, 2, ucs2(u"a"), 4, true},
        {"room for one unit", ucs4(U"ab"), 4, 2, ucs2(u"a"), 4, true},
        {"odd capacity used in whole units", ucs4(U"ab"), 5, 2, ucs2(u"a"), 4, true},
        {"no room for the terminator", ucs4(U"a"), 1, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

TEST(UnicodeToUCS4Test, ZeroExtendsAndEndsWithFourZeroBytes)
{
    TUnicodeToUCS4Converter c;
    const Case cases[] = {
        {"dstCap 8: one unit and a four-byte zero", ucs2(u"ab"), 8, 2, ucs4(U"a"), 2, true},
        {"surrogates are not joined", ucs2(u"\U0001F600"), 100, 1, ucs4(U"\xD83D\xDE00"), 4,
         true},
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
