/*
 * Serves random bytes from a per-thread block that is refilled through getrandom when it runs out.
 * A fork counter, raised in the child by a pthread_atfork handler, tells each thread when its
 * block was inherited and must be dropped. randomHex128 draws on the same block.
 */
#include "common/SystemRandom.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace gateway {
namespace {

constexpr std::size_t kBlock = 256;

// Counts forks: a child's threads take a new block instead of repeating the parent's.
std::atomic<unsigned> g_forks{0};
const bool g_atfork = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
    return true;
}();

struct Block {
    unsigned char bytes[kBlock];
    std::size_t left = 0;  // unused bytes at the end of bytes
    unsigned forks = 0;
};
thread_local Block t_block;

// getrandom may deliver fewer bytes than asked or be interrupted, so the loop runs until all n are
// there.
void fill(unsigned char* out, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom() failed");
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
}

}  // namespace

void systemRandom(unsigned char* out, std::size_t n)
{
    Block& b = t_block;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (b.forks != forks) {
        b.left = 0;
        b.forks = forks;
    }
    while (n > 0) {
        if (b.left == 0) {
            // If this throws, left is still 0 and the next call starts with a refill.
            fill(b.bytes, kBlock);
            b.left = kBlock;
        }
        // A request may span blocks: with 10 bytes left and n = 16, it takes 10, refills, takes 6
        // and leaves 250.
        const std::size_t take = n < b.left ? n : b.left;
        unsigned char* from = b.bytes + (kBlock - b.left);
        std::memcpy(out, from, take);
        std::memset(from, 0, take);  // a byte handed out is not kept
        b.left -= take;
        out += take;
        n -= take;
    }
}

std::string randomHex128()
{
    static const char digits[] = "0123456789abcdef";
    unsigned char raw[16];
    systemRandom(raw, sizeof raw);
    std::string hex(2 * sizeof raw, '0');
    for (std::size_t i = 0; i < sizeof raw; ++i) {
        hex[2 * i] = digits[raw[i] >> 4];
        hex[2 * i + 1] = digits[raw[i] & 0xf];
    }
    std::memset(raw, 0, sizeof raw);
    return hex;
}

}  // namespace gateway
