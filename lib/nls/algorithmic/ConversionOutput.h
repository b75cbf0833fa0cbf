// Helpers shared by the algorithmic converters: host-order UCS-2 and UCS-4 units at any
// byte alignment of the caller's buffers, and the terminating zero that goes after the
// output only when it fits.
#ifndef NLS_CONVERSIONOUTPUT_H
#define NLS_CONVERSIONOUTPUT_H

#include "NLSStatus.h"

#include <cstdint>
#include <cstring>

namespace nls_output {

inline std::uint16_t readUnit16(const unsigned char* p)
{
    std::uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

inline void writeUnit16(unsigned char* p, std::uint16_t u)
{
    std::memcpy(p, &u, 2);
}

inline std::uint32_t readUnit32(const unsigned char* p)
{
    std::uint32_t u;
    std::memcpy(&u, p, 4);
    return u;
}

inline void writeUnit32(unsigned char* p, std::uint32_t u)
{
    std::memcpy(p, &u, 4);
}

// Writes `size` zero bytes at dst + used when they fit in cap; answers whether they did.
inline bool terminate(unsigned char* dst, unsigned used, unsigned cap, unsigned size)
{
    if (cap - used < size)
        return false;
    std::memset(dst + used, 0, size);
    return true;
}

// Status of a converter that answers 1 or 2: 1 only when the whole source was used and
// the terminator was written.
inline int completeOrPartial(unsigned consumed, unsigned srcLen, bool terminated)
{
    return consumed == srcLen && terminated ? NLS_SUCCESS : NLS_PARTIAL;
}

}  // namespace nls_output

#endif
