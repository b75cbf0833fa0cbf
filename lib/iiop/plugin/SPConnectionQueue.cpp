#include "plugin/SPConnectionQueue.hpp"

#include "common/ZEBCrtSec.hpp"
#include "plugin/InitParameters.hpp"
#include "plugin/OwnConnection.hpp"

#include <orb/orb.hpp>

extern "C" {
int CONNECTION_TIMEOUT = 3600;
unsigned int CONNECTION_COUNT_LIMIT = 1;
}

WebAppService::WebAppService(ostrel::ZEB::WebApplicationBasicService_ptr obj)
    : _obj(obj), _count(0), _lastAccessTime(0)
{
    // The limit goes on the reference: the ORB's per-thread limit is refused on threads
    // it did not make, and request threads are the host's.
    ZEBOrb::setCallTimeout(_obj.in(), gateway::callTimeoutMillis());
}

WebAppService::~WebAppService()
{
    if (_own)
        _own->dropped.store(true);
}

const std::shared_ptr<gateway::OwnTarget>& WebAppService::ownTarget()
{
    if (!_own)
        _own = gateway::ownTargetOf(_obj.in());
    return _own;
}

SPConnectionQueue::SPConnectionQueue(ServiceResolver resolve)
    : _crtsec(createZEBCrtSec()), _resolve(resolve)
{
}

SPConnectionQueue::~SPConnectionQueue()
{
    _parked.drain([](WebAppService* ws) { delete ws; });
    for (WebAppService* ws : _q)
        delete ws;
}

WebAppService* SPConnectionQueue::Acquire(const char* name)
{
    if (WebAppService* ws = _parked.take())
        return ws;
    {
        ZEBSafeLock guard(*_crtsec);
        if (!_q.empty()) {
            WebAppService* ws = _q.back();
            _q.pop_back();
            return ws;
        }
    }
    // One parked by another thread before a new one is looked up.
    if (WebAppService* ws = _parked.takeAny())
        return ws;
    // No pooled reference: look the service up anew, outside the lock.
    CORBA::Object_var obj = _resolve(name != nullptr ? name : "");
    if (CORBA::is_nil(obj))
        return nullptr;
    ostrel::ZEB::WebApplicationBasicService_var svc =
        ostrel::ZEB::WebApplicationBasicService::_narrow(obj);
    if (CORBA::is_nil(svc))
        return nullptr;
    return new WebAppService(svc._retn());
}

void SPConnectionQueue::Release(WebAppService* ws)
{
    if (ws == nullptr)
        return;
    if (ws->getCount() < CONNECTION_COUNT_LIMIT) {
        ws->timeStamp();
        // The slot keeps the most recent; what it held before joins the list.
        WebAppService* before = _parked.put(ws);
        if (before == nullptr)
            return;
        ZEBSafeLock guard(*_crtsec);
        _q.push_back(before);
        return;
    }
    delete ws;
}

void SPConnectionQueue::clobberOldConns()
{
    clobberOldConns(std::time(nullptr));
}

void SPConnectionQueue::clobberOldConns(std::time_t now)
{
    std::vector<WebAppService*> old;
    {
        ZEBSafeLock guard(*_crtsec);
        // Parked references are swept too: they go back to the list, as the most recent.
        _parked.drain([this](WebAppService* ws) { _q.push_back(ws); });
        auto keep = _q.begin();
        for (WebAppService* ws : _q) {
            if (ws->getTimeStamp() + CONNECTION_TIMEOUT < now)
                old.push_back(ws);
            else
                *keep++ = ws;
        }
        _q.erase(keep, _q.end());
    }
    // Releasing references may talk to the ORB: done outside the lock.
    for (WebAppService* ws : old)
        delete ws;
}

std::size_t SPConnectionQueue::entries()
{
    ZEBSafeLock guard(*_crtsec);
    return _q.size() + _parked.count();
}

void SPConnectionQueue::Lock() { _crtsec->Acquire(); }
void SPConnectionQueue::Unlock() { _crtsec->Release(); }
