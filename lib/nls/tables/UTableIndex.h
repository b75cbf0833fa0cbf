// Lookup index of a mapping table: for every 16-bit code, the value that a first-hit
// linear search of the table's items gives (U+FFFD for none), in 256 pages of 256
// values. Made at build time from the tables themselves, so it answers exactly as
// MapUTableCode does; conversion allocates nothing.
#ifndef NLS_UTABLEINDEX_H
#define NLS_UTABLEINDEX_H

struct UTableIndex {
    const unsigned short* table;             // the mapping table it indexes
    const unsigned short* const* pages;      // 256 pages of 256 values, none null
};

// The index of a mapping table, or null when none was made for it.
const UTableIndex* FindUTableIndex(const unsigned short* table);

inline unsigned short LookupUTableIndex(const UTableIndex* index, unsigned short code)
{
    return index->pages[code >> 8][code & 0xFF];
}

#endif
