// TUnicodeToISO2022JPEncodingConverter: UCS-2 -> Shift_JIS bytes -> ISO-2022-JP.
#include "tables/ISO2022JPConverters.h"

#include "tables/ShiftJISInner.h"

using namespace iso2022jp;

namespace {

const unsigned char kToASCII[3] = {kESC, '(', 'B'};
const unsigned char kToJISX0208[3] = {kESC, '$', 'B'};
const unsigned char kToKatakana[3] = {kESC, '(', 'I'};

// The caller's output with one byte always kept for the terminating zero.
struct Output {
    unsigned char* dst;
    unsigned size;
    unsigned space;  // bytes left, the terminator's byte not counted

    bool write(const unsigned char* bytes, unsigned n)
    {
        if (space < n)
            return false;
        for (unsigned i = 0; i < n; ++i)
            dst[size++] = bytes[i];
        space -= n;
        return true;
    }
};

}  // namespace

TUnicodeToISO2022JPEncodingConverter::TUnicodeToISO2022JPEncodingConverter()
    : TISO2022JPConverterBase("ISO-10646-UCS-2", "ISO-2022-JP", 1)
{
}

void TUnicodeToISO2022JPEncodingConverter::TargetBufferSize(const unsigned char* src,
                                                            unsigned srcLen, unsigned* size)
{
    *size = innerTargetBufferSize(src, srcLen) * 4 + 6;
}

int TUnicodeToISO2022JPEncodingConverter::Convert(unsigned char* dst, unsigned* written,
                                                  unsigned dstCap, const unsigned char* src,
                                                  unsigned srcLen, unsigned* consumed)
{
    if (const int refused = refuseConvert(dst, written, dstCap, src, srcLen, consumed))
        return refused;
    Output out{dst, 0, dstCap - 1};
    unsigned taken = 0;  // source bytes of the units whose bytes were all written
    // Each unit goes through the inner converter on its own, so that a full output
    // stops between units and only written units count as consumed.
    for (; taken + 2 <= srcLen; taken += 2) {
        unsigned char sjis[4];
        unsigned n = 0, used = 0;
        fInner->Convert(sjis, &n, sizeof sjis, src + taken, 2, &used);
        bool fits = true;
        for (unsigned i = 0; i < n && fits; ++i) {
            const unsigned char b = sjis[i];
            if (b < 0x80 || b == 0xA0) {
                if (fState != kASCII) {
                    fits = out.write(kToASCII, 3);
                    if (fits)
                        fState = kASCII;
                }
                fits = fits && out.write(&b, 1);
            } else if (b >= 0xA1 && b <= 0xDF) {
                if (fState != kKatakana) {
                    fits = out.write(kToKatakana, 3);
                    if (fits)
                        fState = kKatakana;
                }
                if (fits && out.space >= 4) {  // the byte and the closing ESC ( B
                    const unsigned char k = static_cast<unsigned char>(b & 0x7F);
                    out.write(&k, 1);
                } else {
                    fits = false;
                }
            } else {
                if (i + 1 >= n) {  // a lead byte without its trail
                    *written = 0;
                    *consumed = 0;
                    return NLS_INVALID_INPUT;
                }
                if (fState != kJISX0208) {
                    fits = out.write(kToJISX0208, 3);
                    if (fits)
                        fState = kJISX0208;
                }
                if (fits && out.space >= 5) {  // the pair and the closing ESC ( B
                    unsigned char jis[2];
                    shiftJISToJis(b, sjis[i + 1], jis);
                    out.write(jis, 2);
                    ++i;
                } else {
                    fits = false;
                }
            }
        }
        if (!fits) {
            // Output full: no terminator; the state stays for the next call.
            *written = out.size;
            *consumed = taken;
            return NLS_PARTIAL;
        }
    }
    if (fState != kASCII) {
        if (!out.write(kToASCII, 3)) {
            *written = out.size;
            *consumed = taken;
            return NLS_PARTIAL;
        }
        fState = kASCII;
    }
    dst[out.size] = 0;
    *written = out.size;
    *consumed = taken;
    return taken == srcLen ? NLS_SUCCESS : NLS_PARTIAL;
}
