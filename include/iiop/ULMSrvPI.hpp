// ULMSrvPI.hpp - class interface for writing application services.
//
// Derive from ZEBWebApplicationService, implement getServiceInfo and Run, construct
// one object per service name, register it with RegisterService and let the ORB serve
// (ZEBimplIsReady(), or the adapter's impl_is_ready()).  Each HTTP request arrives on
// an ORB thread as a call of Run with a ZEBServerRequest, whose operations call back
// on the web server's request object.  Run may be called on several threads at once.
#ifndef ZEB_ULMSRVPI_HPP
#define ZEB_ULMSRVPI_HPP

#include "iiop/HttpServer.hpp"
#include "iiop/ULMiiop.h"
#include "iiop/ZEBServerRequest.hpp"
#include "orb/boa.hpp"

#include <cstddef>
#include <memory>

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

class WebApplicationServiceSkeleton;

class ZEBWebApplicationService {
public:
    // Starts the process's ORB and object adapter once (with argc/argv as ORB options
    // of the first service; later services' options are ignored), creates the servant
    // named object_name and makes it ready unless activateObject is ZEB_FALSE.
    ZEBWebApplicationService(const char* object_name = nullptr);
    ZEBWebApplicationService(const char* object_name, ZEBBool activateObject);
    ZEBWebApplicationService(const char* object_name, int argc, char** argv);
    ZEBWebApplicationService(const char* object_name, int argc, char** argv,
                             ZEBBool activateObject);
    // Takes the servant out of service and frees it and the name.  Call it only
    // when none of the service's calls is in progress.
    virtual ~ZEBWebApplicationService();
    ZEBWebApplicationService(const ZEBWebApplicationService&) = delete;
    ZEBWebApplicationService& operator=(const ZEBWebApplicationService&) = delete;

    // Makes the servant ready (needed after constructing with ZEB_FALSE).
    void ActivateWAS();
    // Binds the service under "WAS/<name>" in the web server's naming service (in
    // process, over HTTP at the naming prefix of host, or from the IOR file under
    // OL_SERVER_ROOT).  Ignores SIGPIPE for the process.  ZEB_TRUE when bound.
    ZEBBool RegisterService(const char* host = nullptr);

    // ORB string memory: getServiceInfo must answer a string made by these.
    char* StringDup(const char* s) const;
    char* StringAlloc(unsigned int size) const;
    void StringDelete(char* s) const;

    // A new ORB string describing the service (the skeleton frees it).
    virtual char* getServiceInfo() = 0;
    // Serves one HTTP request; the answer goes back to the web server as Run's result.
    virtual long Run(ZEBServerRequest* request) = 0;

    // The servant (owned by this object).
    WebApplicationServiceSkeleton* servant() const { return _spis; }

protected:
    WebApplicationServiceSkeleton* _spis;
    char* _objName;   // heap copy of the service name, or null
};

// The CORBA servant behind a ZEBWebApplicationService.
class WebApplicationServiceSkeleton : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService {
public:
    WebApplicationServiceSkeleton(ZEBWebApplicationService& pi, const char* object_name);
    ~WebApplicationServiceSkeleton() override;
    CORBA::Long Run(ostrel::ZEB::HttpServerRequest_ptr request) override;
    char* getServiceInfo() override;
    // Serves Run with its request reference made only when a callback needs it.
    CORBA::Boolean _dispatch(omniCallHandle& handle) override;

    ZEBWebApplicationService& application() { return _pi; }

private:
    ZEBWebApplicationService& _pi;
};

// Creates the servant of `was` (see the constructors of ZEBWebApplicationService).
// The ORB options get "-OAipaddr 127.0.0.1" unless they name an address, and the
// fixed options "-OAshm -ORBagent 0 -ORBbackCompat 1".
WebApplicationServiceSkeleton* _WASinit(ZEBWebApplicationService& was, int argc, char** argv,
                                        const char* object_name, ZEBBool activateObject);

// Activator announced with a service's implementation: it never creates servants.
class ZEBBasicActivator : public VISEXT_Activator {
public:
    ~ZEBBasicActivator() override;
    ZEBOrb::ServantIdentity* activate(CORBA_ImplementationDef* impl) override;
    void deactivate(ZEBOrb::ServantIdentity* obj, CORBA_ImplementationDef* impl) override;
};

#pragma GCC visibility pop

#endif // ZEB_ULMSRVPI_HPP
