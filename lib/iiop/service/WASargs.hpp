// ORB options of an application service (library-internal).
#ifndef ZEB_WASARGS_HPP
#define ZEB_WASARGS_HPP

#include <vector>

// The caller's options, then "-OAipaddr 127.0.0.1" unless one of them is exactly
// "-OAipaddr", then "-OAshm -ORBagent 0 -ORBbackCompat 1" and a null entry.  The
// entries point into argv or into static text.
namespace gateway {

std::vector<char*> buildWASArgs(int argc, char** argv);

}  // namespace gateway

#endif // ZEB_WASARGS_HPP
