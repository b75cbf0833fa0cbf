// Scans shared by the detection functions and the detector classes.
#ifndef NLS_DETECTIONSCANS_H
#define NLS_DETECTIONSCANS_H

namespace nls_detect {

// Is buf[at] the ESC of an ISO-2022-JP escape sequence? ESC $ B, ESC $ @, ESC ( J and
// ESC ( I need two bytes after the ESC, ESC $ ( D three.
inline bool isJISEscapeAt(const unsigned char* buf, unsigned len, unsigned at)
{
    if (buf[at] != 0x1B || len - at < 3)
        return false;
    const unsigned char a = buf[at + 1];
    const unsigned char b = buf[at + 2];
    if ((a == '$' && (b == 'B' || b == '@')) || (a == '(' && (b == 'J' || b == 'I')))
        return true;
    return len - at >= 4 && a == '$' && b == '(' && buf[at + 3] == 'D';
}

// Walks the buffer as UTF-8 and adds the complete multi-byte sequences to *score;
// answers false at the first invalid byte (the walk stops there), true otherwise.
inline bool scanUTF8(const unsigned char* buf, unsigned len, unsigned* score)
{
    unsigned expected = 0;  // trailing bytes still expected
    for (unsigned i = 0; i < len; ++i) {
        const unsigned char b = buf[i];
        if (expected == 0) {
            if (b < 0x80)
                continue;
            if ((b & 0xE0) == 0xC0)
                expected = 1;
            else if ((b & 0xF0) == 0xE0)
                expected = 2;
            else if ((b & 0xF8) == 0xF0)
                expected = 3;
            else
                return false;
        } else {
            if ((b & 0xC0) != 0x80)
                return false;
            if (--expected == 0)
                ++*score;
        }
    }
    return true;
}

}  // namespace nls_detect

#endif
