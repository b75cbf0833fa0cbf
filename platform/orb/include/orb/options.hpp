// Translation of the object adapter and ORB options that the gateway builds
// (the original ORB's vendor options) into options omniORB accepts.
#ifndef ZEB_ORB_OPTIONS_HPP
#define ZEB_ORB_OPTIONS_HPP

#include <string>
#include <vector>

#include "orb/log.hpp"

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

namespace ZEBOrb {

// Connections per server a client may open; at least the request pool size so
// concurrent calls are never throttled.
constexpr unsigned kMaxConnectionsPerServer = 1024;
// Largest GIOP message; large WriteClient buffers must pass.
constexpr unsigned long kMaxMessageSize = 256UL * 1024 * 1024;

struct TranslatedOptions {
  // omniORB's argument vector: a program name first, then options.
  std::vector<std::string> args;
  // Index in `args` where options passed through unchanged begin (any
  // "-ORB..." option that is not a vendor option); they are retried without
  // if omniORB rejects them.
  std::size_t passThroughBegin = 0;
  // One line per option that was dropped or changed, with its log level: Debug for
  // a vendor option that has no equivalent, Notice for one that was malformed or
  // unknown.
  struct Note {
    LogLevel level;
    std::string text;
  };
  std::vector<Note> notes;
};

// Translates a vector (argc entries; argv[0] is not treated specially, so
// vectors with and without a program name both work). Never fails:
//  -OAipaddr A, -OAport P   -> -ORBendPoint giop:tcp:A:P; A defaults to
//                              127.0.0.1 (an IPv6 A is bracketed), P to a port
//                              the system picks; a malformed A or P is noted
//                              and left out; nothing is added when the vector
//                              already names an -ORBendPoint
//  -ORBagentaddr/-ORBagentport/-ORBagent/-ORBbackCompat/buffer sizes (with a
//  value), -OAshm/-OAnoshm (no value) -> dropped, noted at the debug level
//  any other -OA option      -> dropped, noted
//  other -ORB options        -> passed to omniORB with their value
//  anything else             -> dropped silently (omniORB would ignore it)
// and adds the connection and message-size limits above and turns off the
// LocateRequest omniORB sends before the first call on a new reference.
TranslatedOptions translateOptions(int argc, char** argv);

}  // namespace ZEBOrb

#pragma GCC visibility pop

#endif
