// The process's cap on service calls in flight.
#include "plugin/CallsInFlight.hpp"

#include "common/Futex.hpp"

#include <ctime>

namespace gateway {
namespace {

long long nowMs()
{
    // The monotonic clock keeps deadlines right when the system time is set.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

CallsInFlight::CallsInFlight()
{
    setCap(kDefaultCap);
}

CallsInFlight& CallsInFlight::process()
{
    static CallsInFlight* calls = new CallsInFlight;  // request threads may outlive exit
    return *calls;
}

void CallsInFlight::setCap(int cap)
{
    _cap.store(cap < 0 ? 0 : cap);
    ringAll();  // waiters look again under the new cap
}

// With cap 2 and 5 calls ended, tickets 5 and 6 are below 7 and may go, while ticket 7 waits for
// one more call to end.
bool CallsInFlight::admitted(std::uint64_t ticket) const
{
    const int cap = _cap.load();
    return cap == 0 || ticket < _done.load() + static_cast<std::uint64_t>(cap);
}

// False means there is no cap: no ticket was taken, so no leave() is owed. After true, exactly one
// leave() must follow, or later tickets wait for a call that never ends.
bool CallsInFlight::enter(bool& waitedOut)
{
    if (_cap.load() == 0) return false;
    const std::uint64_t ticket = _next.fetch_add(1);
    Bell& bell = _bells[ticket % kBells];
    const long long deadline = nowMs() + _longestWaitMs.load();
    for (;;) {
        // Read before the admission check: a ring between the check and the sleep changes the
        // word, so the wait returns at once instead of missing it.
        const std::uint32_t seen = bell.rung.load();
        if (admitted(ticket)) return true;
        const long long left = deadline - nowMs();
        if (left <= 0) {
            // Waited long enough: call anyway; the ticket is given back at the end as if
            // it had been let in, which keeps the count right.
            waitedOut = true;
            return true;
        }
        const timespec t{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        futex::wait(bell.rung, seen, &t);
    }
}

void CallsInFlight::leave()
{
    const std::uint64_t done = _done.fetch_add(1) + 1;
    const int cap = _cap.load();
    // Continuing with cap 2, the sixth end makes done 6 and rings ticket 7, the one just let in.
    if (cap > 0) ring(done + static_cast<std::uint64_t>(cap) - 1);
}

void CallsInFlight::ring(std::uint64_t ticket)
{
    // A ticket taken later sees the raised _done in its own check, so it needs no ring.
    if (ticket >= _next.load()) return;  // nobody holds that ticket yet
    Bell& bell = _bells[ticket % kBells];
    bell.rung.fetch_add(1);
    futex::wakeAll(&bell.rung);
}

void CallsInFlight::ringAll()
{
    for (Bell& bell : _bells) {
        bell.rung.fetch_add(1);
        futex::wakeAll(&bell.rung);
    }
}

void CallsInFlight::Slot::take()
{
    bool waitedOut = false;
    if (_calls.enter(waitedOut))
        hold();
    _waitedOut = waitedOut;
}

void CallsInFlight::Slot::hold()
{
    std::uint32_t s = _state.load();
    for (;;) {
        // The slot was released while enter() waited, so the ticket goes straight back.
        if ((s & kDone) != 0) {
            _calls.leave();
            return;
        }
        const bool paused = s >= kPause;
        if (_state.compare_exchange_weak(s, paused ? (s | kLent) : (s | kHeld))) {
            if (paused)
                _calls.leave();
            return;
        }
    }
}

void CallsInFlight::Slot::release()
{
    std::uint32_t s = _state.load();
    while (!_state.compare_exchange_weak(s, (s | kDone) & ~kHeld)) {
    }
    // s still holds the state before the exchange, so only the call that cleared kHeld gives the
    // slot back; a second release does nothing.
    if ((s & (kDone | kHeld)) == kHeld)
        _calls.leave();
}

void CallsInFlight::Slot::pause()
{
    std::uint32_t s = _state.load();
    for (;;) {
        const bool give = (s & kHeld) != 0;
        // Held (1) becomes 10, one pause plus kLent; a second pause makes 18 and gives nothing
        // back.
        const std::uint32_t next = give ? ((s + kPause) & ~kHeld) | kLent : s + kPause;
        if (_state.compare_exchange_weak(s, next)) {
            if (give)
                _calls.leave();
            return;
        }
    }
}

void CallsInFlight::Slot::resume()
{
    std::uint32_t s = _state.load();
    for (;;) {
        if (s < kPause)
            return;  // no pause to end
        // Only the last resume takes a slot again: 18 goes to 10, then 10 to 0 and on to enter().
        // After a release in between, kDone stops that.
        const bool again = s - kPause < kPause && (s & kLent) != 0 && (s & kDone) == 0;
        const std::uint32_t next = again ? (s - kPause) & ~kLent : s - kPause;
        if (_state.compare_exchange_weak(s, next)) {
            if (!again)
                return;
            break;
        }
    }
    bool waitedOut = false;
    if (_calls.enter(waitedOut))
        hold();
}

}  // namespace gateway
