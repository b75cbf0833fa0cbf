// UTF-8 <-> UCS-2. The decoder takes only well-formed sequences (Unicode's table of
// well-formed byte sequences) and writes U+FFFD for each maximal part of an ill-formed
// one.
#include "algorithmic/UTF8Converters.h"

#include "algorithmic/ConversionOutput.h"

using namespace nls_output;

namespace {

const char kUCS2[] = "ISO-10646-UCS-2";
const char kUTF8[] = "UTF-8";
const unsigned short kCSID = 290;

// What a lead byte starts: the sequence length (0: the byte starts none) and the range
// of the byte after it; the bytes after that are 0x80-0xBF. ASCII is a sequence of one.
// The ranges leave out overlong forms, surrogates and values above U+10FFFF.
struct LeadByte {
    unsigned char length, low, high;
};
struct LeadBytes {
    LeadByte at[256];
    constexpr LeadBytes() : at()
    {
        for (int b = 0; b < 256; ++b) {
            LeadByte& l = at[b];
            if (b < 0x80)
                l = {1, 0, 0};
            else if (b >= 0xC2 && b <= 0xDF)
                l = {2, 0x80, 0xBF};
            else if (b == 0xE0)
                l = {3, 0xA0, 0xBF};
            else if (b == 0xED)
                l = {3, 0x80, 0x9F};
            else if (b >= 0xE1 && b <= 0xEF)
                l = {3, 0x80, 0xBF};
            else if (b == 0xF0)
                l = {4, 0x90, 0xBF};
            else if (b == 0xF4)
                l = {4, 0x80, 0x8F};
            else if (b >= 0xF1 && b <= 0xF3)
                l = {4, 0x80, 0xBF};
            else
                l = {0, 0, 0};
        }
    }
};
constexpr LeadBytes kLeadBytes;

// Value bits of a lead byte, by sequence length.
constexpr unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};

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
    bool invalid = false;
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
        // Well-formed two- and three-byte characters, most of the text that is not
        // ASCII, checked in place.
        const unsigned char b0 = src[used];
        if (dstCap - out >= 2) {
            if (b0 >= 0xC2 && b0 <= 0xDF && srcLen - used >= 2 && (src[used + 1] & 0xC0) == 0x80) {
                writeUnit16(dst + out,
                            static_cast<std::uint16_t>((b0 & 0x1F) << 6 | (src[used + 1] & 0x3F)));
                out += 2;
                used += 2;
                continue;
            }
            if ((b0 & 0xF0) == 0xE0 && srcLen - used >= 3 && (src[used + 1] & 0xC0) == 0x80 &&
                (src[used + 2] & 0xC0) == 0x80) {
                const unsigned v =
                    (b0 & 0x0Fu) << 12 | (src[used + 1] & 0x3Fu) << 6 | (src[used + 2] & 0x3Fu);
                if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                    writeUnit16(dst + out, static_cast<std::uint16_t>(v));
                    out += 2;
                    used += 3;
                    continue;
                }
            }
        }
        // The well-formed part of the sequence: `length` bytes when it is complete.
        const LeadByte lead = kLeadBytes.at[src[used]];
        unsigned length = 1;
        while (length < lead.length && used + length < srcLen) {
            const unsigned char b = src[used + length];
            if (b < (length == 1 ? lead.low : 0x80) || b > (length == 1 ? lead.high : 0xBF))
                break;
            ++length;
        }
        if (lead.length && length < lead.length && used + length == srcLen) {
            result = NLS_UTF8_INCOMPLETE;  // the rest may come with the next source
            break;
        }
        const bool complete = lead.length && length == lead.length;
        std::uint32_t value = 0xFFFD;  // a lead byte that starts nothing, or a cut sequence
        if (complete) {
            value = src[used] & kLeadBits[length];
            for (unsigned i = 1; i < length; ++i)
                value = (value << 6) | (src[used + i] & 0x3F);
        }
        const unsigned need = value > 0xFFFF ? 4 : 2;
        if (dstCap - out < need) {
            result = NLS_OUTPUT_FULL;
            break;
        }
        if (value <= 0xFFFF) {
            writeUnit16(dst + out, static_cast<std::uint16_t>(value));
        } else {
            value -= 0x10000;
            writeUnit16(dst + out, static_cast<std::uint16_t>((value >> 10) + 0xD800));
            writeUnit16(dst + out + 2, static_cast<std::uint16_t>((value & 0x3FF) + 0xDC00));
        }
        out += need;
        invalid = invalid || !complete;
        used += length;
    }
    *written = out;
    *consumed = used;
    if (!terminate(dst, out, dstCap, 2))
        return NLS_PARTIAL;
    return result == NLS_SUCCESS && invalid ? NLS_INVALID_INPUT : result;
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
