// Run over a connection of the gateway's own. omniORB's synchronous client call
// costs several times the CPU of a plain blocking GIOP exchange (its transport lock, its
// strand bookkeeping, a poll before each send and receive). So for a service that has
// answered with the fast path before (our service side, on an omniORB server), the
// request thread writes Run's GIOP 1.2 Request itself on a TCP connection kept to that
// service's endpoint, and reads the Reply itself. The request servant stays an ORB
// object: the service's callbacks are unchanged.
//
// Only the plain case is taken here: a Reply with NO_EXCEPTION. Anything else closes the
// connection. What surely did not run (LOCATION_FORWARD, NEEDS_ADDRESSING_MODE, a connect
// that failed, a Request that did not go out whole) is left to the ORB's call: runOwn
// answers false. What may have run raises the exception omniORB raises in that case, for
// the caller's retry rule (RunTries) to judge.
//
// Idle connections are kept per endpoint and shared by all request threads: a call takes
// the one given back last (or opens one) and gives it back after a plain reply. So the
// number of connections, and of service threads behind them (omniORB's server runs one
// per connection), follows the calls in flight, not the request threads. The connection
// timer's sweep closes idle ones that were idle too long, that the peer has closed, whose
// service reference was dropped from the pool, or whose address no longer answers the
// fast path.
//
// The IIOPinit parameter ZEBOwnConnection="off" switches it off.
#ifndef ZEB_LIB_IIOP_OWNCONNECTION_HPP
#define ZEB_LIB_IIOP_OWNCONNECTION_HPP

#include "iiop/HttpServer.hpp"

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

#include <sys/socket.h>

namespace gateway {

// Switches the own connection on or off for calls made from now on.
void setOwnConnectionEnabled(bool on);
bool ownConnectionEnabled();

struct OwnEndpoint;  // an address's idle connections

// Where a service reference's calls go, as the own connection needs it: read once from
// the reference's first IIOP profile.
struct OwnTarget {
    bool usable = false;  // an IIOP 1.x profile with a TCP address was found
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    std::string peer;  // the address as omniORB names its peer ("giop:tcp:host:port")
    std::string objectKey;
    std::shared_ptr<OwnEndpoint> endpoint;  // shared by the references to one address
    // Set when the reference leaves the pool: its connections are not kept.
    std::atomic<bool> dropped{false};
};

std::shared_ptr<OwnTarget> ownTargetOf(ostrel::ZEB::WebApplicationBasicService_ptr service);

// Calls Run with ior on a kept connection to target when the switch is on,
// this thread's request carries the fast path and the target's address has answered it.
// True with result set when the call was made; false when nothing ran and the call is
// to be made the ORB's way. Raises the ORB's exception for a call that may have run.
bool runOwn(const std::shared_ptr<OwnTarget>& target, const std::string& ior, CORBA::Long& result);

// Closes kept connections that are idle and idle longer than maxIdle seconds at now,
// closed by their peer, of a dropped reference, or of an address that no longer answers
// the fast path.
constexpr long kMaxIdleSeconds = 120;  // as omniORB's client closes its idle connections
void sweepOwnConnections(std::time_t now, long maxIdle);
// Closes every idle kept connection (the plug-in's restart hook).
void closeOwnConnections();
// Kept connections open now, idle or in a call (for tests).
std::size_t ownConnectionsOpen();

}  // namespace gateway

#endif
