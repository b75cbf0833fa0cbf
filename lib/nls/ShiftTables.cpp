// gShiftTables: the shift tables of the table-driven converters, indexed by the low six
// bits of a table id.
#include "UnicodeTables.h"

namespace {

// Two bytes of a class-2 cell packed into one word so that they lie in memory in the
// order given, whatever the host's byte order.
constexpr unsigned short bytes(unsigned char first, unsigned char second)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<unsigned short>(first << 8 | second);
#else
    return static_cast<unsigned short>(second << 8 | first);
#endif
}

// A cell: type, length, first-byte range, then the code range as
// {high low, low low, high high, low high} (codes lowHigh/lowLow .. highHigh/highLow).
#define CELL(type, length, firstLow, firstHigh, codeLow, codeHigh)                     \
    bytes(type, length), bytes(firstLow, firstHigh),                                    \
        bytes((codeLow) >> 8, (codeLow) & 0xFF), bytes((codeHigh) >> 8, (codeHigh) & 0xFF)

const unsigned short kOneByte[] = {0, 0};
const unsigned short kEucTwoBytes[] = {0, 3};
const unsigned short kEucThreeBytes[] = {0, 4};
const unsigned short kEucFourBytes[] = {0, 5};

const unsigned short kShiftJIS[] = {
    4, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(0, 1, 0xA1, 0xDF, 0x00A1, 0x00DF),
    CELL(1, 2, 0x81, 0x9F, 0x8140, 0x9FFC),
    CELL(1, 2, 0xE0, 0xFC, 0xE040, 0xFCFC),
};

const unsigned short kBig5[] = {
    2, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(1, 2, 0xA1, 0xFE, 0xA140, 0xFEFE),
};

const unsigned short kJISX0201[] = {
    2, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(3, 2, 0x8E, 0x8E, 0x00A1, 0x00DF),
};

const unsigned short kUTF8[] = {
    3, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(4, 2, 0xC0, 0xDF, 0x0000, 0x07FF),
    CELL(5, 3, 0xE0, 0xEF, 0x0800, 0xFFFF),
};

#undef CELL

}  // namespace

const unsigned short* const gShiftTables[64] = {
    /*  0 */ kOneByte, kOneByte, kOneByte, nullptr,
    /*  4 */ kShiftJIS, nullptr, kOneByte, kBig5,
    /*  8 */ kEucTwoBytes, nullptr, kOneByte, kOneByte,
    /* 12 */ kEucTwoBytes, nullptr, kOneByte, kOneByte,
    /* 16 */ kOneByte, kOneByte, kOneByte, kOneByte,
    /* 20 */ kOneByte, kOneByte, kOneByte, kOneByte,
    /* 24 */ kEucTwoBytes, kEucFourBytes, kEucTwoBytes, kJISX0201,
    /* 28 */ kEucTwoBytes, kOneByte, kEucThreeBytes, kEucTwoBytes,
    /* 32 */ nullptr, nullptr, kUTF8, nullptr,
    /* 36 */ nullptr, kBig5, nullptr, kOneByte,
    /* 40 */ kOneByte, kOneByte, kOneByte, kOneByte,
    /* 44 */ kOneByte, kOneByte, nullptr, nullptr,
    /* 48 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 56 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
