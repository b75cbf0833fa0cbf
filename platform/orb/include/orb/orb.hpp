// The ORB layer in one include: ORB start, object adapter, named servants.
#ifndef ZEB_ORB_ORB_HPP
#define ZEB_ORB_ORB_HPP

#include "orb/boa.hpp"
#include "orb/log.hpp"
#include "orb/options.hpp"
#include "orb/servant.hpp"
#include "orb/timeouts.hpp"

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

#pragma GCC visibility pop

#endif
