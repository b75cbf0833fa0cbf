// ISO-2022-JP ("ISO-2022-JP") to and from UCS-2, through Shift_JIS: the decoder turns
// ISO-2022-JP into Shift_JIS bytes for an inner table-driven Shift_JIS-to-UCS-2
// converter; the encoder lets an inner UCS-2-to-Shift_JIS converter make Shift_JIS
// bytes and turns those into ISO-2022-JP.
//
// Character-set states and their escape sequences:
//   1 ASCII (ESC ( B; ESC ( J is read as ASCII too)   2 JIS X 0208 (ESC $ @, ESC $ B)
//   3 JIS X 0201 katakana (ESC ( I)                    4 JIS X 0212 (ESC $ ( D; decode only)
// The state persists from one Convert call to the next; Reset does not change it.
#ifndef NLS_ISO2022JPCONVERTERS_H
#define NLS_ISO2022JPCONVERTERS_H

#include "TEncodingConverter.h"

// What the two directions share: the state and the inner Shift_JIS converter (same
// direction as the outer one), owned and released with the object. The status is the
// inner converter's, or -1014 when it could not be made.
class TISO2022JPConverterBase : public TEncodingConverter {
protected:
    TISO2022JPConverterBase(const char* from, const char* to, char direction);
    ~TISO2022JPConverterBase() override;
    // The status a Convert call answers at once (-1009 for a missing or empty output
    // argument or a missing source, -1014 without an inner converter), or 0 to go on.
    int refuseConvert(const unsigned char* dst, const unsigned* written, unsigned dstCap,
                      const unsigned char* src, unsigned srcLen, const unsigned* consumed) const;
    // The inner converter's TargetBufferSize (srcLen * 2 + 2 without one).
    unsigned innerTargetBufferSize(const unsigned char* src, unsigned srcLen);

    unsigned short fState;
    TEncodingConverter* fInner;  // owned
};

struct UTableIndex;

class TISO2022JPToUnicodeEncodingConverter : public TISO2022JPConverterBase {
public:
    // Status: the inner converter's, -1014 when it could not be made, -1010 without the
    // JIS X 0212 table.
    TISO2022JPToUnicodeEncodingConverter();
    // The inner converter's answer: srcLen * 2 + 2.
    void TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size) override;
    // Decodes at most dstCap / 2 Shift_JIS bytes' worth of source (at least one
    // character). A JIS X 0208 pair is read as its Shift_JIS bytes on their own (so bytes
    // that are no JIS pair never join the next pair's); JIS X 0212 pairs go through the
    // JIS X 0212 table (U+FFFD for a pair without entry). *consumed counts only source bytes whose
    // characters were written, escape sequences before them included; the state is left as it was
    // at that point. An invalid escape sequence, or an escape sequence or pair cut by the end of
    // the source, ends the call before it with -1302: the text before it is converted, and the
    // state is the one it was read in, so a caller that goes on from *consumed with more source
    // decodes as one call would. -1009 when the source yields no character (empty, or escape
    // sequences only, which are taken).
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap, const unsigned char* src,
                unsigned srcLen, unsigned* consumed) override;

private:
    // The units of one pair of a state (JIS X 0208: as its Shift_JIS bytes read alone,
    // one unit, or two when they are no Shift_JIS character; JIS X 0212: one unit).
    unsigned pairUnits(unsigned char j0, unsigned char j1, unsigned short state,
                       unsigned short* units) const;

    const unsigned short* fShiftJIS;      // the Shift_JIS to-Unicode table
    const UTableIndex* fShiftJISIndex;    // its lookup index, or null
    const unsigned char* fShiftJISCells;  // its shift table's cell index
    const unsigned short* fJIS0212;       // the JIS X 0212 to-Unicode table
    const UTableIndex* fJIS0212Index;     // its lookup index, or null
};

class TUnicodeToISO2022JPEncodingConverter : public TISO2022JPConverterBase {
public:
    // Status: -1014 when the inner converter could not be made, else its status.
    TUnicodeToISO2022JPEncodingConverter();
    // (The inner converter's answer) * 4 + 6.
    void TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size) override;
    // Encodes units while their bytes (and the closing ESC ( B) fit; *consumed counts
    // only units whose bytes were written. A full output gives status 2 without a
    // terminator, the state kept for the next call.
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap, const unsigned char* src,
                unsigned srcLen, unsigned* consumed) override;
};

#endif
