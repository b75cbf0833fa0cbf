// UTF-8 to and from UCS-2 ("ISO-10646-UCS-2", host byte order), CSID 290.
#ifndef NLS_UTF8CONVERTERS_H
#define NLS_UTF8CONVERTERS_H

#include "TEncodingConverter.h"

// UTF-8 -> UCS-2 (maximum bytes 2).
//
// Only well-formed sequences are decoded (Unicode's table of well-formed UTF-8 byte
// sequences: no overlong forms, no encoded surrogates, nothing above U+10FFFF). Each
// maximal part of an ill-formed sequence (a byte that starts none, or a lead byte with
// the trailing bytes that fit it before one that does not) becomes one U+FFFD and is
// consumed; the conversion goes on and answers -1302 at the end.
//
// A well-formed start cut by the end of the source stops the conversion with -1304 and
// stays unconsumed (a caller that converts in chunks passes it on with the next chunk).
// When the output has no room for a sequence's units, the conversion stops with -1303
// and the sequence stays unconsumed. The terminator needs two bytes; without it the
// status is 2. A stop (-1304, -1303, 2) is answered before -1302.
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
