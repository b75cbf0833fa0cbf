// Conversion in two stages through UCS-2.
#include "convert/TTwoStageConverter.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kUnit[] = "twostage";

bool endsInHighSurrogate(const unsigned char* units, unsigned length)
{
    if (length < 2)
        return false;
    unsigned short u;
    std::memcpy(&u, units + length - 2, 2);
    return u >= 0xD800 && u <= 0xDBFF;
}

}  // namespace

TTwoStageConverter::TTwoStageConverter(const char* from, const char* to,
                                       TEncodingConverter* firstStage,
                                       TEncodingConverter* secondStage)
    : TEncodingConverter(from, to, nullptr, nullptr, nullptr, 0, 2, nullptr, 0, 0),
      fIntermediate(nullptr), fIntermediateLength(0), fSecondStage(secondStage),
      fFirstStage(firstStage), fHeldLength(0), fHeldTaken(0)
{
}

void TTwoStageConverter::Reset()
{
    fHeldLength = 0;
    fHeldTaken = 0;
    std::free(fIntermediate);
    fIntermediate = nullptr;
    fIntermediateLength = 0;
    if (fFirstStage)
        fFirstStage->Reset();
    if (fSecondStage)
        fSecondStage->Reset();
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
    if (!fFirstStage || !fSecondStage)
        return;
    // The second stage's size for the UCS-2 the first stage can make of the source (not
    // for the source's own length: 10 Latin-1 bytes are 20 bytes of UCS-2).
    unsigned intermediate = 0;
    fFirstStage->TargetBufferSize(src, srcLen, &intermediate);
    fSecondStage->TargetBufferSize(src, intermediate, size);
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

bool TTwoStageConverter::reserve(unsigned size)
{
    if (size <= fIntermediateLength)
        return true;
    unsigned char* bigger = static_cast<unsigned char*>(std::realloc(fIntermediate, size));
    if (!bigger)
        return false;
    fIntermediate = bigger;
    fIntermediateLength = size;
    return true;
}

int TTwoStageConverter::produce(unsigned at, unsigned cap, const unsigned char* src,
                                unsigned srcLen, unsigned* made, unsigned* taken)
{
    *made = 0;
    *taken = 0;
    if (cap >= 2)
        return fFirstStage->Convert(fIntermediate + at, made, cap, src, srcLen, taken);
    // One character: converters differ in whether a unit needs room for the terminator
    // after it, and a pair takes two.
    int status = NLS_SUCCESS;
    for (unsigned size = 2; size <= 6 && !*made && !*taken; size += 2)
        status = fFirstStage->Convert(fIntermediate + at, made, size, src, srcLen, taken);
    return status;
}

int TTwoStageConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                const unsigned char* src, unsigned srcLen, unsigned* consumed)
{
    if (!written || !consumed || !fFirstStage || !fSecondStage || (!src && srcLen)) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_INVALID_ARGUMENT;
    }
    *written = 0;
    *consumed = 0;
    if (!dst || !dstCap)
        return srcLen ? NLS_PARTIAL : NLS_SUCCESS;
    const unsigned shorter = dstCap < srcLen ? dstCap : srcLen;
    if (shorter > (0xFFFFFFFFu - 128) / 2 || !reserve(2 * shorter + 128)) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_NO_MEMORY;
    }

    // Text held back by the last call stands first when this call starts with its source
    // (the caller went on from the consumed count); otherwise it is dropped.
    unsigned units = 0;  // intermediate bytes of this round, at fIntermediate
    unsigned taken = 0;  // source bytes after pos that they came from
    if (fHeldLength && srcLen >= fHeldTaken && std::memcmp(src, fHeldSource, fHeldTaken) == 0) {
        std::memcpy(fIntermediate, fHeldUnits, fHeldLength);
        units = fHeldLength;
        taken = fHeldTaken;
    }
    fHeldLength = 0;
    fHeldTaken = 0;

    unsigned pos = 0, out = 0;
    unsigned char waiting[2] = {0, 0};  // a high surrogate put off to the next round
    bool hasWaiting = false;
    int stop = 0;          // what the first stage answered when it went no further
    bool invalid = false;  // it met invalid input and went on
    bool full = false;
    for (;;) {
        const unsigned room = dstCap - out;
        if (!units && hasWaiting) {
            std::memcpy(fIntermediate, waiting, 2);
            units = 2;
            hasWaiting = false;
        }
        if (!units) {
            if (pos == srcLen)
                break;
            // As much text as certainly fits; near the end of the output, one character.
            const unsigned left = srcLen - pos;
            const unsigned limit = (2 * (room < left ? room : left) + 8) & ~1u;
            const unsigned fit = fittingIntermediate(room, limit);
            unsigned made = 0, t = 0;
            int first = produce(0, fit, src + pos, left, &made, &t);
            if (!made && !t)  // (some converters need room for a terminator too)
                first = produce(0, 0, src + pos, left, &made, &t);
            invalid = invalid || (first == NLS_INVALID_INPUT && (made || t));
            if (!made && !t) {
                stop = first;  // a cut sequence at the end, a NUL, an invalid escape
                break;
            }
            if (!made) {
                pos += t;  // text that makes no characters (escape sequences)
                continue;
            }
            units = made;
            taken = t;
        }
        // A surrogate pair goes to the second stage whole: a high surrogate at the end of
        // the source waits for the caller's next piece as well (a UTF-7 run may close
        // after it and the next run start with its low surrogate).
        if (endsInHighSurrogate(fIntermediate, units)) {
            if (units > 2) {
                std::memcpy(waiting, fIntermediate + units - 2, 2);  // the next round's
                hasWaiting = true;
                units -= 2;
            } else {
                unsigned made = 0, t = 0;
                int first = NLS_SUCCESS;
                while (pos + taken < srcLen) {
                    first = produce(units, 0, src + pos + taken, srcLen - pos - taken, &made, &t);
                    taken += t;
                    if (made || !t)
                        break;
                }
                invalid = invalid || (first == NLS_INVALID_INPUT && (made || t));
                if (!made) {
                    // The unit after it is not there yet: the high surrogate waits for the
                    // caller's next source; its own source counts as consumed.
                    std::memcpy(fHeldUnits, fIntermediate, 2);
                    fHeldLength = 2;
                    pos += taken;
                    stop = first;
                    break;
                }
                units += made;
                if (endsInHighSurrogate(fIntermediate, units) && units > 2) {
                    std::memcpy(waiting, fIntermediate + units - 2, 2);
                    hasWaiting = true;
                    units -= 2;
                }
            }
        }
        unsigned wrote = 0, used = 0;
        fSecondStage->Convert(dst + out, &wrote, room, fIntermediate, units, &used);
        if (used >= units) {
            out += wrote;
            pos += taken;
            units = 0;
            taken = 0;
            continue;
        }
        // The rest does not fit: it is held back for the next call, with the units that
        // were put off; the output of the units the second stage took stands.
        full = true;
        const unsigned rest = units - used + (hasWaiting ? 2 : 0);
        if (taken <= sizeof fHeldSource && rest <= sizeof fHeldUnits) {
            out += wrote;
            std::memcpy(fHeldUnits, fIntermediate + used, units - used);
            if (hasWaiting)
                std::memcpy(fHeldUnits + units - used, waiting, 2);
            fHeldLength = rest;
            std::memcpy(fHeldSource, src + pos, taken);
            fHeldTaken = taken;
        } else {
            // Too long to hold (only a stateless first stage reads that much for one
            // character): it is read again from the source next time.
            NLS_ASSERT_LINE(kUnit);
        }
        break;
    }
    *consumed = pos;
    *written = out;
    if (fHeldLength && !fHeldTaken && pos == srcLen)
        return NLS_PARTIAL;  // a high surrogate waits for the rest of the text
    if (full)
        return pos == 0 && out == 0 ? NLS_OUTPUT_FULL : NLS_PARTIAL;
    if (pos < srcLen) {
        // The first stage went no further: its answer, when it names a fault of the
        // source (-1302 invalid, -1304 cut), else 2 (a NUL, a cut character).
        if (stop == NLS_INVALID_INPUT || stop == NLS_UTF8_INCOMPLETE)
            return stop;
        if (stop < 0 && stop != NLS_OUTPUT_FULL && stop != NLS_INVALID_ARGUMENT)
            NLS_ASSERT_LINE(kUnit);
        return NLS_PARTIAL;
    }
    return invalid ? NLS_INVALID_INPUT : NLS_SUCCESS;
}
