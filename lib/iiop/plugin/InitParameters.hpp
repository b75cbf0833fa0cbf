// The IIOPinit parameters that set the gateway's own limits (they never enter the ORB
// argument vector), and the check that names parameters IIOPinit does not know.
#ifndef ZEB_LIB_IIOP_INITPARAMETERS_HPP
#define ZEB_LIB_IIOP_INITPARAMETERS_HPP

#include <olapi.h>

namespace gateway {

// Sets gateway::CallTimeout from "ZEBCallTimeout", gateway::ServiceMaxCalls from
// "ZEBServiceMaxCalls" and the process's cap on calls in flight from
// "ZEBMaxCallsInFlight"; a value that is not a whole number in range is logged and the
// default kept. "ZEBFastPath" set to "off" switches the fast path off. Logs every parameter that neither the host, the ORB vector nor these use.
void readInitParameters(const pblock* pb);

// The decimal text as a whole number in 0..max; false for anything else.
bool parseBoundedCount(const char* text, long max, int& value);

// Connect limit for new connections to services, in milliseconds: the call limit, at
// most 10 s; 10 s when calls have no limit.
unsigned long connectTimeoutMillis(int callTimeoutSeconds);

}  // namespace gateway

#endif
