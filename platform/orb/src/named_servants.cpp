/*
 * Keeps borrowed servant pointers in hash shards, each under its own mutex, and looks the servant
 * up again for each request. preinvoke counts the call on the servant and passes it on as the
 * cookie; postinvoke counts down through that cookie without the map, so a servant removed during
 * a call is still released. A servant must therefore outlive both its entry and its count.
 */
#include "named_servants.hpp"

#include "orb/servant.hpp"

namespace ZEBOrb {
namespace {

std::string keyOf(const PortableServer::ObjectId& id)
{
    // The length is passed along because an id may hold zero octets, which would otherwise end the
    // key early.
    return std::string(reinterpret_cast<const char*>(id.get_buffer()), id.length());
}

}  // namespace

NamedServants::Shard& NamedServants::shardOf(const std::string& key)
{
    return shards_[std::hash<std::string>()(key) % kShards];
}

bool NamedServants::add(const PortableServer::ObjectId& id, ServantIdentity* obj)
{
    std::string key = keyOf(id);
    Shard& shard = shardOf(key);
    std::lock_guard<std::mutex> hold(shard.mutex);
    // emplace leaves an existing entry as it is, so a second add under one id gives false, even
    // for the same servant.
    return shard.byId.emplace(std::move(key), obj).second;
}

void NamedServants::remove(const PortableServer::ObjectId& id, ServantIdentity* obj)
{
    const std::string key = keyOf(id);
    Shard& shard = shardOf(key);
    std::lock_guard<std::mutex> hold(shard.mutex);
    auto it = shard.byId.find(key);
    // The pointer is compared so that a servant which never got this id cannot take out the one
    // holding it.
    if (it != shard.byId.end() && it->second == obj)
        shard.byId.erase(it);
}

ServantIdentity* NamedServants::find(const PortableServer::ObjectId& id)
{
    const std::string key = keyOf(id);
    Shard& shard = shardOf(key);
    std::lock_guard<std::mutex> hold(shard.mutex);
    auto it = shard.byId.find(key);
    return it == shard.byId.end() ? nullptr : it->second;
}

PortableServer::Servant NamedServants::preinvoke(const PortableServer::ObjectId& oid,
                                                 PortableServer::POA_ptr, const char*,
                                                 Cookie& the_cookie)
{
    const std::string key = keyOf(oid);
    Shard& shard = shardOf(key);
    std::lock_guard<std::mutex> hold(shard.mutex);
    auto it = shard.byId.find(key);
    if (it == shard.byId.end())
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
