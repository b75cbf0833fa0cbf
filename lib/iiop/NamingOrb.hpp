// The ORB pieces the naming service serves its contexts with: the process's ORB and the
// persistent object adapter under which named contexts keep their object names (and so
// their references, on a fixed endpoint) across restarts.
#ifndef ZEB_NAMING_ORB_HPP
#define ZEB_NAMING_ORB_HPP

#include <omniORB4/CORBA.h>

#include <string>

namespace zebnaming {

// The process's ORB (initialised without options when nobody did before). Not duplicated.
CORBA::ORB_ptr orb();
// The adapter of named servants: persistent, object ids chosen by us, active. Not duplicated.
PortableServer::POA_ptr namedPOA();
// The root adapter, active; unnamed servants are activated there. Not duplicated.
PortableServer::POA_ptr rootPOA();
// The ORB's text for a reference; empty when the ORB gives none.
std::string stringify(CORBA::Object_ptr obj);

}  // namespace zebnaming

#endif
