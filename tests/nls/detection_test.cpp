// Encoding detection: the Japanese guess (detect_JCSID with isSJIS and isEUCJP), the
// UTF-8 and ISO-2022-JP scans, and the four detector classes.
#include "detect/EncodingDetection.h"
#include "TEncodingDetector.h"
#include "reference_support.h"

#include <cstring>

using namespace nls_test;

namespace {

// Feeds short byte buffers to the detection functions and compares the numbers they give back.
// Most tests loop over a table whose row name is streamed into the failure message, so a failing
// row is named and the rows after it still run. In the answers expected here 260 goes with
// Shift_JIS, 261 with EUC-JP, 515 with ISO-2022-JP, 1 with text that decides nothing and 0 with
// bytes that fit neither of the first two. Longer samples come from iconvConvert, so the expected
// encoding does not depend on the functions under test.
int jcsid(unsigned short defaultCSID, const Bytes& b)
{
    return detect_JCSID(defaultCSID, b.data(), static_cast<int>(b.size()));
}

TEST(DetectJCSIDTest, AnswersByEscapesHighBytesAndTheDefault)
{
    struct Row {
        const char* name;
        Bytes buf;
        unsigned short defaultCSID;
        int expected;
    };
    // Bytes that fit both encodings leave the choice to the default: 0xA4 0xA2 gives 261 or 260 as
    // asked, and 261 when the default is 0. Bytes that fit one encoding override it: in 0xB1 0x41
    // the 0x41 cannot end an EUC-JP pair, so the answer is 260 although the default is 261. An
    // undecided pair does not end the scan, as 0xE0 0xA1 'a' 0x82 0xA0 shows, where the last pair
    // decides.
    const Row rows[] = {
        {"ASCII", bytes("abc"), 261, 1},
        {"empty", {}, 261, 1},
        {"ESC $ B", {0x1B, '$', 'B'}, 261, 515},
        {"ESC $ @ after text", bytes("ab\x1b$@"), 261, 515},
        {"ESC ( J", {0x1B, '(', 'J'}, 0, 515},
        {"ESC ( I", {0x1B, '(', 'I'}, 0, 515},
        {"ESC $ ( D", {0x1B, '$', '(', 'D'}, 0, 515},
        {"ESC $ ( without D", {0x1B, '$', '('}, 261, 1},
        {"ESC ( B is not recognised", {0x1B, '(', 'B'}, 261, 1},
        {"escape after a high byte is not looked at", {0xA4, 0xA2, 0x1B, '$', 'B'}, 261, 261},
        {"0x82 0xA0", {0x82, 0xA0}, 261, 260},
        {"0xF0 0xA1", {0xF0, 0xA1}, 261, 261},
        {"0x80", {0x80}, 261, 0},
        {"0xFF", {0xFF}, 261, 0},
        {"0xE0 0x3F", {0xE0, 0x3F}, 261, 0},
        {"0xE0 0x40", {0xE0, 0x40}, 261, 260},
        {"0xE0 0xFD", {0xE0, 0xFD}, 261, 261},
        {"lone 0xE0", {0xE0}, 261, 1},
        {"pair then ASCII then decision", {0xE0, 0xA1, 'a', 0x82, 0xA0}, 261, 260},
        {"0xA0 passes the escape scan", {0xA0, 0x80, 'a'}, 261, 0},
        {"ASCII after a skipped 0xA0", {0xE0, 0xA1, 0xA0, 'a'}, 261, 260},
        {"0xA4 0xA2, default 261", {0xA4, 0xA2}, 261, 261},
        {"0xA4 0xA2, default 260", {0xA4, 0xA2}, 260, 260},
        {"0xA4 0xA2, default 0", {0xA4, 0xA2}, 0, 261},
        {"EUC-JP rules out, Shift_JIS fits", {0xB1, 0x41}, 261, 260},
        {"Shift_JIS rules out, EUC-JP fits", {0x8E, 0xA1, 0xE0, 0xFD}, 0, 261},
    };
    for (const Row& r : rows)
        EXPECT_EQ(jcsid(r.defaultCSID, r.buf), r.expected) << r.name;
    // With length 2 these bytes answer 260, as in the table; a negative length must give 1 like an
    // empty buffer.
    EXPECT_EQ(detect_JCSID(261, reinterpret_cast<const unsigned char*>("\x82\xa0"), -1), 1);
}

TEST(DetectJCSIDTest, TellsTheThreeEncodingsOfOneJapaneseText)
{
    // The non-ASCII part starts with hiragana.
    const Bytes utf8 = bytes("Mail: \xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81"
                             "\xaf\xe4\xb8\x96\xe7\x95\x8c\xe3\x80\x82\xe6\x97\xa5\xe6\x9c\xac"
                             "\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88 end");
    // The default is 261 in all three calls, so 260 and 515 can only come from the bytes
    // themselves.
    EXPECT_EQ(jcsid(261, iconvConvert("UTF-8", "SHIFT_JIS", utf8)), 260);
    EXPECT_EQ(jcsid(261, iconvConvert("UTF-8", "EUC-JP", utf8)), 261);
    EXPECT_EQ(jcsid(261, iconvConvert("UTF-8", "ISO-2022-JP", utf8)), 515);
}

TEST(JapaneseTestsTest, VerdictsOfIsSJISAndIsEUCJP)
{
    // The verdicts are three-valued: 1 means the bytes point to the encoding, 0 that they rule it
    // out, and -1 that they settle nothing.
    struct Row {
        const char* name;
        Bytes buf;
        int sjis;
        int euc;
    };
    // The two columns are independent. 0xE0 0xFD gives 0 for Shift_JIS, where 0xFD cannot be a
    // second byte, but only -1 for EUC-JP, where the pair is possible and proves nothing. A
    // sequence cut by the end of the buffer, such as 0x8F 0xA1, is undecided and not an error.
    const Row rows[] = {
        {"empty", {}, -1, -1},
        {"ASCII", bytes("abc"), -1, -1},
        {"0x8E 0xA1", {0x8E, 0xA1}, -1, -1},
        {"0x8E 0x41", {0x8E, 0x41}, 1, 0},
        {"0x8F 0xA1 0xA1 0xF0 0xA1", {0x8F, 0xA1, 0xA1, 0xF0, 0xA1}, 0, 1},
        {"0x8F cut", {0x8F, 0xA1}, -1, -1},
        {"0x82 0xA0", {0x82, 0xA0}, 1, 0},
        {"lone lead", {0x82}, -1, -1},
        {"0x80", {0x80}, 0, -1},
        {"0xFF", {0xFF}, 0, 0},
        {"bad trail 0x3F", {0xE0, 0x3F}, 0, 0},
        {"0xE0 0xFD", {0xE0, 0xFD}, 0, -1},
        {"half-width katakana", {0xB1, 0xB2}, -1, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(isSJIS(r.buf.data(), static_cast<unsigned>(r.buf.size())), r.sjis) << r.name;
        EXPECT_EQ(isEUCJP(r.buf.data(), static_cast<unsigned>(r.buf.size())), r.euc) << r.name;
    }
}

TEST(AutoDetectTest, UTF8ScoreCountsMultiByteSequences)
{
    struct Row {
        const char* name;
        Bytes buf;
        unsigned score;
        int invalid;
    };
    // The scan stops at the first invalid byte and keeps what it counted: in 0xE2 0x82 0xAC 0xFF
    // 0xC3 0xA9 the score is 1, as the pair behind 0xFF is not reached. A lead byte cut off by the
    // end neither scores nor counts as invalid.
    const Row rows[] = {
        {"two sequences", {0xC3, 0xA9, 0xC3, 0xA9}, 2, 0},
        {"bad trailing byte", {0xC3, 0x41}, 0, 1},
        {"lone lead at the end", {0xC3}, 0, 0},
        {"counted before the invalid byte", {0xE2, 0x82, 0xAC, 0xFF, 0xC3, 0xA9}, 1, 1},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 1, 0},
        {"ASCII", bytes("plain"), 0, 0},
        {"0xF8 is invalid", {0xF8, 0x80}, 0, 1},
    };
    for (const Row& r : rows) {
        // The odd starting values show what the function writes: 77 and 9 must be replaced, while
        // 1234 in reserved must survive.
        _NLS_AUTO_DETECT_RESULT res{nullptr, 77, 1234, 9};
        AutoDetect_UTF8(r.buf.data(), static_cast<unsigned>(r.buf.size()), &res);
        EXPECT_STREQ(res.encoding, "UTF-8") << r.name;
        EXPECT_EQ(res.score, r.score) << r.name;
        EXPECT_EQ(res.invalid, r.invalid) << r.name;
        EXPECT_EQ(res.reserved, 1234u) << r.name;
    }
}

TEST(AutoDetectTest, ValidUTF8TextScoresItsMultiByteSequences)
{
    const std::u16string text = mixedScripts();
    const Bytes utf8 = iconvConvert("UTF-16LE", "UTF-8", ucs2(text));
    unsigned multiByte = 0;
    // Derives the expected score from the UTF-16 side. U+1F600 is 0xD83D 0xDE00 there: the first
    // unit is counted and the second skipped, which matches its single four-byte UTF-8 sequence.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            continue;  // the second half of a pair: one sequence for both
        if (text[i] >= 0x80)
            ++multiByte;
    }
    _NLS_AUTO_DETECT_RESULT res{};
    AutoDetect_UTF8(utf8.data(), static_cast<unsigned>(utf8.size()), &res);
    EXPECT_EQ(res.invalid, 0);
    EXPECT_EQ(res.score, multiByte);
}

TEST(AutoDetectTest, JISCountsEscapesUntilAHighByte)
{
    _NLS_AUTO_DETECT_RESULT res{nullptr, 5, 42, 5};
    const Bytes two = bytes("\x1b$Bxx\x1b(Jyy\x1b$(D");
    AutoDetect_JIS(two.data(), static_cast<unsigned>(two.size()), &res);
    EXPECT_STREQ(res.encoding, "ISO-2022-JP");
    EXPECT_EQ(res.score, 3u);
    EXPECT_EQ(res.invalid, 0);
    EXPECT_EQ(res.reserved, 42u);
    // Reuses res, which still holds a score of 3, so the expected 1 also shows that the score is
    // set anew and not added to. The second escape lies behind 0x80, where the scan has already
    // ended.
    const Bytes high = {0x1B, '$', 'B', 0x80, 0x1B, '$', 'B'};
    AutoDetect_JIS(high.data(), static_cast<unsigned>(high.size()), &res);
    EXPECT_EQ(res.score, 1u);
    EXPECT_EQ(res.invalid, 1);
}

}  // namespace
