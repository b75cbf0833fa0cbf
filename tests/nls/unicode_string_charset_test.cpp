// UnicodeString's charset bridge: round trips through each built-in charset against
// glibc iconv, the bogus fallback for text the library cannot read, and toCString's
// fallback to the low bytes.
#include "UnicodeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NLSEncoding.h"
#include "reference.h"
#include "unicode_string_support.h"

namespace {

// The library started with its three built-in modules, as the installer starts it.
class UnicodeStringCharset : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NLS_EncInitialize(nullptr, nullptr), 1);
        ASSERT_EQ(NLS_RegisterStaticLibrary(_STATICLINK_OLJPN_), 1);
        ASSERT_EQ(NLS_RegisterStaticLibrary(_STATICLINK_OLCCK_), 1);
        ASSERT_EQ(NLS_RegisterStaticLibrary(_STATICLINK_OLSB_), 1);
    }
    void TearDown() override { NLS_EncTerminate(); }
};

std::string takeBytes(char* bytes)
{
    std::string text = bytes != nullptr ? bytes : "(null)";
    delete[] bytes;
    return text;
}

// The units of a UTF-8 text, through iconv.
std::vector<unsigned short> unitsOfUTF8(const std::string& utf8)
{
    std::string ucs2 = nlstest::iconvAll(nlstest::kHostUCS2, "UTF-8", utf8);
    std::vector<unsigned short> units(ucs2.size() / 2);
    std::memcpy(units.data(), ucs2.data(), ucs2.size());
    return units;
}

struct RoundTrip {
    const char* charset;  // the library's name
    const char* iconv;    // glibc's name
    const char* utf8;     // a text every mapping of both agrees on
};

TEST_F(UnicodeStringCharset, RoundTripsAgainstIconv) {
    const RoundTrip cases[] = {
        {"ISO_8859-1:1987", "ISO-8859-1", "Gr\u00FC\u00DFe, caf\u00E9 \u00C0\u00FF\u00C6 \u00A9"},
        {"UTF-8", "UTF-8", "Gr\u00FC\u00DFe \u65E5\u672C\u8A9E \u20AC \uFF76"},
        {"Shift_JIS", "SHIFT_JIS", "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 \uFF76\uFF80\uFF76\uFF85 ABC"},
        {"Extended_UNIX_Code_Packed_Format_for_Japanese", "EUC-JP",
         "\u65E5\u672C\u8A9E\u306E\u6F22\u5B57\u3001\u30AB\u30BF\u30AB\u30CA abc"},
        {"GB2312", "EUC-CN", "\u4E2D\u6587\u7B80\u4F53\u5B57 text"},
        {"cns11643_1", "EUC-TW", "\u4E2D\u6587 text"},
        {"Big5", "BIG5", "\u4E2D\u6587\u7E41\u9AD4 text"},
        {"KS_C_5601-1987", "EUC-KR", "\u97D3\u570B \u3000 text"},
    };
    for (const RoundTrip& k : cases) {
        std::string bytes = nlstest::iconvAll(k.iconv, "UTF-8", k.utf8);
        UnicodeString text(bytes.c_str(), k.charset);
        EXPECT_FALSE(text.inBogusState()) << k.charset;
        EXPECT_EQ(unitsOf(text), unitsOfUTF8(k.utf8)) << k.charset;
        EXPECT_EQ(takeBytes(text.toCString(k.charset)), bytes) << k.charset;
        EXPECT_EQ(takeBytes(text.toCString("UTF-8")), k.utf8) << k.charset;
    }
}

// An empty text converts to an empty, valid string in every charset the library reads,
// so that appending to it works.
TEST_F(UnicodeStringCharset, EmptyText) {
    const char* charsets[] = {
        "UTF-8",
        "ISO_8859-1:1987",
        "x-mac-roman",
        "ISO-10646-UCS-4",
        "UNICODE-1-1-UTF-7",
        "Shift_JIS",
        "Extended_UNIX_Code_Packed_Format_for_Japanese",
        "ISO-2022-JP",
        "GB2312",
        "cns11643_1",
        "Big5",
        "KS_C_5601-1987",
        "ISO_8859-2:1987",
        "ISO_8859-9:1989",
        "x-mac-symbol",
        "x-mac-dingbats",
        "IMAP-MODIFIED-UTF-7",
        "ESCAPED_UNICODE",
    };
    for (const char* charset : charsets) {
        ASSERT_EQ(NLS_EncodingConverterExists(charset, "ISO-10646-UCS-2"), 1) << charset;
        UnicodeString text("", charset);
        EXPECT_FALSE(text.inBogusState()) << charset;
        EXPECT_EQ(text.length(), 0) << charset;
        text += U(u"abc");
        EXPECT_EQ(unitsOf(text), unitsOf(u"abc")) << charset;
        EXPECT_EQ(takeBytes(UnicodeString().toCString(charset)), "") << charset;
    }
    // Without a converter the empty text is still bogus.
    EXPECT_TRUE(UnicodeString("", "no-such-charset").inBogusState());
}

TEST_F(UnicodeStringCharset, UnreadableTextKeepsItsBytesAndIsBogus) {
    // A charset the library does not know (EUC-KR is registered as KS_C_5601-1987 only).
    for (const char* charset : {"no-such-charset", "EUC-KR"}) {
        UnicodeString text("caf\xE9", charset);
        EXPECT_TRUE(text.inBogusState()) << charset;
        EXPECT_EQ(unitsOf(text), unitsOf(u"caf\u00E9")) << charset;
        // The bytes convert as if they were ISO 8859-1.
        EXPECT_EQ(takeBytes(text.toCString("UTF-8")), "caf\xC3\xA9") << charset;
    }
}

TEST_F(UnicodeStringCharset, UnconvertibleOutputFallsBackToTheLowBytes) {
    UnicodeString text = U(u"a\u00E9\u3042");
    EXPECT_EQ(takeBytes(text.toCString("no-such-charset")), "a\xE9\x42");
    // Latin-1 has no U+3042: the converter's replacement, not the low byte.
    std::string latin1 = takeBytes(text.toCString("ISO_8859-1:1987"));
    EXPECT_EQ(latin1.substr(0, 2), "a\xE9");
    EXPECT_EQ(latin1.size(), 3u);
}

TEST_F(UnicodeStringCharset, CompareIgnoreCaseThroughACharset) {
    UnicodeString text = U(u"CAF\u00C9 \u65E5\u672C");
    EXPECT_EQ(text.compareIgnoreCase("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "UTF-8"), 0);
    EXPECT_EQ(text.compareIgnoreCase("caf\xC3\xA9", "UTF-8"), 1);
    EXPECT_EQ(U(u"caf\u00E9").compareIgnoreCase("CAF\xC9", "ISO_8859-1:1987"), 0);
}

TEST(UnicodeStringCharsetStandalone, TheLibraryStartsItselfWhenNeeded) {
    UnicodeString text("caf\xC3\xA9", "UTF-8");
    EXPECT_FALSE(text.inBogusState());
    EXPECT_EQ(unitsOf(text), unitsOf(u"caf\u00E9"));
    NLS_EncTerminate();
}

}  // namespace
