/*
 * Sets omniORB's client deadlines, tells a timed-out call from other system exceptions, and reads
 * an object's address out of its reference without calling the object.
 */
#include "orb/timeouts.hpp"

#include <omniORB4/IIOP.h>
#include <omniORB4/minorCode.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniORB.h>

namespace ZEBOrb {

void setCallTimeout(CORBA::Object_ptr obj, unsigned long millis) {
  if (CORBA::is_nil(obj)) return;
  omniORB::setClientCallTimeout(obj, static_cast<CORBA::ULong>(millis));
}

void setDefaultCallTimeout(unsigned long millis) {
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(millis));
}

void setConnectTimeout(unsigned long millis) {
  omniORB::setClientConnectTimeout(static_cast<CORBA::ULong>(millis));
}

bool isCallTimeout(const CORBA::SystemException& e) {
  if (dynamic_cast<const CORBA::TIMEOUT*>(&e) != nullptr) return true;
  // With -ORBthrowTransientOnTimeOut omniORB raises TRANSIENT instead.
  return dynamic_cast<const CORBA::TRANSIENT*>(&e) != nullptr &&
         e.minor() == omni::TRANSIENT_CallTimedout;
}

bool firstIiopProfile(CORBA::Object_ptr obj, IiopProfile& out) {
  if (CORBA::is_nil(obj) || obj->_PR_getobj() == nullptr) return false;
  try {
    // The _var releases the IOR on each way out. profiles below refers into it, so it has to live
    // as long as the loop.
    omniIOR_var ior(obj->_PR_getobj()->_getIOR());
    const IOP::TaggedProfileList& profiles = ior->iopProfiles();
    for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
      // Profiles of other kinds are skipped and the first IIOP one decides. If that one fails to
      // decode, the search ends with false, because the catch stands outside the loop.
      if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
      IIOP::ProfileBody body;
      IIOP::unmarshalProfile(profiles[i], body);
      out.major = body.version.major;
      out.minor = body.version.minor;
      out.host = body.address.host != nullptr ? static_cast<const char*>(body.address.host) : "";
      out.port = body.address.port;
      // The key is binary and may hold zero bytes, so it is copied by length.
      out.objectKey.assign(reinterpret_cast<const char*>(body.object_key.get_buffer()),
                           body.object_key.length());
      return true;
    }
  } catch (...) {
    // An undecodable profile.
  }
  return false;
}

std::string endpointOf(CORBA::Object_ptr obj) {
  IiopProfile profile;
  if (!firstIiopProfile(obj, profile)) return "";
  return profile.host + ":" + std::to_string(profile.port);
}

}  // namespace ZEBOrb
