// The four encoding detectors.
#include "TEncodingDetector.h"

#include "detect/DetectionScans.h"
#include "NLSStatus.h"

#include <cstring>

namespace {

char* copyName(char* name, const char* value)
{
    if (name)
        std::strcpy(name, value);
    return name;
}

// The Japanese detectors' common start: -1009 for a missing buffer or result or an
// empty buffer; otherwise the result is set to the name with all else 0.
bool startJapanese(const char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* result,
                   const char* encoding)
{
    if (!buf || !len || !result)
        return false;
    result->encoding = encoding;
    result->score = 0;
    result->reserved = 0;
    result->invalid = 0;
    return true;
}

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
            if (i + 1 == len || b[i + 1] <= 0x3F || b[i + 1] >= 0xFD) {
                ++result->invalid;
                return;
            }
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
        if (!valid) {
            ++result->invalid;
            return;
        }
        ++result->score;
        i += step;
    }
}

}  // namespace

void TUTF8Detector::ReleaseEncodingDetector()
{
    delete this;
}

char* TUTF8Detector::DetectorEncoding(char* name)
{
    return copyName(name, "UTF_8");
}

int TUTF8Detector::DetectBufferEncoding(const char* buf, unsigned len,
                                        _NLS_AUTO_DETECT_RESULT* result)
{
    if (!nls_detect::scanUTF8(reinterpret_cast<const unsigned char*>(buf), len, &result->score))
        ++result->invalid;
    return NLS_SUCCESS;
}

TUTF8Detector::~TUTF8Detector() = default;

void TEUCDetector::ReleaseEncodingDetector()
{
    delete this;
}

char* TEUCDetector::DetectorEncoding(char* name)
{
    return copyName(name, "Extended_UNIX_Code_Packed_Format_for_Japanese");
}

int TEUCDetector::DetectBufferEncoding(const char* buf, unsigned len,
                                       _NLS_AUTO_DETECT_RESULT* result)
{
    if (!startJapanese(buf, len, result, "EUC_JP"))
        return NLS_INVALID_ARGUMENT;
    scanEUCJP(reinterpret_cast<const unsigned char*>(buf), len, result);
    return NLS_SUCCESS;
}

TEUCDetector::~TEUCDetector() = default;

void TSJISDetector::ReleaseEncodingDetector()
{
    delete this;
}

char* TSJISDetector::DetectorEncoding(char* name)
{
    return copyName(name, "Shift_JIS");
}

int TSJISDetector::DetectBufferEncoding(const char* buf, unsigned len,
                                        _NLS_AUTO_DETECT_RESULT* result)
{
    if (!startJapanese(buf, len, result, "SHIFT_JIS"))
        return NLS_INVALID_ARGUMENT;
    scanShiftJIS(reinterpret_cast<const unsigned char*>(buf), len, result);
    return NLS_SUCCESS;
}

TSJISDetector::~TSJISDetector() = default;

void TJISDetector::ReleaseEncodingDetector()
{
    delete this;
}

char* TJISDetector::DetectorEncoding(char* name)
{
    return copyName(name, "JIS_C6226-1983");
}

int TJISDetector::DetectBufferEncoding(const char* buf, unsigned len,
                                       _NLS_AUTO_DETECT_RESULT* result)
{
    if (!startJapanese(buf, len, result, "ISO_2022_JP"))
        return NLS_INVALID_ARGUMENT;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(buf);
    for (unsigned i = 0; i < len; ++i) {
        if (b[i] >= 0x80) {
            result->invalid = 1;
            return NLS_SUCCESS;
        }
        if (nls_detect::isJISEscapeAt(b, len, i)) {
            result->score = 1;
            return NLS_SUCCESS;
        }
    }
    return NLS_SUCCESS;
}

TJISDetector::~TJISDetector() = default;
