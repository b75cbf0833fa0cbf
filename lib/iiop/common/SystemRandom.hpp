// Bytes from the system's random source (getrandom(2)), for what must not be guessed
// (the request servants' object keys). Each thread takes them in blocks, so most calls
// make no system call; a forked child never reuses its parent's block.
#ifndef ZEB_IIOP_SYSTEMRANDOM_HPP
#define ZEB_IIOP_SYSTEMRANDOM_HPP

#include <cstddef>
#include <string>

namespace gateway {

// Fills out with n random bytes. Raises std::system_error (naming getrandom and its
// errno) when the source fails; there is no weaker fallback.
void systemRandom(unsigned char* out, std::size_t n);

// 128 random bits as 32 lower-case hexadecimal digits.
std::string randomHex128();

}  // namespace gateway

#endif
