// UCS-4 ("ISO-10646-UCS-4", 32-bit units in host order) to and from UCS-2
// ("ISO-10646-UCS-2", 16-bit units in host order). Characters above U+FFFF are a
// surrogate pair in UCS-2 and one unit in UCS-4.
#ifndef NLS_UCS4CONVERTERS_H
#define NLS_UCS4CONVERTERS_H

#include "TEncodingConverter.h"

// UCS-4 -> UCS-2 (CSID 801, maximum bytes 2). The source is srcLen / 4 units. A value
// up to 0xFFFF is one unit, written while at least three output bytes are left; a value
// up to 0x10FFFF a surrogate pair, written while at least five are left; a larger one
// U+FFFD, and the status is -1302 at the end. A high surrogate value as the last unit
// of the source waits unconsumed for the unit after it (the two are one character). A
// capacity is used in whole units (an odd last byte never holds anything).
class TUCS4ToUnicodeConverter : public TEncodingConverter {
public:
    TUCS4ToUnicodeConverter();
    ~TUCS4ToUnicodeConverter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

// UCS-2 -> UCS-4 (CSID 801, maximum bytes 4). A high surrogate followed within the same
// source by a low surrogate is written as the one value they stand for; any other unit,
// a lone surrogate included, as its own value. Each value takes four bytes and is
// written while at least five output bytes are left; the terminator is four zero
// bytes. A capacity is used in whole four-byte units.
class TUnicodeToUCS4Converter : public virtual TEncodingConverter {
public:
    TUnicodeToUCS4Converter();
    ~TUnicodeToUCS4Converter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

#endif
