// SPProxySets.hpp - the cache of server-context proxies: one proxy per web server
// context object, so repeated requests from one web server share it.  It holds at most
// kMaxContexts of them (one per web server process a service has served, so a service
// that outlives many restarts of its web servers drops the oldest).  Request proxies are
// not cached: each request comes through a request object of its own.
#ifndef ZEB_SPPROXYSETS_HPP
#define ZEB_SPPROXYSETS_HPP

#include "iiop/HttpServer.hpp"
#include "common/ZEBCrtSec.hpp"

#include <list>
#include <memory>
#include <mutex>

class ContextElement {
public:
    explicit ContextElement(ostrel::ZEB::HttpServerContext_ptr obj);   // duplicates obj
    ~ContextElement();                                                 // releases it
    ContextElement(const ContextElement&) = delete;
    ContextElement& operator=(const ContextElement&) = delete;
    bool operator==(ostrel::ZEB::HttpServerContext_ptr other) const;
    ostrel::ZEB::HttpServerContext_ptr _obj;
};

class SPContextSet {
public:
    static constexpr std::size_t kMaxContexts = 16;

    SPContextSet();
    ~SPContextSet();
    SPContextSet(const SPContextSet&) = delete;
    SPContextSet& operator=(const SPContextSet&) = delete;
    // The cached reference equivalent to obj, caching a duplicate of obj first when
    // there is none (dropping the oldest when kMaxContexts are held).  The answer is a
    // new reference (the caller releases it), so a proxy dropped meanwhile stays valid
    // for whoever holds it.
    ostrel::ZEB::HttpServerContext_ptr append(ostrel::ZEB::HttpServerContext_ptr obj);
    std::size_t size();

private:
    ZEBCriticalSectionBase& lock();

    std::list<std::unique_ptr<ContextElement>> _ContextList;
    // Guards the list.  Made on first use, so loading the library (which constructs
    // the process-wide set) does not start the portable runtime.
    std::unique_ptr<ZEBCriticalSectionBase> _crtsec;
    std::once_flag _crtsecMade;
};

// The process-wide cache of server-context proxies, shared by every service.
extern SPContextSet _ContextList;

#endif // ZEB_SPPROXYSETS_HPP
