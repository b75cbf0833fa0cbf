// ISO 8859-1 <-> UCS-2: every byte is the unit of the same value; units above 0xFF
// become "?".
#include "algorithmic/TLatin1EncodingConverter.h"

#include "algorithmic/ConversionOutput.h"

using namespace nls_output;

namespace {
const char kUnit[] = "lat1cn";
}

TLatin1EncodingConverter::TLatin1EncodingConverter(
    const char* from, const char* to, const UnicodeTableSet* set, const UnicodeTableList* fromList,
    const UnicodeTableList* toList, unsigned short csid, unsigned short maxBytes,
    resourceMapTable* resourceMap, unsigned int word, char direction)
    : TEncodingConverter(from, to, set, fromList, toList, csid, maxBytes, resourceMap, word,
                         direction)
{
}

TLatin1EncodingConverter::~TLatin1EncodingConverter() = default;

int TLatin1EncodingConverter::ConvertToUnicode(unsigned char* dst, unsigned* written,
                                               unsigned dstCap, const unsigned char* src,
                                               unsigned srcLen, unsigned* consumed)
{
    if (!dst || !written || !dstCap || !src || !srcLen || !consumed)
        return NLS_INVALID_ARGUMENT;
    // Units are two bytes: an odd last byte could hold neither a unit nor the terminator.
    const unsigned cap = dstCap & ~1u;
    unsigned used = 0;
    unsigned out = 0;
    while (used < srcLen && cap - out >= 3) {
        writeUnit16(dst + out, src[used++]);
        out += 2;
    }
    const bool terminated = terminate(dst, out, cap, 2);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = used;
    return completeOrPartial(used, srcLen, terminated);
}

int TLatin1EncodingConverter::ConvertFromUnicode(unsigned char* dst, unsigned* written,
                                                 unsigned dstCap, const unsigned char* src,
                                                 unsigned srcLen, unsigned* consumed)
{
    const unsigned units = srcLen / 2;
    unsigned taken = 0;
    unsigned out = 0;
    // A unit above 0xFF has no byte: "?" stands for it, as in the table converters (its
    // low byte could be any character, "." and "/" among them).
    while (taken < units && dstCap - out >= 2) {
        const std::uint16_t unit = readUnit16(src + 2 * taken++);
        dst[out++] = unit <= 0xFF ? static_cast<unsigned char>(unit) : '?';
    }
    const bool terminated = terminate(dst, out, dstCap, 1);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = 2 * taken;
    return completeOrPartial(2 * taken, srcLen, terminated);
}
