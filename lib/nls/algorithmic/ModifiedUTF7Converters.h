// The IMAP form of modified UTF-7 ("IMAP-MODIFIED-UTF-7", RFC 3501) to and from UCS-2
// ("ISO-10646-UCS-2", host byte order). Like UTF-7, with "&" opening a run, "&-" for
// "&", and "," in the base64 alphabet where UTF-7 has "/".
#ifndef NLS_MODIFIEDUTF7CONVERTERS_H
#define NLS_MODIFIEDUTF7CONVERTERS_H

#include "TEncodingConverter.h"
#include "algorithmic/UTF7RunState.h"

// Modified UTF-7 -> UCS-2 (CSID 290, maximum bytes 6). A "-" or "&" that ends a run is
// consumed; the rest as TUTF7ToUnicodeConverter, open runs kept between calls
// included. Reset drops the run state, for a new text.
class TModifiedUTF7ToUnicodeConverter : public TEncodingConverter {
public:
    TModifiedUTF7ToUnicodeConverter();
    ~TModifiedUTF7ToUnicodeConverter() override;
    void Reset() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;

private:
    UTF7RunState fRun;
};

// UCS-2 -> modified UTF-7 (CSID 290, maximum bytes 6). Units 0x20-0x7E other than "&"
// are written directly, "&" as "&-"; every other unit goes into a run opened by "&" and
// closed by "-" (also at the end of the source). When the output cannot hold the rest,
// the conversion stops at a unit boundary with an open run padded and closed by "-",
// writes the terminator and answers -1303; the next call continues the text.
class TUnicodeToModifiedUTF7Converter : public TEncodingConverter {
public:
    TUnicodeToModifiedUTF7Converter();
    ~TUnicodeToModifiedUTF7Converter() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;

private:
    int fShifted;  // 1 while a base64 run is open; runs never outlive a call
};

#endif
