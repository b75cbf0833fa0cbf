// Request variables of a forwarded request, read from the host's structures.
#ifndef IIOP_REQUEST_VARIABLES_HPP
#define IIOP_REQUEST_VARIABLES_HPP

#include "olapi.h"

#include <string>

namespace gateway {

// Looks up a request variable by its exact name ("REMOTE_ADDR", "HTTP_USER_AGENT", ...).
// Answers true with its text in value; false when the name is unknown or the host has
// no value for it. The host's own texts are never modified.
bool lookupRequestVariable(const char* name, Session* sn, Request* rq, std::string& value);

// "uri" of the request line with as many trailing characters removed as "path-info"
// has; false when there is no "uri".
bool scriptName(Request* rq, std::string& value);

}  // namespace gateway

#endif
