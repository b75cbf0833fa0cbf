// The hosts that may open IIOP connections to this process's ORB: omniORB's
// serverTransportRule, one rule per address mask, set with the options the ORB starts
// with. A connection from any other address is closed as it opens, before a request is
// read.
#ifndef ZEB_ORB_ALLOWED_CLIENTS_HPP
#define ZEB_ORB_ALLOWED_CLIENTS_HPP

#include <string>
#include <vector>

// The gateway's own: not exported from libULMiiop10, not installed.
namespace ZEBOrb {

// masks: "a.b.c.d/len" or an IPv6 address "/len", checked by the caller. Call before the
// ORB starts; false (and nothing changed) once it was started. An empty list leaves
// omniORB's default: any host.
bool setAllowedClients(const std::vector<std::string>& masks);

// False when allowed clients were set and the started ORB applies other server rules
// than exactly theirs (omniORB's configuration file or its ORBserverTransportRule
// environment variable adds rules that come first); other then holds the first rule that
// differs ("" when one of ours is missing). True when none were set or the ORB has not
// started.
bool allowedClientsInForce(std::string& other);

// The options that carry the allowed clients ("-ORBserverTransportRule", "<mask> tcp",
// ...); the ORB start takes them once, and from then on setAllowedClients refuses.
std::vector<std::string> takeAllowedClientOptions();

}  // namespace ZEBOrb

#endif
