/*
 * Numbers threads from 0 in the order they first ask, once per thread.
 */
#include "plugin/ThreadSlots.hpp"

namespace gateway {

std::size_t threadSlotNumber()
{
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
    return mine;
}

}  // namespace gateway
