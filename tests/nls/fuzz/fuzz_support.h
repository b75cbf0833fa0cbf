// Shared checks of the converter fuzz targets: a call into an output of exactly the
// capacity (so AddressSanitizer sees any byte written past it), from a source copied
// to a buffer of exactly its length (so any byte read past it is seen too), and a
// conversion in pieces that must lose and repeat nothing.
#ifndef NLS_FUZZ_SUPPORT_H
#define NLS_FUZZ_SUPPORT_H

#include "TEncodingConverter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace nls_fuzz {

using Bytes = std::vector<unsigned char>;
using Make = std::function<std::unique_ptr<TEncodingConverter>()>;

inline void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

struct Result {
    int status;
    unsigned consumed;
    Bytes out;
};

// One call with heap buffers of exactly the source length and the capacity.
inline Result convertExact(TEncodingConverter& c, const unsigned char* src, size_t len,
                           unsigned cap)
{
    std::unique_ptr<unsigned char[]> in(new unsigned char[len]);
    if (len)
        std::memcpy(in.get(), src, len);
    std::unique_ptr<unsigned char[]> out(new unsigned char[cap]);
    unsigned written = 0;
    unsigned consumed = 0;
    Result r;
    r.status = c.Convert(out.get(), &written, cap, in.get(), static_cast<unsigned>(len), &consumed);
    if (r.status == NLS_INVALID_ARGUMENT) {
        r.consumed = 0;
        return r;
    }
    require(written <= cap, "written within the capacity");
    require(consumed <= len, "consumed within the source");
    r.consumed = consumed;
    r.out.assign(out.get(), out.get() + written);
    return r;
}

// One call into an output of TargetBufferSize bytes.
inline Result convertWhole(TEncodingConverter& c, const unsigned char* src, size_t len)
{
    unsigned size = 0;
    c.TargetBufferSize(src, static_cast<unsigned>(len), &size);
    return convertExact(c, src, len, size);
}

// Converts with repeated calls of `cap` bytes, each from the first unconsumed byte,
// until a call makes no progress. Answers the bytes consumed in all.
inline size_t convertInPieces(const Make& make, const unsigned char* src, size_t len,
                              unsigned cap, Bytes* joined)
{
    auto c = make();
    size_t at = 0;
    while (at < len) {
        const Result r = convertExact(*c, src + at, len - at, cap);
        joined->insert(joined->end(), r.out.begin(), r.out.end());
        if (r.consumed == 0 && r.out.empty())
            break;
        at += r.consumed;
    }
    return at;
}

// The whole check for one input: the first byte picks the capacity (0-31).
inline void checkConverter(const Make& make, const unsigned char* data, size_t size,
                           const Make& decodeBack = nullptr)
{
    if (size == 0)
        return;
    const unsigned cap = data[0] % 32;
    const unsigned char* src = data + 1;
    const size_t len = size - 1;
    auto one = make();
    const Result r = convertWhole(*one, src, len);
    Bytes whole = r.out;
    Bytes joined;
    // A cut sequence at the very end stays unconsumed in one call as in pieces.
    const bool complete = convertInPieces(make, src, len, cap, &joined) == r.consumed;
    if (decodeBack) {
        auto d1 = decodeBack();
        whole = convertWhole(*d1, whole.data(), whole.size()).out;
        auto d2 = decodeBack();
        joined = convertWhole(*d2, joined.data(), joined.size()).out;
    }
    if (complete) {
        require(joined == whole, "pieces join to the output of one call");
    } else {
        require(cap < 8, "pieces make progress with 8 bytes of room");
        require(joined.size() <= whole.size() &&
                    std::equal(joined.begin(), joined.end(), whole.begin()),
                "pieces are a prefix of the output of one call");
    }
}

}  // namespace nls_fuzz

#endif
