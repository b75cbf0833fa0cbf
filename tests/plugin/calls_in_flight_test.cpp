// The process's cap on service calls in flight.
#include "plugin/CallsInFlight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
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
        // No waiter goes ahead past the cap on a loaded machine (the wait is bounded).
        calls.setLongestWait(std::chrono::seconds(30));
        const int most = mostAtOnce(calls, c.threads);
        EXPECT_LE(most, c.atMost) << "cap " << c.cap;
        EXPECT_GE(most, c.atLeast) << "cap " << c.cap;
    }
}

TEST(CallsInFlight, ReleasedSlotLetsTheNextIn)
{
    gateway::CallsInFlight calls;
    calls.setCap(1);
    calls.setLongestWait(std::chrono::seconds(30));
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

// A slot held by a call that hangs holds the next request back only for the longest
// wait; that request goes ahead anyway, and slots keep working afterwards.
TEST(CallsInFlight, AWaitThatRunsOutGoesAhead)
{
    gateway::CallsInFlight calls;
    calls.setCap(1);
    calls.setLongestWait(std::chrono::milliseconds(100));
    gateway::CallsInFlight::Slot hung(calls);
    ASSERT_TRUE(hung.held());
    const auto start = std::chrono::steady_clock::now();
    {
        gateway::CallsInFlight::Slot next(calls);
        EXPECT_TRUE(next.waitedOut());
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    hung.release();
    gateway::CallsInFlight::Slot after(calls);
    EXPECT_TRUE(after.held());
    EXPECT_FALSE(after.waitedOut());
}

// Slots go out in the order they were asked for: with one slot, waiters that queued one
// after another get in in that order.
TEST(CallsInFlight, WaitersGetInInTheOrderTheyCame)
{
    gateway::CallsInFlight calls;
    calls.setCap(1);
    calls.setLongestWait(std::chrono::seconds(30));
    auto first = std::make_unique<gateway::CallsInFlight::Slot>(calls);
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back([&, i] {
            gateway::CallsInFlight::Slot slot(calls);
            std::lock_guard<std::mutex> hold(m);
            order.push_back(i);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // queued in turn
    }
    first.reset();
    for (auto& t : waiters) t.join();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), order);
}

// Lowering the cap while slots are held: the held ones come back and only the new
// number is handed out again.
TEST(CallsInFlight, LoweredCapHoldsOnceTheHeldSlotsComeBack)
{
    gateway::CallsInFlight calls;
    calls.setCap(4);
    calls.setLongestWait(std::chrono::seconds(30));
    {
        std::vector<std::unique_ptr<gateway::CallsInFlight::Slot>> held;
        for (int i = 0; i < 4; ++i) held.emplace_back(new gateway::CallsInFlight::Slot(calls));
        calls.setCap(2);
        calls.setCap(0);  // off and on again keeps the count
        calls.setCap(2);
    }
    EXPECT_EQ(2, mostAtOnce(calls, 8));
    calls.setCap(3);
    EXPECT_EQ(3, mostAtOnce(calls, 9));
}

// Slots free at the moment: taken one after another and held; those that got in
// without waiting out the longest wait (50 ms here).
int freeSlots(gateway::CallsInFlight& calls, int cap)
{
    calls.setLongestWait(std::chrono::milliseconds(50));
    std::vector<std::unique_ptr<gateway::CallsInFlight::Slot>> taken;
    int free = 0;
    for (int i = 0; i <= cap; ++i) {
        taken.emplace_back(new gateway::CallsInFlight::Slot(calls));
        free += taken.back()->waitedOut() ? 0 : 1;
    }
    return free;
}

// A call that waits for its client gives its slot back and takes one again after; pauses
// overlap, and a call that ended takes none again.
TEST(CallsInFlight, APausedSlotIsFreeUntilItResumes)
{
    struct Case {
        const char* what;
        const char* steps;      // T take, P pause, R resume, X release
        std::vector<int> free;  // free slots of 2 after each step
    };
    const Case cases[] = {
        {"pause and resume", "TPR", {1, 2, 1}},
        {"overlapping pauses", "TPPRR", {1, 2, 2, 2, 1}},
        {"released while paused", "TPXR", {1, 2, 2, 2}},
        {"released, then paused", "TXPR", {1, 2, 2, 2}},
        {"paused before it was taken", "PTR", {2, 2, 1}},
        {"resumed without a pause", "TRX", {1, 1, 2}},
    };
    for (const Case& c : cases) {
        gateway::CallsInFlight calls;
        calls.setCap(2);
        gateway::CallsInFlight::Slot slot(calls, gateway::CallsInFlight::Slot::Later{});
        for (std::size_t i = 0; c.steps[i] != '\0'; ++i) {
            switch (c.steps[i]) {
            case 'T':
                slot.take();
                break;
            case 'P':
                slot.pause();
                break;
            case 'R':
                slot.resume();
                break;
            case 'X':
                slot.release();
                break;
            }
            EXPECT_EQ(freeSlots(calls, 2), c.free[i]) << c.what << ", after step " << i + 1;
        }
        slot.release();
        EXPECT_EQ(freeSlots(calls, 2), 2) << c.what << ": every slot back at the end";
    }
}

// A slot taken again after a pause waits its turn: behind those that asked before it,
// ahead of those that ask after.
TEST(CallsInFlight, APausedSlotComesBackInTurn)
{
    gateway::CallsInFlight calls;
    calls.setCap(1);
    calls.setLongestWait(std::chrono::seconds(30));
    gateway::CallsInFlight::Slot paused(calls);
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const char* who) {
        std::lock_guard<std::mutex> hold(m);
        order.push_back(who);
    };
    std::thread before([&] {
        gateway::CallsInFlight::Slot slot(calls);
        note("before");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // queued
    paused.pause();                                              // lets "before" in
    std::thread back([&] {
        paused.resume();
        note("resumed");
        paused.release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // queued behind "before"
    std::thread after([&] {
        gateway::CallsInFlight::Slot slot(calls);
        note("after");
    });
    for (std::thread* t : {&before, &back, &after})
        t->join();
    EXPECT_EQ((std::vector<std::string>{"before", "resumed", "after"}), order);
}

}  // namespace
