#include "orb/servant.hpp"

#include <chrono>
#include <string>

#include "named_servants.hpp"
#include "orb/log.hpp"

namespace ZEBOrb {
namespace {

PortableServer::ObjectId idFromBytes(const CORBA::Octet* bytes, CORBA::ULong n) {
  PortableServer::ObjectId oid;
  oid.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) oid[i] = bytes[i];
  return oid;
}

}  // namespace

ServantIdentity::ServantIdentity(const char* object_name)
    : name_(object_name ? object_name : ""), named_(!name_.empty()) {
  if (named_)
    oid_ = idFromBytes(reinterpret_cast<const CORBA::Octet*>(name_.data()),
                       static_cast<CORBA::ULong>(name_.size()));
}

ServantIdentity::ServantIdentity(const char* object_name, const CORBA::OctetSeq& id)
    : name_(object_name ? object_name : "") {
  CORBA::ULong n = id.length();
  if (n > 0 && id[n - 1] == 0) --n;
  if (n > 0) {
    named_ = true;
    oid_ = idFromBytes(id.get_buffer(), n);
  } else if (!name_.empty()) {
    named_ = true;
    oid_ = idFromBytes(reinterpret_cast<const CORBA::Octet*>(name_.data()),
                       static_cast<CORBA::ULong>(name_.size()));
  }
}

ServantIdentity::~ServantIdentity() = default;

bool ServantIdentity::isReady() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return ready_;
}

CORBA::Object_ptr ServantIdentity::makeReference(const char* repoId) {
  BOA* boa = theBOA();
  std::unique_lock<std::mutex> hold(mutex_);
  if (named_) {
      PortableServer::ObjectId oid = oid_;  // serveUnder may change it
      hold.unlock();
      return boa->namedPOA()->create_reference_with_id(oid, repoId);
  }
  if (!ready_) {
    // Never made ready: served from now on (implicit activation).
    PortableServer::ObjectId_var oid;
    try {
      oid = boa->rootPOA()->activate_object(_servant());
    } catch (const PortableServer::POA::ServantAlreadyActive&) {
      oid = boa->rootPOA()->servant_to_id(_servant());  // activated behind the layer's back
    }
    oid_ = oid.in();
    ready_ = true;
    deactivated_ = false;
  }
  return boa->rootPOA()->id_to_reference(oid_);
}

void ServantIdentity::adapterRefAdded() {
  std::lock_guard<std::mutex> hold(refMutex_);
  ++adapterRefs_;
}

void ServantIdentity::adapterRefRemoved() {
  std::lock_guard<std::mutex> hold(refMutex_);
  if (adapterRefs_ > 0 && --adapterRefs_ == 0) refsGone_.notify_all();
}

bool ServantIdentity::inOwnCall() {
  try {
    CORBA::Object_var obj = theORB()->resolve_initial_references("POACurrent");
    PortableServer::Current_var current = PortableServer::Current::_narrow(obj.in());
    PortableServer::Servant servant = current->get_servant();
    servant->_remove_ref();  // get_servant added one
    return servant == _servant();
  } catch (const CORBA::Exception&) {
    return false;  // not in a call (NoContext)
  }
}

void ServantIdentity::deactivate() {
  std::lock_guard<std::mutex> hold(mutex_);
  const bool wasReady = ready_;
  ready_ = false;
  if (!wasReady) {
    // An unnamed servant may have been activated behind the layer's back (the
    // skeleton's own _this() through a base pointer): the root POA then holds
    // it. Not when the layer deactivated it already: asking the root POA for
    // its id would activate it again.
    bool held;
    {
      std::lock_guard<std::mutex> refs(refMutex_);
      held = adapterRefs_ > 0;
    }
    if (named_ || deactivated_ || !held) return;
    try {
      PortableServer::ObjectId_var oid = theBOA()->rootPOA()->servant_to_id(_servant());
      oid_ = oid.in();
    } catch (const CORBA::Exception&) {
      return;
    }
  }
  deactivated_ = true;
  BOA* boa = theBOA();
  if (named_) {
    boa->servants_->remove(oid_, this);
    return;
  }
  try {
    boa->rootPOA()->deactivate_object(oid_);
  } catch (const CORBA::Exception&) {
    // Already gone from the adapter.
  }
}

void ServantIdentity::serveUnder(const std::string& id)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!named_ || ready_)
            throw CORBA::BAD_INV_ORDER(0, CORBA::COMPLETED_NO);
        oid_ = idFromBytes(reinterpret_cast<const CORBA::Octet*>(id.data()),
                           static_cast<CORBA::ULong>(id.size()));
    }
    theBOA()->obj_is_ready(this);
}

void ServantIdentity::retireLate()
{
    bool inService;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        inService = ready_;
    }
    if (!inService) {
        std::lock_guard<std::mutex> refs(refMutex_);
        inService = adapterRefs_ > 0;
    }
    if (inService) {
        std::string line = "servant \"" + name_ +
                           "\" was still in service when its class was destroyed; that class's "
                           "destructor must call retire() first";
        logLine(line.c_str());
    }
    retire();
}

void ServantIdentity::retire() {
  deactivate();
  {
    std::lock_guard<std::mutex> hold(refMutex_);
    if (adapterRefs_ == 0) return;  // the adapter holds it no more
  }
  if (inOwnCall()) {
    std::string line = "servant \"" + name_ + "\" destroyed during its own call";
    logLine(line.c_str());
    return;
  }
  // The POA lets go once calls in progress have finished; deleting the servant
  // before that would leave the POA with a dangling servant.
  std::unique_lock<std::mutex> hold(refMutex_);
  if (!refsGone_.wait_for(hold, std::chrono::seconds(60), [&] { return adapterRefs_ == 0; })) {
    std::string line = "servant \"" + name_ + "\" still has calls in progress after 60 s";
    logLine(line.c_str());
  }
}

}  // namespace ZEBOrb
