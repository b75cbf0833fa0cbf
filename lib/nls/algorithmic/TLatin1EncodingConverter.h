// TLatin1EncodingConverter: ISO 8859-1 ("ISO_8859-1:1987") to and from UCS-2
// ("ISO-10646-UCS-2") without a mapping table. Direction 0 converts Latin-1 to UCS-2,
// direction 1 UCS-2 to Latin-1; the base Convert dispatches on the direction.
#ifndef NLS_TLATIN1ENCODINGCONVERTER_H
#define NLS_TLATIN1ENCODINGCONVERTER_H

#include "TEncodingConverter.h"

class TLatin1EncodingConverter : public TEncodingConverter {
public:
    // Passes every argument through to TEncodingConverter (the factories give no
    // tables, CSID 2, maximum bytes 2 to UCS-2 and 1 from it).
    TLatin1EncodingConverter(const char* from, const char* to, const UnicodeTableSet* set,
                             const UnicodeTableList* fromList, const UnicodeTableList* toList,
                             unsigned short csid, unsigned short maxBytes,
                             resourceMapTable* resourceMap, unsigned int word, char direction);
    ~TLatin1EncodingConverter() override;

    // Each byte becomes the unit of the same value (NUL included) while at least three
    // output bytes are left, then a zero unit. -1009 when dst, written, dstCap, src,
    // srcLen or consumed is null or zero. An odd last output byte is never used.
    int ConvertToUnicode(unsigned char* dst, unsigned* written, unsigned dstCap,
                         const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
    // Each unit up to 0xFF becomes its byte, every other unit "?" (status 1, as the
    // table converters substitute), while at least two output bytes are left, then a
    // zero byte.
    int ConvertFromUnicode(unsigned char* dst, unsigned* written, unsigned dstCap,
                           const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

#endif
