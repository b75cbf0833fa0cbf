// Detection of the Japanese encodings and of UTF-8 by their byte patterns.
#include "detect/EncodingDetection.h"

#include "detect/DetectionScans.h"

namespace {

// Guesses a Japanese encoding or UTF-8 from raw bytes. detect_JCSID walks the buffer once, answers
// as soon as a byte or pair settles the matter, and otherwise hands the rest to decideByTests,
// which weighs the verdicts of isEUCJP and isSJIS and falls back on the caller's default. The two
// AutoDetect functions stand apart from that path: they fill a result record with a name, a score
// and an invalid flag. Nothing is kept between calls.
const int kShiftJIS = 260;
const int kEUCJP = 261;
const int kISO2022JP = 515;
const int kNotJapanese = 0;
const int kUndecided = 1;

// Step 3 of detect_JCSID: settle by the two tests of what is left at buf[at..len).
int decideByTests(unsigned short defaultCSID, const unsigned char* buf, unsigned len,
                  unsigned at)
{
    // Both tests start at the first byte the caller could not settle. For 0xC6 0xFC, isEUCJP finds
    // a valid pair and stays undecided, while isSJIS takes 0xC6 as a single byte and is ruled out
    // by 0xFC, so the answer is 261.
    const int e = isEUCJP(buf + at, len - at);
    const int s = isSJIS(buf + at, len - at);
    if (e == kDetectShown)
        return kEUCJP;
    if (s == kDetectShown)
        return kShiftJIS;
    if (e == kDetectRuledOut && s == kDetectUndecided)
        return kShiftJIS;
    if (e == kDetectUndecided && s == kDetectRuledOut)
        return kEUCJP;
    // Two cases are left here: both tests undecided or both ruled out. With no bytes to test both
    // are undecided, and this check keeps defaultCSID from turning an empty remainder into an
    // answer.
    if (at >= len)
        return kUndecided;
    if (defaultCSID == kShiftJIS)
        return s == kDetectUndecided ? kShiftJIS : kUndecided;
    if (defaultCSID == kEUCJP)
        return e == kDetectUndecided ? kEUCJP : kUndecided;
    // 0xB1 0xB2 fits both encodings, as two single bytes or as one pair; without a usable default
    // it counts as EUC-JP.
    return e == kDetectUndecided && s == kDetectUndecided ? kEUCJP : kUndecided;
}

}  // namespace

int isSJIS(const unsigned char* buf, unsigned len)
{
    unsigned i = 0;
    while (i < len) {
        const unsigned char b = buf[i];
        if (b <= 0xDF && (b < 0x80 || b >= 0xA0)) {
            ++i;
            continue;
        }
        if (b == 0x80 || b >= 0xF0)
            return kDetectRuledOut;
        // 0x81-0x9F or 0xE0-0xEF: a lead byte.
        if (i + 1 == len)
            return kDetectUndecided;
        const unsigned char t = buf[i + 1];
        if (t <= 0x3F || t >= 0xFD)
            return kDetectRuledOut;
        // A lead byte up to 0x9F settles it, except 0x8E or 0x8F before a byte above 0xA0, which
        // EUC-JP uses too. 0x83 0x41 is therefore shown at once, while 0x8E 0xB1 is stepped over.
        if (b <= 0x9F && ((b != 0x8E && b != 0x8F) || t <= 0xA0))
            return kDetectShown;
        i += 2;  // fits both (EUC-JP 0x8E/0x8F prefixes) or any 0xE0-0xEF pair
    }
    return kDetectUndecided;
}

int isEUCJP(const unsigned char* buf, unsigned len)
{
    unsigned i = 0;
    while (i < len) {
        const unsigned char b = buf[i];
        if (b < 0x80 || b == 0xA0) {
            ++i;
            continue;
        }
        if (b == 0xFF)
            return kDetectRuledOut;
        if (i + 1 == len)
            return kDetectUndecided;
        const unsigned char t = buf[i + 1];
        if (b == 0x8E) {
            if (t <= 0xA0 || t >= 0xE0)
                return kDetectRuledOut;
            i += 2;
        } else if (b == 0x8F) {
            if (t <= 0xA0 || t == 0xFF)
                return kDetectRuledOut;
            if (i + 2 == len)
                return kDetectUndecided;
            const unsigned char t2 = buf[i + 2];
            if (t2 <= 0xA0 || t2 == 0xFF)
                return kDetectRuledOut;
            i += 3;
        } else {
            if (t <= 0xA0 || t == 0xFF)
                return kDetectRuledOut;
            // isSJIS rules out 0xF0 and above, so a valid pair with such a lead is proof rather
            // than just a fit.
            if (b >= 0xF0)
                return kDetectShown;
            i += 2;
        }
    }
    return kDetectUndecided;
}

int detect_JCSID(unsigned short defaultCSID, const unsigned char* buf, int len)
{
    if (len <= 0)
        return kUndecided;
    const unsigned n = static_cast<unsigned>(len);
    unsigned i = 0;
    // Escape scan over the 7-bit start (0xA0 is let through).
    for (; i < n && (buf[i] < 0x80 || buf[i] == 0xA0); ++i)
        if (nls_detect::isJISEscapeAt(buf, n, i))
            return kISO2022JP;
    // High-byte scan.
    while (i < n) {
        const unsigned char b = buf[i];
        // The order of these range checks matters: each relies on the earlier ones having removed
        // the lower or special values.
        if (b == 0x80 || b == 0xFF)
            return kNotJapanese;
        if (b < 0x8E)
            return kShiftJIS;
        if (b == 0xA0) {
            ++i;
            continue;
        }
        if (b >= 0xF0)
            return kEUCJP;
        if (b <= 0xDF)
            return decideByTests(defaultCSID, buf, n, i);
        // 0xE0-0xEF
        if (i + 1 == n)
            return decideByTests(defaultCSID, buf, n, n);
        const unsigned char t = buf[i + 1];
        if (t < 0x40)
            return kNotJapanese;
        if (t < 0xA1)
            return kShiftJIS;
        if (t > 0xFC)
            return kEUCJP;
        // The ASCII run after the pair must be skipped here, because the b < 0x8E test above would
        // take an ASCII byte for a Shift_JIS lead.
        for (i += 2; i < n && buf[i] < 0x80; ++i) {
        }
    }
    // For plain ASCII the first loop has used up the buffer, so the tests get zero bytes and the
    // answer is 1 whatever the default is.
    return decideByTests(defaultCSID, buf, n, n);
}

void AutoDetect_JIS(const unsigned char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* result)
{
    result->encoding = "ISO-2022-JP";
    result->score = 0;
    result->invalid = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (buf[i] >= 0x80) {
            // The score keeps the sequences counted before this byte.
            result->invalid = 1;
            return;
        }
        if (nls_detect::isJISEscapeAt(buf, len, i))
            ++result->score;
    }
}

void AutoDetect_UTF8(const unsigned char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* result)
{
    result->encoding = "UTF-8";
    // scanUTF8 adds to the score, so it has to be zeroed first.
    result->score = 0;
    result->invalid = 0;
    if (!nls_detect::scanUTF8(buf, len, &result->score))
        result->invalid = 1;
}
