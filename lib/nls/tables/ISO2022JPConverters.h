// ISO-2022-JP ("ISO-2022-JP") to and from UCS-2, through Shift_JIS: the decoder turns
// ISO-2022-JP into Shift_JIS bytes for an inner table-driven Shift_JIS-to-UCS-2
// converter; the encoder lets an inner UCS-2-to-Shift_JIS converter make Shift_JIS
// bytes and turns those into ISO-2022-JP.
//
// Character-set states and their escape sequences:
//   1 ASCII (ESC ( B; ESC ( J is read as ASCII too)   2 JIS X 0208 (ESC $ @, ESC $ B)
//   3 JIS X 0201 katakana (ESC ( I)                    4 JIS X 0212 (ESC $ ( D; decode only,
//                                                        its pairs are read as JIS X 0208)
// The state persists from one Convert call to the next; Reset does not change it.
#ifndef NLS_ISO2022JPCONVERTERS_H
#define NLS_ISO2022JPCONVERTERS_H

#include "TEncodingConverter.h"

class TISO2022JPToUnicodeEncodingConverter : public TEncodingConverter {
public:
    // Status: the inner converter's, or -1014 when it could not be made.
    TISO2022JPToUnicodeEncodingConverter();
    ~TISO2022JPToUnicodeEncodingConverter() override;
    // The inner converter's answer: srcLen * 2 + 2.
    void TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size) override;
    // Decodes at most dstCap / 2 Shift_JIS bytes' worth of source (at least one
    // character). *consumed counts only source bytes whose characters were written,
    // escape sequences before them included; the state is left as it was at that point.
    // -1302 (nothing converted) for invalid or cut escape sequences and cut pairs;
    // -1009 when the source yields no character (empty, or escape sequences only).
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap, const unsigned char* src,
                unsigned srcLen, unsigned* consumed) override;

private:
    unsigned short fState;
    TEncodingConverter* fInner;  // Shift_JIS -> UCS-2, owned
};

class TUnicodeToISO2022JPEncodingConverter : public TEncodingConverter {
public:
    // Status: -1014 when the inner converter could not be made, else its status.
    TUnicodeToISO2022JPEncodingConverter();
    ~TUnicodeToISO2022JPEncodingConverter() override;
    // (The inner converter's answer) * 4 + 6.
    void TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size) override;
    // Encodes units while their bytes (and the closing ESC ( B) fit; *consumed counts
    // only units whose bytes were written. A full output gives status 2 without a
    // terminator, the state kept for the next call.
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap, const unsigned char* src,
                unsigned srcLen, unsigned* consumed) override;

private:
    unsigned short fState;
    TEncodingConverter* fInner;  // UCS-2 -> Shift_JIS, owned
};

#endif
