// BOA-style object adapter over omniORB's POA: one ORB and one adapter per
// process, named servants made ready, implementation-ready calls, activators.
#ifndef ZEB_ORB_BOA_HPP
#define ZEB_ORB_BOA_HPP

#include <omniORB4/CORBA.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

namespace ZEBOrb {

class ServantIdentity;
class NamedServants;

// Starts the process's ORB from a vector of gateway/vendor options, translated
// first (orb/options.hpp; each dropped option gives one log line). A later
// call answers the same ORB and ignores its arguments. The answer is a new
// reference (release it or keep it forever). Never aborts on bad options:
// options omniORB still rejects are logged and left out.
CORBA::ORB_ptr ORB_init(int& argc, char** argv);

// The process's ORB, started with no options when nothing started it yet.
// Borrowed: do not release.
CORBA::ORB_ptr theORB();

enum RegistrationScope { SCOPE_GLOBAL = 0, SCOPE_LOCAL = 1 };

// Names the implementation an activator serves (the object name).
class ImplementationDef {
 public:
  explicit ImplementationDef(const char* object_name)
      : name_(object_name ? object_name : "") {}
  const char* object_name() const { return name_.c_str(); }

 private:
  std::string name_;
};

// Activator of a named implementation (impl_is_ready(name, activator, ...)).
// The adapter keeps it and calls deactivate when an object of that name is
// taken out of service with deactivate_obj. It never calls activate: every
// servant of this system is made ready by its creator, and a call for a named
// object that is not ready gets OBJECT_NOT_EXIST (what an activator answering
// nil gives).
class Activator {
 public:
  virtual ~Activator() = default;
  virtual ServantIdentity* activate(ImplementationDef* impl) = 0;
  virtual void deactivate(ServantIdentity* obj, ImplementationDef* impl) = 0;
};

// The process's object adapter. The adapter accepts calls from the moment it
// exists: no call waits for impl_is_ready.
class BOA {
 public:
  // Registration scope: kept and answered, no other effect (there is no
  // location agent).
  RegistrationScope scope() const;
  void scope(RegistrationScope s);

  // The servant accepts calls from now on. A named servant is served under its
  // name as object id (persistent: a servant recreated under the same name on
  // the same port answers references made before). Making a ready servant
  // ready again does nothing. Another servant already ready under the same
  // name: OBJ_ADAPTER. `impl` is not used.
  void obj_is_ready(ServantIdentity* obj, ImplementationDef* impl = nullptr);

  // Takes a servant out of service (its destructor does this too).
  void deactivate_obj(ServantIdentity* obj);

  // Keeps `activator` (the adapter takes ownership; a second one for the same
  // name replaces the first) for objects named `name`; returns at once unless
  // `block` is true, then serves like impl_is_ready(nullptr).
  void impl_is_ready(const char* name, Activator* activator, CORBA::Boolean block = 1);

  // Serves requests until the ORB is shut down; does not return while serving.
  void impl_is_ready(ImplementationDef* impl = nullptr);

  // The named servant of this process a reference designates while it is in
  // service, or null (another process's object, an unnamed one, or none in
  // service under its id). Borrowed.
  ServantIdentity* namedServant(CORBA::Object_ptr obj);

  // The POAs underneath (borrowed): named servants are found by object id in a
  // persistent POA with user ids and a servant locator (no activation, so its
  // reference_to_servant and the like do not apply); unnamed ones live in the
  // root POA (implicit activation).
  PortableServer::POA_ptr namedPOA() const { return named_.in(); }
  PortableServer::POA_ptr rootPOA() const { return root_.in(); }

 private:
  friend BOA* BOA_init(CORBA::ORB_ptr, int&, char**, const char*);
  friend class ServantIdentity;
  explicit BOA(CORBA::ORB_ptr orb);

  CORBA::ORB_var orb_;
  PortableServer::POA_var root_;
  PortableServer::POA_var named_;
  NamedServants* servants_ = nullptr;  // the named POA's locator; lives as long as the process
  mutable std::mutex mutex_;
  RegistrationScope scope_ = SCOPE_GLOBAL;
  std::map<std::string, std::unique_ptr<Activator>> activators_;
};

using BOA_ptr = BOA*;

// Answers the process's one adapter (created on the first call); the
// arguments are ignored (the ORB took its options already). Never delete it.
BOA* BOA_init(CORBA::ORB_ptr orb, int& argc, char** argv, const char* boa_id = nullptr);

// The process's adapter, created on first use. Never delete it.
BOA* theBOA();

// Stands in for the original ORB's _interface_name(): one remote call that
// raises the ORB's system exceptions when the object cannot be reached
// (TRANSIENT, COMM_FAILURE, ...) and OBJECT_NOT_EXIST when its server no
// longer has it. Answers the repository id the reference carries (an ORB
// string the caller frees).
char* _interface_name(CORBA::Object_ptr obj);

}  // namespace ZEBOrb

// Names the callers of the original adapter use.
using VISEXT_Activator = ZEBOrb::Activator;
using CORBA_ImplementationDef = ZEBOrb::ImplementationDef;

#pragma GCC visibility pop

#endif
