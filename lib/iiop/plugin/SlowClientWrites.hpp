// While a callback of the request being forwarded waits for a client that takes nothing
// (the host tells through INTnet_on_write_wait), the request's call slot is free for
// other requests: a stalled download holds no slot of the gate. The slot is taken again,
// in turn, when the write ends.
//
// Made before the request servant is taken and ended after it is given back: giving it
// back waits for callbacks still running, so no write can reach a slot that is gone.
#ifndef IIOP_SLOW_CLIENT_WRITES_HPP
#define IIOP_SLOW_CLIENT_WRITES_HPP

#include "plugin/CallsInFlight.hpp"

#include <olapi.h>

namespace gateway {

class SlowClientWrites {
public:
    SlowClientWrites(Request* rq, CallsInFlight::Slot& slot);
    ~SlowClientWrites();
    SlowClientWrites(const SlowClientWrites&) = delete;
    SlowClientWrites& operator=(const SlowClientWrites&) = delete;

private:
    Request* _rq;
};

}  // namespace gateway

#endif
