// TISO2022JPToUnicodeEncodingConverter: ISO-2022-JP -> Shift_JIS bytes -> UCS-2.
#include "tables/ISO2022JPConverters.h"

#include "tables/ShiftJISInner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace iso2022jp;

namespace {

const char kUnit[] = "jisde";

// Where the source stood, and in which state, before the Shift_JIS byte at each
// position of the intermediate buffer was made: the inner converter's consumption is
// mapped back through it.
struct Mark {
    unsigned sourcePos;
    unsigned short state;
};

}  // namespace

TISO2022JPToUnicodeEncodingConverter::TISO2022JPToUnicodeEncodingConverter()
    : TISO2022JPConverterBase("ISO-2022-JP", "ISO-10646-UCS-2", 0)
{
}

void TISO2022JPToUnicodeEncodingConverter::TargetBufferSize(const unsigned char* src,
                                                            unsigned srcLen, unsigned* size)
{
    *size = innerTargetBufferSize(src, srcLen);
}

int TISO2022JPToUnicodeEncodingConverter::Convert(unsigned char* dst, unsigned* written,
                                                  unsigned dstCap, const unsigned char* src,
                                                  unsigned srcLen, unsigned* consumed)
{
    if (const int refused = refuseConvert(dst, written, dstCap, src, srcLen, consumed))
        return refused;
    // At most dstCap / 2 Shift_JIS bytes (one UCS-2 unit per character), but room for
    // one whole character, so that any capacity that holds a unit makes progress.
    const unsigned bufCap = std::max(dstCap / 2, 2u);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufCap + 1]);
    std::unique_ptr<Mark[]> marks(new (std::nothrow) Mark[bufCap + 1]);
    if (!buffer || !marks) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_NO_MEMORY;
    }

    unsigned in = 0, n = 0;
    auto fail = [&](bool cut) {
        if (cut)
            NLS_ASSERT_LINE(kUnit);
        *written = 0;
        *consumed = 0;
        return NLS_INVALID_INPUT;
    };
    auto put = [&](unsigned char b, unsigned charStart, unsigned short state) {
        marks[n] = Mark{charStart, state};
        buffer[n++] = b;
    };
    while (in < srcLen) {
        const unsigned char b = src[in];
        const unsigned left = srcLen - in;
        if (b == kESC) {
            if (left < 3)
                return fail(true);
            if (src[in + 1] == '$') {
                const unsigned char c = src[in + 2];
                if (c == '@' || c == 'B') {
                    fState = kJISX0208;
                    in += 3;
                } else if (c == '(') {
                    if (left < 4)
                        return fail(true);
                    if (src[in + 3] != 'D')
                        return fail(false);
                    fState = kJISX0212;
                    in += 4;
                } else {
                    in += 1;  // only the ESC is dropped; what follows is data
                }
            } else if (src[in + 1] == '(') {
                const unsigned char c = src[in + 2];
                if (c == 'B' || c == 'J')
                    fState = kASCII;
                else if (c == 'I')
                    fState = kKatakana;
                else
                    return fail(false);
                in += 3;
            } else {
                return fail(false);
            }
            continue;
        }
        const bool pairState = fState == kJISX0208 || fState == kJISX0212;
        // A line feed ends a run of pairs. So does 0x10 (DLE, not the carriage return
        // 0x0D), as this decoder has always read it; texts that carry it decode as they
        // always did.
        const bool backToASCII = b == 0x0A || b == 0x10;
        if (n + (pairState && !backToASCII ? 2 : 1) > bufCap)
            break;  // the buffer is full: the rest stays for the next call
        if (backToASCII) {
            put(b, in, fState);
            fState = kASCII;
            in += 1;
        } else if (pairState) {
            if (left < 2)
                return fail(true);
            unsigned char pair[2];
            jisToShiftJIS(b, src[in + 1], pair);
            put(pair[0], in, fState);
            put(pair[1], in, fState);  // a stop inside the pair re-reads the whole pair
            in += 2;
        } else {
            put(fState == kKatakana ? static_cast<unsigned char>(b | 0x80) : b, in, fState);
            in += 1;
        }
    }
    marks[n] = Mark{in, fState};

    // A capacity of 2 or 3 bytes holds one unit but not the terminator after it: the
    // inner converter writes into a scratch buffer and the unit alone is copied.
    unsigned char scratch[4];
    const bool small = dstCap >= 2 && dstCap < 4;
    unsigned innerWritten = 0, innerConsumed = 0;
    const int status = fInner->Convert(small ? scratch : dst, &innerWritten, small ? 4 : dstCap,
                                       buffer.get(), n, &innerConsumed);
    if (status < 0) {
        // No character (escape sequences only, which are taken): nothing written.
        *written = 0;
        *consumed = marks[0].sourcePos;
        fState = marks[0].state;
        return status;
    }
    if (small)
        std::memcpy(dst, scratch, 2);
    *written = innerWritten;
    if (innerConsumed < n) {
        *consumed = marks[innerConsumed].sourcePos;
        fState = marks[innerConsumed].state;
    } else {
        *consumed = in;
    }
    return *consumed == srcLen ? NLS_SUCCESS : NLS_PARTIAL;
}
