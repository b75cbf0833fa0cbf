// TTwoStageConverter: a converter that chains a source-to-UCS-2 converter and a
// UCS-2-to-target converter.
//
// It counts as consumed only source whose converted text it delivered: the first
// stage is given no more source text at a time than the second stage's worst case
// (its TargetBufferSize) lets fit in the output still free, so the second stage always
// takes all of it; near the end of the output it goes one character at a time.
// - A character whose output does not fit is held back (its units, and the source bytes
//   the first stage read for it) and delivered first by the next call that starts with
//   those bytes (the caller going on from the consumed count), so a stateful first stage
//   (ISO-2022-JP, UTF-7) never reads them twice.
// - A surrogate pair always reaches the second stage whole: a high surrogate waits for
//   the unit after it, held back when the first stage cannot make that unit yet (its
//   source is cut); its own source then counts as consumed.
// - Answers 1 when all source was delivered (-1302 when the first stage met invalid input
//   on the way); 2 when the output is full; -1303 when it cannot hold even the next
//   character, so that nothing at all was done; when the first stage stops short of the
//   end (a cut sequence, a NUL, an invalid escape), what it answered then (2, -1302,
//   -1304); -1002 when the intermediate buffer cannot be allocated.
#ifndef NLS_TTWOSTAGECONVERTER_H
#define NLS_TTWOSTAGECONVERTER_H

#include "TEncodingConverter.h"

class TTwoStageConverter : public TEncodingConverter {
public:
    // Owns both stages.
    TTwoStageConverter(const char* from, const char* to, TEncodingConverter* firstStage,
                       TEncodingConverter* secondStage);
    // Frees the intermediate buffer, drops held-back text and resets both stages (the
    // first stage has read the held text), for a new text.
    void Reset() override;
    ~TTwoStageConverter() override;
    // The second stage's answer for the most UCS-2 the first stage's answer allows.
    void TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size) override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap, const unsigned char* src,
                unsigned srcLen, unsigned* consumed) override;

private:
    // The most intermediate bytes (even) whose worst-case output fits room bytes.
    unsigned fittingIntermediate(unsigned room, unsigned limit);
    // An intermediate buffer of at least size bytes; false when it cannot be allocated.
    bool reserve(unsigned size);
    // First-stage output at fIntermediate + at: into cap bytes, or (cap below 2) one
    // character's worth, trying outputs of one, two and three units.
    int produce(unsigned at, unsigned cap, const unsigned char* src, unsigned srcLen,
                unsigned* made, unsigned* taken);

    unsigned char* fIntermediate;
    unsigned fIntermediateLength;  // capacity of the buffer, in bytes
    TEncodingConverter* fSecondStage;
    TEncodingConverter* fFirstStage;
    // Held back by the last call: UCS-2 units not delivered yet, and the source bytes they
    // came from that the call did not count as consumed (none for a waiting high
    // surrogate, whose source was counted).
    unsigned char fHeldUnits[16];
    unsigned fHeldLength;
    unsigned char fHeldSource[64];
    unsigned fHeldTaken;
};

#endif
