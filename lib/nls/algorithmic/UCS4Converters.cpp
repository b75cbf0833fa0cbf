// UCS-4 <-> UCS-2 by truncation and zero extension.
#include "algorithmic/UCS4Converters.h"

#include "algorithmic/ConversionOutput.h"

using namespace nls_output;

namespace {
const char kUnit[] = "ucs4cn";
const char kUCS2[] = "ISO-10646-UCS-2";
const char kUCS4[] = "ISO-10646-UCS-4";
const unsigned short kCSID = 801;
}

TUCS4ToUnicodeConverter::TUCS4ToUnicodeConverter()
    : TEncodingConverter(kUCS4, kUCS2, nullptr, nullptr, nullptr, kCSID, 2, nullptr, 0, 0)
{
}

TUCS4ToUnicodeConverter::~TUCS4ToUnicodeConverter() = default;

int TUCS4ToUnicodeConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    const unsigned cap = dstCap & ~1u;
    const unsigned units = srcLen / 4;
    unsigned taken = 0;
    unsigned out = 0;
    while (taken < units && cap - out >= 3) {
        writeUnit16(dst + out, static_cast<std::uint16_t>(readUnit32(src + 4 * taken++)));
        out += 2;
    }
    const bool terminated = terminate(dst, out, cap, 2);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = 4 * taken;
    return completeOrPartial(4 * taken, srcLen, terminated);
}

TUnicodeToUCS4Converter::TUnicodeToUCS4Converter()
    : TEncodingConverter(kUCS2, kUCS4, nullptr, nullptr, nullptr, kCSID, 4, nullptr, 0, 1)
{
}

TUnicodeToUCS4Converter::~TUnicodeToUCS4Converter() = default;

int TUnicodeToUCS4Converter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    // The output is four-byte units: a capacity's last 1-3 bytes hold nothing.
    const unsigned cap = dstCap & ~3u;
    const unsigned units = srcLen / 2;
    unsigned taken = 0;
    unsigned out = 0;
    while (taken < units && cap - out >= 5) {
        writeUnit32(dst + out, readUnit16(src + 2 * taken++));
        out += 4;
    }
    const bool terminated = terminate(dst, out, cap, 4);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = 2 * taken;
    return completeOrPartial(2 * taken, srcLen, terminated);
}
