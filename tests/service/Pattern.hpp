// Byte pattern and checksum shared by the bulk test service and its tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zebpattern {

// Bytes 0..250 repeating (251 is prime, so pieces of power-of-two sizes do not align).
inline std::string make(std::size_t n, std::size_t offset = 0)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((offset + i) % 251);
    return s;
}

// 64-bit FNV-1a with a byte count.
struct Fnv {
    std::uint64_t h = 1469598103934665603ULL;
    std::uint64_t count = 0;
    void add(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(p[i]);
            h *= 1099511628211ULL;
        }
        count += n;
    }
    std::string hex() const
    {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
        return buf;
    }
};

} // namespace zebpattern
