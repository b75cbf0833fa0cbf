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
    _cap = cap < 0 ? 0 : cap;
    _free.notify_all();
}

int CallsInFlight::cap() const
{
    std::lock_guard<std::mutex> hold(_m);
    return _cap;
}

bool CallsInFlight::acquire()
{
    std::unique_lock<std::mutex> hold(_m);
    if (_cap == 0) return false;
    _free.wait(hold, [this] { return _cap == 0 || _inFlight < _cap; });
    if (_cap == 0) return false;
    ++_inFlight;
    return true;
}

void CallsInFlight::releaseOne()
{
    std::lock_guard<std::mutex> hold(_m);
    --_inFlight;
    _free.notify_one();
}

CallsInFlight::Slot::Slot(CallsInFlight& calls) : _calls(calls), _held(calls.acquire()) {}

void CallsInFlight::Slot::release()
{
    if (_held) _calls.releaseOne();
    _held = false;
}

}  // namespace gateway
