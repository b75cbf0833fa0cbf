// Decoding of UTF-7 and of modified UTF-7: direct bytes become units of their value; the
// opening character starts a base64 run whose bits are written as 16-bit units.
#ifndef NLS_UTF7RUNDECODER_H
#define NLS_UTF7RUNDECODER_H

#include "algorithmic/ConversionOutput.h"
#include "algorithmic/UTF7RunState.h"

namespace nls_utf7 {

// Converts with `open` ("+" or "&") as the run's opening character and `inverse` as the
// base64 values of the characters below 0x80 (-1 outside the alphabet).
// - A run ends at the first byte outside the alphabet; a "-" or `open` that ends it is
//   consumed. `open` followed at once by "-" stands for `open` itself. A run that wrote
//   no unit, and leftover bits that are not zero, make the result -1302.
// - A direct byte of 0x80 or above is written as its value and makes the result -1302.
// - -1302 does not stop the conversion.
// - Output full (-1303), or the end of the source inside a run: the call ends at the
//   last point where a text may stop, outside a run or in one after a unit other than a
//   high surrogate (which waits for its low surrogate). The bytes after it stay
//   unconsumed and the run stays in `run` as it was there: the next call, given those
//   bytes again with what follows them, goes on as one call over the whole text would,
//   and a surrogate pair never parts between calls.
// - The terminator (a zero unit) is written when two bytes are left; without it the
//   status is 2.
template <typename T>
int decodeRuns(const T (&inverse)[128], unsigned char open, UTF7RunState& run,
               unsigned char* dst, unsigned* written, unsigned dstCap,
               const unsigned char* src, unsigned srcLen, unsigned* consumed)
{
    int result = NLS_SUCCESS;
    unsigned used = 0;
    unsigned out = 0;
    // Where the source may end: outside a run, or in one after a unit other than a high
    // surrogate.
    struct Checkpoint {
        unsigned used, out;
        UTF7RunState run;
        int result;
    } last{0, 0, run, result};
    auto put = [&](unsigned value) {
        nls_output::writeUnit16(dst + out, static_cast<std::uint16_t>(value));
        out += 2;
    };
    auto goBack = [&] {
        used = last.used;
        out = last.out;
        run = last.run;
        result = last.result;
    };
    for (;;) {
        if (run.shifted && used == srcLen) {
            goBack();
            break;
        }
        if (run.shifted) {
            const unsigned char c = src[used];
            if (c < 0x80 && inverse[c] >= 0) {
                if (run.bitCount + 6 >= 16 && dstCap - out < 2) {
                    goBack();
                    result = NLS_OUTPUT_FULL;
                    break;
                }
                run.bits = (run.bits << 6) | static_cast<unsigned>(inverse[c]);
                run.bitCount += 6;
                run.first = 0;
                ++used;
                if (run.bitCount >= 16) {
                    run.bitCount -= 16;
                    const unsigned unit = (run.bits >> run.bitCount) & 0xFFFF;
                    put(unit);
                    run.bits &= (1u << run.bitCount) - 1;
                    run.wroteOne = 1;
                    if (unit < 0xD800 || unit > 0xDBFF)
                        last = Checkpoint{used, out, run, result};
                }
                continue;
            }
            // The run ends here.
            const bool ender = c == '-' || c == open;
            if (run.first && ender && c == '-') {
                if (dstCap - out < 2) {
                    goBack();
                    result = NLS_OUTPUT_FULL;
                    break;
                }
                put(open);
            } else if (!run.wroteOne) {
                result = NLS_INVALID_INPUT;
            }
            if (run.bits != 0)
                result = NLS_INVALID_INPUT;
            run = UTF7RunState{};
            if (ender)
                ++used;
            last = Checkpoint{used, out, run, result};
            continue;
        }
        if (used == srcLen)
            break;
        const unsigned char c = src[used];
        if (c == open) {
            run = UTF7RunState{1, 1, 0, 0, 0};
            ++used;
            continue;
        }
        if (dstCap - out < 2) {
            result = NLS_OUTPUT_FULL;
            break;
        }
        put(c);
        if (c >= 0x80)
            result = NLS_INVALID_INPUT;
        ++used;
        last = Checkpoint{used, out, run, result};
    }
    *written = out;
    *consumed = used;
    if (!nls_output::terminate(dst, out, dstCap, 2))
        return NLS_PARTIAL;
    return result == NLS_SUCCESS && used < srcLen ? NLS_PARTIAL : result;
}

}  // namespace nls_utf7

#endif
