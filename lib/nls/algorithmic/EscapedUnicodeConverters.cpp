// Escaped Unicode ("\uXXXX") <-> UCS-2.
#include "algorithmic/EscapedUnicodeConverters.h"

#include "algorithmic/ConversionOutput.h"

using namespace nls_output;

namespace {

const char kUnit[] = "eucscn";
const char kUCS2[] = "ISO-10646-UCS-2";
const char kEscaped[] = "ESCAPED_UNICODE";
const char kHexDigits[] = "0123456789ABCDEF";

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One piece of escaped text: a byte, "\" with a character, or an escape.
struct Token {
    unsigned end;    // source position after it
    unsigned count;  // units: 1, or 2 for "\" and a character
    std::uint16_t unit[2];
};

// Reads the token at src[at] (at < srcLen); false when the end of the source cuts it
// ("\", "\u", "\u" with fewer than four digits): the next source may complete it.
bool readToken(const unsigned char* src, unsigned at, unsigned srcLen, Token* t)
{
    const unsigned char c = src[at];
    if (c != '\\') {
        *t = Token{at + 1, 1, {c, 0}};
        return true;
    }
    if (at + 1 == srcLen)
        return false;
    if (src[at + 1] != 'u') {
        *t = Token{at + 2, 2, {'\\', src[at + 1]}};
        return true;
    }
    unsigned next = at + 1;
    while (next < srcLen && src[next] == 'u')
        ++next;
    unsigned value = 0;
    int digits = 0;
    for (; digits < 4 && next < srcLen; ++digits, ++next) {
        const int v = hexValue(src[next]);
        if (v < 0)
            break;
        value = value * 16 + static_cast<unsigned>(v);
    }
    if (digits < 4) {
        if (next == srcLen)
            return false;
        ++next;  // the character that ended the digits is dropped
    }
    *t = Token{next, 1, {static_cast<std::uint16_t>(value), 0}};
    return true;
}

}  // namespace

TEUCSToUnicodeConverter::TEUCSToUnicodeConverter()
    : TEncodingConverter(kEscaped, kUCS2, nullptr, nullptr, nullptr, 0, 2, nullptr, 0, 0)
{
}

TEUCSToUnicodeConverter::~TEUCSToUnicodeConverter() = default;

int TEUCSToUnicodeConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    // Units are two bytes: an odd last byte could hold neither a unit nor the terminator.
    const unsigned cap = dstCap & ~1u;
    unsigned used = 0;
    unsigned out = 0;
    while (used < srcLen && cap - out > 2) {
        Token t;
        if (!readToken(src, used, srcLen, &t))
            break;  // cut by the end of the source: left for the next chunk
        // "\" and its character go together, with the terminator.
        if (t.count == 2 && cap - out < 6)
            break;
        // A high surrogate waits with its source for the unit after it, which the end
        // of the source cuts or leaves out: the two may be one character.
        Token after;
        if (t.count == 1 && t.unit[0] >= 0xD800 && t.unit[0] <= 0xDBFF &&
            (t.end == srcLen || !readToken(src, t.end, srcLen, &after)))
            break;
        for (unsigned i = 0; i < t.count; ++i)
            writeUnit16(dst + out + 2 * i, t.unit[i]);
        out += 2 * t.count;
        used = t.end;
    }
    const bool terminated = terminate(dst, out, cap, 2);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = used;
    return completeOrPartial(used, srcLen, terminated);
}

TUnicodeToEUCSConverter::TUnicodeToEUCSConverter()
    : TEncodingConverter(kUCS2, kEscaped, nullptr, nullptr, nullptr, 0, 8, nullptr, 0, 1)
{
}

TUnicodeToEUCSConverter::~TUnicodeToEUCSConverter() = default;

char TUnicodeToEUCSConverter::toHex(unsigned short n)
{
    return kHexDigits[n & 15];
}

int TUnicodeToEUCSConverter::Convert(unsigned char* dst, unsigned* written, unsigned dstCap,
                                     const unsigned char* src, unsigned srcLen,
                                     unsigned* consumed)
{
    const unsigned units = srcLen / 2;
    unsigned taken = 0;
    unsigned out = 0;
    while (taken < units && dstCap - out > 7) {
        const std::uint16_t r = readUnit16(src + 2 * taken++);
        if (r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0x7E)) {
            dst[out++] = static_cast<unsigned char>(r);
            continue;
        }
        dst[out++] = '\\';
        dst[out++] = 'u';
        for (int shift = 12; shift >= 0; shift -= 4)
            dst[out++] = static_cast<unsigned char>(toHex(static_cast<unsigned short>(r >> shift)));
    }
    const bool terminated = terminate(dst, out, dstCap, 1);
    if (!terminated)
        NLS_ASSERT_LINE(kUnit);
    *written = out;
    *consumed = 2 * taken;
    return completeOrPartial(2 * taken, srcLen, terminated);
}
