// Conversion in two stages through UCS-2.
#include "TTwoStageConverter.h"

#include <cstdlib>
#include <new>

namespace {
const char kUnit[] = "twostage";
}

TTwoStageConverter::TTwoStageConverter(const char* from, const char* to,
                                       TEncodingConverter* firstStage,
                                       TEncodingConverter* secondStage)
    : TEncodingConverter(from, to, nullptr, nullptr, nullptr, 0, 2, nullptr, 0, 0),
      fIntermediate(nullptr), fIntermediateLength(0), fSecondStage(secondStage),
      fFirstStage(firstStage)
{
}

void TTwoStageConverter::Reset()
{
    std::free(fIntermediate);
    fIntermediate = nullptr;
    fIntermediateLength = 0;
}

TTwoStageConverter::~TTwoStageConverter()
{
    if (fFirstStage)
        fFirstStage->ReleaseEncodingConverter();
    if (fSecondStage)
        fSecondStage->ReleaseEncodingConverter();
    std::free(fIntermediate);
}

void TTwoStageConverter::TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size)
{
    if (fSecondStage)
        fSecondStage->TargetBufferSize(src, srcLen, size);
}

unsigned TTwoStageConverter::fittingIntermediate(unsigned room, unsigned limit)
{
    unsigned low = 0, high = limit / 2;  // in units
    while (low < high) {
        const unsigned mid = low + (high - low + 1) / 2;
        unsigned need = 0;
        fSecondStage->TargetBufferSize(fIntermediate, mid * 2, &need);
        if (need <= room && need >= mid)  // (need < mid: the size overflowed)
            low = mid;
        else
            high = mid - 1;
    }
    return low * 2;
}

int TTwoStageConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                const unsigned char* src, unsigned srcLen, unsigned* consumed)
{
    if (!written || !consumed || !fFirstStage || !fSecondStage) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_INVALID_ARGUMENT;
    }
    *written = 0;
    *consumed = 0;
    Reset();
    const unsigned longer = dstCap > srcLen ? dstCap : srcLen;
    if (longer > (0xFFFFFFFFu - 8) / 2) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_NO_MEMORY;
    }
    const unsigned bufferSize = 2 * longer;
    fIntermediate = static_cast<unsigned char*>(std::malloc(bufferSize + 8));
    if (!fIntermediate) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_NO_MEMORY;
    }
    if (!dst || !dstCap)
        return srcLen ? NLS_PARTIAL : NLS_SUCCESS;

    unsigned pos = 0, out = 0;
    bool full = false;  // stopped because the rest did not fit the output
    while (pos < srcLen && !full) {
        const unsigned room = dstCap - out;
        // As much text as certainly fits; near the end of the output, one character at
        // a time (a unit, or a surrogate pair when one unit is too little to hold it).
        unsigned take = fittingIntermediate(room, bufferSize);
        const bool single = take < 2;
        unsigned made = 0, used = 0, taken = 0;
        int first = 0;
        for (unsigned cap = single ? 2u : take; ; cap += 2) {
            first = fFirstStage->Convert(fIntermediate, &made, cap + 2, src + pos, srcLen - pos, &taken);
            if (made || taken || !single || cap >= 4)
                break;
        }
        if (first < 0 && first != NLS_OUTPUT_FULL && first != NLS_UTF8_INCOMPLETE)
            NLS_ASSERT_LINE(kUnit);
        if (!made) {
            if (!taken) {  // the first stage goes no further (a cut sequence at the end)
                full = single;
                break;
            }
            pos += taken;  // it took text that makes no characters (escape sequences)
            continue;
        }
        unsigned wrote = 0;
        fSecondStage->Convert(dst + out, &wrote, room, fIntermediate, made, &used);
        if (used == made) {
            pos += taken;
            out += wrote;
        } else if (single) {
            out += wrote;  // state output (an escape sequence) stands; the character does not
            full = true;
        } else {
            NLS_ASSERT_LINE(kUnit);  // the second stage took less than its size promised
            full = true;
        }
    }
    *consumed = pos;
    *written = out;
    return full && pos < srcLen ? NLS_PARTIAL : NLS_SUCCESS;
}
