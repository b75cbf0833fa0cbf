// The table engine: finding tables in lists, reading and writing codes as bytes by
// shift table, looking codes up in mapping tables.
#include "UnicodeTables.h"

#include "NLSStatus.h"
#include "tables/UTableScan.h"

using namespace utable;

namespace {

// Conversion of one character rests on two kinds of table: a shift table tells how a code is laid
// out as bytes, and a mapping table turns one 16-bit code into another. The list searches supply
// the mapping table for an id. ScanUTable reads a code from bytes, MapUTableCode translates it,
// and GenerateUTable writes a code as bytes. The functions keep no state between calls, and the
// tables are only read.
const char kUnit[] = "utblfunc";

}  // namespace

const unsigned short* FindUTable(unsigned short id, const UnicodeTableList* list)
{
    if (!list)
        return nullptr;
    for (; list->tableId != 0; ++list)
        if (list->tableId == id)
            return list->table;
    return nullptr;
}

// Returns the address of the name field, not the name, so the result points into the caller's map.
// Null means that no row has this id.
const char** FindUTableName(unsigned short id, resourceMapTable* map, int fromUnicode)
{
    if (!map)
        return nullptr;
    for (; map->tableId != 0; ++map)
        if (map->tableId == id)
            return fromUnicode ? &map->fromUnicodeName : &map->toUnicodeName;
    return nullptr;
}

// The unnamed parameter is ignored here and in GenerateUTable; the shift table alone decides the
// layout.
bool ScanUTable(const unsigned short* shift, unsigned short, const unsigned char* in,
                unsigned short* code, unsigned short inLen, unsigned short* length)
{
    return utable::scanCode(shift, in, code, inLen, length);
}

// When this returns false, neither out nor *length has been written, so a caller can retry the
// same code with more room.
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
        // Setting the top bit of both bytes moves a 7-bit pair into the EUC range: 0x2422 becomes
        // A4 A2.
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
        // High and low bytes are tested separately, so a cell is a rectangle, not a numeric
        // interval. With highs 0x81-0x82 and lows 0x40-0x7E, 0x8240 fits but 0x81FF does not.
        if (h < c.highLow || h > c.highHigh || l < c.lowLow || l > c.lowHigh)
            continue;
        // The first matching cell is final: if its bytes do not fit, later cells are not tried.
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
            out[0] = static_cast<unsigned char>(0xC0 | ((code >> 6) & 0x1F));
            out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        case kCellUtf8Three:
            // Splits the code into 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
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

// The header holds the item count and three offsets, counted in 16-bit units from the table's
// start. Items are tried in order and the first hit wins, so where ranges overlap, reordering
// items changes the result.
bool MapUTableCode(const unsigned short* table, unsigned short in, unsigned short* out)
{
    const int count = static_cast<short>(table[0]);
    const unsigned short* formats = table + table[1];
    const unsigned short* items = table + table[2];
    const unsigned short* map = table + table[3];
    for (int i = 0; i < count; ++i) {
        // Four formats share one 16-bit unit, lowest bits first: item 5 has its format in bits 4-7
        // of formats[1].
        const unsigned format = (formats[i >> 2] >> (4 * (i & 3))) & 0xF;
        const unsigned short* item = items + 3 * i;
        const unsigned short a = item[0], b = item[1], c = item[2];
        unsigned short value;
        switch (format) {
        case 0:
            if (in < a || in > b)
                continue;
            // A range shifted as a whole: with a = 0x41 and c = 0x61, input 0x43 gives 0x63.
            value = static_cast<unsigned short>(in - a + c);
            break;
        case 1:
            if (in < a || in > b)
                continue;
            // Here c is the index in map of the range's first value, not a code.
            value = map[c + in - a];
            break;
        case 2:
            if (in != a)
                continue;
            value = c;
            break;
        default:
            NLS_ASSERT_LINE(kUnit);
            continue;
        }
        *out = value;
        // An item may yield 0xFFFD itself. That counts as unmapped and still ends the search, so
        // such an item hides later ones covering the same code.
        return value != 0xFFFD;
    }
    *out = 0xFFFD;
    return false;
}
