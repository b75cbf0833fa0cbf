// The service side of the fast path: snapshot answers, recorded response operations.
#include "service/FastPathRequest.hpp"

#include "common/ContentLength.hpp"
#include "common/ResponseChecks.hpp"
#include "iiop/CorbaStrDup.h"
#include "iiop/ULMSrvPI.hpp"
#include "service/FastPathSession.hpp"

#include <orb/deferred_reference.hpp>
#include <orb/service_contexts.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace fastpath {
namespace {

// The environment is read once, on the first call, and the answer holds for the life of the
// process. Unset means on, and the comparison is exact: "off" and "0" switch it off, "OFF"
// doesn't.
bool switchedOn()
{
    static const bool on = [] {
        const char* v = std::getenv("ZEB_FASTPATH");
        return v == nullptr || (std::strcmp(v, "off") != 0 && std::strcmp(v, "0") != 0);
    }();
    return on;
}

// The snapshot's bytes as they came; decoded only when our skeleton takes them (a
// servant written on the raw skeleton never does).
thread_local std::string t_arrived;
// The flag, not the string, tells whether a snapshot is waiting: t_arrived keeps its old bytes and
// memory after it has been taken.
thread_local bool t_hasArrived = false;
thread_local std::string t_reply;
thread_local std::string t_spareRecord;  // memory of this thread's last record
thread_local bool t_hasReply = false;

bool isRun(const char* operation) { return operation != nullptr && std::strcmp(operation, "Run") == 0; }

// Both flags are cleared before the early return, so a Run that brings no snapshot can't pick up
// one that an earlier Run on this thread left untaken, nor send that Run's reply. Operations other
// than Run leave the flags alone.
void requestArrived(const char* operation, const unsigned char* data, std::size_t size)
{
    if (!isRun(operation)) return;
    t_hasArrived = false;
    t_hasReply = false;
    if (data == nullptr || !switchedOn()) return;
    t_arrived.assign(reinterpret_cast<const char*>(data), size);
    t_hasArrived = true;
}

// Hands over a reply once: the flag drops first, so the next Run on this thread can't send it
// again. The swap avoids copying the record and leaves t_reply with the old memory of out.
bool replyLeaving(const char* operation, std::string& out)
{
    if (!isRun(operation) || !t_hasReply) return false;
    t_hasReply = false;
    out.swap(t_reply);
    t_reply.clear();
    return true;
}

// The constant exists for its initialiser, which registers both handlers while this file's statics
// are set up, with no call from elsewhere.
const bool registered = [] {
    ZEBOrb::setServerContextHandlers(requestArrived, replyLeaving);
    return true;
}();

// Null arguments become empty text before a comparison, a check or the record sees them.
inline const char* text(const char* s) { return s ? s : ""; }

// value gets a fresh string in both cases, "" on failure, so the caller has one to release
// whatever the result.
ZEBReturnType found(const std::string* v, char*& value)
{
    value = _CorbaStrDup(v ? v->c_str() : "");
    return v ? ZEBSPISuccess : ZEBSPIFailure;
}

using Clock = FastSession::Clock;

// A decoded snapshot kept for this thread's next request: its strings and lists keep
// their memory.
thread_local std::unique_ptr<Snapshot> t_spareSnapshot;

}  // namespace

// Answers a snapshot at most once per arrival, since the flag drops before decoding; null means
// the fast path can't be used. The spare is not reset here, so decode must overwrite or clear each
// field, or data of the previous request would show through.
std::unique_ptr<Snapshot> takeArrivedSnapshot()
{
    if (!t_hasArrived) return nullptr;
    t_hasArrived = false;
    std::unique_ptr<Snapshot> s = std::move(t_spareSnapshot);
    if (!s) s.reset(new Snapshot);
    if (!decode(reinterpret_cast<const unsigned char*>(t_arrived.data()), t_arrived.size(), *s)) {
        // Even a half-decoded snapshot goes back as the spare, for its memory.
        giveBackSnapshot(std::move(s));
        return nullptr;
    }
    return s;
}

// Keeps one spare per thread, in place of any kept before. A body with more than 4096 bytes of
// capacity is swapped with an empty string, because clear would keep the memory.
void giveBackSnapshot(std::unique_ptr<Snapshot> snapshot)
{
    // A large body is not worth keeping.
    if (snapshot && snapshot->body.capacity() > 4096) std::string().swap(snapshot->body);
    t_spareSnapshot = std::move(snapshot);
}

// Runs the service against the snapshot and leaves the reply in t_reply, where replyLeaving finds
// it on the same thread. snapshot must not be null: the constructor of FastServerRequest reads it
// at once.
long runFast(ZEBWebApplicationService& pi, ostrel::ZEB::HttpServerRequest_ptr request,
             ZEBOrb::DeferredReference* deferred, std::unique_ptr<Snapshot> snapshot)
{
    FastServerRequest fast(request, deferred, std::move(snapshot));
    long rc = 0;
    try {
        rc = pi.Run(&fast);
    } catch (...) {
        // The web server sees the output made before the exception, as without the
        // fast path.
        fast.flush();
        throw;
    }
    fast.finish(t_reply);
    // Set only after finish has filled t_reply. When Run throws, this is not reached and no record
    // goes out with the reply; flush has sent it by callbacks.
    t_hasReply = true;
    return rc;
}

// ---- FastServerContext ----------------------------------------------------------------

ZEBReturnType FastServerContext::getInfo(const char* name, char*& value)
{
    std::string v;
    bool known = true;
    const char* n = text(name);
    if (std::strcmp(n, "GATEWAY_INTERFACE") == 0) v = "CGI/1.1";
    else if (std::strcmp(n, "SERVER_SOFTWARE") == 0) v = _s.software;
    else if (std::strcmp(n, "SERVER_NAME") == 0) v = _s.host;
    else if (std::strcmp(n, "SERVER_ID") == 0) v = _s.serverId;
    else if (std::strcmp(n, "SERVER_PORT") == 0) v = std::to_string(_s.port);
    else if (std::strcmp(n, "HTTPS") == 0) v = _s.secure ? "ON" : "OFF";
    else known = false;
    value = _CorbaStrDup(v.c_str());
    return known ? ZEBSPISuccess : ZEBSPIFailure;
}

long FastServerContext::getPort() { return _s.port; }
// Gives the text of SERVER_ID; the text of SERVER_NAME comes from getHost. The caller owns the
// returned copy, as with the other two string getters.
char* FastServerContext::getName() { return _CorbaStrDup(_s.serverId.c_str()); }
char* FastServerContext::getHost() { return _CorbaStrDup(_s.host.c_str()); }
char* FastServerContext::getServerSoftware() { return _CorbaStrDup(_s.software.c_str()); }
int FastServerContext::isSecure() { return _s.secure ? 1 : 0; }

// ---- FastServerRequest ----------------------------------------------------------------

FastServerRequest::FastServerRequest(ostrel::ZEB::HttpServerRequest_ptr request,
                                     ZEBOrb::DeferredReference* deferred,
                                     std::unique_ptr<Snapshot> snapshot)
    : ZEBServerRequest(request), _deferred(deferred), _snapshot(std::move(snapshot)),
      _session(std::make_shared<FastSession>(*this, _snapshot->headOnly,
                                             [this] { makeReference(); })),
      _context(*_snapshot)
{
    // The exchange takes no lock, so it comes before watch hands the session out.
    _session->record.exchangeBuffer(t_spareRecord);
    FastSession::watch(_session);
}

// After finish this repeats what is already done; when Run threw, it is the place where the
// session is marked finished. The session is shared and may outlive this object, while its
// callback holds a plain this pointer. The snapshot goes back last, and _context must not be used
// after that.
FastServerRequest::~FastServerRequest()
{
    FastSession::unwatch(_session);
    {
        std::lock_guard<std::mutex> hold(_session->m);
        _session->finished = true;
    }
    giveBackSnapshot(std::move(_snapshot));
}

// Makes the real reference at most once: _deferred is cleared after the first use, and is null
// from the start when nothing was deferred. _made owns the reference and in() only lends it to the
// base class, whose callbacks go through it from then on.
void FastServerRequest::makeReference()
{
    if (_deferred == nullptr) return;
    _made = _deferred->make<ostrel::ZEB::HttpServerRequest>();
    _deferred = nullptr;
    ZEBServerRequest::operator=(_made.in());
}

// Builds the reply as one flag byte followed by the record's bytes. They are copied before the
// buffer is exchanged, as the exchange takes them out of the record.
void FastServerRequest::finish(std::string& reply)
{
    FastSession::unwatch(_session);
    std::lock_guard<std::mutex> hold(_session->m);
    _session->finished = true;
    reply.clear();
    reply.push_back(_session->fast ? 1 : 0);  // 1: the record is the whole response
    reply += _session->record.bytes();
    // The buffer is kept for this thread's next request unless it has grown past twice
    // kOutputLimit; a larger one goes away with the session.
    if (_session->record.bytes().capacity() <= 2 * kOutputLimit)
        _session->record.exchangeBuffer(t_spareRecord);
    else
        _session->record.clear();
}

// Does nothing once the fast path has been left, since the record was sent at that moment.
void FastServerRequest::flush()
{
    std::lock_guard<std::mutex> hold(_session->m);
    if (_session->fast) _session->toCallbacks();
}

// Every operation takes the session's lock: on the fast path it answers here (the
// lambda fast, which may answer false to leave the fast path), otherwise the record is
// sent first and the real callback answers.
#define FAST_OR_CALLBACK(fastAnswer, callback)                                              \
    do {                                                                                    \
        std::unique_lock<std::mutex> hold(_session->m);                                     \
        if (_session->fast && !_session->overdue(Clock::now())) {                           \
            fastAnswer                                                                      \
        }                                                                                   \
        if (_session->fast) _session->toCallbacks();                                        \
        hold.unlock();                                                                      \
        return callback;                                                                    \
    } while (0)

ZEBServerContext* FastServerRequest::getContext()
{
    // The context is part of this object: the caller must not delete it or keep it beyond the
    // request.
    if (_snapshot->hasContext) return &_context;
    // An empty fast answer falls through to the end of the macro: what is recorded goes out first,
    // then the web server is asked. The lock is released before that callback.
    FAST_OR_CALLBACK(;, ZEBServerRequest::getContext());
}

ZEBReturnType FastServerRequest::getRequestInfo(const char* name, char*& value)
{
    const char* n = text(name);
    // The same renaming as in gateway::lookupRequestVariable, so a header is found under the same
    // name on both paths: "HTTP_USER_AGENT" is looked up as "user-agent".
    if (std::strncmp(n, "HTTP_", 5) == 0) {
        std::string header = n + 5;
        for (char& c : header) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (c == '_') c = '-';
        }
        return found(findPair(_snapshot->headers, header.c_str()), value);
    }
    // Names for which isCallbackVariable is false are settled by the snapshot: one that is absent
    // there is a Failure, with no callback to make sure.
    if (!isCallbackVariable(n)) {
        const std::string* v = findPair(_snapshot->variables, n);
        return found(v, value);
    }
    // Even this mere read ends the recording, because the fast answer is empty.
    FAST_OR_CALLBACK(;, ZEBServerRequest::getRequestInfo(name, value));
}

// The web server accepts no request variables.
ZEBReturnType FastServerRequest::setRequestInfo(const char*, const char*) { return ZEBSPIFailure; }

ZEBReturnType FastServerRequest::getRequestHeader(const char* header, char*& value)
{
    return found(findPair(_snapshot->headers, text(header)), value);
}

ZEBReturnType FastServerRequest::getConfigParameter(const char* name, char*& value)
{
    return found(findPair(_snapshot->config, text(name)), value);
}

ZEBReturnType FastServerRequest::getCookie(char*& cookie)
{
    // Hands over the whole cookie header, unparsed.
    return found(findPair(_snapshot->headers, "cookie"), cookie);
}

// A write that doesn't fit is not split. With 10 bytes left below kOutputLimit, 10 more are held,
// but 11 make the record go out first and then travel whole in their own callback, so the order of
// the bytes is kept.
long FastServerRequest::WriteClient(const unsigned char* buffer, unsigned int buffsize)
{
    FAST_OR_CALLBACK(
        // No byte goes before the head: the first write starts the response, and after a
        // head that allows no body the web server drops the bytes.
        if (!_session->headSent) startRecorded();
        if (_session->noBody) return 1;
        if (_session->record.written() + buffsize <= kOutputLimit) {
            _session->record.write(buffer, buffsize);
            return 1;  // held: answered as sent
        },
        ZEBServerRequest::WriteClient(buffer, buffsize));
}

long FastServerRequest::ReadClient(unsigned char* buffer, unsigned int buffsize)
{
    if (buffsize == 0) return 0;
    // Body bytes of the snapshot come first, on either path.
    if (_snapshot->hasBody && _bodyRead < _snapshot->body.size()) {
        // A short buffer takes the body in pieces: 100 bytes read through a buffer of 64 give 64,
        // then 36. No lock is needed, since only this object's own position moves.
        const std::size_t n = std::min<std::size_t>(buffsize, _snapshot->body.size() - _bodyRead);
        std::memcpy(buffer, _snapshot->body.data() + _bodyRead, n);
        _bodyRead += n;
        return static_cast<long>(n);
    }
    // The whole body was in the snapshot (or there is none): the web server would answer
    // 0 as well, since a body ends at its content-length.
    if (bodyComplete()) return 0;
    FAST_OR_CALLBACK(;, readPastSnapshot(buffer, buffsize));
}

// A missing or unreadable length counts as 0. A snapshot with a body is complete only when the
// sizes are equal; one without is complete only for length 0, so with a length of 10 the web
// server is asked.
bool FastServerRequest::bodyComplete() const
{
    unsigned long long length = 0;
    const std::string* text = findPair(_snapshot->variables, "CONTENT_LENGTH");
    if (text == nullptr || !parseContentLength(text->c_str(), length)) length = 0;
    return _snapshot->hasBody ? _snapshot->body.size() == length : length == 0;
}

// The callback reads the body from its first byte, so the bytes already served from the snapshot
// are read again and thrown away. _bodySkipped counts them across calls: a skip that broke off
// resumes where it stopped, and a finished one is not repeated.
long FastServerRequest::readPastSnapshot(unsigned char* buffer, unsigned int buffsize)
{
    const std::size_t inSnapshot = _snapshot->hasBody ? _snapshot->body.size() : 0;
    while (_bodySkipped < inSnapshot) {
        unsigned char scratch[4096];
        // Capped at what is left to skip, so no byte the service hasn't seen is lost: a snapshot
        // body of 6000 asks for 4096, then at most 1904.
        const auto want = static_cast<unsigned int>(std::min<std::size_t>(sizeof scratch, inSnapshot - _bodySkipped));
        const long got = ZEBServerRequest::ReadClient(scratch, want);
        // An end or error during the skip is the answer to the service's own read.
        if (got <= 0) return got;
        _bodySkipped += static_cast<std::size_t>(got);
    }
    return ZEBServerRequest::ReadClient(buffer, buffsize);
}

// The caller holds the session's lock. startAnswer must see headSent as it was before this call,
// so the flag is set afterwards.
long FastServerRequest::startRecorded()
{
    const long rc = response::startAnswer(_session->status, _session->headOnly, _session->headSent);
    // Only the first start decides whether a body is allowed, as in IiopRequest::StartResponse; a
    // repeated start is recorded but leaves noBody alone.
    if (!_session->headSent)
        _session->noBody = rc != 0;
    _session->headSent = true;
    _session->record.start();
    return rc;
}

long FastServerRequest::StartResponse()
{
    FAST_OR_CALLBACK(return startRecorded();, ZEBServerRequest::StartResponse());
}

// The session's status changes only when the new one is accepted, because startRecorded judges the
// head by it; a refused status leaves the earlier one in force.
ZEBReturnType FastServerRequest::setResponseStatus(long status, const char* reason)
{
    FAST_OR_CALLBACK(
        // Recorded even when refused: the web server logs the refusal when it is made there.
        _session->record.status(status, text(reason));
        if (response::breaksLine(text(reason)) || !response::statusAccepted(status))
            return ZEBSPIFailure;
        _session->status = static_cast<int>(status);
        return ZEBSPISuccess;,
        ZEBServerRequest::setResponseStatus(status, reason));
}

// Recorded before it is checked, as with the status; the check here only gives the service its
// answer without waiting for a callback.
ZEBReturnType FastServerRequest::setResponseContentType(const char* ContentType)
{
    FAST_OR_CALLBACK(
        _session->record.contentType(text(ContentType));
        return response::headerAccepted("content-type", text(ContentType)) ? ZEBSPISuccess
                                                                           : ZEBSPIFailure;,
        ZEBServerRequest::setResponseContentType(ContentType));
}

ZEBReturnType FastServerRequest::setResponseContentLength(unsigned long Length)
{
    // No check on this path: any length is recorded and answered with Success.
    FAST_OR_CALLBACK(_session->record.contentLength(Length); return ZEBSPISuccess;,
                     ZEBServerRequest::setResponseContentLength(Length));
}

// The current response headers live in the web server.
ZEBReturnType FastServerRequest::getResponseContentLength(unsigned long& Length)
{
    FAST_OR_CALLBACK(;, ZEBServerRequest::getResponseContentLength(Length));
}

ZEBReturnType FastServerRequest::getResponseHeader(const char* header, char*& value)
{
    // The record goes out before the question, so the answer takes in headers the service has set
    // so far.
    FAST_OR_CALLBACK(;, ZEBServerRequest::getResponseHeader(header, value));
}

ZEBReturnType FastServerRequest::delResponseHeader(const char* header)
{
    // Deletions are not recorded. Sending the record first lets this one reach a header that was
    // added on the fast path.
    FAST_OR_CALLBACK(;, ZEBServerRequest::delResponseHeader(header));
}

ZEBReturnType FastServerRequest::addResponseHeader(const char* header, const char* value)
{
    FAST_OR_CALLBACK(
        _session->record.addHeader(text(header), text(value));
        return response::headerAccepted(text(header), text(value)) ? ZEBSPISuccess : ZEBSPIFailure;,
        ZEBServerRequest::addResponseHeader(header, value));
}

// The web server builds URLs from its own facts.
char* FastServerRequest::BuildURL(const char* prefix, const char* suffix)
{
    FAST_OR_CALLBACK(;, ZEBServerRequest::BuildURL(prefix, suffix));
}

ZEBReturnType FastServerRequest::LogError(long degree, const char* func, const char* msg,
                                          ZEBBool clientinfo)
{
    // The message waits in the record, so it reaches the web server only with the reply or when
    // the fast path is left. Only the low byte of clientinfo counts: 0x100 is false, 0x01 true.
    FAST_OR_CALLBACK(
        _session->record.log(degree, text(func), text(msg), (clientinfo & 0xFF) != 0);
        return ZEBSPISuccess;,
        ZEBServerRequest::LogError(degree, func, msg, clientinfo));
}

ZEBReturnType FastServerRequest::RespondRedirect(const char* url)
{
    // An accepted redirect sets the status to 302, so a later start is judged as a redirect; a
    // refused url leaves the status as it was.
    FAST_OR_CALLBACK(
        _session->record.redirect(text(url));
        if (!response::redirectAccepted(text(url))) return ZEBSPIFailure;
        _session->status = 302;
        return ZEBSPISuccess;,
        ZEBServerRequest::RespondRedirect(url));
}

ZEBReturnType FastServerRequest::setCookie(const char* name, const char* value, const char* expires,
                                           const char* domain, const char* path, ZEBBool secure)
{
    // The fields are recorded one by one. The line built here serves only for the answer, which
    // needs two checks: cookieText must accept the parts, and the finished line must pass as a
    // header value.
    FAST_OR_CALLBACK(
        const bool isSecure = (secure & 0xFF) != 0;
        _session->record.cookie(text(name), text(value), text(expires), text(domain), text(path),
                                isSecure);
        std::string line;
        if (!response::cookieText(text(name), text(value), text(expires), text(domain), text(path),
                                  isSecure, line))
            return ZEBSPIFailure;
        return response::headerAccepted("set-cookie", line.c_str()) ? ZEBSPISuccess : ZEBSPIFailure;,
        ZEBServerRequest::setCookie(name, value, expires, domain, path, secure));
}

#undef FAST_OR_CALLBACK

}  // namespace fastpath
