// Servant of one forwarded request (HttpServerRequest). Pooled by the plug-in; while
// taken from the pool it is bound to the host's parameter block of the Service
// directive, the Session and the Request, and application services read the request
// and write the response through it over IIOP.
//
// Binding (plug-in side, on the host request thread):
//     req->setPblock(pb); req->setSession(sn); req->setRequest(rq);   // or bind(pb, sn, rq)
//     ... the service's Run ...
//     rc = req->getRequestRC();
//     req->unbind();            // before the servant goes back into the pool
//
// setRequest marks the servant bound (and starts the response as 200 "OK", text/html).
// unbind marks it unbound and waits until callbacks already running have left; from
// then on callbacks touch no host structure and answer Failure, "", 0, or -1 for
// WriteClient and StartResponse, until it is bound again.
#ifndef IIOP_IIOPREQUEST_HPP
#define IIOP_IIOPREQUEST_HPP

#include "iiop/HttpServer.hpp"
#include "iiop/ZEBTypes.h"
#include "olapi.h"

#include <atomic>
#include <cstdint>

class IiopRequest final : public _sk_ostrel::_sk_ZEB::_sk_HttpServerRequest {
public:
    // A servant named objectName, unbound; make it ready with the object adapter.
    explicit IiopRequest(const char* objectName);
    ~IiopRequest() override;

    // ---- plug-in side -----------------------------------------------------------
    void setPblock(pblock* pb);
    void setSession(Session* sn);
    Session* getSession() const { return _session; }
    // Binds the request (pblock and session must be set first), marks the servant
    // bound, then sets status 200 "OK" and content type "text/html".
    void setRequest(Request* rq);
    void setRequestRC(int rc) { _requestRC.store(rc); }
    // n body bytes left the host's buffer without a ReadClient (the fast path's snapshot
    // carried them).
    void bodyTaken(unsigned long long n);
    int getRequestRC() const { return _requestRC.load(); }

    // setPblock, setSession and setRequest in this order.
    void bind(pblock* pb, Session* sn, Request* rq);
    // Marks the servant unbound, waits for running callbacks, resets the result to 0.
    void unbind();
    bool isBound() const { return _bound.load(); }
    // What the service did with the bound request, from the moment a callback began: any
    // callback at all; one that read the request body or changed or sent the response.
    // A failed Run is tried again only while the service did neither (gateway::RunTries).
    bool calledBack() const { return (_seen.load() & kCalledBack) != 0; }
    bool touched() const { return (_seen.load() & kTouched) != 0; }

    // ---- IDL operations -----------------------------------------------------------
    ostrel::ZEB::HttpServerReturnType addResponseHeader(const char* header, const char* value) override;
    ostrel::ZEB::HttpServerReturnType setRequestInfo(const char* name, const char* value) override;
    ostrel::ZEB::HttpServerReturnType setResponseContentLength(CORBA::ULong Length) override;
    ostrel::ZEB::HttpServerReturnType getRequestHeader(const char* header, CORBA::String_out value) override;
    CORBA::Long WriteClient(const ostrel::ZEB::HttpServerBuffer& buffer) override;
    ostrel::ZEB::HttpServerReturnType setResponseContentType(const char* ContentType) override;
    ostrel::ZEB::HttpServerReturnType delResponseHeader(const char* header) override;
    ostrel::ZEB::HttpServerContext_ptr getContext() override;
    CORBA::Long StartResponse() override;
    ostrel::ZEB::HttpServerReturnType getConfigParameter(const char* name, CORBA::String_out value) override;
    ostrel::ZEB::HttpServerReturnType LogError(CORBA::Long degree, const char* func, const char* msg,
                                               CORBA::Boolean clientinfo) override;
    ostrel::ZEB::HttpServerReturnType getResponseHeader(const char* header, CORBA::String_out value) override;
    ostrel::ZEB::HttpServerReturnType getCookie(CORBA::String_out cookie) override;
    char* BuildURL(const char* prefix, const char* suffix) override;
    ostrel::ZEB::HttpServerReturnType setCookie(const char* name, const char* value, const char* expires,
                                                const char* domain, const char* path,
                                                CORBA::Boolean secure) override;
    CORBA::Long ReadClient(ostrel::ZEB::HttpServerBuffer& buffer) override;
    ostrel::ZEB::HttpServerReturnType getResponseContentLength(CORBA::ULong& Length) override;
    ostrel::ZEB::HttpServerReturnType RespondRedirect(const char* url) override;
    ostrel::ZEB::HttpServerReturnType setResponseStatus(CORBA::Long status, const char* reason) override;
    ostrel::ZEB::HttpServerReturnType getRequestInfo(const char* name, CORBA::String_out value) override;

private:
    class Call;
    // Makes the calling thread's host allocations come from the bound session's pool.
    void setMallocKey();

    pblock* _pblock;
    Session* _session;
    Request* _request;
    std::atomic<int> _requestRC;
    ZEBBool isSet;
    // Callbacks arrive on ORB threads while the host thread binds and unbinds.
    std::atomic<bool> _bound;
    // Callbacks running (low bits) and kUnbinding while unbind sleeps until they have
    // left: the last one to leave wakes it.
    static constexpr std::uint32_t kUnbinding = 0x80000000u;
    std::atomic<std::uint32_t> _inFlight;
    // kCalledBack and kTouched bits of the bound request; cleared by setRequest.
    enum : int { kCalledBack = 1, kTouched = 2 };
    std::atomic<int> _seen{0};
    void saw(int what)
    {
        if ((_seen.load(std::memory_order_relaxed) & what) != what)
            _seen.fetch_or(what);
    }
    // The request body ends where its content-length says (no length: no body); reads
    // stop there instead of waiting for the client's next request.
    bool _bodyKnown = false;
    unsigned long long _bodyLeft = 0;
    unsigned long long _bodyTaken = 0;

    // How far the response of the bound request has come, through the service's callbacks
    // or the fast path's replay of them; reset when a request is bound. The web server
    // frames the bytes (header matching, declared length); this is what the servant needs
    // to answer as the web server would.
    struct ResponseState {
        bool started = false;  // StartResponse was made (by the service, or for its first write)
        bool noBody = false;   // the head allows no body (HEAD, 1xx, 204, 304): writes are dropped
    };
    ResponseState _response;
};

#endif
