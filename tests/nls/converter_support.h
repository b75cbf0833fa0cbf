// Helpers for the converter tests: UCS-2 and UCS-4 byte strings in host order, one
// Convert call into a buffer of an exact capacity with guard bytes behind it, and
// whole conversions.
#ifndef NLS_TESTS_CONVERTER_SUPPORT_H
#define NLS_TESTS_CONVERTER_SUPPORT_H

#include "TEncodingConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nls_test {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

inline std::string text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// UCS-2 ("ISO-10646-UCS-2") bytes in host order.
inline Bytes ucs2(const std::u16string& s)
{
    Bytes b(2 * s.size());
    if (!s.empty())
        std::memcpy(b.data(), s.data(), b.size());
    return b;
}

inline std::u16string units(const Bytes& b)
{
    std::u16string s(b.size() / 2, u'\0');
    if (!s.empty())
        std::memcpy(&s[0], b.data(), 2 * s.size());
    return s;
}

inline Bytes ucs4(const std::u32string& s)
{
    Bytes b(4 * s.size());
    if (!s.empty())
        std::memcpy(b.data(), s.data(), b.size());
    return b;
}

inline Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Call {
    int status = 0;
    unsigned written = 0;
    unsigned consumed = 0;
    Bytes out;              // the written bytes
    Bytes tail;             // what lies in the buffer after them, up to the capacity
};

const unsigned kGuardSize = 16;
const unsigned char kGuardByte = 0xA5;

// One Convert call with dstCap = cap; fails the test when anything was written past
// the capacity or the counts leave their bounds.
inline Call convertOnce(TEncodingConverter& c, const Bytes& src, unsigned cap)
{
    Bytes buffer(cap + kGuardSize, kGuardByte);
    Call r;
    r.written = 0xDEAD;
    r.consumed = 0xDEAD;
    r.status = c.Convert(buffer.data(), &r.written, cap, src.empty() ? nullptr : src.data(),
                         static_cast<unsigned>(src.size()), &r.consumed);
    for (unsigned i = cap; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], kGuardByte) << "byte " << i << " written past capacity " << cap;
    if (r.status < 0 && r.written == 0xDEAD)
        return r;  // an argument error reports nothing
    EXPECT_LE(r.written, cap);
    EXPECT_LE(r.consumed, src.size());
    r.out.assign(buffer.begin(), buffer.begin() + std::min(r.written, cap));
    r.tail.assign(buffer.begin() + std::min(r.written, cap), buffer.begin() + cap);
    return r;
}

// Does the call's output end in a terminator of `size` zero bytes?
inline bool terminated(const Call& r, unsigned size)
{
    if (r.tail.size() < size)
        return false;
    for (unsigned i = 0; i < size; ++i)
        if (r.tail[i] != 0)
            return false;
    return true;
}

// Converts the whole source in one call into a buffer of TargetBufferSize bytes.
inline Call convertAll(TEncodingConverter& c, const Bytes& src)
{
    unsigned size = 0;
    c.TargetBufferSize(src.data(), static_cast<unsigned>(src.size()), &size);
    return convertOnce(c, src, size);
}

// Converts the source with repeated calls into buffers of `cap` bytes, each call going
// on from the first unconsumed byte; stops when a call makes no progress. Answers the
// joined output and sets *left to the bytes never consumed.
inline Bytes convertInPieces(TEncodingConverter& c, const Bytes& src, unsigned cap,
                             unsigned* left)
{
    Bytes out;
    unsigned pos = 0;
    for (;;) {
        const Bytes rest(src.begin() + pos, src.end());
        const Call r = convertOnce(c, rest, cap);
        out.insert(out.end(), r.out.begin(), r.out.end());
        if (r.status < 0 && r.written == 0xDEAD)
            break;
        pos += r.consumed;
        if (pos == src.size() || (r.consumed == 0 && r.written == 0))
            break;
    }
    *left = static_cast<unsigned>(src.size()) - pos;
    return out;
}

// One case of a table: a source, a capacity and what the call must give.
struct Case {
    const char* name;
    Bytes src;
    unsigned cap;
    int status;
    Bytes out;
    unsigned consumed;
    bool terminated;  // a terminator of the output's size follows the output
};

inline void expectCase(TEncodingConverter& c, const Case& k, unsigned terminatorSize)
{
    SCOPED_TRACE(k.name);
    const Call r = convertOnce(c, k.src, k.cap);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.consumed, k.consumed);
    EXPECT_EQ(terminated(r, terminatorSize), k.terminated);
}

}  // namespace nls_test

#endif
