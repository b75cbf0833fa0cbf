// UCS-4 ("ISO-10646-UCS-4", 32-bit units in host order) to and from UCS-2
// ("ISO-10646-UCS-2", 16-bit units in host order). No surrogates are made or joined:
// a UCS-4 unit keeps its low 16 bits, a UCS-2 unit is zero-extended.
#ifndef NLS_UCS4CONVERTERS_H
#define NLS_UCS4CONVERTERS_H

#include "TEncodingConverter.h"

// UCS-4 -> UCS-2 (CSID 801, maximum bytes 2). The source is srcLen / 4 units; each
// becomes its low 16 bits while at least three output bytes are left. A capacity is
// used in whole units (an odd last byte never holds anything).
class TUCS4ToUnicodeConverter : public TEncodingConverter {
public:
    TUCS4ToUnicodeConverter();
    ~TUCS4ToUnicodeConverter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

// UCS-2 -> UCS-4 (CSID 801, maximum bytes 4). Each unit is written as four bytes while
// at least five output bytes are left; the terminator is four zero bytes. A capacity is
// used in whole four-byte units.
class TUnicodeToUCS4Converter : public virtual TEncodingConverter {
public:
    TUnicodeToUCS4Converter();
    ~TUnicodeToUCS4Converter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

#endif
