// The named servants in service, by object id: the servant locator of the adapter's
// persistent POA. A call is served only under the id its servant is in service under
// now; any other id of that POA answers OBJECT_NOT_EXIST. Putting a servant in service
// or taking it out is a map update, not a POA activation.
#ifndef ZEB_ORB_NAMED_SERVANTS_HPP
#define ZEB_ORB_NAMED_SERVANTS_HPP

#include <omniORB4/CORBA.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace ZEBOrb {

class ServantIdentity;

class NamedServants : public PortableServer::ServantLocator {
public:
    // Serves `obj` under `id` from now on; false when another servant is in service
    // under `id`.
    bool add(const PortableServer::ObjectId& id, ServantIdentity* obj);
    // Serves nothing under `id` any more when `obj` is in service under it. Calls in
    // progress finish; the servant counts them (ServantIdentity::adapterRefs_).
    void remove(const PortableServer::ObjectId& id, ServantIdentity* obj);
    // The servant in service under `id`, or null. Borrowed.
    ServantIdentity* find(const PortableServer::ObjectId& id);

    // Each call counts on its servant from preinvoke to postinvoke, so retire() can
    // wait for it.
    PortableServer::Servant preinvoke(const PortableServer::ObjectId& oid,
                                      PortableServer::POA_ptr adapter, const char* operation,
                                      Cookie& the_cookie) override;
    void postinvoke(const PortableServer::ObjectId& oid, PortableServer::POA_ptr adapter,
                    const char* operation, Cookie the_cookie,
                    PortableServer::Servant the_servant) override;

private:
    // Split by id, so request threads that take and give back servants at the same time
    // seldom wait for one another.
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, ServantIdentity*> byId;  // under mutex
    };
    static constexpr std::size_t kShards = 32;
    Shard& shardOf(const std::string& key);
    Shard shards_[kShards];
};

}  // namespace ZEBOrb

#endif
