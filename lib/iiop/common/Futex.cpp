// Futex wait and wake for the gateway's own waits (call slots, callbacks in flight).
#include "common/Futex.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace futex {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "futex word");

long call(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout)
{
    // EAGAIN (the word changed), EINTR and ETIMEDOUT all mean: look again.
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG,
                     value, timeout, nullptr, 0);
}

}  // namespace

void wait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* timeout)
{
    call(&word, FUTEX_WAIT, expected, timeout);
}

void wakeAll(std::atomic<std::uint32_t>* word)
{
    call(word, FUTEX_WAKE, INT_MAX, nullptr);
}

}  // namespace futex
