// SPProxySets.hpp - caches that keep one proxy per remote request or context object,
// so a service does not pile up references when the web server calls it again
// through the same pooled request object.  Entries live as long as their set.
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

class RequestElement {
public:
    explicit RequestElement(ostrel::ZEB::HttpServerRequest_ptr obj);
    ~RequestElement();
    RequestElement(const RequestElement&) = delete;
    RequestElement& operator=(const RequestElement&) = delete;
    bool operator==(ostrel::ZEB::HttpServerRequest_ptr other) const;
    ostrel::ZEB::HttpServerRequest_ptr _obj;
};

class SPContextSet {
public:
    SPContextSet();
    ~SPContextSet();
    SPContextSet(const SPContextSet&) = delete;
    SPContextSet& operator=(const SPContextSet&) = delete;
    // The cached reference equivalent to obj, caching a duplicate of obj first when
    // there is none.  The answer stays owned by the set.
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

class SPRequestSet {
public:
    SPRequestSet();
    ~SPRequestSet();
    SPRequestSet(const SPRequestSet&) = delete;
    SPRequestSet& operator=(const SPRequestSet&) = delete;
    ostrel::ZEB::HttpServerRequest_ptr append(ostrel::ZEB::HttpServerRequest_ptr obj);
    std::size_t size();

private:
    std::list<std::unique_ptr<RequestElement>> _SessionList;
    std::unique_ptr<ZEBCriticalSectionBase> _crtsec;
};

// The process-wide cache of server-context proxies, shared by every service.
extern SPContextSet _ContextList;

#endif // ZEB_SPPROXYSETS_HPP
