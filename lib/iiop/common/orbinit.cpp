#include "iiop/orbinit.hpp"

#include "orb/boa.hpp"

namespace {
CORBA::ORB_ptr g_orb = nullptr;  // the process's ORB; never released
}

CORBA::ORB_ptr orbinit(int argc, char** argv) {
  if (!g_orb) g_orb = ZEBOrb::ORB_init(argc, argv);
  return g_orb;
}
