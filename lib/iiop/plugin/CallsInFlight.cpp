// The process's cap on service calls in flight.
#include "plugin/CallsInFlight.hpp"

namespace gateway {

CallsInFlight& CallsInFlight::process()
{
    static CallsInFlight* calls = new CallsInFlight;  // request threads may outlive exit
    return *calls;
}

void CallsInFlight::setCap(int cap)
{
    std::lock_guard<std::mutex> hold(_m);
    _cap.store(cap < 0 ? 0 : cap);
    _free.notify_all();
}

int CallsInFlight::cap() const { return _cap.load(); }

bool CallsInFlight::tryEnter()
{
    int held = _inFlight.load();
    while (held < _cap.load())
        if (_inFlight.compare_exchange_weak(held, held + 1)) return true;
    return false;
}

bool CallsInFlight::acquire()
{
    if (_cap.load() == 0) return false;  // no cap: nothing counted, no lock taken
    if (tryEnter()) return true;
    std::unique_lock<std::mutex> hold(_m);
    // Counted as waiting before looking again, so a release in between sees the waiter.
    _waiting.fetch_add(1);
    bool entered = false;
    _free.wait(hold, [this, &entered] { return _cap.load() == 0 || (entered = tryEnter()); });
    _waiting.fetch_sub(1);
    return entered;
}

void CallsInFlight::releaseOne()
{
    _inFlight.fetch_sub(1);
    if (_waiting.load() == 0) return;
    std::lock_guard<std::mutex> hold(_m);
    _free.notify_one();
}

CallsInFlight::Slot::Slot(CallsInFlight& calls) : _calls(calls), _held(calls.acquire()) {}

void CallsInFlight::Slot::release()
{
    if (_held) _calls.releaseOne();
    _held = false;
}

}  // namespace gateway
