// UCS-4 <-> UCS-2, characters above U+FFFF as surrogate pairs.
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
    // One to three bytes after the last whole unit stay unconsumed, which makes the final status
    // partial.
    const unsigned units = srcLen / 4;
    unsigned taken = 0;
    unsigned out = 0;
    bool invalid = false;
    while (taken < units) {
        const std::uint32_t value = readUnit32(src + 4 * taken);
        if (value >= 0xD800 && value <= 0xDBFF && taken + 1 == units)
            break;  // its partner may come with the caller's next source
        if (value >= 0x10000 && value <= 0x10FFFF) {
            // Both cap and out are even, so passing this test means at least six bytes are left:
            // the pair and the two-byte terminator.
            if (cap - out < 5)
                break;
            // U+1F600 leaves v = 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits
            // 0x200 give 0xDE00.
            const std::uint32_t v = value - 0x10000;
            writeUnit16(dst + out, static_cast<std::uint16_t>((v >> 10) + 0xD800));
            writeUnit16(dst + out + 2, static_cast<std::uint16_t>((v & 0x3FF) + 0xDC00));
            out += 4;
        } else {
            if (cap - out < 3)
                break;
            // Remembered rather than returned at once, so one bad value doesn't stop the rest from
            // being converted.
            invalid = invalid || value > 0x10FFFF;
            writeUnit16(dst + out, value > 0x10FFFF ? 0xFFFD : static_cast<std::uint16_t>(value));
            out += 2;
        }
        ++taken;
    }
    // Can fail only when cap is 0, because each write above leaves two bytes free.
    const bool terminated = terminate(dst, out, cap, 2);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = 4 * taken;
    const int status = completeOrPartial(4 * taken, srcLen, terminated);
    // Partial goes first: invalid input is reported only by a call that used its whole source and
    // wrote the terminator.
    return status == NLS_SUCCESS && invalid ? NLS_INVALID_INPUT : status;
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
    // With cap a multiple of four, five bytes left means eight: the value and its four-byte
    // terminator.
    while (taken < units && cap - out >= 5) {
        std::uint32_t value = readUnit16(src + 2 * taken++);
        // taken already points past the high surrogate here, so this bound keeps the look at the
        // next unit inside the source.
        if (value >= 0xD800 && value <= 0xDBFF && taken < units) {
            const std::uint32_t low = readUnit16(src + 2 * taken);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
                value = ((value - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                // Only a matching low surrogate is taken with its partner; any other unit is left
                // for the next round.
                ++taken;
            }
        }
        writeUnit32(dst + out, value);
        out += 4;
    }
    // Fails only for a capacity below four bytes, where cap is 0.
    const bool terminated = terminate(dst, out, cap, 4);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = 2 * taken;
    return completeOrPartial(2 * taken, srcLen, terminated);
}
