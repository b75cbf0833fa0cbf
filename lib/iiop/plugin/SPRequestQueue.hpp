// The pool of request servants: made at start-up, taken for one forwarded request and
// given back; it grows on demand and never blocks. A request thread parks the servant it
// gave back in its own slot and takes that one again first, so steady traffic takes no
// lock; the pool's list behind the slots holds the rest.
//
// A servant is in service only while it is taken, and each time under an object key of
// its own: its object name (server id, number, start time) followed by 128 random bits
// from the system's random source. A peer can guess no key, and a reference handed out
// for one request reaches nothing once that request has ended (OBJECT_NOT_EXIST), even
// when the same servant serves the next.
#ifndef ZEB_LIB_IIOP_SPREQUESTQUEUE_HPP
#define ZEB_LIB_IIOP_SPREQUESTQUEUE_HPP

#include "iiop/HttpServer.hpp"
#include "plugin/ThreadSlots.hpp"

#include <memory>
#include <string>
#include <vector>

class IiopRequest;
class ZEBCriticalSectionBase;

namespace gateway {

// A pooled servant and, while it is taken, the reference of its current key as it is
// passed to services (marshalled; empty while it is pooled) and, made only when asked
// for, as an ORB reference.
struct PooledRequest {
    std::unique_ptr<IiopRequest> servant;
    std::string ior;
    ostrel::ZEB::HttpServerRequest_var reference;
    unsigned number;
};

}  // namespace gateway

class SPRequestQueue {
public:
    // Makes n servants (none when n <= 0) named after serverId.
    SPRequestQueue(int n, const char* serverId);
    // Deletes the pooled servants; those taken out at that moment are not touched.
    ~SPRequestQueue();
    SPRequestQueue(const SPRequestQueue&) = delete;
    SPRequestQueue& operator=(const SPRequestQueue&) = delete;

    // The servant this thread released last, else the most recently released one, else a
    // new one, in service under a new key; null only when memory, the random source or the
    // object adapter fails (logged).
    gateway::PooledRequest* Acquire();
    // Takes a servant out of service (calls in progress on it finish first) and puts it
    // back; null is ignored.
    void Release(gateway::PooledRequest* r);
    // Takes a taken servant out of service under its key (calls in progress finish first)
    // and serves it under a new one; false (logged) when that fails.
    static bool renew(gateway::PooledRequest* r);

    std::size_t entries();
    unsigned watermark();

    // Object name of servant number n: the server id, the number in 10 and the time in
    // 14 right-aligned columns.
    static std::string objectName(const char* serverId, unsigned n, long now);
    // A new object key for a servant of that name: the name and 32 random hexadecimal
    // digits.
    static std::string newKey(const char* objectName);

private:
    gateway::PooledRequest* make();
    static void serve(gateway::PooledRequest* r);
    // Takes it out of service (calls in progress finish first) and forgets its reference.
    static void unserve(gateway::PooledRequest* r);

    std::vector<gateway::PooledRequest*> _q;  // owned; the back is the most recently released
    gateway::ThreadSlots<gateway::PooledRequest> _parked;  // owned, like _q
    std::unique_ptr<ZEBCriticalSectionBase> _crtsec;
    unsigned _watermark;
    std::string _serverId;
};

// Holds one pooled servant for the scope of one request; gives it back with its
// result code reset to 0, or, once retired, unbinds and deletes it.
class SafeReq {
public:
    explicit SafeReq(SPRequestQueue& q) : _req(q.Acquire()), _q(q) {}
    ~SafeReq();
    SafeReq(const SafeReq&) = delete;
    SafeReq& operator=(const SafeReq&) = delete;

    bool taken() const { return _req != nullptr; }
    // The servant never goes back to the pool: a service whose call failed may still
    // call back on it, and must not reach the request it would be bound to next.
    void retire() { _retired = true; }
    // Serves the servant under a new key (see SPRequestQueue::renew).
    bool renew() { return SPRequestQueue::renew(_req); }
    IiopRequest* operator()() const { return _req ? _req->servant.get() : nullptr; }
    // The marshalled reference services get (see RequestIor.hpp).
    const std::string& ior() const { return _req->ior; }
    // The same as an ORB reference, made on first use (borrowed).
    ostrel::ZEB::HttpServerRequest_ptr reference() const;

private:
    gateway::PooledRequest* _req;
    SPRequestQueue& _q;
    bool _retired = false;
};

#endif
