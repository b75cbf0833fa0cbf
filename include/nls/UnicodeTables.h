// Mapping tables, shift tables and the table engine of the table-driven converters.
//
// A mapping table is a constant array of 16-bit words:
//   word 0 item count n; word 1 offset of the format array; word 2 offset of the item
//   array; word 3 offset of the map array (offsets in words from the table's start).
//   Item i has the 4-bit format in nibble (i mod 4) of format word (i div 4), lowest
//   nibble first, and three words {a, b, c} at item offset + 3i:
//     format 0 (range)        a <= v <= b  ->  v - a + c
//     format 1 (mapped range) a <= v <= b  ->  map word (map offset + c + v - a)
//     format 2 (single)       v == a       ->  c
//   Items are tried in order; the first hit wins, so item order is part of the meaning.
// A shift table says how one character's code is read from and written as bytes:
//   word 0 cell count, word 1 class (0..5); class 2 adds cells of eight bytes
//   {type, length, first byte low, first byte high, code high low, code low low,
//    code high high, code low high}.
#ifndef NLS_UNICODETABLES_H
#define NLS_UNICODETABLES_H

// A slot of a table set: which table, and for which first bytes (to Unicode) it is tried.
struct UnicodeTableRange {
    unsigned short tableId;
    unsigned char firstByte;
    unsigned char lastByte;
};

// Constant description of one encoding: its CSID and up to four slots; a slot with
// table id 0 ends the set.
struct UnicodeTableSet {
    unsigned short csid;
    UnicodeTableRange slots[4];
};

// One record of a table list; a record with table id 0 ends the list.
struct UnicodeTableList {
    unsigned short tableId;
    const unsigned short* table;
};

// One record of a resource map (names of the files a table could be loaded from);
// a record with table id 0 ends the map.
struct resourceMapTable {
    unsigned short tableId;
    const char* fromUnicodeName;
    const char* toUnicodeName;
};

// The four loaded slots of one direction of a converter. An unused slot has table
// id 0, first byte 0xFF and last byte 0, so no byte falls in its range.
struct uTableSet {
    const unsigned short* mappingTable[4];
    const unsigned short* shiftTable[4];
    UnicodeTableRange range[4];
};

// Shift tables indexed by (table id AND 63); an entry may be null.
extern const unsigned short* const gShiftTables[64];

// The mapping table of the first record of list whose id equals id, or null.
const unsigned short* FindUTable(unsigned short id, const UnicodeTableList* list);

// The from-Unicode (fromUnicode != 0) or to-Unicode name field of the record with id,
// or null when map has none.
const char** FindUTableName(unsigned short id, resourceMapTable* map, int fromUnicode);

// Reads one character's code from in (inLen bytes available) as shiftTable describes;
// *length receives the bytes read. False when the bytes do not fit, a prefix does not
// match or no cell matches.
bool ScanUTable(const unsigned short* shiftTable, unsigned short unused, const unsigned char* in,
                unsigned short* code, unsigned short inLen, unsigned short* length);

// Writes code as bytes to out (outLen bytes of room) as shiftTable describes; *length
// receives the bytes written. False when they do not fit or no cell holds the code.
bool GenerateUTable(const unsigned short* shiftTable, unsigned short unused, unsigned short code,
                    unsigned char* out, unsigned short outLen, unsigned short* length);

// Looks code in up in a mapping table (first hit wins). *out receives the value, or
// U+FFFD when no item matches; the answer is false when *out is U+FFFD.
bool MapUTableCode(const unsigned short* table, unsigned short in, unsigned short* out);

#endif
