// The procedural interface: C functions over the class interface.
#include "iiop/ULMiiop.h"

#include "service/IIOPWebAppService.hpp"
#include "iiop/orbinit.hpp"

#include <new>

namespace {

// Lets C code drive the C++ service and request classes through opaque handles, which are object
// addresses cast to handle types. A created service keeps a C run function; its Run wraps the
// incoming request in a session and passes that session's address to the function. The function
// hands the same handle back to the calls below, which cast it and forward to the request or its
// context. Strings returned through out pointers go to the caller.
const char kServiceInfo[] = "ZEB IIOPWebAppService ver 1.0";

inline IIOPWebAppService* service(IIOPWebAppService_t p)
{
    return reinterpret_cast<IIOPWebAppService*>(p);
}

inline ZEBServerRequest* req(ServerSession_t p)
{
    // The handle is cast without a null check, so callers must pass the one their run function
    // received. The request's methods are virtual, so the same C calls serve whichever request
    // class Run was given.
    return reinterpret_cast<IIOPWebAppSession*>(p)->request();
}

inline ZEBServerContext* ctx(ServerSession_t p)
{
    return reinterpret_cast<IIOPWebAppSession*>(p)->getContext();
}

// Out strings: the caller's pointer may be null when it does not want the value.
template <class Call>
ZEBReturnType withOut(char** value, Call call)
{
    // Starting from null keeps both branches well defined when the call sets nothing: the caller
    // then receives null, or string_free gets null, which it ignores.
    char* v = nullptr;
    const ZEBReturnType rc = call(v);
    if (value)
        *value = v;
    else
        CORBA::string_free(v);
    return rc;
}

} // namespace

// ---- classes behind the handles -------------------------------------------------

IIOPWebAppService::IIOPWebAppService(const char* object_name)
    : ZEBWebApplicationService(object_name), _func(nullptr)
{
}

IIOPWebAppService::IIOPWebAppService(const char* object_name, ZEBRunFunction func)
    : ZEBWebApplicationService(object_name), _func(func)
{
}

IIOPWebAppService::IIOPWebAppService(const char* object_name, ZEBRunFunction func, int argc,
                                     char** argv)
    : ZEBWebApplicationService(object_name, argc, argv), _func(func)
{
}

char* IIOPWebAppService::getServiceInfo()
{
    return StringDup(kServiceInfo);
}

long IIOPWebAppService::Run(ZEBServerRequest* request)
{
    // The constructor that takes only a name leaves _func null, so such a service answers -1 to
    // each request.
    if (!_func)
        return -1;
    // The session lives on this stack frame, so its handle is valid only until the run function
    // returns; C code must not keep it for later or pass it to work that outlasts the call.
    IIOPWebAppSession session(request);
    try {
        return _func(reinterpret_cast<ServerSession_t>(&session));
    } catch (...) {
        // An ORB exception raised by a callback inside the run function (or anything
        // else it throws) ends this request only.
        return -1;
    }
}

// ---- services ---------------------------------------------------------------------

extern "C" {

IIOPWebAppService_t ZEBcreateWebAppService(const char* name, ZEBRunFunction func, int argc,
                                           char** argv)
{
    // When the object's memory cannot be allocated, the nothrow form gives null, so the caller has
    // to test the handle before using it. ZEBregisterService and ZEBdeleteWebAppService accept
    // that null.
    return reinterpret_cast<IIOPWebAppService_t>(
        new (std::nothrow) IIOPWebAppService(name, func, argc, argv));
}

ZEBBool ZEBregisterService(IIOPWebAppService_t p, const char* host)
{
    return p ? service(p)->RegisterService(host) : ZEB_FALSE;
}

void ZEBimplIsReady(void)
{
    CORBA::ORB_ptr orb = orbinit(0, nullptr);
    int argc = 0;
    // The ORB is obtained first because BOA_init needs it; zero arguments and a null vector mean
    // no command-line options are passed on here.
    ZEBOrb::BOA_init(orb, argc, nullptr)->impl_is_ready();
}

void ZEBdeleteWebAppService(IIOPWebAppService_t p)
{
    // Deleting null does nothing. Any other handle must come from ZEBcreateWebAppService and is
    // dead afterwards.
    delete service(p);
}

void ZEBstringFree(char* s)
{
    // Releases strings received through the out pointers, with the same function withOut uses for
    // those the caller declined.
    CORBA::string_free(s);
}

// ---- server context ---------------------------------------------------------------

ZEBBool ZEBgetInfo(ServerSession_t p, const char* name, char** value)
{
    // The status (0 found, 1 not) travels in the ZEBBool.
    const ZEBReturnType rc = withOut(value, [&](char*& v) { return ctx(p)->getInfo(name, v); });
    // Zero means found, so C code must not read this result as a truth value: a successful lookup
    // gives 0 and a failed one gives 1. The mask keeps the low byte, which leaves both unchanged.
    return static_cast<ZEBBool>(rc & 0xFF);
}

long ZEBgetPort(ServerSession_t p) { return ctx(p)->getPort(); }
char* ZEBgetName(ServerSession_t p) { return ctx(p)->getName(); }
char* ZEBgetHost(ServerSession_t p) { return ctx(p)->getHost(); }
char* ZEBgetServerSoftware(ServerSession_t p) { return ctx(p)->getServerSoftware(); }
ZEBBool ZEBisSecure(ServerSession_t p) { return static_cast<ZEBBool>(ctx(p)->isSecure() & 0xFF); }

// ---- request ----------------------------------------------------------------------

ZEBReturnType ZEBgetRequestInfo(ServerSession_t p, const char* name, char** value)
{
    return withOut(value, [&](char*& v) { return req(p)->getRequestInfo(name, v); });
}

ZEBReturnType ZEBsetRequestInfo(ServerSession_t p, const char* name, const char* value)
{
    // Like the other forwarders, this catches nothing: an exception from the request passes up
    // through the C run function to the handler in Run, which turns it into -1.
    return req(p)->setRequestInfo(name, value);
}

ZEBReturnType ZEBgetRequestHeader(ServerSession_t p, const char* name, char** value)
{
    return withOut(value, [&](char*& v) { return req(p)->getRequestHeader(name, v); });
}

ZEBReturnType ZEBgetConfigParameter(ServerSession_t p, const char* name, char** value)
{
    return withOut(value, [&](char*& v) { return req(p)->getConfigParameter(name, v); });
}

long ZEBWriteClient(ServerSession_t p, const unsigned char* buffer, unsigned int buffsize)
{
    return req(p)->WriteClient(buffer, buffsize);
}

long ZEBReadClient(ServerSession_t p, unsigned char* buffer, unsigned int buffsize)
{
    return req(p)->ReadClient(buffer, buffsize);
}

long ZEBStartResponse(ServerSession_t p) { return req(p)->StartResponse(); }

ZEBReturnType ZEBsetResponseStatus(ServerSession_t p, long status, const char* reason)
{
    return req(p)->setResponseStatus(status, reason);
}

ZEBReturnType ZEBsetResponseContentType(ServerSession_t p, const char* ContentType)
{
    return req(p)->setResponseContentType(ContentType);
}

ZEBReturnType ZEBsetResponseContentLength(ServerSession_t p, unsigned long Length)
{
    return req(p)->setResponseContentLength(Length);
}

ZEBReturnType ZEBgetResponseContentLength(ServerSession_t p, unsigned long* Length)
{
    // The length goes in as well as out: if the request leaves len alone, the caller's own number
    // is written back, so 500 stays 500. A null Length starts from 0 and the answer is dropped,
    // but the status is still returned.
    unsigned long len = Length ? *Length : 0;
    const ZEBReturnType rc = req(p)->getResponseContentLength(len);
    if (Length)
        *Length = len;
    return rc;
}

ZEBReturnType ZEBgetResponseHeader(ServerSession_t p, const char* header, char** value)
{
    return withOut(value, [&](char*& v) { return req(p)->getResponseHeader(header, v); });
}

ZEBReturnType ZEBaddResponseHeader(ServerSession_t p, const char* header, const char* value)
{
    return req(p)->addResponseHeader(header, value);
}

ZEBReturnType ZEBdelResponseHeader(ServerSession_t p, const char* header)
{
    return req(p)->delResponseHeader(header);
}

char* ZEBBuildURL(ServerSession_t p, const char* prefix, const char* suffix)
{
    // The URL comes back as the result itself, so it does not pass through withOut and the caller
    // cannot decline it with a null pointer.
    return req(p)->BuildURL(prefix, suffix);
}

ZEBReturnType ZEBLogError(ServerSession_t p, long degree, const char* func, const char* msg,
                          ZEBBool clientinfo)
{
    return req(p)->LogError(degree, func, msg, clientinfo);
}

ZEBReturnType ZEBRespondRedirect(ServerSession_t p, const char* url)
{
    return req(p)->RespondRedirect(url);
}

ZEBReturnType ZEBsetCookie(ServerSession_t p, const char* name, const char* value,
                           const char* expires, const char* domain, const char* path,
                           ZEBBool secure)
{
    return req(p)->setCookie(name, value, expires, domain, path, secure);
}

ZEBReturnType ZEBgetCookie(ServerSession_t p, char** cookie)
{
    // A null cookie still performs the lookup and returns its status, which lets a caller test for
    // a cookie without having a string to free.
    return withOut(cookie, [&](char*& v) { return req(p)->getCookie(v); });
}

} // extern "C"
