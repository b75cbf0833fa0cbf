// The process's cap on service calls in flight.
#include "plugin/CallsInFlight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Most slots held at once by threads that each hold one for a moment.
int mostAtOnce(gateway::CallsInFlight& calls, int threads)
{
    std::atomic<int> now{0}, most{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            gateway::CallsInFlight::Slot slot(calls);
            const int n = ++now;
            for (int seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --now;
        });
    for (auto& t : pool) t.join();
    return most.load();
}

TEST(CallsInFlight, NoMoreThanTheCapAtOnceAndNoCapAtZero)
{
    struct Case { int cap; int threads; int atMost; int atLeast; };
    for (const Case c : {Case{2, 8, 2, 1}, Case{1, 4, 1, 1}, Case{0, 6, 6, 2}}) {
        gateway::CallsInFlight calls;
        calls.setCap(c.cap);
        const int most = mostAtOnce(calls, c.threads);
        EXPECT_LE(most, c.atMost) << "cap " << c.cap;
        EXPECT_GE(most, c.atLeast) << "cap " << c.cap;
    }
}

TEST(CallsInFlight, ReleasedSlotLetsTheNextIn)
{
    gateway::CallsInFlight calls;
    calls.setCap(1);
    gateway::CallsInFlight::Slot first(calls);
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        gateway::CallsInFlight::Slot second(calls);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    first.release();
    first.release();  // twice is harmless
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(gateway::CallsInFlight::kDefaultCap, gateway::CallsInFlight().cap());
}

}  // namespace
