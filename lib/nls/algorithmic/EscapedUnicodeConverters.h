// Escaped Unicode ("ESCAPED_UNICODE": ASCII text with "\u" and four hexadecimal digits
// for other characters) to and from UCS-2 ("ISO-10646-UCS-2", host byte order).
#ifndef NLS_ESCAPEDUNICODECONVERTERS_H
#define NLS_ESCAPEDUNICODECONVERTERS_H

#include "TEncodingConverter.h"

// Escaped Unicode -> UCS-2 (CSID 0, maximum bytes 2).
// - "\u", any further "u", and up to four hexadecimal digits give the unit of their
//   value; a character that is not a digit ends the digits early and is dropped.
// - "\" and any other character give both as units ("\" is not special there).
// - Every other byte gives the unit of its value; bytes 0x80-0xFF, which the format
//   never holds, are taken as ISO 8859-1 (U+0080-U+00FF).
// - An escape cut by the end of the source ("\", "\u" or "\u" with fewer than four
//   digits at the very end) is not consumed: a caller that converts in chunks passes it
//   on with the next chunk. Neither is a high surrogate whose next unit the end of the
//   source cuts or leaves out (the two may be one character).
// Units are written while more than two output bytes are left; a capacity is used in
// whole units.
class TEUCSToUnicodeConverter : public TEncodingConverter {
public:
    TEUCSToUnicodeConverter();
    ~TEUCSToUnicodeConverter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

// UCS-2 -> escaped Unicode (CSID 0, maximum bytes 8). Tab, line feed, carriage return
// and 0x20-0x7E are written as their byte (a backslash is not escaped); every other
// unit as "\u" and four upper-case hexadecimal digits from toHex. Units are taken while
// more than seven output bytes are left.
class TUnicodeToEUCSConverter : public virtual TEncodingConverter {
public:
    TUnicodeToEUCSConverter();
    ~TUnicodeToEUCSConverter() override;
    // The hexadecimal digit of n's low four bits, upper case.
    virtual char toHex(unsigned short n);
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;
};

#endif
