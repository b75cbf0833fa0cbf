// Process-wide state of the gateway plug-in in the web server.
#ifndef ZEB_LIB_IIOP_PLUGINSTATE_HPP
#define ZEB_LIB_IIOP_PLUGINSTATE_HPP

#include "common/AddressList.hpp"

#include <atomic>

class SPConnList;
class SPRequestQueue;

// Name of the context under which services are registered.
extern "C" const char* ZEBNameContext;
// Folder of the IOR file, relative to the server's working directory.
extern "C" const char* IORArchivePath;

namespace gateway {

// Table of service connections; null before start-up made it and after the restart hook.
extern SPConnList* ConnList;
// Pool of request servants; null before start-up made it and after the restart hook.
extern SPRequestQueue* RequestQueue;
// 0 once the restart hook ran.
extern std::atomic<int> NotExiting;
// Number of request servants made at start-up (server-wide setting ZEBThrottle).
extern int ZEBThrottle;
// Seconds one call of a service's Run may take (IIOPinit parameter ZEBCallTimeout);
// 0 means no limit.
extern std::atomic<int> CallTimeout;
// Requests one service may hold at once (IIOPinit parameter ZEBServiceMaxCalls); 0 means
// no cap.
extern std::atomic<int> ServiceMaxCalls;
// Request counter that rotates service name lists; unsigned so suffixes never turn negative.
extern std::atomic<unsigned> CurrentName;
// Clients that may change the naming service over HTTP (PUT, POST) and open IIOP
// connections to the gateway's ORB (IIOPinit parameter ZEBNamingWriters); set by IIOPinit
// before requests are served, read-only afterwards.
extern AddressList NamingWriters;
// The list when ZEBNamingWriters is absent: this machine's loopback addresses.
extern const char* const kDefaultNamingWriters;

}  // namespace gateway

#endif
