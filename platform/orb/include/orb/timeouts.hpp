// Call and connect time limits of outgoing calls, and where a reference points.
#ifndef ZEB_ORB_TIMEOUTS_HPP
#define ZEB_ORB_TIMEOUTS_HPP

#include <omniORB4/CORBA.h>

#include <string>

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

namespace ZEBOrb {

// Limits every call made through obj (this reference, not copies made before) to
// millis milliseconds; 0 means no limit. Safe on any thread, also on threads the ORB
// did not make. A nil reference is ignored.
void setCallTimeout(CORBA::Object_ptr obj, unsigned long millis);

// Limits every call of the process made through a reference without a limit of its own
// (setCallTimeout) to millis milliseconds; 0 means no limit.
void setDefaultCallTimeout(unsigned long millis);

// Limits the opening of a new connection, for every call of the process, to millis
// milliseconds; 0 leaves connects to the call's own limit.
void setConnectTimeout(unsigned long millis);

// True when e is what a call raises once its time limit has passed (or its connect
// limit: then nothing was sent).
bool isCallTimeout(const CORBA::SystemException& e);

// What the first IIOP profile of a reference says.
struct IiopProfile {
  CORBA::Octet major = 0;  // IIOP version
  CORBA::Octet minor = 0;
  std::string host;
  CORBA::UShort port = 0;
  std::string objectKey;
};
// Fills out from the first IIOP profile of obj; false when obj is nil, has no IIOP
// profile or the profile cannot be decoded.
bool firstIiopProfile(CORBA::Object_ptr obj, IiopProfile& out);

// "host:port" of the first IIOP profile of obj, or "" (nil, no IIOP profile).
std::string endpointOf(CORBA::Object_ptr obj);

}  // namespace ZEBOrb

#pragma GCC visibility pop

#endif
