// UTF-7 (RFC 2152) <-> UCS-2.
#include "algorithmic/UTF7Converters.h"

#include "algorithmic/Base64RunWriter.h"
#include "algorithmic/ConversionOutput.h"
#include "algorithmic/UTF7RunDecoder.h"
#include "algorithmic/UTF7Tables.h"

using namespace nls_utf7;

namespace {
const char kUCS2[] = "ISO-10646-UCS-2";
const char kUTF7[] = "UNICODE-1-1-UTF-7";
}

TUTF7ToUnicodeConverter::TUTF7ToUnicodeConverter()
    : TEncodingConverter(kUTF7, kUCS2, nullptr, nullptr, nullptr, 547, 2, nullptr, 0, 0), fRun()
{
}

TUTF7ToUnicodeConverter::~TUTF7ToUnicodeConverter() = default;

void TUTF7ToUnicodeConverter::Reset()
{
    fRun = UTF7RunState{};
}

int TUTF7ToUnicodeConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    return decodeRuns(kInverseBase64.at, '+', fRun, dst, written, dstCap, src, srcLen, consumed);
}

TUnicodeToUTF7Converter::TUnicodeToUTF7Converter()
    : TEncodingConverter(kUCS2, kUTF7, nullptr, nullptr, nullptr, 290, 6, nullptr, 0, 1),
      fRunLeftOpen(false)
{
}

TUnicodeToUTF7Converter::~TUnicodeToUTF7Converter() = default;

void TUnicodeToUTF7Converter::Reset()
{
    fRunLeftOpen = false;
}

int TUnicodeToUTF7Converter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    Base64RunWriter w(kBase64, dst, dstCap);
    const unsigned units = srcLen / 2;
    unsigned taken = 0;
    bool open = false;
    bool stopped = false;
    // Every unit is taken only with room for all it writes, for what closing the run
    // after it takes, and for the terminator; so a stop leaves a well-formed text.
    for (; taken < units; ++taken) {
        const unsigned r = nls_output::readUnit16(src + 2 * taken);
        const bool last = taken + 1 == units;
        const bool shift = r >= 0x80 || kMustShiftOptional.at[r];
        // The last call's run, left open at the end of its source, ends here with "-"
        // unless this first byte ends it itself.
        const unsigned dash =
            taken == 0 && fRunLeftOpen && (shift || kInverseBase64.at[r] >= 0 || r == '-') ? 1 : 0;
        if (shift) {
            if (!open && r == '+') {
                if (w.room() < 3 + dash) {
                    stopped = true;
                    break;
                }
                if (dash)
                    w.put('-');
                w.put('+');
                w.put('-');
                continue;
            }
            const unsigned need = dash + (open ? 0 : 1) + w.charsForUnit() + (last ? 0 : 1) + 1;
            if (w.room() < need) {
                stopped = true;
                break;
            }
            if (dash)
                w.put('-');
            if (!open) {
                w.put('+');
                open = true;
            }
            w.addUnit(r);
            continue;
        }
        if (open) {
            w.flushPadded();
            open = false;
            if (kInverseBase64.at[r] >= 0 || r == '-')
                w.put('-');
        }
        if (w.room() < 2 + dash) {
            stopped = true;
            break;
        }
        if (dash)
            w.put('-');
        w.put(static_cast<char>(r));
    }
    if (open) {
        // The end of the source closes a run without "-"; a stop closes it with one, as
        // the next call starts outside a run and its first byte must not extend this one.
        w.flushPadded();
        if (stopped)
            w.put('-');
    }
    if (taken > 0)
        fRunLeftOpen = open && !stopped;
    *written = w.written();
    *consumed = 2 * taken;
    if (!nls_output::terminate(dst, w.written(), dstCap, 1) || stopped)
        return NLS_PARTIAL;
    return NLS_SUCCESS;
}
