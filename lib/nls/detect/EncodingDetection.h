// Guessing the encoding of a byte buffer: Japanese encodings by their CSIDs (260
// Shift_JIS, 261 EUC-JP, 515 ISO-2022-JP) and UTF-8. Plain functions; they read only
// the len bytes at buf and keep no state.
#ifndef NLS_ENCODINGDETECTION_H
#define NLS_ENCODINGDETECTION_H

#include "NLSAutoDetectResult.h"

// Verdicts of isSJIS and isEUCJP.
enum {
    kDetectRuledOut = 0,   // the bytes rule the encoding out
    kDetectShown = 1,      // the bytes show the encoding
    kDetectUndecided = -1  // the bytes fit, or the buffer ended inside a character
};

// Does the buffer show Shift_JIS? An empty buffer is undecided.
int isSJIS(const unsigned char* buf, unsigned len);
// Does the buffer show EUC-JP? An empty buffer is undecided.
int isEUCJP(const unsigned char* buf, unsigned len);

// Which Japanese encoding the buffer is in: 515 when an ISO-2022-JP escape sequence
// (ESC $ B, ESC $ @, ESC ( J, ESC ( I, ESC $ ( D) comes before the first high byte,
// else 260 or 261 by the high bytes, 0 when the bytes cannot be Japanese, 1 when
// undecided (an empty buffer, or nothing but ASCII). defaultCSID (260, 261 or other)
// settles a buffer that fits both Shift_JIS and EUC-JP. A len of 0 or less is empty.
int detect_JCSID(unsigned short defaultCSID, const unsigned char* buf, int len);

// Counts the ISO-2022-JP escape sequences before the first byte of 0x80 or above
// (which sets the invalid flag). Sets encoding "ISO-2022-JP", score and invalid; leaves
// the reserved word.
void AutoDetect_JIS(const unsigned char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* result);

// Scans for UTF-8: the score is the number of complete multi-byte sequences before the
// first invalid byte, which sets the invalid flag to 1; a sequence cut by the end of the
// buffer is neither counted nor invalid. Sets encoding "UTF-8", score and invalid;
// leaves the reserved word. Overlong forms and surrogates count as sequences: this is a
// guess, not validation.
void AutoDetect_UTF8(const unsigned char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* result);

#endif
