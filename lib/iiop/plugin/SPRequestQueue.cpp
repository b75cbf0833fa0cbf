#include "plugin/SPRequestQueue.hpp"

#include "plugin/RequestIor.hpp"
#include "servants/IiopRequest.hpp"
#include "common/SystemRandom.hpp"
#include "common/ZEBCrtSec.hpp"

#include <olapi.h>
#include <orb/orb.hpp>

#include <cstdio>
#include <ctime>
#include <exception>

namespace {

// Sets the adapter's registration scope to local and puts the old one back.
class LocalScope {
public:
    LocalScope() : _saved(ZEBOrb::theBOA()->scope()) { ZEBOrb::theBOA()->scope(ZEBOrb::SCOPE_LOCAL); }
    ~LocalScope() { ZEBOrb::theBOA()->scope(_saved); }

private:
    ZEBOrb::RegistrationScope _saved;
};

}  // namespace

std::string SPRequestQueue::objectName(const char* serverId, unsigned n, long now)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%10u%14ld", n, now);
    std::string name = serverId != nullptr ? serverId : "";
    name += digits;
    return name;
}

std::string SPRequestQueue::newKey(const char* objectName)
{
    std::string key = objectName != nullptr ? objectName : "";
    key += gateway::randomHex128();
    return key;
}

SPRequestQueue::SPRequestQueue(int n, const char* serverId)
    : _crtsec(createZEBCrtSec()), _watermark(0), _serverId(serverId != nullptr ? serverId : "")
{
    if (n > 0)
        _q.reserve(static_cast<std::size_t>(n));
    LocalScope scope;
    for (int i = 0; i < n; ++i) {
        gateway::PooledRequest* r = nullptr;
        try {
            r = make();
        } catch (...) {
            break;  // the pool grows on demand instead
        }
        Release(r);
    }
}

SPRequestQueue::~SPRequestQueue()
{
    _parked.drain([](gateway::PooledRequest* r) { delete r; });
    ZEBSafeLock guard(*_crtsec);
    for (gateway::PooledRequest* r : _q)
        delete r;
    _q.clear();
}

gateway::PooledRequest* SPRequestQueue::make()
{
    unsigned number;
    {
        ZEBSafeLock guard(*_crtsec);
        number = _watermark++;
    }
    const std::string name =
        objectName(_serverId.c_str(), number, static_cast<long>(std::time(nullptr)));
    auto r = std::make_unique<gateway::PooledRequest>();
    r->servant = std::make_unique<IiopRequest>(name.c_str());
    r->number = number;
    return r.release();
}

void SPRequestQueue::serve(gateway::PooledRequest* r)
{
    const std::string key = newKey(r->servant->_object_name());
    r->ior = gateway::requestIor(key);
    r->servant->serveUnder(key);
}

void SPRequestQueue::unserve(gateway::PooledRequest* r)
{
    r->servant->retire();
    r->ior.clear();
    r->reference = ostrel::ZEB::HttpServerRequest::_nil();
}

namespace {

void logServeFailure(const char* what)
{
    INTlog_ereport(LOG_DEGREE_FAILURE,
                   "IIOPexec - a request object could not be put in service: %s", what);
}

// Runs step; false, with one log line, when it raises.
template <class Step>
bool servedOrLogged(Step step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        logServeFailure(e.what());
    } catch (const CORBA::Exception& e) {
        logServeFailure(e._name());
    }
    return false;
}

}  // namespace

bool SPRequestQueue::renew(gateway::PooledRequest* r)
{
    return servedOrLogged([r] {
        unserve(r);
        serve(r);
    });
}

gateway::PooledRequest* SPRequestQueue::Acquire()
{
    gateway::PooledRequest* r = _parked.take();
    if (r == nullptr) {
        ZEBSafeLock guard(*_crtsec);
        if (!_q.empty()) {
            r = _q.back();
            _q.pop_back();
        }
    }
    // One parked by another thread before the pool grows.
    if (r == nullptr)
        r = _parked.takeAny();
    const bool served = servedOrLogged([&] {
        if (r == nullptr)
            r = make();
        serve(r);
    });
    if (served)
        return r;
    delete r;
    return nullptr;
}

void SPRequestQueue::Release(gateway::PooledRequest* r)
{
    if (r == nullptr)
        return;
    // Nothing reaches it while it waits: the next request serves it under a new key.
    unserve(r);
    // The slot keeps the most recent; what it held before joins the list.
    gateway::PooledRequest* before = _parked.put(r);
    if (before == nullptr)
        return;
    ZEBSafeLock guard(*_crtsec);
    _q.push_back(before);
}

std::size_t SPRequestQueue::entries()
{
    ZEBSafeLock guard(*_crtsec);
    return _q.size() + _parked.count();
}

unsigned SPRequestQueue::watermark()
{
    ZEBSafeLock guard(*_crtsec);
    return _watermark;
}

ostrel::ZEB::HttpServerRequest_ptr SafeReq::reference() const
{
    if (CORBA::is_nil(_req->reference))
        _req->reference = gateway::requestReference(_req->ior);
    return _req->reference.in();
}

SafeReq::~SafeReq()
{
    // Unbinding waits for callbacks still running and resets the result to 0.
    if (_req != nullptr)
        _req->servant->unbind();
    if (_retired) {
        // Deleting the servant takes its object out of service: a late callback gets
        // OBJECT_NOT_EXIST, and its name is never made again.
        delete _req;
        return;
    }
    _q.Release(_req);
}
