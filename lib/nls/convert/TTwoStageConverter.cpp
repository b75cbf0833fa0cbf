// Conversion in two stages through UCS-2.
#include "convert/TTwoStageConverter.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
const char kUnit[] = "twostage";
}

TTwoStageConverter::TTwoStageConverter(const char* from, const char* to,
                                       TEncodingConverter* firstStage,
                                       TEncodingConverter* secondStage)
    : TEncodingConverter(from, to, nullptr, nullptr, nullptr, 0, 2, nullptr, 0, 0),
      fIntermediate(nullptr), fIntermediateLength(0), fSecondStage(secondStage),
      fFirstStage(firstStage), fPendingTaken(0), fPendingLength(0)
{
}

void TTwoStageConverter::Reset()
{
    fPendingTaken = 0;
    fPendingLength = 0;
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
    std::free(fIntermediate);  // nothing is kept in it from an earlier call
    fIntermediate = nullptr;
    fIntermediateLength = 0;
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
    // A character held back by the last call because its output did not fit: its source
    // is what this call starts with when the caller goes on from the consumed count.
    if (fPendingTaken) {
        if (srcLen >= fPendingTaken && std::memcmp(src, fPendingSource, fPendingTaken) == 0) {
            unsigned wrote = 0, used = 0;
            fSecondStage->Convert(dst, &wrote, dstCap, fPendingUnits, fPendingLength, &used);
            out = wrote;  // escape sequences the second stage wrote stand in any case
            if (used != fPendingLength) {
                *written = out;
                return NLS_PARTIAL;
            }
            pos = fPendingTaken;
        }
        fPendingTaken = 0;
    }
    while (pos < srcLen && !full) {
        const unsigned room = dstCap - out;
        // As much text as certainly fits; near the end of the output, one character at
        // a time (one unit, or two for a surrogate pair).
        const unsigned take = fittingIntermediate(room, bufferSize);
        const bool single = take < 2;
        unsigned made = 0, used = 0, taken = 0;
        int first = 0;
        for (unsigned cap = single ? 2u : take + 2; ; cap += 2) {
            first = fFirstStage->Convert(fIntermediate, &made, cap, src + pos, srcLen - pos, &taken);
            if (made || taken || !single || cap >= 6)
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
            continue;
        }
        full = true;
        if (single && used == 0) {
            out += wrote;  // state output (an escape sequence) stands; the character waits
            if (taken <= sizeof fPendingSource && made <= sizeof fPendingUnits) {
                std::memcpy(fPendingSource, src + pos, taken);
                std::memcpy(fPendingUnits, fIntermediate, made);
                fPendingTaken = taken;
                fPendingLength = made;
            }
        } else {
            NLS_ASSERT_LINE(kUnit);  // the second stage took part of what it was given
        }
    }
    *consumed = pos;
    *written = out;
    return full && pos < srcLen ? NLS_PARTIAL : NLS_SUCCESS;
}
