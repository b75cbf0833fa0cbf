// Named servants: the skeleton bases of the gateway's interfaces derive from
// NamedServant, whose constructors name the object like the original ORB's
// skeletons did.
#ifndef ZEB_ORB_SERVANT_HPP
#define ZEB_ORB_SERVANT_HPP

#include <omniORB4/CORBA.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "orb/boa.hpp"

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

namespace ZEBOrb {

// Name, object id and activation state of one servant. Not copyable.
class ServantIdentity {
 public:
  // Unnamed (null or no name): served in the root POA under a system id,
  // activated implicitly the first time a reference is made or by obj_is_ready.
  explicit ServantIdentity(const char* object_name);
  // Named with an explicit object id; a trailing NUL octet of `id` is dropped,
  // so (name, id made from name with its terminator) is the object (name).
  ServantIdentity(const char* object_name, const CORBA::OctetSeq& id);
  virtual ~ServantIdentity();
  ServantIdentity(const ServantIdentity&) = delete;
  ServantIdentity& operator=(const ServantIdentity&) = delete;

  // The creation name; "" for an unnamed servant. Borrowed.
  const char* _object_name() const { return name_.c_str(); }
  bool isNamed() const { return named_; }
  bool isReady() const;

  // This object as a PortableServer servant.
  virtual PortableServer::Servant _servant() = 0;

  // Takes the servant out of service, then waits until the adapter has let go of it
  // (calls in progress on other threads finish first; at most 60 s, then a log line).
  // The destructor of every class that implements a servant's operations calls it
  // first, while those operations and the members they use still exist: a call that
  // arrives or is still running once a derived part is gone would reach a
  // half-destroyed object. NamedServant's destructor names, in the log, a servant
  // still in service by then. Calling it again does nothing.
  void retire();

  // A named servant that takes a new object id for each use (the gateway's pooled
  // request servants): serves it under `id` from now on. It must be out of service
  // (never made ready, or retired); references made for an earlier id answer
  // OBJECT_NOT_EXIST. Raises BAD_INV_ORDER for an unnamed servant or one in service,
  // and what obj_is_ready raises.
  void serveUnder(const std::string& id);

  protected:
  // A new reference to this object with the given repository id. Named: made
  // from the object id, also while not ready (calls then get OBJECT_NOT_EXIST).
  // Unnamed: activates the servant in the root POA when not yet active.
  CORBA::Object_ptr makeReference(const char* repoId);
  // Takes the servant out of service (calls in progress still finish).
  void deactivate();
  // For NamedServant's destructor: retire(), with a log line when the servant was
  // still in service (its class's destructor did not retire it).
  void retireLate();
  // The adapter's references to the servant (PortableServer _add_ref and
  // _remove_ref); they do not own the servant.
  void adapterRefAdded();
  void adapterRefRemoved();

 private:
  friend class BOA;
  friend class NamedServants;
  std::string name_;
  bool named_ = false;
  PortableServer::ObjectId oid_;
  bool inOwnCall();
  mutable std::mutex mutex_;
  bool ready_ = false;        // under mutex_, with oid_ of an unnamed servant
  bool deactivated_ = false;  // under mutex_: taken out of service by the layer
  std::mutex refMutex_;
  std::condition_variable refsGone_;
  unsigned adapterRefs_ = 0;  // under refMutex_
};

// Skel: an omniORB POA skeleton (POA_ostrel::ZEB::HttpServerRequest);
// Obj: its interface (ostrel::ZEB::HttpServerRequest).
// The servant's lifetime belongs to whoever created it; the adapter never deletes
// it. A class deriving from NamedServant calls retire() first in its destructor.
template <class Skel, class Obj>
class NamedServant : public Skel, public ServantIdentity {
 public:
  explicit NamedServant(const char* object_name = nullptr) : ServantIdentity(object_name) {}
  NamedServant(const char* object_name, const CORBA::OctetSeq& id)
      : ServantIdentity(object_name, id) {}
  // Too late to wait for calls here: the derived parts are gone (see retire()).
  ~NamedServant() override { retireLate(); }

  // A new reference to this object (the caller releases it).
  typename Obj::_ptr_type _this() {
    CORBA::Object_var obj = makeReference(Obj::_PD_repoId);
    return Obj::_unchecked_narrow(obj.in());
  }

  PortableServer::Servant _servant() override { return this; }

  PortableServer::POA_ptr _default_POA() override {
    return PortableServer::POA::_duplicate(isNamed() ? theBOA()->namedPOA()
                                                     : theBOA()->rootPOA());
  }
  // Lifetime is the creator's, not the POA's; the count only lets the
  // destructor wait until the POA has let go.
  void _add_ref() override { adapterRefAdded(); }
  void _remove_ref() override { adapterRefRemoved(); }
};

}  // namespace ZEBOrb

#pragma GCC visibility pop

#endif
