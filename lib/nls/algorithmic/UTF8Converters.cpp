// UTF-8 <-> UCS-2 with the classic table-driven decoder (no validation of trailing
// bytes or of overlong forms; see the header).
#include "algorithmic/UTF8Converters.h"

#include "algorithmic/ConversionOutput.h"

using namespace nls_output;

namespace {

const char kUCS2[] = "ISO-10646-UCS-2";
const char kUTF8[] = "UTF-8";
const unsigned short kCSID = 290;

// Trailing bytes that follow a lead byte.
struct TrailingCounts {
    unsigned char count[256];
    constexpr TrailingCounts() : count()
    {
        for (int b = 0; b < 256; ++b)
            count[b] = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    }
};
constexpr TrailingCounts bytesFromUTF8;

// What the lead and trailing bytes' marker bits add up to, by trailing-byte count.
constexpr std::uint32_t offsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                              0x03C82080u, 0xFA082080u, 0x82082080u};

// Marker bits of a lead byte, by sequence length.
constexpr unsigned char firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

}  // namespace

TUTF8ToUnicodeConverter::TUTF8ToUnicodeConverter()
    : TEncodingConverter(kUTF8, kUCS2, nullptr, nullptr, nullptr, kCSID, 2, nullptr, 0, 0)
{
}

TUTF8ToUnicodeConverter::~TUTF8ToUnicodeConverter() = default;

int TUTF8ToUnicodeConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    int result = NLS_SUCCESS;
    unsigned used = 0;
    unsigned out = 0;
    while (used < srcLen) {
        // ASCII runs need no table.
        const unsigned room = (dstCap - out) / 2;
        const unsigned run = srcLen - used < room ? srcLen - used : room;
        unsigned k = 0;
        while (k < run && src[used + k] < 0x80) {
            writeUnit16(dst + out + 2 * k, src[used + k]);
            ++k;
        }
        used += k;
        out += 2 * k;
        if (used == srcLen)
            break;
        const unsigned trailing = bytesFromUTF8.count[src[used]];
        if (srcLen - used < trailing + 1) {
            result = NLS_UTF8_INCOMPLETE;
            break;
        }
        if (dstCap - out < 2) {
            result = NLS_OUTPUT_FULL;
            break;
        }
        std::uint32_t value = 0;
        for (unsigned k = 0; k < trailing; ++k) {
            value += src[used + k];
            value <<= 6;
        }
        value += src[used + trailing];
        value -= offsetsFromUTF8[trailing];
        if (value <= 0xFFFF) {
            writeUnit16(dst + out, static_cast<std::uint16_t>(value));
            out += 2;
        } else if (value <= 0x10FFFF) {
            if (dstCap - out < 4) {
                result = NLS_OUTPUT_FULL;
                break;
            }
            value -= 0x10000;
            writeUnit16(dst + out, static_cast<std::uint16_t>((value >> 10) + 0xD800));
            writeUnit16(dst + out + 2, static_cast<std::uint16_t>((value & 0x3FF) + 0xDC00));
            out += 4;
        } else {
            writeUnit16(dst + out, 0xFFFD);
            out += 2;
        }
        used += trailing + 1;
    }
    *written = out;
    *consumed = used;
    if (!terminate(dst, out, dstCap, 2))
        return NLS_PARTIAL;
    return result;
}

TUnicodeToUTF8Converter::TUnicodeToUTF8Converter()
    : TEncodingConverter(kUCS2, kUTF8, nullptr, nullptr, nullptr, kCSID, 4, nullptr, 0, 1)
{
}

TUnicodeToUTF8Converter::~TUnicodeToUTF8Converter() = default;

int TUnicodeToUTF8Converter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    int result = NLS_SUCCESS;
    const unsigned units = srcLen / 2;
    unsigned taken = 0;
    unsigned out = 0;
    while (taken < units) {
        std::uint32_t value = readUnit16(src + 2 * taken);
        if (value < 0x80 && out < dstCap) {
            dst[out++] = static_cast<unsigned char>(value);
            ++taken;
            continue;
        }
        unsigned take = 1;
        if (value >= 0xD800 && value <= 0xDBFF && taken + 1 < units) {
            const std::uint32_t low = readUnit16(src + 2 * (taken + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                value = ((value - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                take = 2;
            }
        }
        const unsigned length = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        if (dstCap - out < length) {
            result = NLS_UTF8_INCOMPLETE;
            break;
        }
        for (unsigned k = length - 1; k > 0; --k) {
            dst[out + k] = static_cast<unsigned char>((value & 0x3F) | 0x80);
            value >>= 6;
        }
        dst[out] = static_cast<unsigned char>(value | firstByteMark[length]);
        out += length;
        taken += take;
    }
    *written = out;
    *consumed = 2 * taken;
    if (!terminate(dst, out, dstCap, 1))
        return NLS_PARTIAL;
    return result;
}
