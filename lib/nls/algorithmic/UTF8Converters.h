// UTF-8 to and from UCS-2 ("ISO-10646-UCS-2", host byte order), CSID 290.
#ifndef NLS_UTF8CONVERTERS_H
#define NLS_UTF8CONVERTERS_H

#include "TEncodingConverter.h"

// UTF-8 -> UCS-2 (maximum bytes 2).
//
// NOT A VALIDATOR: this decoder must never be the basis of a security decision. It
// accepts overlong forms (0xC0 0x80 gives U+0000, so a NUL, "/" or "." can arrive in
// disguise), does not check that trailing bytes are 0x80-0xBF, takes a byte 0x80-0xBF
// in lead position as its own value, decodes encoded surrogates as units, and reads
// 5- and 6-byte forms (values above 0x10FFFF become U+FFFD). Check or filter text
// after decoding it, never the bytes before.
//
// A sequence cut by the end of the source stops the conversion with -1304 and stays
// unconsumed (a caller that converts in chunks passes it on with the next chunk). When
// the output has no room for a sequence's units, the conversion stops with -1303 and
// the sequence stays unconsumed. The terminator needs two bytes; without it the status
// is 2.
class TUTF8ToUnicodeConverter : public TEncodingConverter {
public:
    TUTF8ToUnicodeConverter();
    ~TUTF8ToUnicodeConverter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

// UCS-2 -> UTF-8 (maximum bytes 4). A high surrogate followed within the same source
// by a low surrogate becomes one 4-byte sequence; any other unit, a lone surrogate
// included, is encoded as its own value. When a character's bytes do not fit, the
// conversion stops with -1304 and the unit (or pair) stays unconsumed. A trailing odd
// byte is not consumed. Nothing is written at dst + dstCap: a full output gets no
// terminator and status 2.
class TUnicodeToUTF8Converter : public virtual TEncodingConverter {
public:
    TUnicodeToUTF8Converter();
    ~TUnicodeToUTF8Converter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

#endif
