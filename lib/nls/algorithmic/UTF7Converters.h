// UTF-7 ("UNICODE-1-1-UTF-7", RFC 2152) to and from UCS-2 ("ISO-10646-UCS-2", host
// byte order).
#ifndef NLS_UTF7CONVERTERS_H
#define NLS_UTF7CONVERTERS_H

#include "TEncodingConverter.h"
#include "algorithmic/UTF7RunState.h"

// UTF-7 -> UCS-2 (CSID 547, maximum bytes 2). "+" opens a base64 run, "+-" stands for
// "+"; a "-" or "+" that ends a run is consumed. Invalid input (a run that writes no
// unit, leftover bits that are not zero, a byte of 0x80 or above) gives -1302 and the
// conversion goes on. A run stays open until a byte outside the alphabet ends it: when
// the output fills up inside a run, or the source ends in one, the call ends after the
// last unit written (not between the units of a surrogate pair), the run is kept, and
// the next Convert continues it with the unconsumed bytes; Reset drops it, for a new
// text.
class TUTF7ToUnicodeConverter : public TEncodingConverter {
public:
    TUTF7ToUnicodeConverter();
    ~TUTF7ToUnicodeConverter() override;
    void Reset() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;

private:
    UTF7RunState fRun;
};

// UCS-2 -> UTF-7 (CSID 290, maximum bytes 6). Writes directly the direct, white-space
// and optional direct characters; "+" becomes "+-"; every other unit goes into a base64
// run, which a following base64 character or "-" closes with "-", any other direct
// character without one, and the end of the source without one.
// When the output cannot hold the rest, the conversion stops at a unit boundary with
// any open run padded and closed by "-", so the next call (which starts outside a run)
// continues the text; the terminator always fits then, and the status is 2.
// A call after one whose source ended in a run (closed without "-") starts with "-"
// when its first byte would otherwise be read into that run (a base64 character, "-",
// or the "+" of a new run), so that the outputs of a text converted in pieces join to
// that text. Reset forgets it, for a new text.
class TUnicodeToUTF7Converter : public TEncodingConverter {
public:
    TUnicodeToUTF7Converter();
    ~TUnicodeToUTF7Converter() override;
    void Reset() override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                const unsigned char* src, unsigned srcLen, unsigned* consumed) override;

private:
    bool fRunLeftOpen;  // the last call's source ended in a run closed without "-"
};

#endif
