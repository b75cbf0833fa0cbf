// Shared pieces of the ISO-2022-JP converters: the inner Shift_JIS converters and the
// arithmetic between JIS X 0208 row/cell pairs and Shift_JIS pairs.
#ifndef NLS_SHIFTJISINNER_H
#define NLS_SHIFTJISINNER_H

#include "TEncodingConverter.h"

namespace iso2022jp {

enum State : unsigned short { kASCII = 1, kJISX0208 = 2, kKatakana = 3, kJISX0212 = 4 };

const unsigned char kESC = 0x1B;

// A new table-driven Shift_JIS converter (direction 0: to UCS-2, 1: from UCS-2), or
// null when it cannot be allocated.
TEncodingConverter* newShiftJISConverter(char direction);

// JIS row/cell pair j0 j1 to a Shift_JIS pair.
inline void jisToShiftJIS(unsigned char j0, unsigned char j1, unsigned char* s)
{
    s[0] = static_cast<unsigned char>(((j0 + 1) >> 1) + (j0 < 0x5F ? 0x70 : 0xB0));
    if (j0 & 1)
        s[1] = static_cast<unsigned char>(j1 + (j1 <= 0x5F ? 0x1F : 0x20));
    else
        s[1] = static_cast<unsigned char>(j1 + 0x7E);
}

// Shift_JIS pair s0 s1 to a JIS row/cell pair.
inline void shiftJISToJis(unsigned char s0, unsigned char s1, unsigned char* j)
{
    const int adjust = s1 < 0x9F ? 1 : 0;
    j[0] = static_cast<unsigned char>(2 * (s0 - (s0 < 0xA0 ? 0x70 : 0xB0)) - adjust);
    if (s1 <= 0x7F)
        j[1] = static_cast<unsigned char>(s1 - 0x1F);
    else if (s1 < 0x9F)
        j[1] = static_cast<unsigned char>(s1 - 0x20);
    else
        j[1] = static_cast<unsigned char>(s1 - 0x7E);
}

}  // namespace iso2022jp

#endif
