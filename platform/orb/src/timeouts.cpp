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

std::string endpointOf(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj) || obj->_PR_getobj() == nullptr) return "";
  try {
    omniIOR_var ior(obj->_PR_getobj()->_getIOR());
    const IOP::TaggedProfileList& profiles = ior->iopProfiles();
    for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
      if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
      IIOP::ProfileBody body;
      IIOP::unmarshalProfile(profiles[i], body);
      const char* host = body.address.host;
      return std::string(host != nullptr ? host : "") + ":" + std::to_string(body.address.port);
    }
  } catch (...) {
    // An undecodable profile: no address to name.
  }
  return "";
}

}  // namespace ZEBOrb
