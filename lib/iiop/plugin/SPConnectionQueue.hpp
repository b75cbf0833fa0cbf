// Pooled references to one application service, most recently used first. A request
// thread parks the reference it gave back in its own slot and takes it again first, so
// steady traffic takes no lock.
#ifndef ZEB_LIB_IIOP_SPCONNECTIONQUEUE_HPP
#define ZEB_LIB_IIOP_SPCONNECTIONQUEUE_HPP

#include "iiop/HttpServer.hpp"
#include "plugin/ThreadSlots.hpp"

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

class ZEBCriticalSectionBase;

namespace gateway {
struct OwnTarget;
}  // namespace gateway

// Looks a service name up in the naming service ("WAS/<name>"); a new reference owned by
// the caller, nil when the name does not resolve.
using ServiceResolver = CORBA::Object_ptr (*)(const char* name);

// Idle lifetime of a pooled reference in seconds (server-wide setting ZEBConnTimeout).
extern "C" int CONNECTION_TIMEOUT;
// Failure count at which a pooled reference is dropped instead of reused.
extern "C" unsigned int CONNECTION_COUNT_LIMIT;

// One pooled reference to a service; owns the reference, which carries the gateway's
// call limit (ZEBCallTimeout) from its making on.
class WebAppService {
public:
    explicit WebAppService(ostrel::ZEB::WebApplicationBasicService_ptr obj);
    // Its own connections (plugin/OwnConnection) are not kept once it is gone.
    ~WebAppService();
    WebAppService(const WebAppService&) = delete;
    WebAppService& operator=(const WebAppService&) = delete;

    unsigned incrCount() { return _count++; }
    unsigned getCount() const { return _count; }
    void timeStamp() { _lastAccessTime = std::time(nullptr); }
    void setTimeStamp(std::time_t t) { _lastAccessTime = t; }
    std::time_t getTimeStamp() const { return _lastAccessTime; }
    ostrel::ZEB::WebApplicationBasicService_ptr operator()() const { return _obj.in(); }
    // Where the own connection sends its calls; read from the reference on first use,
    // by the thread that holds it.
    const std::shared_ptr<gateway::OwnTarget>& ownTarget();

private:
    ostrel::ZEB::WebApplicationBasicService_var _obj;
    std::shared_ptr<gateway::OwnTarget> _own;
    unsigned _count;
    std::time_t _lastAccessTime;
};

// Lock order: the connection table's lock (SPConnList) before a queue's lock; a queue
// lock is held for one list operation only, never across a lookup or a remote call.
class SPConnectionQueue {
public:
    explicit SPConnectionQueue(ServiceResolver resolve);
    ~SPConnectionQueue();
    SPConnectionQueue(const SPConnectionQueue&) = delete;
    SPConnectionQueue& operator=(const SPConnectionQueue&) = delete;

    // The reference this thread released last, else the most recently released one, or
    // a new one for "WAS/<name>"; null when the name no longer resolves to a service.
    WebAppService* Acquire(const char* name);
    // Gives a reference back: pooled when it never failed, else deleted. Null is ignored.
    void Release(WebAppService* ws);
    // Drops every pooled reference idle longer than CONNECTION_TIMEOUT seconds.
    void clobberOldConns();
    // Same, measured against the given time (the sweep takes the time once).
    void clobberOldConns(std::time_t now);
    std::size_t entries();
    void Lock();
    void Unlock();

private:
    std::vector<WebAppService*> _q;  // owned; the back is the head (most recent)
    gateway::ThreadSlots<WebAppService> _parked;  // owned, like _q
    std::unique_ptr<ZEBCriticalSectionBase> _crtsec;
    ServiceResolver _resolve;
};

// Holds one reference of a queue for a scope and gives it back at its end.
class SafeConn {
public:
    SafeConn(SPConnectionQueue& q, const char* name) : _req(q.Acquire(name)), _q(q) {}
    ~SafeConn() { _q.Release(_req); }
    SafeConn(const SafeConn&) = delete;
    SafeConn& operator=(const SafeConn&) = delete;

    void BattleDamage() { if (_req) _req->incrCount(); }
    bool taken() const { return _req != nullptr; }
    // True when the reference was made by this Acquire (the pool was empty): a new
    // reference carries no time stamp until it is first given back.
    bool fresh() const { return _req != nullptr && _req->getTimeStamp() == 0; }
    ostrel::ZEB::WebApplicationBasicService_ptr operator()() const
    {
        return _req ? (*_req)() : ostrel::ZEB::WebApplicationBasicService::_nil();
    }
    WebAppService* service() const { return _req; }

private:
    WebAppService* _req;
    SPConnectionQueue& _q;
};

#endif
