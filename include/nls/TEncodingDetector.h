// Encoding detectors: objects that examine a byte buffer for one encoding. Made by
// their factories and released with ReleaseEncodingDetector; they hold no state.
#ifndef NLS_TENCODINGDETECTOR_H
#define NLS_TENCODINGDETECTOR_H

#include "NLSAutoDetectResult.h"

// Room DetectorEncoding needs in the caller's buffer: the longest name and its zero.
const unsigned kDetectorNameSize = 46;

class TEncodingDetector {
public:
    // Destroys and deletes the object.
    virtual void ReleaseEncodingDetector() = 0;
    // Copies the detector's encoding name into name (room for kDetectorNameSize bytes)
    // and answers name.
    virtual char* DetectorEncoding(char* name) = 0;
    // Examines len bytes at buf and fills or adds to *result; answers a status.
    virtual int DetectBufferEncoding(const char* buf, unsigned len,
                                     _NLS_AUTO_DETECT_RESULT* result) = 0;

protected:
    TEncodingDetector() = default;
    // Not virtual: a detector is deleted by its own ReleaseEncodingDetector.
    ~TEncodingDetector() = default;
};

// What the four detectors share: ReleaseEncodingDetector deletes the object and
// DetectorEncoding copies the class's kName. Detector is the final class.
template <class Detector>
class TNamedEncodingDetector : public TEncodingDetector {
public:
    void ReleaseEncodingDetector() override;
    char* DetectorEncoding(char* name) override;
};

// UTF-8 ("UTF_8"). Adds to the caller's result: the complete multi-byte sequences to
// the score, 1 to the invalid flag at the first invalid byte (where it stops). Sets no
// field itself and answers 1, also for an empty buffer.
class TUTF8Detector final : public TNamedEncodingDetector<TUTF8Detector> {
public:
    static const char kName[];
    int DetectBufferEncoding(const char* buf, unsigned len,
                             _NLS_AUTO_DETECT_RESULT* result) override;
};

// EUC-JP ("Extended_UNIX_Code_Packed_Format_for_Japanese"). -1009 for a null buffer or
// result or a zero length (result untouched); else sets encoding "EUC_JP", zeroes the
// other fields, counts the EUC-JP characters in the score until the first impossible
// byte, which sets the invalid flag, and answers 1.
class TEUCDetector final : public TNamedEncodingDetector<TEUCDetector> {
public:
    static const char kName[];
    int DetectBufferEncoding(const char* buf, unsigned len,
                             _NLS_AUTO_DETECT_RESULT* result) override;
};

// Shift_JIS ("Shift_JIS"). As TEUCDetector, with encoding "SHIFT_JIS"; the score counts
// the double-byte characters with lead bytes 0x90-0x9F and 0xE0-0xEF.
class TSJISDetector final : public TNamedEncodingDetector<TSJISDetector> {
public:
    static const char kName[];
    int DetectBufferEncoding(const char* buf, unsigned len,
                             _NLS_AUTO_DETECT_RESULT* result) override;
};

// ISO-2022-JP ("JIS_C6226-1983"). -1009 as TEUCDetector; else sets encoding
// "ISO_2022_JP" and zeroes the other fields; walking the bytes, a byte of 0x80 or above
// sets the invalid flag and the first escape sequence (see AutoDetect_JIS) sets the
// score to 1, either ending the walk. Answers 1.
class TJISDetector final : public TNamedEncodingDetector<TJISDetector> {
public:
    static const char kName[];
    int DetectBufferEncoding(const char* buf, unsigned len,
                             _NLS_AUTO_DETECT_RESULT* result) override;
};

// Defined once, in the library.
extern template class TNamedEncodingDetector<TUTF8Detector>;
extern template class TNamedEncodingDetector<TEUCDetector>;
extern template class TNamedEncodingDetector<TSJISDetector>;
extern template class TNamedEncodingDetector<TJISDetector>;

#endif
