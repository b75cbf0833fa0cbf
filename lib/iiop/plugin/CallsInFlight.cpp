// The process's cap on service calls in flight.
#include "plugin/CallsInFlight.hpp"

#include <cerrno>
#include <ctime>

namespace gateway {
namespace {

timespec monotonicIn(long ms)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

CallsInFlight::CallsInFlight()
{
    sem_init(&_free, 0, 0);
    setCap(kDefaultCap);
}

CallsInFlight::~CallsInFlight()
{
    sem_destroy(&_free);
}

CallsInFlight& CallsInFlight::process()
{
    static CallsInFlight* calls = new CallsInFlight;  // request threads may outlive exit
    return *calls;
}

void CallsInFlight::setCap(int cap)
{
    std::lock_guard<std::mutex> hold(_setting);
    if (cap < 0) cap = 0;
    if (cap > 0) {
        int more = cap - _capacity;
        // Slots owed from an earlier lowering are cancelled first.
        for (int owed = _debt.load(); more > 0 && owed > 0;)
            if (_debt.compare_exchange_weak(owed, owed - 1)) --more;
        for (; more > 0; --more) sem_post(&_free);
        for (; more < 0; ++more)
            if (sem_trywait(&_free) != 0) _debt.fetch_add(1);
        _capacity = cap;
    }
    _cap.store(cap);
}

bool CallsInFlight::acquire()
{
    if (cap() == 0) return false;
    if (sem_trywait(&_free) == 0) return true;
    const timespec deadline = monotonicIn(_longestWaitMs.load());
    for (;;) {
        // Wake now and then to notice a cap taken away while waiting.
        timespec until = monotonicIn(10);
        if (before(deadline, until)) until = deadline;
        if (sem_clockwait(&_free, CLOCK_MONOTONIC, &until) == 0) return true;
        if (errno == EINTR) continue;
        if (cap() == 0) return false;
        timespec now = monotonicIn(0);
        if (!before(now, deadline)) return false;  // waited long enough: go ahead
    }
}

void CallsInFlight::releaseOne()
{
    for (int owed = _debt.load(); owed > 0;)
        if (_debt.compare_exchange_weak(owed, owed - 1)) return;
    sem_post(&_free);
}

CallsInFlight::Slot::Slot(CallsInFlight& calls) : _calls(calls), _held(calls.acquire()) {}

void CallsInFlight::Slot::release()
{
    if (_held) _calls.releaseOne();
    _held = false;
}

}  // namespace gateway
