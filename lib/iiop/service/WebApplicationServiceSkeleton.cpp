// The servant of an application service and its activator.
#include "iiop/ULMSrvPI.hpp"

#include "service/FastPathRequest.hpp"

#include <orb/deferred_reference.hpp>

#include <cstring>
#include <typeinfo>

namespace {

// Run as it comes from the ORB: on the fast path the request's reference is made only
// when the service calls back; otherwise Run below gets it as always.
CORBA::Long runDeferred(void* target, ZEBOrb::DeferredReference& ref)
{
    auto* self = static_cast<WebApplicationServiceSkeleton*>(target);
    if (std::unique_ptr<fastpath::Snapshot> snapshot = fastpath::takeArrivedSnapshot())
        return static_cast<CORBA::Long>(
            fastpath::runFast(self->application(), ostrel::ZEB::HttpServerRequest::_nil(), &ref,
                              std::move(snapshot)));
    ostrel::ZEB::HttpServerRequest_var request = ref.make<ostrel::ZEB::HttpServerRequest>();
    return self->Run(request.in());
}

}  // namespace

WebApplicationServiceSkeleton::WebApplicationServiceSkeleton(ZEBWebApplicationService& pi,
                                                             const char* object_name)
    : _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService(object_name), _pi(pi)
{
}

// A class derived from this one retires the servant in its own destructor first.
WebApplicationServiceSkeleton::~WebApplicationServiceSkeleton()
{
    retire();
}

CORBA::Long WebApplicationServiceSkeleton::Run(ostrel::ZEB::HttpServerRequest_ptr request)
{
    // The fast path uses the request only while Run lasts: the borrowed reference will do.
    if (std::unique_ptr<fastpath::Snapshot> snapshot = fastpath::takeArrivedSnapshot())
        return static_cast<CORBA::Long>(fastpath::runFast(_pi, request, nullptr, std::move(snapshot)));
    // Each request comes through a request object of its own, so its proxy is worth
    // nothing once Run returns: the borrowed reference serves the call and nothing keeps it.
    ZEBServerRequest wrapper(request);
    return static_cast<CORBA::Long>(_pi.Run(&wrapper));
}

CORBA::Boolean WebApplicationServiceSkeleton::_dispatch(omniCallHandle& handle)
{
    // A class derived from this one may have its own Run: it gets the generated upcall.
    if (std::strcmp(handle.operation_name(), "Run") == 0 &&
        typeid(*this) == typeid(WebApplicationServiceSkeleton)) {
        ZEBOrb::upcallDeferred(handle, "Run", this, runDeferred, this);
        return 1;
    }
    return _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService::_dispatch(handle);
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
