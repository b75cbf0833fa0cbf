// ZEBServerRequest.hpp - the request and server-context wrappers an application
// service's Run receives.  Every operation is exactly one remote call on the web
// server's request (or context) object; ORB system exceptions pass out unchanged.
// When the web server sends the request's snapshot with Run (the gateway's fast path),
// Run receives a subclass instead that answers reads from the snapshot and holds the
// response until Run ends; see docs/gateway-plugin.md.
// Strings answered or stored in out arguments are ORB strings owned by the caller
// (free them with CORBA::string_free or ZEBWebApplicationService::StringDelete).
#ifndef ZEB_SERVERREQUEST_HPP
#define ZEB_SERVERREQUEST_HPP

#include "iiop/HttpServer.hpp"
#include "iiop/ULMiiop.h"

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

class ZEBServerContext {
public:
    ZEBServerContext(ostrel::ZEB::HttpServerContext_ptr ctx = ostrel::ZEB::HttpServerContext::_nil());
    ZEBServerContext& operator=(ostrel::ZEB::HttpServerContext_ptr ctx);
    ZEBServerContext(const ZEBServerContext&) = delete;

    virtual ~ZEBServerContext();
    virtual ZEBReturnType getInfo(const char* name, char*& value);
    virtual long getPort();
    virtual char* getName();
    virtual char* getHost();
    virtual char* getServerSoftware();
    virtual int isSecure();

private:
    // A duplicate of the reference given (the context cache may drop its own).
    ostrel::ZEB::HttpServerContext_ptr _Context;
};
typedef ZEBServerContext* ZEBServerContext_ptr;

class ZEBServerRequest {
public:
    ZEBServerRequest(ostrel::ZEB::HttpServerRequest_ptr req = ostrel::ZEB::HttpServerRequest::_nil());
    ZEBServerRequest& operator=(ostrel::ZEB::HttpServerRequest_ptr req);
    ZEBServerRequest(const ZEBServerRequest&) = delete;

    virtual ~ZEBServerRequest();
    // The web server's context; valid as long as this wrapper.
    virtual ZEBServerContext* getContext();
    virtual ZEBReturnType getRequestInfo(const char* name, char*& value);
    virtual ZEBReturnType setRequestInfo(const char* name, const char* value);
    virtual ZEBReturnType getRequestHeader(const char* header, char*& value);
    virtual ZEBReturnType getConfigParameter(const char* name, char*& value);
    // 1 when the bytes were sent, -1 when sending failed.
    virtual long WriteClient(const unsigned char* buffer, unsigned int buffsize);
    // Bytes read into buffer, never more than buffsize; 0 when the client has no more.
    virtual long ReadClient(unsigned char* buffer, unsigned int buffsize);
    virtual long StartResponse();
    virtual ZEBReturnType setResponseStatus(long status, const char* reason);
    virtual ZEBReturnType setResponseContentType(const char* ContentType);
    virtual ZEBReturnType setResponseContentLength(unsigned long Length);
    virtual ZEBReturnType getResponseContentLength(unsigned long& Length);
    virtual ZEBReturnType getResponseHeader(const char* header, char*& value);
    virtual ZEBReturnType addResponseHeader(const char* header, const char* value);
    virtual ZEBReturnType delResponseHeader(const char* header);
    virtual char* BuildURL(const char* prefix, const char* suffix);
    virtual ZEBReturnType LogError(long degree, const char* func, const char* msg, ZEBBool clientinfo);
    virtual ZEBReturnType RespondRedirect(const char* url);
    virtual ZEBReturnType setCookie(const char* name, const char* value, const char* expires,
                                    const char* domain, const char* path, ZEBBool secure);
    virtual ZEBReturnType getCookie(char*& cookie);

private:
    ostrel::ZEB::HttpServerRequest_ptr _Session;  // borrowed: Run's reference
    ZEBServerContext _Context;
};
typedef ZEBServerRequest* ZEBServerRequest_ptr;

#pragma GCC visibility pop

#endif // ZEB_SERVERREQUEST_HPP
