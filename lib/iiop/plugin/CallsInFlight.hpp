// A cap on the service calls the web server process has in flight at once. Beyond the
// cap a request waits for a free slot instead of joining the ORB's client side, whose
// process-wide transport lock makes many concurrent callers much slower than a few.
// A request waits at most the longest wait (100 ms unless set) and then goes ahead
// without a slot, so calls to a service that hangs cannot hold back the others.
// IIOPinit's ZEBMaxCallsInFlight sets the cap (0: no cap).
#ifndef IIOP_CALLS_IN_FLIGHT_HPP
#define IIOP_CALLS_IN_FLIGHT_HPP

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace gateway {

class CallsInFlight {
public:
    // Chosen by measurement (docs/gateway-plugin.md): enough callers to keep one
    // service process busy, few enough that the ORB's lock stays quiet.
    static constexpr int kDefaultCap = 32;
    static constexpr std::chrono::milliseconds kDefaultLongestWait{100};

    CallsInFlight();
    ~CallsInFlight();
    CallsInFlight(const CallsInFlight&) = delete;
    CallsInFlight& operator=(const CallsInFlight&) = delete;

    static CallsInFlight& process();
    void setCap(int cap);
    int cap() const { return _cap.load(std::memory_order_relaxed); }
    void setLongestWait(std::chrono::milliseconds wait) { _longestWaitMs.store(wait.count()); }

    // Holds one slot from construction until release() or destruction (none when there
    // is no cap or the longest wait ran out).
    class Slot {
    public:
        explicit Slot(CallsInFlight& calls);
        ~Slot() { release(); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        void release();
        bool held() const { return _held; }

    private:
        CallsInFlight& _calls;
        bool _held;
    };

private:
    bool acquire();
    void releaseOne();

    // Free slots: taking and giving one back is a single atomic step while nobody
    // waits, so the gate itself adds no lock of its own.
    sem_t _free;
    std::mutex _setting;        // serialises setCap
    std::atomic<int> _cap{0};
    int _capacity = 0;          // slots the semaphore stands for (last cap above 0)
    std::atomic<int> _debt{0};  // slots to drop as they come back after a lowered cap
    std::atomic<long> _longestWaitMs{kDefaultLongestWait.count()};
};

}  // namespace gateway

#endif
