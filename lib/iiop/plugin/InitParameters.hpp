// The IIOPinit parameters that set the gateway's own limits (they never enter the ORB
// argument vector), and the check that names parameters IIOPinit does not know.
#ifndef ZEB_LIB_IIOP_INITPARAMETERS_HPP
#define ZEB_LIB_IIOP_INITPARAMETERS_HPP

#include <olapi.h>

namespace gateway {

// Sets gateway::CallTimeout from "ZEBCallTimeout", gateway::ServiceMaxCalls from
// "ZEBServiceMaxCalls" and the process's cap on calls in flight from
// "ZEBMaxCallsInFlight"; a value that is not a whole number in range is logged and the
// default kept. "ZEBFastPath" set to "off" switches the fast path off,
// "ZEBOwnConnection" set to "off" the own connection (plugin/OwnConnection). Logs every parameter that neither the host, the ORB vector nor these use.
void readInitParameters(const pblock* pb);

// Sets gateway::NamingWriters from "ZEBNamingWriters" (the default list when absent).
// False, with one log line naming the entry, when an entry is no address or network or
// the list is empty: the gateway then must not start.
bool readNamingWriters(const pblock* pb);

// The decimal text as a whole number in 0..max; false for anything else.
bool parseBoundedCount(const char* text, long max, int& value);

// The call limit (ZEBCallTimeout) in milliseconds; 0 when calls have no limit.
unsigned long callTimeoutMillis();

// Connect limit for new connections to services, in milliseconds: the call limit, at
// most 10 s; 10 s when calls have no limit.
unsigned long connectTimeoutMillis(int callTimeoutSeconds);

}  // namespace gateway

#endif
