#include "orb/servant.hpp"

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
  if (named_) return boa->namedPOA()->create_reference_with_id(oid_, repoId);
  std::lock_guard<std::mutex> hold(mutex_);
  if (!ready_) {
    // Never made ready: served from now on (implicit activation).
    PortableServer::ObjectId_var oid = boa->rootPOA()->activate_object(_servant());
    oid_ = oid.in();
    ready_ = true;
  }
  return boa->rootPOA()->id_to_reference(oid_);
}

void ServantIdentity::retire() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!ready_) return;
  ready_ = false;
  BOA* boa = theBOA();
  try {
    (named_ ? boa->namedPOA() : boa->rootPOA())->deactivate_object(oid_);
  } catch (const CORBA::Exception&) {
    // Already gone from the adapter: nothing left to do.
  }
}

}  // namespace ZEBOrb
