// The algorithmic converters against independent references on generated corpora
// (every BMP value in chunks, mixed scripts): glibc iconv and python's codecs.
// Where this library deliberately differs (UTF-7 writes the optional characters
// directly and ends a run at the end of the source without "-"; UCS-4 does not join
// surrogates), the comparison is made where both agree on meaning.
#include "algorithmic/EscapedUnicodeConverters.h"
#include "algorithmic/ModifiedUTF7Converters.h"
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "algorithmic/UTF7Converters.h"
#include "algorithmic/UTF8Converters.h"
#include "reference_support.h"

using namespace nls_test;

namespace {

Bytes run(TEncodingConverter&& c, const Bytes& src)
{
    const Call r = convertAll(c, src);
    EXPECT_EQ(r.status, NLS_SUCCESS);
    return r.out;
}

std::u16string wholeCorpus()
{
    std::u16string all;
    for (const std::u16string& chunk : corpus())
        all += chunk;
    return all;
}

std::u16string withoutSupplementary(const std::u16string& s)
{
    std::u16string out;
    for (char16_t u : s)
        if (u < 0xD800 || u > 0xDFFF)
            out.push_back(u);
    return out;
}

TEST(ReferenceTest, UTF8MatchesIconvBothWays)
{
    for (const std::u16string& chunk : corpus()) {
        const Bytes text = ucs2(chunk);
        const Bytes utf8 = iconvConvert("UTF-16LE", "UTF-8", text);
        EXPECT_EQ(run(TUnicodeToUTF8Converter(), text), utf8);
        EXPECT_EQ(run(TUTF8ToUnicodeConverter(), utf8), iconvConvert("UTF-8", "UTF-16LE", utf8));
    }
}

TEST(ReferenceTest, UTF8MatchesPython)
{
    const Bytes text = ucs2(wholeCorpus());
    const Bytes utf8 = run(TUnicodeToUTF8Converter(), text);
    EXPECT_EQ(utf8, pythonCodec("encode", "utf-8", text));
    EXPECT_EQ(run(TUTF8ToUnicodeConverter(), utf8), pythonCodec("decode", "utf-8", utf8));
}

TEST(ReferenceTest, UCS4MatchesIconvAndPythonWithinTheBMP)
{
    for (const std::u16string& chunk : corpus()) {
        const Bytes text = ucs2(withoutSupplementary(chunk));
        const Bytes ucs4le = iconvConvert("UTF-16LE", "UCS-4LE", text);
        EXPECT_EQ(run(TUnicodeToUCS4Converter(), text), ucs4le);
        EXPECT_EQ(run(TUCS4ToUnicodeConverter(), ucs4le), iconvConvert("UCS-4LE", "UTF-16LE", ucs4le));
    }
    const Bytes text = ucs2(withoutSupplementary(wholeCorpus()));
    const Bytes utf32 = run(TUnicodeToUCS4Converter(), text);
    EXPECT_EQ(utf32, pythonCodec("encode", "utf-32-le", text));
    EXPECT_EQ(run(TUCS4ToUnicodeConverter(), utf32), text);
}

TEST(ReferenceTest, Latin1MatchesIconvAndPythonWithinItsRange)
{
    Bytes latin1;
    for (int b = 0; b < 256; ++b)
        latin1.push_back(static_cast<unsigned char>(b));
    TLatin1EncodingConverter to("ISO_8859-1:1987", "ISO-10646-UCS-2", nullptr, nullptr, nullptr,
                                2, 2, nullptr, 0, 0);
    TLatin1EncodingConverter from("ISO-10646-UCS-2", "ISO_8859-1:1987", nullptr, nullptr,
                                  nullptr, 2, 1, nullptr, 0, 1);
    const Bytes text = convertAll(to, latin1).out;
    EXPECT_EQ(text, iconvConvert("ISO-8859-1", "UTF-16LE", latin1));
    EXPECT_EQ(text, pythonCodec("decode", "latin-1", latin1));
    EXPECT_EQ(convertAll(from, text).out, iconvConvert("UTF-16LE", "ISO-8859-1", text));
    EXPECT_EQ(convertAll(from, text).out, pythonCodec("encode", "latin-1", text));
}

// glibc's UTF-7 decoder refuses a direct backspace, which this encoder (and python's
// decoder) takes as white space; backspace is left out of the texts iconv decodes.
std::u16string withoutBackspace(const std::u16string& s)
{
    std::u16string out;
    for (char16_t u : s)
        if (u != u'\b')
            out.push_back(u);
    return out;
}

TEST(ReferenceTest, UTF7DecodesLikeIconvAndPython)
{
    for (const std::u16string& chunk : corpus()) {
        const Bytes text = ucs2(withoutBackspace(chunk));
        // Each side decodes the other's output to the same text.
        const Bytes ours = run(TUnicodeToUTF7Converter(), text);
        EXPECT_EQ(iconvConvert("UTF-7", "UTF-16LE", ours), text);
        EXPECT_EQ(run(TUTF7ToUnicodeConverter(), iconvConvert("UTF-16LE", "UTF-7", text)), text);
    }
    const Bytes text = ucs2(wholeCorpus() + u"\b");
    const Bytes ours = run(TUnicodeToUTF7Converter(), text);
    EXPECT_EQ(pythonCodec("decode", "utf-7", ours), text);
    EXPECT_EQ(run(TUTF7ToUnicodeConverter(), pythonCodec("encode", "utf-7", text)), text);
}

TEST(ReferenceTest, ModifiedUTF7MatchesIconvByteForByte)
{
    for (const std::u16string& chunk : corpus()) {
        const Bytes text = ucs2(chunk);
        const Bytes imap = iconvConvert("UTF-16LE", "UTF-7-IMAP", text);
        EXPECT_EQ(run(TUnicodeToModifiedUTF7Converter(), text), imap);
        EXPECT_EQ(run(TModifiedUTF7ToUnicodeConverter(), imap), text);
    }
}

TEST(ReferenceTest, EscapedUnicodeDecodesLikePythonRawUnicodeEscape)
{
    const Bytes text = ucs2(wholeCorpus());
    const Bytes escaped = run(TUnicodeToEUCSConverter(), text);
    for (unsigned char b : escaped)
        ASSERT_LT(b, 0x80);
    const Bytes decoded = run(TEUCSToUnicodeConverter(), escaped);
    EXPECT_EQ(decoded, pythonCodec("decode", "raw_unicode_escape", escaped));
    EXPECT_EQ(decoded, text);
}

}  // namespace
