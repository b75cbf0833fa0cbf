// Reading one character's code by shift table: shared by ScanUTable and the
// conversion loop, which inlines it.
#ifndef NLS_UTABLESCAN_H
#define NLS_UTABLESCAN_H

#include "NLSStatus.h"

namespace utable {

enum ShiftClass { kOneByte = 0, kTwoBytes = 1, kCells = 2, kEuc2 = 3, kEuc3 = 4, kEuc4 = 5 };
enum CellType { kCellByte = 0, kCellPair = 1, kCellEucPair = 2, kCellSS2 = 3, kCellUtf8Two = 4,
                kCellUtf8Three = 5 };

struct Cell {
    unsigned type, length, firstLow, firstHigh, highLow, lowLow, highHigh, lowHigh;
};

// Cell k of a class-2 shift table: eight bytes packed into four words after the
// header, in memory order.
inline Cell cellAt(const unsigned short* shift, int k)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(shift + 2 + 4 * k);
    return Cell{b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
}

// Reads a code by a class-2 cell of this type and length.
inline bool readCell(unsigned type, unsigned cellLength, const unsigned char* in,
                     unsigned short* code, unsigned short inLen, unsigned short* length)
{
    if (inLen < cellLength)
        return false;
    switch (type) {
    case kCellByte:
        *code = in[0];
        break;
    case kCellPair:
        *code = static_cast<unsigned short>(in[0] << 8 | in[1]);
        break;
    case kCellEucPair:
        *code = static_cast<unsigned short>((in[0] << 8 | in[1]) & 0x7F7F);
        break;
    case kCellSS2:
        *code = in[1];
        break;
    case kCellUtf8Two:
        *code = static_cast<unsigned short>((in[0] & 0x1F) << 6 | (in[1] & 0x3F));
        break;
    case kCellUtf8Three:
        *code = static_cast<unsigned short>((in[0] & 0x0F) << 12 | (in[1] & 0x3F) << 6 |
                                            (in[2] & 0x3F));
        break;
    default:
        NLS_ASSERT_LINE("utblfunc");
        return false;
    }
    *length = static_cast<unsigned short>(cellLength);
    return true;
}

// ScanUTable without its unused word.
inline bool scanCode(const unsigned short* shift, const unsigned char* in, unsigned short* code,
                     unsigned short inLen, unsigned short* length)
{
    if (!shift)
        return false;
    switch (static_cast<short>(shift[1])) {
    case kOneByte:
        *code = in[0];
        *length = 1;
        return true;
    case kTwoBytes:
        if (inLen < 2)
            return false;
        *code = static_cast<unsigned short>(in[0] << 8 | in[1]);
        *length = 2;
        return true;
    case kEuc2:
        if (inLen < 2)
            return false;
        *code = static_cast<unsigned short>((in[0] << 8 | in[1]) & 0x7F7F);
        *length = 2;
        return true;
    case kEuc3:
        if (inLen < 3 || in[0] != 0x8F)
            return false;
        *code = static_cast<unsigned short>((in[1] << 8 | in[2]) & 0x7F7F);
        *length = 3;
        return true;
    case kEuc4:
        if (inLen < 4 || in[0] != 0x8E || in[1] != 0xA2)
            return false;
        *code = static_cast<unsigned short>((in[2] << 8 | in[3]) & 0x7F7F);
        *length = 4;
        return true;
    case kCells:
        break;
    default:
        NLS_ASSERT_LINE("utblfunc");
        return false;
    }
    const int cells = static_cast<short>(shift[0]);
    for (int k = 0; k < cells; ++k) {
        const Cell c = cellAt(shift, k);
        if (in[0] >= c.firstLow && in[0] <= c.firstHigh)
            return readCell(c.type, c.length, in, code, inLen, length);
    }
    return false;
}

// Does the character at `in` need more than the inLen bytes left, with the bytes there
// fitting what the shift table reads (a prefix the next bytes may complete)?
inline bool cutByEnd(const unsigned short* shift, const unsigned char* cellIndex,
                     const unsigned char* in, unsigned inLen)
{
    if (!shift)
        return false;
    switch (static_cast<short>(shift[1])) {
    case kTwoBytes:
    case kEuc2:
        return inLen < 2;
    case kEuc3:
        return inLen < 3 && in[0] == 0x8F;
    case kEuc4:
        return inLen < 4 && in[0] == 0x8E && (inLen < 2 || in[1] == 0xA2);
    case kCells:
        break;
    default:
        return false;
    }
    unsigned length = 0;
    if (cellIndex) {
        length = cellIndex[in[0]] == 0xFF ? 0 : cellIndex[in[0]] & 0xF;
    } else {
        const int cells = static_cast<short>(shift[0]);
        for (int k = 0; k < cells && !length; ++k) {
            const Cell c = cellAt(shift, k);
            if (in[0] >= c.firstLow && in[0] <= c.firstHigh)
                length = c.length;
        }
    }
    return inLen < length;
}

// For each first byte, the type and length (type << 4 | length) of the first cell of a
// class-2 shift table whose first-byte range holds it (0xFF for none), or null for a
// shift table of another class.
const unsigned char* ShiftCellIndex(const unsigned short* shift);

// scanCode with the shift table's cell index (from ShiftCellIndex) when it has one.
inline bool scanCodeIndexed(const unsigned short* shift, const unsigned char* cellIndex,
                            const unsigned char* in, unsigned short* code, unsigned short inLen,
                            unsigned short* length)
{
    if (!cellIndex)
        return scanCode(shift, in, code, inLen, length);
    const unsigned cell = cellIndex[in[0]];
    return cell != 0xFF && readCell(cell >> 4, cell & 0xF, in, code, inLen, length);
}

}  // namespace utable

#endif
