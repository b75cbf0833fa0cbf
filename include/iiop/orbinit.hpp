// The process's single ORB.
#ifndef ZEB_IIOP_ORBINIT_HPP
#define ZEB_IIOP_ORBINIT_HPP

#include <omniORB4/CORBA.h>

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

// On the first call starts the ORB with the given count and vector (gateway
// and vendor options are translated, see the ORB layer); every later call
// answers the same ORB and ignores its arguments. The ORB lives until the
// process ends: do not release the answer.
CORBA::ORB_ptr orbinit(int argc, char** argv);

#pragma GCC visibility pop

#endif
