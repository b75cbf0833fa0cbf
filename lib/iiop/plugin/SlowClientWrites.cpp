// The call slot of a request whose callback waits for a slow client.
#include "plugin/SlowClientWrites.hpp"

namespace gateway {
namespace {

void writeWaits(void* slot, int waiting)
{
    auto* s = static_cast<CallsInFlight::Slot*>(slot);
    if (waiting)
        s->pause();
    else
        s->resume();
}

}  // namespace

SlowClientWrites::SlowClientWrites(Request* rq, CallsInFlight::Slot& slot) : _rq(rq)
{
    INTnet_on_write_wait(_rq, writeWaits, &slot);
}

SlowClientWrites::~SlowClientWrites()
{
    INTnet_on_write_wait(_rq, nullptr, nullptr);
}

}  // namespace gateway
