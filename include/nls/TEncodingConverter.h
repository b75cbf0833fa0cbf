// TEncodingConverter: the base class of every converter of the encoding library, and
// the converter for the table-driven encodings (Latin and Mac single-byte sets, the
// Japanese, Chinese and Korean multi-byte sets) between one encoding and UCS-2.
//
// Conversion contract (every converter):
//   int Convert(dst, written, dstCap, src, srcLen, consumed)
//   - src holds srcLen bytes; dst has room for dstCap bytes. The converter writes
//     converted bytes to dst, their number to *written and the number of source bytes
//     it used to *consumed.
//   - After the converted bytes it writes a terminating zero that *written does not
//     count: one zero byte for a byte encoding, one zero unit (two bytes) for UCS-2,
//     four zero bytes for UCS-4. Nothing is ever written at or past dst + dstCap: when
//     the terminator does not fit, it is left out.
//   - The answer is a status (NLSStatus.h): 1 when every source byte was consumed, 2
//     when some were not, negative on error.
//   - UCS-2 ("ISO-10646-UCS-2") is 16-bit units in the host's byte order; its lengths
//     are always counted in bytes.
//
// Converters without tables (algorithmic ones, two-stage, ISO-2022-JP) derive from this
// class, pass null set, lists and resource map, and override Convert (and, as needed,
// Reset, the destructor and TargetBufferSize).
#ifndef NLS_TENCODINGCONVERTER_H
#define NLS_TENCODINGCONVERTER_H

#include "NLSStatus.h"
#include "UnicodeTables.h"

struct UTableIndex;  // lookup index of a mapping table, made together with the tables

class TEncodingConverter {
public:
    // Stores the arguments (names are kept, not copied: they must outlive the
    // converter); status 1. With a resource map, loads the slots of its direction
    // (direction 1: from-Unicode slots, else to-Unicode slots); a missing mapping
    // table gives status -1010.
    TEncodingConverter(const char* from, const char* to, const UnicodeTableSet* set,
                       const UnicodeTableList* fromList, const UnicodeTableList* toList,
                       unsigned short csid, unsigned short maxBytes,
                       resourceMapTable* resourceMap, unsigned int word, char direction);

    // Virtual operations, in this order in every converter.
    virtual void Reset();                       // 1: base does nothing
    virtual ~TEncodingConverter();              // 2: base frees nothing
    virtual void ReleaseEncodingConverter();    // 3: deletes the object through 2
    // 4: *size = srcLen * maximum bytes per unit + 2 (src unused).
    virtual void TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size);
    // 5: direction 0 -> ConvertToUnicode, otherwise ConvertFromUnicode.
    virtual int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                        const unsigned char* src, unsigned srcLen, unsigned* consumed);
    virtual int GetStatus();                    // 6: the status field
    // 7: encoding -> UCS-2 through the to-Unicode slots. -1009 when dst, written,
    // dstCap, src, srcLen or consumed is null or zero.
    virtual int ConvertToUnicode(unsigned char* dst, unsigned* written, unsigned dstCap,
                                 const unsigned char* src, unsigned srcLen, unsigned* consumed);
    // 8: UCS-2 -> encoding through the from-Unicode slots; arguments checked as for 7.
    virtual int ConvertFromUnicode(unsigned char* dst, unsigned* written, unsigned dstCap,
                                   const unsigned char* src, unsigned srcLen, unsigned* consumed);

    TEncodingConverter(const TEncodingConverter&) = delete;
    TEncodingConverter& operator=(const TEncodingConverter&) = delete;

    // Clears the four slots, then loads the table set's slots of one direction; the
    // answer (1, or -1010 when a mapping table is missing) becomes the status. csid is
    // not used for the lookup.
    int LoadUCS2TableSet(unsigned short csid, uTableSet* slots, int fromUnicode);
    // Unloads and clears every slot (no caller in the library; tables are constant).
    void UnloadUCS2TableSet(uTableSet* slots, int fromUnicode);
    const unsigned short* LoadFromUCS2Table(unsigned short id);  // FindUTable in the from list
    const unsigned short* LoadToUCS2Table(unsigned short id);    // FindUTable in the to list
    void UnloadFromUCS2Table(unsigned short id);                 // nothing (tables are constant)
    void UnloadToUCS2Table(unsigned short id);                   // nothing

protected:
    const UnicodeTableSet* fTableSet;
    const UnicodeTableList* fToUnicodeList;
    const UnicodeTableList* fFromUnicodeList;
    unsigned short fCSID;
    const char* fSourceName;
    const char* fTargetName;
    unsigned int fCallerWord;          // stored for the factories, never read here
    resourceMapTable* fResourceMap;
    unsigned short fMaxBytesPerUnit;   // only TargetBufferSize uses it
    signed char fDirection;            // 0: encoding -> UCS-2; 1: UCS-2 -> encoding
    uTableSet fFromUnicodeSlots;       // used when direction is 1
    uTableSet fToUnicodeSlots;         // used when direction is 0
    unsigned int fLoadedSlots;
    int fStatus;

private:
    // Lookup index of each loaded slot's mapping table (null: search the table itself).
    const UTableIndex* fSlotIndex[4];
};

#endif
