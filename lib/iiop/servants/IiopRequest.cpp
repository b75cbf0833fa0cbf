// Request servant: binding, request variables, headers, status and cookies.
#include "servants/IiopRequest.hpp"
#include "servants/IiopContext.hpp"
#include "iiop/CorbaStrDup.h"

#include "servants/FramingHeaders.hpp"
#include "servants/IiopRequestCall.hpp"
#include "servants/RequestVariables.hpp"
#include "common/ContentLength.hpp"
#include "common/Futex.hpp"
#include "common/ResponseChecks.hpp"

#include <prinrval.h>

#include <cstdio>
#include <cstring>
#include <string>

using ostrel::ZEB::Failure;
using ostrel::ZEB::HttpServerReturnType;
using ostrel::ZEB::Success;

namespace {

HttpServerReturnType answer(bool ok) { return ok ? Success : Failure; }

// Sets a string out-parameter: the text, or "" when there is none.
void put(CORBA::String_out out, const char* text) { out = _CorbaStrDup(text ? text : ""); }

// Callers pass a null table when no request is bound, which ends like a missing name: "" and
// Failure. An entry with an empty value also gives "", but with Success, so only the result tells
// the two apart.
HttpServerReturnType findIn(const pblock* pb, const char* name, CORBA::String_out value) {
    const char* v = (pb != nullptr && name != nullptr) ? INTpblock_findval(name, pb) : nullptr;
    put(value, v);
    return answer(v != nullptr);
}

} // namespace

IiopRequest::IiopRequest(const char* objectName)
    : _sk_ostrel::_sk_ZEB::_sk_HttpServerRequest(objectName), _pblock(nullptr), _session(nullptr),
      _request(nullptr), _requestRC(0), isSet(ZEB_FALSE), _bound(false), _inFlight(0) {}

IiopRequest::~IiopRequest()
{
    retire();  // no callback may run while the members go
    unbind();
}

void IiopRequest::setPblock(pblock* pb) { _pblock = pb; }

void IiopRequest::setSession(Session* sn) {
    _session = sn;
    isSet = ZEB_FALSE;
}

// Starts a new request on a reused servant: clears what the last one left, then writes the default
// response, 200 and text/html. Call it after setSession, since the servant counts as bound only
// when both pointers are set. The flag is stored before the two setters run because they refuse to
// work while unbound.
void IiopRequest::setRequest(Request* rq) {
    _request = rq;
    _bodyKnown = false;
    _bodyLeft = _bodyTaken = 0;
    _response = ResponseState{};
    isSet = ZEB_FALSE;
    _bound.store(_session != nullptr && _request != nullptr);
    setResponseStatus(200, "OK");
    setResponseContentType("text/html");
    isSet = ZEB_FALSE;
    _seen.store(0);  // the start of every response is the servant's own
}

void IiopRequest::bind(pblock* pb, Session* sn, Request* rq) {
    setPblock(pb);
    setSession(sn);
    setRequest(rq);
}

// Ends the binding in a fixed order: refuse new callbacks, wait for the running ones, then reset
// the result. The low bits of _inFlight count running callbacks and kUnbinding marks that someone
// waits. With two running, the word goes from 2 to 2|kUnbinding; the loop wakes, sees
// 1|kUnbinding, sleeps again, and ends once the count is 0.
void IiopRequest::unbind() {
    _bound.store(false);
    // Sleeps until running callbacks have left (one may be writing to a slow client).
    for (std::uint32_t n = _inFlight.load(); (n & ~kUnbinding) != 0; n = _inFlight.load()) {
        // A failed exchange means the count moved since it was read, so the loop reads it again.
        // With the flag already set the exchange is skipped.
        if ((n & kUnbinding) == 0 && !_inFlight.compare_exchange_strong(n, n | kUnbinding))
            continue;
        // The expected value goes along: if a callback leaves between the load and this wait, the
        // word differs and the wait returns at once instead of missing the wake-up.
        futex::wait(_inFlight, n | kUnbinding);
    }
    _inFlight.fetch_and(~kUnbinding);
    // Reset only after the wait, because a running RespondRedirect could still store -1 and pass
    // it on to the next request.
    _requestRC.store(0);
}

// Points the calling thread's allocations at the session's pool. It reads _session unchecked, so a
// session must be set.
void IiopRequest::setMallocKey() { INTsysthread_setdata(INTgetThreadMallocKey(), _session->pool); }

HttpServerReturnType IiopRequest::getRequestInfo(const char* name, CORBA::String_out value) {
    Call call(*this, Call::HostAllocates);  // a DNS lookup or URL building allocates
    std::string text;
    const bool found = call.bound() && gateway::lookupRequestVariable(name, _session, _request, text);
    put(value, found ? text.c_str() : "");
    return answer(found);
}

// Request variables are read-only for services, so this refuses whatever it is given.
HttpServerReturnType IiopRequest::setRequestInfo(const char*, const char*) { return Failure; }

HttpServerReturnType IiopRequest::getRequestHeader(const char* header, CORBA::String_out value) {
    Call call(*this, Call::NoAlloc);
    return findIn(call.bound() ? _request->headers : nullptr, header, value);
}

HttpServerReturnType IiopRequest::getConfigParameter(const char* name, CORBA::String_out value) {
    Call call(*this, Call::NoAlloc);
    return findIn(call.bound() ? _pblock : nullptr, name, value);
}

HttpServerReturnType IiopRequest::getResponseHeader(const char* header, CORBA::String_out value) {
    Call call(*this, Call::NoAlloc);
    return findIn(call.bound() ? _request->srvhdrs : nullptr, header, value);
}

HttpServerReturnType IiopRequest::getCookie(CORBA::String_out cookie) {
    Call call(*this, Call::NoAlloc);
    return findIn(call.bound() ? _request->headers : nullptr, "cookie", cookie);
}

// An unbound call or a refused reason fails silently; a refused status also logs a warning naming
// the one that stays. In each case the response is left unchanged.
HttpServerReturnType IiopRequest::setResponseStatus(CORBA::Long status, const char* reason) {
    Call call(*this, Call::ChangesResponse);
    if (!call.bound() || response::breaksLine(reason)) return Failure;
    if (!response::statusAccepted(status)) {
        INTlog_error(LOG_DEGREE_WARN, "IIOPexec", _session, _request,
                     "setResponseStatus refused status %ld (a status is from 100 to 599); the "
                     "status stays %d.",
                     static_cast<long>(status), _request->status);
        return Failure;
    }
    INThttp_status(_session, _request, status, reason);
    return Success;
}

// Adds an entry without replacing one of the same name, so several set-cookie headers can stand
// side by side. Setters that mean to replace must remove the old entry first.
HttpServerReturnType IiopRequest::addResponseHeader(const char* header, const char* value) {
    Call call(*this, Call::ChangesResponse);
    if (!call.bound() || !response::headerAccepted(header, value)) return Failure;
    return answer(INTpblock_nvinsert(header, value, _request->srvhdrs) != nullptr);
}

// Removes the first entry of exactly that name; of two set-cookie headers one stays. The host only
// unlinks the entry, so it is freed here. Failure when there was none.
HttpServerReturnType IiopRequest::delResponseHeader(const char* header) {
    Call call(*this, Call::ChangesResponse);
    if (!call.bound() || header == nullptr) return Failure;
    pb_param* entry = INTpblock_fr(header, _request->srvhdrs, 1);
    if (entry == nullptr) return Failure;
    INTparam_free(entry);
    return Success;
}

// addResponseHeader opens its own Call inside this one, so a Call must be able to nest on the same
// servant.
HttpServerReturnType IiopRequest::setResponseContentType(const char* ContentType) {
    Call call(*this, Call::ChangesResponse);
    if (!call.bound()) return Failure;
    if (pb_param* old = INTpblock_fr("content-type", _request->srvhdrs, 1)) INTparam_free(old);
    return addResponseHeader("content-type", ContentType);
}

HttpServerReturnType IiopRequest::setResponseContentLength(CORBA::ULong Length) {
    Call call(*this, Call::ChangesResponse);
    if (!call.bound()) return Failure;
    // The length set replaces any the response had, in whatever case it was added.
    gateway::removeFramingHeaders(_request->srvhdrs, "content-length");
    char text[16];
    // The largest value, 4294967295, fills the 10 columns and fits the buffer with its end mark;
    // 512 is written with seven leading spaces.
    std::snprintf(text, sizeof text, "%10u", static_cast<unsigned>(Length));
    return addResponseHeader("content-length", text);
}

HttpServerReturnType IiopRequest::getResponseContentLength(CORBA::ULong& Length) {
    Length = 0;  // an out value: without a length the reply must not carry stack contents
    Call call(*this, Call::NoAlloc);
    if (!call.bound()) return Failure;
    unsigned long long n = 0;
    // A length of 4294967296 or more does not fit the 32-bit result. It is reported as Failure
    // with 0 rather than cut down to a wrong number.
    if (!parseContentLength(gateway::findFramingHeader(_request->srvhdrs, "content-length"), n) ||
        n > 0xFFFFFFFFull)
        return Failure;
    Length = static_cast<CORBA::ULong>(n);
    return Success;
}

// The leading :: picks the free function; without it the method would call itself forever. No
// request needs to be bound for this.
ostrel::ZEB::HttpServerContext_ptr IiopRequest::getContext() { return ::getContext(); }

// Answers "" instead of null when unbound or when the host builds no URL, since a CORBA string
// result must not be null. The host's text is copied and then freed with the host's own function,
// because the two strings belong to different allocators.
char* IiopRequest::BuildURL(const char* prefix, const char* suffix) {
    Call call(*this, Call::HostAllocates);
    if (!call.bound()) return _CorbaStrDup("");
    char* url = INThttp_uri2url_dynamic(prefix ? prefix : "", suffix ? suffix : "", _session, _request);
    char* copy = _CorbaStrDup(url ? url : "");
    if (url) INTsystem_free(url);
    return copy;
}

// Without clientinfo the host gets a null session and request, so the entry is not tied to this
// client. Success only when the host reports 0.
HttpServerReturnType IiopRequest::LogError(CORBA::Long degree, const char* func, const char* msg,
                                           CORBA::Boolean clientinfo) {
    Call call(*this, Call::HostAllocates);
    if (!call.bound()) return Failure;
    // The service's text is data, never a format.
    const int rc = INTlog_error(degree, func ? func : "", clientinfo ? _session : nullptr,
                                clientinfo ? _request : nullptr, "%s", msg ? msg : "");
    return answer(rc == 0);
}

// The URL is checked before anything changes, so a refused one leaves status and result as they
// were. Otherwise the target goes into the request's vars, not the response headers, and the
// result code stays -1 until unbind sets it back to 0.
HttpServerReturnType IiopRequest::RespondRedirect(const char* url) {
    if (!response::redirectAccepted(url)) return Failure;
    Call call(*this, Call::ChangesResponse);
    if (!call.bound()) return Failure;
    INThttp_status(_session, _request, 302, nullptr);
    INTpblock_nvinsert("url", url, _request->vars);
    _requestRC.store(-1);
    return Success;
}

// Opens no Call itself: building the text needs no request, and addResponseHeader tests the
// binding. Each call adds one more set-cookie header, even for a name already set.
HttpServerReturnType IiopRequest::setCookie(const char* name, const char* value, const char* expires,
                                            const char* domain, const char* path, CORBA::Boolean secure) {
    std::string text;
    if (!response::cookieText(name, value, expires, domain, path, secure, text)) return Failure;
    return addResponseHeader("set-cookie", text.c_str());
}
