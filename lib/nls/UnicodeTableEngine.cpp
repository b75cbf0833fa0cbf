// The table engine: finding tables in lists, reading and writing codes as bytes by
// shift table, looking codes up in mapping tables.
#include "UnicodeTables.h"

#include "NLSStatus.h"

namespace {

const char kUnit[] = "utblfunc";

enum ShiftClass { kOneByte = 0, kTwoBytes = 1, kCells = 2, kEuc2 = 3, kEuc3 = 4, kEuc4 = 5 };
enum CellType { kCellByte = 0, kCellPair = 1, kCellEucPair = 2, kCellSS2 = 3, kCellUtf8Two = 4,
                kCellUtf8Three = 5 };

struct Cell {
    unsigned type, length, firstLow, firstHigh, highLow, lowLow, highHigh, lowHigh;
};

// Cell k of a class-2 shift table: eight bytes packed into four words after the
// header, in memory order.
Cell cellAt(const unsigned short* shift, int k)
{
    // Each cell takes four words after the two-word header, so cell 1 starts at word 6, byte 12.
    // Reading through a byte pointer keeps the fields in memory order whatever the host's byte
    // order.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(shift + 2 + 4 * k);
    return Cell{b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
}

}  // namespace

// Walks the list to its closing entry, whose id is 0; an id of 0 therefore can't be found. With
// duplicate ids the first entry wins.
const unsigned short* FindUTable(unsigned short id, const UnicodeTableList* list)
{
    if (!list)
        return nullptr;
    for (; list->tableId != 0; ++list)
        if (list->tableId == id)
            return list->table;
    return nullptr;
}

// Answers the address of the name field inside the caller's map, not the name itself, so the
// result is good only as long as the map is.
const char** FindUTableName(unsigned short id, resourceMapTable* map, int fromUnicode)
{
    if (!map)
        return nullptr;
    for (; map->tableId != 0; ++map)
        if (map->tableId == id)
            return fromUnicode ? &map->fromUnicodeName : &map->toUnicodeName;
    return nullptr;
}

// Reads one character from the front of the input. Classes other than 2 have one fixed form for
// the whole table; class 2 picks a form by first byte. On false, *code and *length are left as
// they were.
bool ScanUTable(const unsigned short* shift, unsigned short, const unsigned char* in,
                unsigned short* code, unsigned short inLen, unsigned short* length)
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
        // The prefix byte 0x8F counts in the length but not in the code: 8F B0 A1 gives 0x3021 and
        // length 3.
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
    // The only class that leaves the switch normally and goes on to the cell search below.
    case kCells:
        break;
    default:
        NLS_ASSERT_LINE(kUnit);
        return false;
    }
    const int cells = static_cast<short>(shift[0]);
    for (int k = 0; k < cells; ++k) {
        const Cell c = cellAt(shift, k);
        // The first cell whose range holds the first byte decides: if the input is then too short
        // for it, the scan fails without trying later cells.
        if (in[0] < c.firstLow || in[0] > c.firstHigh)
            continue;
        if (inLen < c.length)
            return false;
        switch (c.type) {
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
        // Five bits of the lead byte and six of the next: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        case kCellUtf8Two:
            *code = static_cast<unsigned short>((in[0] & 0x1F) << 6 | (in[1] & 0x3F));
            break;
        // Four, six and six bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        case kCellUtf8Three:
            *code = static_cast<unsigned short>((in[0] & 0x0F) << 12 | (in[1] & 0x3F) << 6 |
                                                (in[2] & 0x3F));
            break;
        default:
            NLS_ASSERT_LINE(kUnit);
            return false;
        }
        *length = static_cast<unsigned short>(c.length);
        return true;
    }
    return false;
}

// The reverse of ScanUTable: splits the code into high and low byte and writes them in the table's
// form. On false nothing has been written to out or *length.
bool GenerateUTable(const unsigned short* shift, unsigned short, unsigned short code,
                    unsigned char* out, unsigned short outLen, unsigned short* length)
{
    if (!shift)
        return false;
    const unsigned char h = static_cast<unsigned char>(code >> 8);
    const unsigned char l = static_cast<unsigned char>(code & 0xFF);
    switch (static_cast<short>(shift[1])) {
    case kOneByte:
        out[0] = l;
        *length = 1;
        return true;
    case kTwoBytes:
        if (outLen < 2)
            return false;
        out[0] = h;
        out[1] = l;
        *length = 2;
        return true;
    case kEuc2:
        if (outLen < 2)
            return false;
        // Puts back the top bits that ScanUTable masks off: 0x2422 becomes A4 A2.
        out[0] = h | 0x80;
        out[1] = l | 0x80;
        *length = 2;
        return true;
    case kEuc3:
        if (outLen < 3)
            return false;
        out[0] = 0x8F;
        out[1] = h | 0x80;
        out[2] = l | 0x80;
        *length = 3;
        return true;
    case kEuc4:
        if (outLen < 4)
            return false;
        out[0] = 0x8E;
        out[1] = 0xA2;
        out[2] = h | 0x80;
        out[3] = l | 0x80;
        *length = 4;
        return true;
    case kCells:
        break;
    default:
        NLS_ASSERT_LINE(kUnit);
        return false;
    }
    const int cells = static_cast<short>(shift[0]);
    for (int k = 0; k < cells; ++k) {
        const Cell c = cellAt(shift, k);
        // High and low byte are tested separately, so a cell covers a rectangle and not a numeric
        // range. With both ranges 0x21-0x7E, 0x2280 is refused for its low byte although it lies
        // between 0x2121 and 0x7E7E.
        if (h < c.highLow || h > c.highHigh || l < c.lowLow || l > c.lowHigh)
            continue;
        if (outLen < c.length)
            return false;
        switch (c.type) {
        case kCellByte:
            out[0] = l;
            break;
        case kCellPair:
            out[0] = h;
            out[1] = l;
            break;
        case kCellEucPair:
            out[0] = h | 0x80;
            out[1] = l | 0x80;
            break;
        case kCellSS2:
            out[0] = 0x8E;
            out[1] = l;
            break;
        case kCellUtf8Two:
            // 0xE9 gives C0 | 3 = C3, then 80 | 0x29 = A9.
            out[0] = static_cast<unsigned char>(0xC0 | ((code >> 6) & 0x1F));
            out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        case kCellUtf8Three:
            // 0x20AC gives E2, 82, AC.
            out[0] = static_cast<unsigned char>(0xE0 | ((code >> 12) & 0x0F));
            out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        default:
            NLS_ASSERT_LINE(kUnit);
            return false;
        }
        *length = static_cast<unsigned short>(c.length);
        return true;
    }
    return false;
}

// Searches the items in order, and the first one that covers the code ends the search, so an
// earlier item hides later ones. *out is set on either result, to 0xFFFD when no item matches.
bool MapUTableCode(const unsigned short* table, unsigned short in, unsigned short* out)
{
    const int count = static_cast<short>(table[0]);
    // The header's offsets count 16-bit words from the start of the table, not bytes.
    const unsigned short* formats = table + table[1];
    const unsigned short* items = table + table[2];
    const unsigned short* map = table + table[3];
    for (int i = 0; i < count; ++i) {
        // Each word packs four 4-bit formats, lowest bits first: item 5 has its format in bits 4-7
        // of word 1.
        const unsigned format = (formats[i >> 2] >> (4 * (i & 3))) & 0xF;
        const unsigned short* item = items + 3 * i;
        const unsigned short a = item[0], b = item[1], c = item[2];
        unsigned short value;
        switch (format) {
        case 0:
            if (in < a || in > b)
                continue;
            // A run with a constant distance: a = 0x20, c = 0x100 and in = 0x25 give 0x105.
            value = static_cast<unsigned short>(in - a + c);
            break;
        case 1:
            if (in < a || in > b)
                continue;
            // Here c is an index into the map array: a = 0x80, c = 10 and in = 0x83 read map[13].
            value = map[c + in - a];
            break;
        case 2:
            if (in != a)
                continue;
            value = c;
            break;
        default:
            NLS_ASSERT_LINE(kUnit);
            // Continues the item loop, so an item of unknown format is passed over and later ones
            // can still match.
            continue;
        }
        *out = value;
        // An item may itself map to 0xFFFD; that counts as unmapped, and later items are not
        // tried.
        return value != 0xFFFD;
    }
    *out = 0xFFFD;
    return false;
}
