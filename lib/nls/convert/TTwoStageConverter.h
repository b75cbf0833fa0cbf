// TTwoStageConverter: a converter that chains a source-to-UCS-2 converter and a
// UCS-2-to-target converter.
//
// It counts as consumed only source whose converted text it delivered: the first
// stage is given no more source text at a time than the second stage's worst case
// (its TargetBufferSize) lets fit in the output still free, so the second stage always
// takes all of it; near the end of the output it goes one character at a time. When the
// rest does not fit it answers 2 and the caller goes on from the consumed count. Answers
// 1, 2 or -1002.
#ifndef NLS_TTWOSTAGECONVERTER_H
#define NLS_TTWOSTAGECONVERTER_H

#include "TEncodingConverter.h"

class TTwoStageConverter : public TEncodingConverter {
public:
    // Owns both stages.
    TTwoStageConverter(const char* from, const char* to, TEncodingConverter* firstStage,
                       TEncodingConverter* secondStage);
    // Frees the intermediate buffer and drops a held-back character; the stages are not
    // reset.
    void Reset() override;
    ~TTwoStageConverter() override;
    // The second stage's answer for srcLen bytes.
    void TargetBufferSize(const unsigned char* src, unsigned srcLen, unsigned* size) override;
    int Convert(unsigned char* dst, unsigned* written, unsigned dstCap, const unsigned char* src,
                unsigned srcLen, unsigned* consumed) override;

private:
    // The most intermediate bytes (even) whose worst-case output fits room bytes.
    unsigned fittingIntermediate(unsigned room, unsigned limit);

    unsigned char* fIntermediate;
    unsigned fIntermediateLength;
    TEncodingConverter* fSecondStage;
    TEncodingConverter* fFirstStage;
    // The character whose output did not fit at the end of the last call: its source
    // bytes (not counted as consumed) and its UCS-2 units. Delivered first by the next
    // call when its source starts with those bytes (the caller went on from the consumed
    // count), so a first stage that keeps state (ISO-2022-JP) is not run over them twice.
    unsigned char fPendingSource[64];
    unsigned char fPendingUnits[8];
    unsigned fPendingTaken;
    unsigned fPendingLength;
};

#endif
