// The gateway side of the fast path: the request snapshot and the replay of the record.
#include "plugin/FastPathCall.hpp"

#include "common/ContentLength.hpp"
#include "common/ResponseChecks.hpp"
#include "servants/FramingHeaders.hpp"
#include "servants/IiopContext.hpp"
#include "servants/RequestVariables.hpp"

#include <orb/service_contexts.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace fastpath {
namespace {

std::atomic<bool> g_enabled{true};
thread_local FastPathCall* t_call = nullptr;

// The request thread's buffers, kept from one request to the next: the snapshot up to its
// body (made once per request), a request variable's value, and the reply's record.
struct ThreadBuffers {
    std::string head;
    std::string value;
    std::string reply;
};
thread_local ThreadBuffers t_buffers;
// A reply larger than this does not keep its buffer for the next request.
constexpr std::size_t kKeptReply = 128 * 1024;

bool isRun(const char* operation) { return operation != nullptr && std::strcmp(operation, "Run") == 0; }

bool requestLeaving(const char* operation, const char* peer, std::string& out)
{
    if (t_call == nullptr || !isRun(operation)) return false;
    t_call->encodeFor(peer, out);
    return true;
}

void replyArrived(const char* operation, const char* peer, const unsigned char* data, std::size_t size)
{
    if (t_call != nullptr && isRun(operation)) t_call->replied(peer, data, size);
}

const bool registered = [] {
    ZEBOrb::setClientContextHandlers(requestLeaving, replyArrived);
    return true;
}();

// Service addresses that have answered with the fast path: only these get body bytes.
// Each thread remembers its last answer until the set changes, so steady traffic asks
// without the lock (and without making a text of the address).
class KnownPeers {
public:
    bool has(const char* peer)
    {
        Last& last = t_last;
        if (last.changes == _changes.load(std::memory_order_acquire) && last.peer == peer)
            return last.known;
        std::shared_lock<std::shared_mutex> hold(_m);
        last.changes = _changes.load(std::memory_order_relaxed);
        last.peer = peer;
        last.known = _peers.count(last.peer) != 0;
        return last.known;
    }
    void add(const char* peer)
    {
        if (has(peer)) return;
        std::unique_lock<std::shared_mutex> hold(_m);
        if (_peers.size() < 4096 && _peers.insert(peer).second) _changes.fetch_add(1);
    }
    void remove(const char* peer)
    {
        if (!has(peer)) return;
        std::unique_lock<std::shared_mutex> hold(_m);
        if (_peers.erase(peer) != 0) _changes.fetch_add(1);
    }

private:
    struct Last {
        std::uint64_t changes = ~std::uint64_t{0};
        std::string peer;
        bool known = false;
    };
    static thread_local Last t_last;
    std::shared_mutex _m;
    std::unordered_set<std::string> _peers;
    std::atomic<std::uint64_t> _changes{0};
};

thread_local KnownPeers::Last KnownPeers::t_last;

KnownPeers& knownPeers()
{
    static KnownPeers* peers = new KnownPeers;
    return *peers;
}

void writeBlock(const pblock* pb, SnapshotWriter& w)
{
    w.beginPairs();
    for (const pb_entry* e = pb != nullptr ? pb->head : nullptr; e != nullptr; e = e->next)
        w.pair(e->param->name, e->param->value);
    w.endPairs();
}

// The server context's facts, as the context servant answers them (fixed while the
// server runs).
struct ContextFacts {
    bool present = false;
    std::string host, serverId, software;
    std::int32_t port = 0;
    bool secure = false;
};

const ContextFacts& contextFacts()
{
    static ContextFacts facts;
    static std::once_flag once;
    std::call_once(once, [] {
        if (ThisContext == nullptr) return;
        CORBA::String_var host = ThisContext->getHost();
        CORBA::String_var id = ThisContext->getName();
        CORBA::String_var software = ThisContext->getServerSoftware();
        facts.host = host.in();
        facts.serverId = id.in();
        facts.software = software.in();
        facts.port = ThisContext->getPort();
        facts.secure = ThisContext->isSecure();
        facts.present = true;
    });
    return facts;
}

// The record seen once before it is made: can the gateway give the response a length?
// (Whether the service gave one itself is seen on the response headers when the head
// goes out.)
struct LengthScan {
    int starts = 0;
    bool writeBeforeStart = false;
    bool redirected = false;
    long status_ = 200;
    std::size_t bytes = 0;
    void status(long st, const char* reason)
    {
        // As the request servant takes it: a status it refuses leaves the one before.
        if (response::statusAccepted(st) && !response::breaksLine(reason))
            status_ = st;
    }
    void contentType(const char*) {}
    void contentLength(unsigned long) {}
    void addHeader(const char*, const char*) {}
    void cookie(const char*, const char*, const char*, const char*, const char*, bool) {}
    void redirect(const char*) { redirected = true; }
    void start() { ++starts; }
    void write(const unsigned char*, std::size_t n)
    {
        writeBeforeStart |= starts == 0;
        bytes += n;
    }
    void log(long, const char*, const char*, bool) {}
    bool lengthKnown() const
    {
        return starts == 1 && !writeBeforeStart && !redirected &&
               response::startAnswer(static_cast<int>(status_), false, false) == 0;
    }
};

// Makes the recorded operations on the request servant, exactly as the callbacks would.
struct ServantReplay {
    IiopRequest& s;
    Request* rq;
    long length;  // >= 0: the response's length, set before the head goes out when the
                  // service set none (in any case of the header's name)
    void status(long st, const char* reason) { s.setResponseStatus(static_cast<CORBA::Long>(st), reason); }
    void contentType(const char* t) { s.setResponseContentType(t); }
    void contentLength(unsigned long n) { s.setResponseContentLength(static_cast<CORBA::ULong>(n)); }
    void addHeader(const char* h, const char* v) { s.addResponseHeader(h, v); }
    void cookie(const char* n, const char* v, const char* e, const char* d, const char* p, bool sec)
    {
        s.setCookie(n, v, e, d, p, sec);
    }
    void redirect(const char* url) { s.RespondRedirect(url); }
    void start()
    {
        if (length >= 0 && gateway::findFramingHeader(rq->srvhdrs, "content-length") == nullptr)
            s.setResponseContentLength(static_cast<CORBA::ULong>(length));
        length = -1;
        s.StartResponse();
    }
    void write(const unsigned char* data, std::size_t n)
    {
        ostrel::ZEB::HttpServerBuffer buf(static_cast<CORBA::ULong>(n), static_cast<CORBA::ULong>(n),
                                          const_cast<CORBA::Octet*>(data), false);
        s.WriteClient(buf);
    }
    void log(long degree, const char* func, const char* msg, bool clientInfo)
    {
        s.LogError(static_cast<CORBA::Long>(degree), func, msg, clientInfo);
    }
};

// Holds small writes on the client socket until release, so head and body leave together.
// While the whole response is replayed, the host gathers head and body and sends them
// in one write at the end.
class HeldWrites {
public:
    HeldWrites(Session* sn, bool on) : _sn(on ? sn : nullptr)
    {
        if (_sn) INTnet_hold_writes(_sn, 1);
    }
    ~HeldWrites()
    {
        if (_sn) INTnet_hold_writes(_sn, 0);
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

private:
    Session* _sn;
};

}  // namespace

void setGatewayEnabled(bool on) { g_enabled.store(on); }

bool callArmed() { return t_call != nullptr; }
bool answeredBefore(const char* peer) { return knownPeers().has(peer); }
bool requestContext(const char* peer, std::string& out) { return requestLeaving("Run", peer, out); }
void replyContext(const char* peer, const unsigned char* data, std::size_t size)
{
    replyArrived("Run", peer, data, size);
}

FastPathCall::FastPathCall(IiopRequest& servant, pblock* pb, Session* sn, Request* rq)
    : _servant(servant), _pb(pb), _sn(sn), _rq(rq), _armed(g_enabled.load(std::memory_order_relaxed))
{
    if (_armed) t_call = this;
}

FastPathCall::~FastPathCall()
{
    if (_armed) {
        t_call = nullptr;
    }
}

void FastPathCall::buildSnapshot()
{
    _built = true;
    const char* method = INTpblock_findval("method", _rq->reqpb);
    _headOnly = method != nullptr && std::strcmp(method, "HEAD") == 0;
    const ContextFacts& facts = contextFacts();
    ThreadBuffers& b = t_buffers;
    SnapshotWriter w(b.head, facts.present, facts.secure, _headOnly);
    w.beginPairs();
    for (std::size_t i = 0; i < kSnapshotVariableCount; ++i) {
        b.value.clear();
        if (gateway::lookupRequestVariable(kSnapshotVariables[i], _sn, _rq, b.value))
            w.pair(kSnapshotVariables[i], std::strlen(kSnapshotVariables[i]), b.value.data(), b.value.size());
    }
    w.endPairs();
    writeBlock(_rq->headers, w);
    writeBlock(_pb, w);
    w.facts(facts.host, facts.serverId, facts.software, facts.port);
}

void FastPathCall::takeBody(const char* peer, std::string& out)
{
    const std::string& head = t_buffers.head;
    netbuf* in = _sn->inbuf;
    unsigned long long n = 0;
    const bool withBody = in != nullptr &&
                          parseContentLength(INTpblock_findval("content-length", _rq->headers), n) &&
                          n <= kBodyLimit && knownPeers().has(peer);
    // Only bytes the host already holds, copied: they leave the host's buffer only once
    // the service's reply shows it took them from the snapshot.
    const char* body = "";
    std::size_t take = 0;
    if (withBody) {
        const int unread = in->cursize - in->pos;
        take = std::min<std::size_t>(static_cast<std::size_t>(n), unread > 0 ? unread : 0);
        body = reinterpret_cast<const char*>(in->inbuf) + in->pos;
        _taken = take;
        _posBefore = in->pos;
        _sizeBefore = in->cursize;
    }
    out.reserve(head.size() + 4 + take);
    out.assign(head);
    finishSnapshot(out, withBody, body, take);
}

void FastPathCall::consumeSnapshotBody()
{
    // The service answered from the snapshot; unless a callback has read since (a service
    // that fell back reads past the snapshot's bytes itself), they are used up here.
    netbuf* in = _sn->inbuf;
    if (_taken != 0 && in != nullptr && in->pos == _posBefore && in->cursize == _sizeBefore) {
        in->pos += static_cast<int>(_taken);
        _servant.bodyTaken(_taken);
    }
    _taken = 0;
}

void FastPathCall::encodeFor(const char* peer, std::string& out)
{
    _taken = 0;  // an earlier attempt of this request failed: its bytes are still there
    _gotReply = false;
    if (!_built) buildSnapshot();
    takeBody(peer != nullptr ? peer : "", out);
}

void FastPathCall::replied(const char* peer, const unsigned char* data, std::size_t size)
{
    if (data == nullptr || size == 0) {
        if (peer != nullptr) knownPeers().remove(peer);
        _taken = 0;  // a service without the fast path read the body by callbacks, if at all
        return;
    }
    _gotReply = true;
    consumeSnapshotBody();
    t_buffers.reply.assign(reinterpret_cast<const char*>(data), size);
    if (peer != nullptr) knownPeers().add(peer);
}

void FastPathCall::replay()
{
    if (!_gotReply) return;
    _gotReply = false;
    std::string& reply = t_buffers.reply;
    if (reply.empty()) return;
    const bool whole = reply[0] == 1;
    const auto* record = reinterpret_cast<const unsigned char*>(reply.data()) + 1;
    const std::size_t size = reply.size() - 1;
    LengthScan scan;
    RecordReader(record, size).replay(scan);
    const bool lengthKnown = whole && !_headOnly && scan.lengthKnown();
    ServantReplay target{_servant, _rq, lengthKnown ? static_cast<long>(scan.bytes) : -1};
    {
        HeldWrites held(_sn, whole);
        RecordReader(record, size).replay(target);
    }
    if (reply.capacity() > kKeptReply) std::string().swap(reply);
}

}  // namespace fastpath
