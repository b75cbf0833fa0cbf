// The reference of a request servant as it goes on the wire (a marshalled IOR), and the
// service's Run called with it.
//
// Every binding of a pooled request servant has a key of its own, so every request would
// need a new ORB reference; making and releasing one takes the ORB's process-wide locks,
// and under load the request threads queue on them. Instead one reference is made and
// marshalled per key length, and each new key is written over the template's key: all
// keys of a pool have the same length (fixed-width name, fixed number of random digits),
// and a key is an octet sequence inside its profile, so nothing else moves.
#ifndef ZEB_LIB_IIOP_REQUESTIOR_HPP
#define ZEB_LIB_IIOP_REQUESTIOR_HPP

#include "iiop/HttpServer.hpp"

#include <string>

namespace gateway {

// CDR bytes (this host's byte order, from a 4-byte boundary) of the reference to the
// request servant served under key in this process's named adapter. Raises what the
// adapter raises when the template reference cannot be made.
std::string requestIor(const std::string& key);

// The same bytes for a reference the ORB made.
std::string marshalRequestIor(ostrel::ZEB::HttpServerRequest_ptr reference);

// A new ORB reference from such bytes (the caller releases it).
ostrel::ZEB::HttpServerRequest_ptr requestReference(const std::string& ior);

// The service's Run(request) with the request reference given as its bytes: the same
// operation on the wire, the same exceptions, the same client interceptors as the stub.
CORBA::Long callRun(ostrel::ZEB::WebApplicationBasicService_ptr service, const std::string& ior);

}  // namespace gateway

#endif
