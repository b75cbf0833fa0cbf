// gShiftTables: the shift tables of the table-driven converters, indexed by the low six
// bits of a table id.
#include "UnicodeTables.h"

#include "tables/UTableScan.h"

#include <array>
#include <cstddef>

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

constexpr unsigned short kOneByte[] = {0, 0};
constexpr unsigned short kEucTwoBytes[] = {0, 3};
constexpr unsigned short kEucThreeBytes[] = {0, 4};
constexpr unsigned short kEucFourBytes[] = {0, 5};

constexpr unsigned short kShiftJIS[] = {
    4, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(0, 1, 0xA1, 0xDF, 0x00A1, 0x00DF),
    CELL(1, 2, 0x81, 0x9F, 0x8140, 0x9FFC),
    CELL(1, 2, 0xE0, 0xFC, 0xE040, 0xFCFC),
};

constexpr unsigned short kBig5[] = {
    2, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(1, 2, 0xA1, 0xFE, 0xA140, 0xFEFE),
};

constexpr unsigned short kJISX0201[] = {
    2, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(3, 2, 0x8E, 0x8E, 0x00A1, 0x00DF),
};

constexpr unsigned short kUTF8[] = {
    3, 2,
    CELL(0, 1, 0x00, 0x7F, 0x0000, 0x007F),
    CELL(4, 2, 0xC0, 0xDF, 0x0000, 0x07FF),
    CELL(5, 3, 0xE0, 0xEF, 0x0800, 0xFFFF),
};

#undef CELL

// For each first byte, the type and length of the first cell of a class-2 table whose
// range holds it (type << 4 | length, 0xFF for none); made at compile time from the
// cells above.
template <std::size_t N>
constexpr std::array<unsigned char, 256> cellIndexOf(const unsigned short (&table)[N])
{
    std::array<unsigned char, 256> index{};
    for (unsigned b = 0; b < 256; ++b) {
        index[b] = 0xFF;
        for (int k = static_cast<int>(table[0]) - 1; k >= 0; --k) {
            const unsigned short typeLength = table[2 + 4 * k];
            const unsigned short range = table[2 + 4 * k + 1];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            const unsigned type = typeLength >> 8, length = typeLength & 0xFF;
            const unsigned low = range >> 8, high = range & 0xFF;
#else
            const unsigned type = typeLength & 0xFF, length = typeLength >> 8;
            const unsigned low = range & 0xFF, high = range >> 8;
#endif
            if (b >= low && b <= high)
                index[b] = static_cast<unsigned char>(type << 4 | length);
        }
    }
    return index;
}

constexpr auto kShiftJISCells = cellIndexOf(kShiftJIS);
constexpr auto kBig5Cells = cellIndexOf(kBig5);
constexpr auto kJISX0201Cells = cellIndexOf(kJISX0201);
constexpr auto kUTF8Cells = cellIndexOf(kUTF8);

}  // namespace

const unsigned char* utable::ShiftCellIndex(const unsigned short* shift)
{
    if (shift == kShiftJIS)
        return kShiftJISCells.data();
    if (shift == kBig5)
        return kBig5Cells.data();
    if (shift == kJISX0201)
        return kJISX0201Cells.data();
    if (shift == kUTF8)
        return kUTF8Cells.data();
    return nullptr;
}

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
    /* 44 */ kOneByte, kOneByte, kOneByte, nullptr,
    /* 48 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 56 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
