#include "named_servants.hpp"

#include "orb/servant.hpp"

namespace ZEBOrb {
namespace {

std::string keyOf(const PortableServer::ObjectId& id)
{
    return std::string(reinterpret_cast<const char*>(id.get_buffer()), id.length());
}

}  // namespace

bool NamedServants::add(const PortableServer::ObjectId& id, ServantIdentity* obj)
{
    std::lock_guard<std::mutex> hold(mutex_);
    return byId_.emplace(keyOf(id), obj).second;
}

void NamedServants::remove(const PortableServer::ObjectId& id, ServantIdentity* obj)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = byId_.find(keyOf(id));
    if (it != byId_.end() && it->second == obj)
        byId_.erase(it);
}

ServantIdentity* NamedServants::find(const PortableServer::ObjectId& id)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = byId_.find(keyOf(id));
    return it == byId_.end() ? nullptr : it->second;
}

PortableServer::Servant NamedServants::preinvoke(const PortableServer::ObjectId& oid,
                                                 PortableServer::POA_ptr, const char*,
                                                 Cookie& the_cookie)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = byId_.find(keyOf(oid));
    if (it == byId_.end())
        throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
    // Counted before the map lets go: remove() and then a wait for the count see it.
    ServantIdentity* obj = it->second;
    obj->adapterRefAdded();
    the_cookie = obj;
    return obj->_servant();
}

void NamedServants::postinvoke(const PortableServer::ObjectId&, PortableServer::POA_ptr,
                               const char*, Cookie the_cookie, PortableServer::Servant)
{
    static_cast<ServantIdentity*>(the_cookie)->adapterRefRemoved();
}

}  // namespace ZEBOrb
