// Bytes and names shared by the two processes of the IIOP test.
#ifndef ZEB_TESTS_ORB_PATTERN_HPP
#define ZEB_TESTS_ORB_PATTERN_HPP

#include <cstddef>

namespace orbtest {

// Octets the service writes with WriteClient: more than 1 MiB, no run repeats
// at a power of two, so a lost or shifted block shows.
constexpr std::size_t kWriteSize = 1024 * 1024 + 4099;
inline unsigned char patternByte(std::size_t i) {
  return static_cast<unsigned char>((i * 131 + (i >> 9) * 7 + 3) & 0xff);
}

// What the caller's request servant answers to ReadClient.
constexpr const char kClientBody[] = "name=value&x=\x01\x02\xff";
constexpr std::size_t kClientBodyLength = sizeof kClientBody - 1;
// The length the service asks ReadClient for.
constexpr unsigned kReadWanted = 100;

}  // namespace orbtest

#endif
