// The BOA-style adapter: named servants in a persistent POA with user ids
// (object id = object name) found by a servant locator, unnamed ones in the
// root POA.
#include "orb/boa.hpp"

#include <omniORB4/internal/omniIdentity.h>

#include <atomic>
#include <string>

#include "named_servants.hpp"
#include "orb/log.hpp"
#include "orb/servant.hpp"

namespace ZEBOrb {

namespace {
std::mutex g_boaMutex;
// Set once, under the mutex, and never changed after: read without it. Lives until the
// process ends.
std::atomic<BOA*> g_boa{nullptr};
}  // namespace

BOA::BOA(CORBA::ORB_ptr orb) : orb_(CORBA::ORB::_duplicate(orb)) {
  CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
  root_ = PortableServer::POA::_narrow(obj.in());
  PortableServer::POAManager_var manager = root_->the_POAManager();

  // Named servants come and go with every pooled request: a map lookup per call
  // instead of an activation and a deactivation in the POA per request (those
  // serialise on the ORB's locks under load).
  CORBA::PolicyList policies;
  policies.length(4);
  policies[0] = root_->create_lifespan_policy(PortableServer::PERSISTENT);
  policies[1] = root_->create_id_assignment_policy(PortableServer::USER_ID);
  policies[2] = root_->create_request_processing_policy(PortableServer::USE_SERVANT_MANAGER);
  policies[3] = root_->create_servant_retention_policy(PortableServer::NON_RETAIN);
  named_ = root_->create_POA("ZEB", manager.in(), policies);
  for (CORBA::ULong i = 0; i < policies.length(); ++i) policies[i]->destroy();
  servants_ = new NamedServants;
  named_->set_servant_manager(servants_);

  // Calls are served from the start, also before impl_is_ready.
  manager->activate();
}

RegistrationScope BOA::scope() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return scope_;
}

void BOA::scope(RegistrationScope s) {
  std::lock_guard<std::mutex> hold(mutex_);
  scope_ = s;
}

void BOA::obj_is_ready(ServantIdentity* obj, ImplementationDef*) {
  if (!obj) throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  std::lock_guard<std::mutex> hold(obj->mutex_);
  if (obj->ready_) return;
  if (obj->named_) {
    {
      std::lock_guard<std::mutex> refs(obj->refMutex_);
      if (obj->adapterRefs_ > 0) {
        // Calls under an earlier id still run (serveUnder after a retire that gave up
        // waiting, or from within its own call).
        std::string line = "servant \"" + obj->name_ + "\" is still in service under another id";
        logLine(line.c_str());
        throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
      }
    }
    if (!servants_->add(obj->oid_, obj)) {
      std::string line = "another servant is already ready under the name \"" + obj->name_ + "\"";
      logLine(line.c_str());
      throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
    }
    obj->ready_ = true;
    obj->deactivated_ = false;
    return;
  }
  try {
    PortableServer::ObjectId_var oid = root_->activate_object(obj->_servant());
    obj->oid_ = oid.in();
    obj->ready_ = true;
    obj->deactivated_ = false;
  } catch (const PortableServer::POA::ServantAlreadyActive&) {
    // Made ready implicitly by a reference taken before: find its id.
    PortableServer::ObjectId_var oid = root_->servant_to_id(obj->_servant());
    obj->oid_ = oid.in();
    obj->ready_ = true;
    obj->deactivated_ = false;
  }
}

ServantIdentity* BOA::namedServant(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) return nullptr;
  try {
    PortableServer::ObjectId_var oid = named_->reference_to_id(obj);
    // The same key in another process's reference is not this process's object.
    if (!obj->_PR_getobj()->_identity()->inThisAddressSpace()) return nullptr;
    return servants_->find(oid.in());
  } catch (const CORBA::Exception&) {
    return nullptr;  // another adapter's object
  }
}

void BOA::deactivate_obj(ServantIdentity* obj) {
  if (!obj) return;
  std::string name = obj->name_;
  bool wasReady = obj->isReady();
  obj->deactivate();
  if (!wasReady || !obj->named_) return;
  std::unique_ptr<ImplementationDef> impl;
  Activator* activator = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = activators_.find(name);
    if (it != activators_.end()) activator = it->second.get();
  }
  if (activator) {
    ImplementationDef def(name.c_str());
    activator->deactivate(obj, &def);
  }
}

void BOA::impl_is_ready(const char* name, Activator* activator, CORBA::Boolean block) {
  if (activator) {
    std::lock_guard<std::mutex> hold(mutex_);
    activators_[name ? name : ""].reset(activator);
  }
  if (block) impl_is_ready(static_cast<ImplementationDef*>(nullptr));
}

void BOA::impl_is_ready(ImplementationDef*) { orb_->run(); }

BOA* BOA_init(CORBA::ORB_ptr orb, int&, char**, const char*) {
  if (BOA* boa = g_boa.load(std::memory_order_acquire)) return boa;
  std::lock_guard<std::mutex> hold(g_boaMutex);
  BOA* boa = g_boa.load(std::memory_order_relaxed);
  if (!boa) {
    boa = new BOA(CORBA::is_nil(orb) ? theORB() : orb);
    g_boa.store(boa, std::memory_order_release);
  }
  return boa;
}

BOA* theBOA() {
  // A BOA is only made on a started ORB, so once there is one the ORB need not be asked.
  if (BOA* boa = g_boa.load(std::memory_order_acquire)) return boa;
  int count = 0;
  return BOA_init(theORB(), count, nullptr);
}

char* _interface_name(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
  if (obj->_non_existent()) throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  return CORBA::string_dup(obj->_PR_getobj()->_mostDerivedRepoId());
}

}  // namespace ZEBOrb
