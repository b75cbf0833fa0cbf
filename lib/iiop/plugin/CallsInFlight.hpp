// A cap on the service calls the web server process has in flight at once. Beyond the
// cap a request waits for a free slot instead of joining the ORB's client side, whose
// process-wide transport lock makes many concurrent callers much slower than a few.
// Requests get slots in the order they asked (each takes a ticket), so none waits much
// longer than the others. A request waits at most the longest wait (100 ms unless set)
// and then goes ahead as if it held a slot, so calls to a service that hangs cannot hold
// back the others. IIOPinit's ZEBMaxCallsInFlight sets the cap (0: no cap).
#ifndef IIOP_CALLS_IN_FLIGHT_HPP
#define IIOP_CALLS_IN_FLIGHT_HPP

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace gateway {

class CallsInFlight {
public:
    // Chosen by measurement (docs/gateway-plugin.md): enough callers to keep one
    // service process busy, few enough that the ORB's lock stays quiet.
    static constexpr int kDefaultCap = 64;
    static constexpr std::chrono::milliseconds kDefaultLongestWait{100};

    CallsInFlight();
    CallsInFlight(const CallsInFlight&) = delete;
    CallsInFlight& operator=(const CallsInFlight&) = delete;

    static CallsInFlight& process();
    void setCap(int cap);
    int cap() const { return _cap.load(std::memory_order_relaxed); }
    void setLongestWait(std::chrono::milliseconds wait) { _longestWaitMs.store(wait.count()); }

    // Holds one slot from construction (or take()) until release() or destruction (none
    // when there is no cap). waitedOut(): the longest wait ran out and the call went ahead
    // anyway.
    //
    // While the call waits for something that is not the ORB (a callback writing to a
    // client that takes nothing), pause() gives the slot back to the next in line and
    // resume() takes it again like a newcomer: a new ticket, in order, waiting at most the
    // longest wait. Pauses may overlap (the slot comes back when the last one resumes) and
    // may come from any thread, also after release(), which then keeps them from taking
    // a slot again.
    class Slot {
    public:
        struct Later {};
        explicit Slot(CallsInFlight& calls) : _calls(calls) { take(); }
        // A slot taken only at take().
        Slot(CallsInFlight& calls, Later) : _calls(calls) {}
        ~Slot() { release(); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        void take();
        void release();
        void pause();
        void resume();
        bool held() const { return (_state.load() & kHeld) != 0; }
        bool waitedOut() const { return _waitedOut; }

    private:
        // _state: kHeld while the slot counts in the gate; kLent while paused from held (to
        // be taken again); kDone after release(); the pauses running, in units of kPause.
        static constexpr std::uint32_t kHeld = 1, kLent = 2, kDone = 4, kPause = 8;
        // After enter() let the call in: hold the slot, or, when a pause began meanwhile
        // or the call ended, give it back at once.
        void hold();

        CallsInFlight& _calls;
        std::atomic<std::uint32_t> _state{0};
        bool _waitedOut = false;
    };

private:
    // Ticket t may call once fewer than cap tickets before it are still calling:
    // t < _done + cap. Waiters sleep on the word of their ticket's bell; a call that
    // ends rings the bell of the ticket it lets in.
    static constexpr std::size_t kBells = 1024;
    struct alignas(64) Bell {
        std::atomic<std::uint32_t> rung{0};
    };
    bool admitted(std::uint64_t ticket) const;
    bool enter(bool& waitedOut);
    void leave();
    void ring(std::uint64_t ticket);
    void ringAll();

    std::atomic<std::uint64_t> _next{0};  // tickets handed out
    std::atomic<std::uint64_t> _done{0};  // calls ended
    std::atomic<int> _cap{0};
    std::atomic<long> _longestWaitMs{kDefaultLongestWait.count()};
    Bell _bells[kBells];
};

}  // namespace gateway

#endif
