// A cap on the service calls the web server process has in flight at once. Beyond the
// cap a request waits for a free slot instead of joining the ORB's client side, whose
// process-wide transport lock makes many concurrent callers slower than a few.
// IIOPinit's ZEBMaxCallsInFlight sets it (0, the default: no cap).
#ifndef IIOP_CALLS_IN_FLIGHT_HPP
#define IIOP_CALLS_IN_FLIGHT_HPP

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace gateway {

class CallsInFlight {
public:
    // No cap unless configured: measured, a cap gained no throughput and only trimmed
    // the tail at 256 connections, while one slow service could hold every slot and
    // stall the others (docs/gateway-plugin.md).
    static constexpr int kDefaultCap = 0;

    static CallsInFlight& process();
    void setCap(int cap);
    int cap() const;

    // Holds one slot from construction until release() or destruction.
    class Slot {
    public:
        explicit Slot(CallsInFlight& calls);
        ~Slot() { release(); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        void release();

    private:
        CallsInFlight& _calls;
        bool _held;
    };

private:
    bool acquire();
    void releaseOne();

    bool tryEnter();

    // Slots are counted without the lock; it only guards waiting for a free one.
    std::mutex _m;
    std::condition_variable _free;
    std::atomic<int> _cap{kDefaultCap};
    std::atomic<int> _inFlight{0};
    std::atomic<int> _waiting{0};
};

}  // namespace gateway

#endif
