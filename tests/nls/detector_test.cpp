// The encoding detector classes: names, argument checks and their scans.
#include "TEncodingDetector.h"
#include "NLSStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs each detector class over short strings and checks the status together with the result
// structure. The helper scan hands a detector a result with chosen starting values, and expectRows
// applies it to a table. The starting values matter because the classes treat them differently:
// the UTF-8 detector adds to what the caller passes in, while the three Japanese detectors
// overwrite it on success and leave it alone when they refuse their arguments.
struct Scan {
    int status;
    _NLS_AUTO_DETECT_RESULT result;
};

// The copy of start serves as the detector's in-out result, so a test can tell a field that was
// set from one that was added to or left alone.
Scan scan(TEncodingDetector& d, const std::string& buf, _NLS_AUTO_DETECT_RESULT start = {})
{
    Scan s{0, start};
    s.status = d.DetectBufferEncoding(buf.data(), static_cast<unsigned>(buf.size()), &s.result);
    return s;
}

TEST(EncodingDetectorTest, NamesTheirEncodings)
{
    TUTF8Detector utf8;
    TEUCDetector euc;
    TSJISDetector sjis;
    TJISDetector jis;
    char name[kDetectorNameSize];
    EXPECT_STREQ(utf8.DetectorEncoding(name), "UTF_8");
    EXPECT_STREQ(euc.DetectorEncoding(name), "Extended_UNIX_Code_Packed_Format_for_Japanese");
    // The longest name has 45 characters, so with its final zero the constant must be exactly 46;
    // a longer name would overrun the callers' buffers.
    EXPECT_EQ(std::string(name).size() + 1, kDetectorNameSize);
    EXPECT_STREQ(sjis.DetectorEncoding(name), "Shift_JIS");
    EXPECT_EQ(jis.DetectorEncoding(name), name);
    EXPECT_STREQ(name, "JIS_C6226-1983");
    // Detectors made with new are given up through ReleaseEncodingDetector on the base pointer,
    // not with delete; the ones on the stack above must not be released that way.
    TEncodingDetector* made[] = {new TUTF8Detector, new TEUCDetector, new TSJISDetector,
                                 new TJISDetector};
    for (TEncodingDetector* d : made)
        d->ReleaseEncodingDetector();
}

TEST(EncodingDetectorTest, UTF8DetectorAddsToTheCallersResult)
{
    TUTF8Detector d;
    Scan s = scan(d, "\xe2\x82\xac", {"mine", 5, 7, 0});
    EXPECT_EQ(s.status, NLS_SUCCESS);
    EXPECT_STREQ(s.result.encoding, "mine");
    EXPECT_EQ(s.result.score, 6u);
    EXPECT_EQ(s.result.reserved, 7u);
    // The first pair is valid and the second has a bad trailing byte, so the score goes from 0 to
    // 1 and invalid from 2 to 3.
    s = scan(d, "\xc3\xa9\xc3\x41", {nullptr, 0, 0, 2});
    EXPECT_EQ(s.result.score, 1u);
    EXPECT_EQ(s.result.invalid, 3);
    // An empty buffer is a success for this detector, whereas the Japanese ones refuse a length of
    // 0.
    EXPECT_EQ(scan(d, "").status, NLS_SUCCESS);
}

TEST(EncodingDetectorTest, JapaneseDetectorsRefuseMissingArgumentsAndLeaveTheResult)
{
    TEUCDetector euc;
    TSJISDetector sjis;
    TJISDetector jis;
    TEncodingDetector* detectors[] = {&euc, &sjis, &jis};
    for (TEncodingDetector* d : detectors) {
        _NLS_AUTO_DETECT_RESULT r{"untouched", 3, 4, 5};
        EXPECT_EQ(d->DetectBufferEncoding(nullptr, 3, &r), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(d->DetectBufferEncoding("abc", 0, &r), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(d->DetectBufferEncoding("abc", 3, nullptr), NLS_INVALID_ARGUMENT);
        EXPECT_STREQ(r.encoding, "untouched");
        EXPECT_EQ(r.score, 3u);
        EXPECT_EQ(r.invalid, 5);
    }
}

struct Row {
    const char* name;
    std::string buf;
    unsigned score;
    int invalid;
};

void expectRows(TEncodingDetector& d, const char* encoding, const std::vector<Row>& rows)
{
    for (const Row& r : rows) {
        // Nines in all the numbers and a foreign name make sure that every field is overwritten,
        // reserved with 0 included.
        const Scan s = scan(d, r.buf, {"x", 9, 9, 9});
        EXPECT_EQ(s.status, NLS_SUCCESS) << r.name;
        EXPECT_STREQ(s.result.encoding, encoding) << r.name;
        EXPECT_EQ(s.result.score, r.score) << r.name;
        EXPECT_EQ(s.result.invalid, r.invalid) << r.name;
        EXPECT_EQ(s.result.reserved, 0u) << r.name;
    }
}

TEST(EncodingDetectorTest, ShiftJISScan)
{
    TSJISDetector d;
    // 0x93 starts a pair, so alone at the end it is invalid. 0x82 and 0xF0 are stepped over as
    // single bytes, which changes neither score nor invalid.
    expectRows(d, "SHIFT_JIS",
               {{"kanji then ASCII", "\x93\xfa\x41", 1, 0},
                {"bad trail", "\x93\x20", 0, 1},
                {"lone lead", "\x93", 0, 1},
                {"0x82 steps alone", "\x82\xa0", 0, 0},
                {"0x80", "a\x80", 0, 1},
                {"0xE0 pair", "\xe0\x40\xe0\xfc", 2, 0},
                {"0xF0 steps alone", "\xf0\xf0", 0, 0}});
}

TEST(EncodingDetectorTest, EUCJPScan)
{
    TEUCDetector d;
    // The name written into the result is not the one DetectorEncoding gives. Each complete
    // sequence scores once whatever its length: 0x8E 0xB1 and 0xA4 0xA2 make 2, and the three
    // bytes from 0x8F make 1. A sequence cut by the end is invalid.
    expectRows(d, "EUC_JP",
               {{"two-byte", "\xc6\xfc", 1, 0},
                {"three-byte then ASCII", "\x8f\xa1\xa1\x41", 1, 0},
                {"katakana out of range", "\x8e\xe0", 0, 1},
                {"katakana", "\x8e\xb1\xa4\xa2", 2, 0},
                {"0xFF", "\xff", 0, 1},
                {"ASCII", "abc", 0, 0},
                {"0xA0 steps alone", "\xa0\xa0", 0, 0},
                {"0x8F cut", "\x8f\xa1", 0, 1},
                {"lone lead", "\xc6", 0, 1}});
}

TEST(EncodingDetectorTest, JISScan)
{
    TJISDetector d;
    // Whichever comes first, escape or high byte, decides: ESC $ B 0x80 scores 1 with invalid 0,
    // but 0x80 ESC $ B scores 0 with invalid 1.
    expectRows(d, "ISO_2022_JP",
               {{"escape after a letter", "a\x1b$B", 1, 0},
                {"ASCII", "abc", 0, 0},
                {"high byte first", "\x80\x1b$B", 0, 1},
                {"escape first", "\x1b$B\x80", 1, 0},
                {"ESC $ ( D", "\x1b$(D", 1, 0},
                {"ESC ( B", "\x1b(B", 0, 0}});
}

}  // namespace
