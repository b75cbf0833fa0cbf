// TISO2022JPConverterBase: the state and the owned inner Shift_JIS converter of both
// ISO-2022-JP converters.
#include "tables/ISO2022JPConverters.h"

#include "tables/ShiftJISInner.h"

// Gives both ISO-2022-JP converters a common base that owns an inner Shift_JIS converter for the
// same direction and starts in the ASCII state. Construction takes over the inner converter's
// status, or reports that none exists.
TISO2022JPConverterBase::TISO2022JPConverterBase(const char* from, const char* to, char direction)
    : TEncodingConverter(from, to, nullptr, nullptr, nullptr, 515, 2, nullptr, 0, direction),
      fState(iso2022jp::kASCII), fInner(iso2022jp::newShiftJISConverter(direction))
{
    fStatus = fInner ? fInner->GetStatus() : NLS_NO_CONVERTER;
}

TISO2022JPConverterBase::~TISO2022JPConverterBase()
{
    if (fInner)
        fInner->ReleaseEncodingConverter();
}

int TISO2022JPConverterBase::refuseConvert(const unsigned char* dst, const unsigned* written,
                                           unsigned dstCap, const unsigned char* src,
                                           unsigned srcLen, const unsigned* consumed) const
{
    // A null source is accepted when its length is 0. The result 0 means that conversion may go
    // ahead.
    if (!dst || !written || dstCap == 0 || !consumed || (!src && srcLen != 0))
        return NLS_INVALID_ARGUMENT;
    if (!fInner)
        return NLS_NO_CONVERTER;
    return 0;
}

unsigned TISO2022JPConverterBase::innerTargetBufferSize(const unsigned char* src, unsigned srcLen)
{
    // The fallback without an inner converter: 10 source bytes give 22.
    unsigned size = srcLen * 2 + 2;
    if (fInner)
        fInner->TargetBufferSize(src, srcLen, &size);
    return size;
}
