// The ORB calls the naming service makes beyond its servants' own.
#ifndef ZEB_NAMING_ORB_HPP
#define ZEB_NAMING_ORB_HPP

#include <omniORB4/CORBA.h>

#include <string>

namespace zebnaming {

// The process's ORB (orbinit with no arguments). Not duplicated.
CORBA::ORB_ptr orb();
// The ORB's text for a reference; empty when the ORB gives none.
std::string stringify(CORBA::Object_ptr obj);

}  // namespace zebnaming

#endif
