// The four encoding detectors.
#include "TEncodingDetector.h"

#include "detect/DetectionScans.h"
#include "NLSStatus.h"

#include <cstring>

namespace {

// Shift_JIS: counts the double-byte characters whose lead byte is 0x90-0x9F or
// 0xE0-0xEF; other bytes above 0x80 step alone.
void scanShiftJIS(const unsigned char* b, unsigned len, _NLS_AUTO_DETECT_RESULT* result)
{
    unsigned i = 0;
    while (i < len) {
        const unsigned char c = b[i];
        if (c == 0x80) {
            ++result->invalid;
            return;
        }
        if ((c >= 0x90 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
            // The end check comes first so that b[i + 1] is not read past the buffer. A lead byte
            // cut off by the end counts as invalid here, whereas isSJIS calls it undecided.
            if (i + 1 == len || b[i + 1] <= 0x3F || b[i + 1] >= 0xFD) {
                ++result->invalid;
                return;
            }
            // 0x93 0xFA scores 1 and moves on two bytes, so the trail byte is not examined as a
            // lead.
            ++result->score;
            i += 2;
            continue;
        }
        ++i;
    }
}

// EUC-JP: counts two-byte characters, 0x8E half-width katakana and 0x8F three-byte
// characters.
void scanEUCJP(const unsigned char* b, unsigned len, _NLS_AUTO_DETECT_RESULT* result)
{
    unsigned i = 0;
    while (i < len) {
        const unsigned char c = b[i];
        if (c < 0x80 || c == 0xA0) {
            ++i;
            continue;
        }
        // Each branch tests left before it reads further bytes, so a character cut off by the end
        // comes out as not valid.
        const unsigned left = len - i;
        bool valid;
        unsigned step = 2;
        if (c == 0x8E) {
            valid = left >= 2 && b[i + 1] > 0xA0 && b[i + 1] < 0xE0;
        } else if (c == 0x8F) {
            valid = left >= 3 && b[i + 1] > 0xA0 && b[i + 1] != 0xFF && b[i + 2] > 0xA0 &&
                    b[i + 2] != 0xFF;
            step = 3;
        } else {
            valid = c != 0xFF && left >= 2 && b[i + 1] > 0xA0 && b[i + 1] != 0xFF;
        }
        // The walk ends at the first bad character, so invalid rises by at most one per scan and
        // the score covers just the characters before it.
        if (!valid) {
            ++result->invalid;
            return;
        }
        ++result->score;
        i += step;
    }
}

// ISO-2022-JP: a byte of 0x80 or above makes the buffer invalid, the first escape
// sequence scores 1; either ends the walk.
void scanJIS(const unsigned char* b, unsigned len, _NLS_AUTO_DETECT_RESULT* result)
{
    for (unsigned i = 0; i < len; ++i) {
        if (b[i] >= 0x80) {
            result->invalid = 1;
            return;
        }
        if (nls_detect::isJISEscapeAt(b, len, i)) {
            result->score = 1;
            return;
        }
    }
}

// The Japanese detectors: -1009 for a missing buffer or result or an empty buffer;
// otherwise the result is set to the name with all else 0 before the scan.
int detectJapanese(const char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* result,
                   const char* encoding,
                   void (*scan)(const unsigned char*, unsigned, _NLS_AUTO_DETECT_RESULT*))
{
    // These checks run before any write, so on failure the caller's result is untouched.
    if (!buf || !len || !result)
        return NLS_INVALID_ARGUMENT;
    result->encoding = encoding;
    result->score = 0;
    result->reserved = 0;
    result->invalid = 0;
    // The scans compare against values such as 0x80, which needs unsigned bytes: where char is
    // signed, high bytes would be negative and pass for ASCII.
    scan(reinterpret_cast<const unsigned char*>(buf), len, result);
    return NLS_SUCCESS;
}

}  // namespace

template <class Detector>
void TNamedEncodingDetector<Detector>::ReleaseEncodingDetector()
{
    // The cast makes delete work on the full detector type, not on this base. The object must have
    // come from new and must not be used afterwards.
    delete static_cast<Detector*>(this);
}

template <class Detector>
char* TNamedEncodingDetector<Detector>::DetectorEncoding(char* name)
{
    // The copy has no length limit, so the caller's buffer must hold the whole name and its NUL;
    // the longest, that of TEUCDetector, takes 46 bytes. A null name is handed back as it is.
    if (name)
        std::strcpy(name, Detector::kName);
    return name;
}

// The template's members are defined in this source file, so other sources link against these
// instantiations. A new detector needs its own line here.
template class TNamedEncodingDetector<TUTF8Detector>;
template class TNamedEncodingDetector<TEUCDetector>;
template class TNamedEncodingDetector<TSJISDetector>;
template class TNamedEncodingDetector<TJISDetector>;

// These names are what DetectorEncoding copies out. They are separate from the names
// DetectBufferEncoding puts in a result: TEUCDetector reports "EUC_JP" there.
const char TUTF8Detector::kName[] = "UTF_8";
const char TEUCDetector::kName[] = "Extended_UNIX_Code_Packed_Format_for_Japanese";
const char TSJISDetector::kName[] = "Shift_JIS";
const char TJISDetector::kName[] = "JIS_C6226-1983";

int TUTF8Detector::DetectBufferEncoding(const char* buf, unsigned len,
                                        _NLS_AUTO_DETECT_RESULT* result)
{
    // Works on the counts already in result and leaves its encoding name alone, so the caller must
    // pass a record with score and invalid initialised. The Japanese detectors reset theirs
    // through detectJapanese.
    if (!nls_detect::scanUTF8(reinterpret_cast<const unsigned char*>(buf), len, &result->score))
        ++result->invalid;
    return NLS_SUCCESS;
}

int TEUCDetector::DetectBufferEncoding(const char* buf, unsigned len,
                                       _NLS_AUTO_DETECT_RESULT* result)
{
    // The scan is passed as a function, so argument checks and resetting stay the same for the
    // three Japanese detectors.
    return detectJapanese(buf, len, result, "EUC_JP", scanEUCJP);
}

int TSJISDetector::DetectBufferEncoding(const char* buf, unsigned len,
                                        _NLS_AUTO_DETECT_RESULT* result)
{
    return detectJapanese(buf, len, result, "SHIFT_JIS", scanShiftJIS);
}

int TJISDetector::DetectBufferEncoding(const char* buf, unsigned len,
                                       _NLS_AUTO_DETECT_RESULT* result)
{
    return detectJapanese(buf, len, result, "ISO_2022_JP", scanJIS);
}
