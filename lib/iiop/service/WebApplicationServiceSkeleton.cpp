// The servant of an application service and its activator.
#include "iiop/ULMSrvPI.hpp"

#include "service/FastPathRequest.hpp"

WebApplicationServiceSkeleton::WebApplicationServiceSkeleton(ZEBWebApplicationService& pi,
                                                             const char* object_name)
    : _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService(object_name), _pi(pi)
{
}

WebApplicationServiceSkeleton::~WebApplicationServiceSkeleton() = default;

CORBA::Long WebApplicationServiceSkeleton::Run(ostrel::ZEB::HttpServerRequest_ptr request)
{
    // The fast path uses the request only while Run lasts: the borrowed reference will do.
    if (std::unique_ptr<fastpath::Snapshot> snapshot = fastpath::takeArrivedSnapshot())
        return static_cast<CORBA::Long>(fastpath::runFast(_pi, request, std::move(snapshot)));
    // The reference is only borrowed for this call; the cache keeps its own duplicate.
    ZEBServerRequest wrapper(_RequestList.append(request));
    return static_cast<CORBA::Long>(_pi.Run(&wrapper));
}

char* WebApplicationServiceSkeleton::getServiceInfo()
{
    return _pi.getServiceInfo();
}

ZEBBasicActivator::~ZEBBasicActivator() = default;

ZEBOrb::ServantIdentity* ZEBBasicActivator::activate(CORBA_ImplementationDef*)
{
    return nullptr;
}

void ZEBBasicActivator::deactivate(ZEBOrb::ServantIdentity*, CORBA_ImplementationDef*) {}
