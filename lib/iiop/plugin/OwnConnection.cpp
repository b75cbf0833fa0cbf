#include "plugin/OwnConnection.hpp"

#include "plugin/FastPathCall.hpp"
#include "plugin/GiopRunMessage.hpp"
#include "plugin/InitParameters.hpp"
#include "plugin/PluginState.hpp"

#include <olapi.h>
#include <orb/timeouts.hpp>
#include <omniORB4/minorCode.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace gateway {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_enabled{true};

// A reply larger than this does not keep its buffer for the next request.
constexpr std::size_t kKeptBuffer = 128 * 1024;
// The largest reply taken (omniORB's -ORBgiopMaxMsgSize in the ORB layer).
constexpr std::size_t kMaxReply = 268435456;
// What one receive asks for at most.
constexpr std::size_t kReadChunk = 64 * 1024;

void logFailure(const char* call, int error, const std::string& peer)
{
    INTlog_ereport(LOG_DEGREE_VERBOSE, "gateway own connection to %s: %s failed: %s (errno %d); connection closed.",
                   peer.c_str(), call, std::strerror(error), error);
}

std::atomic<std::size_t> g_open{0};

// One kept connection: in its endpoint's idle list, or held by the one request thread
// that took it from there.
struct Kept {
    explicit Kept(int descriptor) : fd(descriptor) { g_open.fetch_add(1); }
    ~Kept() { closeNow(); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    void closeNow()
    {
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
        g_open.fetch_sub(1);
    }

    int fd;
    std::string peer;
    std::shared_ptr<OwnTarget> target;  // of the reference it was last used for
    std::time_t lastUsed = 0;
    std::uint32_t nextId = 1;
    bool codeSetsSent = false;
};

}  // namespace

// The idle connections to one address, shared by all request threads. The most recently
// given back is taken first, so under a light load few connections stay in use (and the
// service's threads behind them stay warm) while the others age out in the sweep. The
// lock is held for a push or a pop only (and by the sweep).
struct OwnEndpoint {
    std::mutex m;
    std::vector<std::unique_ptr<Kept>> idle;
};

namespace {

// Every address's idle list, for the sweep; the lock is taken when a reference's target
// is read and by the sweep, never per call.
struct Registry {
    std::mutex m;
    std::map<std::string, std::shared_ptr<OwnEndpoint>> endpoints;
};

Registry& registry()
{
    static Registry* r = new Registry;  // outlives the request threads
    return *r;
}

std::shared_ptr<OwnEndpoint> endpointOf(const std::string& peer)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.m);
    std::shared_ptr<OwnEndpoint>& e = r.endpoints[peer];
    if (!e) e = std::make_shared<OwnEndpoint>();
    return e;
}

// The request thread's buffers.
struct ThreadKept {
    std::string request;
    std::string reply;
    std::string context;
    std::string fragment;
};
thread_local ThreadKept t_kept;

// True when the idle connection has something to read or has ended: the peer closed it
// (CloseConnection, a service that stopped) or sent what nobody asked for.
bool endedByPeer(int fd)
{
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

std::string peerName(const sockaddr* sa)
{
    char host[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string("giop:tcp:") + host + ":" + std::to_string(port);
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return std::string("giop:tcp:[") + host + "]:" + std::to_string(port);
}

int remainingMillis(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects within millis (0: no limit of our own); null with errno set when it fails.
std::unique_ptr<Kept> connectTo(const OwnTarget& t, unsigned long millis)
{
    const int fd = ::socket(t.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    auto k = std::make_unique<Kept>(fd);  // closes it on every failure below
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&t.address), t.addressLength) != 0) {
        if (errno != EINPROGRESS) return nullptr;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, millis > 0 ? static_cast<int>(millis) : -1);
        if (n <= 0) {
            if (n == 0) errno = ETIMEDOUT;
            return nullptr;
        }
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return nullptr;
        if (error != 0) {
            errno = error;
            return nullptr;
        }
    }
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) return nullptr;
    // Blocking from here: a call is one send and, mostly, one receive.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    return k;
}

// Sets how long one blocking send or receive may wait (the call limit).
bool setWaitLimit(int fd, unsigned long millis)
{
    timeval tv{static_cast<time_t>(millis / 1000), static_cast<suseconds_t>((millis % 1000) * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Waits until fd is ready for events or the deadline; false on the deadline (errno
// ETIMEDOUT) or a failed poll.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMillis(deadline));
        if (n > 0) return true;
        if (n == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) return false;
    }
}

// The call and its limit. A blocking send or receive waits at most the whole limit
// (the socket's own timeouts); once less than that is left, poll bounds the wait first.
class Call {
public:
    Call(Kept& k, unsigned long limitMillis)
        : _k(k), _limit(limitMillis), _deadline(Clock::now() + std::chrono::milliseconds(limitMillis))
    {
    }

    // Sends all of data; answers how many bytes went (errno set when fewer).
    std::size_t send(const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            if (!ready(POLLOUT)) return sent;
            const ssize_t n = ::send(_k.fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
                return sent;
            }
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }

    // Reads exactly n bytes onto the end of out; false with errno set (0: end of stream).
    // The buffer grows with what arrives, not with what a header announces.
    bool read(std::string& out, std::size_t n)
    {
        const std::size_t start = out.size();
        std::size_t got = 0;
        while (got < n) {
            if (!ready(POLLIN)) return false;
            const std::size_t want = std::min(n - got, kReadChunk);
            if (out.size() < start + got + want) out.resize(start + got + want);
            const ssize_t r = ::recv(_k.fd, &out[start + got], want, 0);
            if (r == 0) {
                errno = 0;
                return false;
            }
            if (r < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        out.resize(start + n);
        return true;
    }

private:
    bool ready(short events)
    {
        if (_limit == 0) return true;
        // With the whole limit (give or take 50 ms) still ahead the socket's timeout is
        // bound enough; otherwise poll for what is left.
        if (_deadline - Clock::now() + std::chrono::milliseconds(50) >= std::chrono::milliseconds(_limit))
            return true;
        return waitFor(_k.fd, events, _deadline);
    }

    Kept& _k;
    unsigned long _limit;
    Clock::time_point _deadline;
};

// A connection to target for this call: the most recently given back idle one that is
// still good, else a new one; null when none could be opened (errno set).
std::unique_ptr<Kept> takeConnection(const std::shared_ptr<OwnTarget>& target)
{
    OwnEndpoint& e = *target->endpoint;
    for (;;) {
        std::unique_ptr<Kept> k;
        {
            std::lock_guard<std::mutex> hold(e.m);
            if (e.idle.empty()) break;
            k = std::move(e.idle.back());
            e.idle.pop_back();
        }
        if (!k->target->dropped.load() && !endedByPeer(k->fd)) {
            k->target = target;
            return k;
        }
        // Closed by the peer (a service that stopped) or of a dropped reference: the
        // next one, or a new one.
    }
    const unsigned long limit = callTimeoutMillis();
    std::unique_ptr<Kept> k = connectTo(*target, connectTimeoutMillis(CallTimeout.load()));
    if (!k) return nullptr;
    if (limit > 0 && !setWaitLimit(k->fd, limit)) return nullptr;  // errno from setsockopt
    k->peer = target->peer;
    k->target = target;
    return k;
}

// Gives a connection that answered plainly back to its address's idle list.
void giveBack(std::unique_ptr<Kept> k)
{
    k->lastUsed = std::time(nullptr);
    OwnEndpoint& e = *k->target->endpoint;
    std::lock_guard<std::mutex> hold(e.m);
    e.idle.push_back(std::move(k));
}

// Closes the connection: it is not given back.
void discard(const std::unique_ptr<Kept>& k) { k->closeNow(); }

[[noreturn]] void raiseLost(const std::unique_ptr<Kept>& k, const char* call, int error)
{
    logFailure(call, error != 0 ? error : ECONNRESET, k->peer);
    discard(k);
    if (error == ETIMEDOUT) throw CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient, CORBA::COMPLETED_MAYBE);
    throw CORBA::COMM_FAILURE(omni::COMM_FAILURE_WaitingForReply, CORBA::COMPLETED_MAYBE);
}

// The system exception a SYSTEM_EXCEPTION reply names, raised as omniORB raises it.
[[noreturn]] void raiseSystemException(const giop::Reply& r)
{
    const auto completion =
        r.completed <= 2 ? static_cast<CORBA::CompletionStatus>(r.completed) : CORBA::COMPLETED_MAYBE;
#define ZEB_RAISE_IF(name)                                         \
    if (r.repoId == CORBA::name()._rep_id())                       \
        throw CORBA::name(r.minor, completion);
    OMNIORB_FOR_EACH_SYS_EXCEPTION(ZEB_RAISE_IF)
#undef ZEB_RAISE_IF
    throw CORBA::UNKNOWN(omni::UNKNOWN_SystemException, completion);
}

// Reads the reply to requestId, its fragments joined, into out (header included).
// Answers the message type that ended it: kReply, or kCloseConnection / kMessageError
// for a connection the peer ends; raises for a lost connection.
std::uint8_t readReply(Call& call, const std::unique_ptr<Kept>& k, std::uint32_t requestId, std::string& out,
                       bool& little)
{
    out.clear();
    if (!call.read(out, giop::kHeaderSize)) raiseLost(k, "recv", errno);
    giop::Header h;
    if (!giop::readHeader(reinterpret_cast<const unsigned char*>(out.data()), h)) return giop::kMessageError;
    if (h.type == giop::kCloseConnection || h.type == giop::kMessageError) return h.type;
    if (h.type != giop::kReply || h.size > kMaxReply) return giop::kMessageError;
    little = h.little;
    if (!call.read(out, h.size)) raiseLost(k, "recv", errno);
    std::string& fragment = t_kept.fragment;
    while (h.moreFragments) {
        fragment.clear();
        if (!call.read(fragment, giop::kHeaderSize)) raiseLost(k, "recv", errno);
        if (!giop::readHeader(reinterpret_cast<const unsigned char*>(fragment.data()), h)) return giop::kMessageError;
        if (h.type == giop::kCloseConnection || h.type == giop::kMessageError) return h.type;
        if (h.type != giop::kFragment || h.size < 4 || h.little != little || out.size() + h.size > kMaxReply)
            return giop::kMessageError;
        fragment.clear();
        if (!call.read(fragment, h.size)) raiseLost(k, "recv", errno);
        if (giop::fragmentRequestId(reinterpret_cast<const unsigned char*>(fragment.data()), little) != requestId)
            return giop::kMessageError;
        out.append(fragment, 4, std::string::npos);
    }
    return giop::kReply;
}

}  // namespace

void setOwnConnectionEnabled(bool on) { g_enabled.store(on); }
bool ownConnectionEnabled() { return g_enabled.load(std::memory_order_relaxed); }

std::shared_ptr<OwnTarget> ownTargetOf(ostrel::ZEB::WebApplicationBasicService_ptr service)
{
    auto t = std::make_shared<OwnTarget>();
    ZEBOrb::IiopProfile profile;
    // No IIOP 1.x profile with a host: the ORB's way only.
    if (!ZEBOrb::firstIiopProfile(service, profile) || profile.major != 1 || profile.host.empty())
        return t;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(profile.port);
    if (::getaddrinfo(profile.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return t;
    std::memcpy(&t->address, found->ai_addr, found->ai_addrlen);
    t->addressLength = found->ai_addrlen;
    ::freeaddrinfo(found);
    t->peer = peerName(reinterpret_cast<const sockaddr*>(&t->address));
    t->objectKey = std::move(profile.objectKey);
    t->endpoint = endpointOf(t->peer);
    t->usable = true;
    return t;
}

bool runOwn(const std::shared_ptr<OwnTarget>& target, const std::string& ior, CORBA::Long& result)
{
    OwnTarget& targetRef = *target;
    if (!g_enabled.load(std::memory_order_relaxed) || !targetRef.usable) return false;
    if (!fastpath::callArmed() || !fastpath::answeredBefore(targetRef.peer.c_str())) return false;
    std::unique_ptr<Kept> k = takeConnection(target);
    if (!k) {
        logFailure("connect", errno, targetRef.peer);
        return false;
    }
    ThreadKept& tk = t_kept;
    std::string& context = tk.context;
    context.clear();
    const bool withContext = fastpath::requestContext(targetRef.peer.c_str(), context);
    giop::RunRequest r;
    r.requestId = k->nextId++;
    r.objectKey = &targetRef.objectKey;
    r.codeSets = !k->codeSetsSent;
    r.fastContext = withContext ? &context : nullptr;
    r.ior = &ior;
    giop::writeRunRequest(r, tk.request);
    Call call(*k, callTimeoutMillis());
    if (call.send(tk.request) != tk.request.size()) {
        const int error = errno;
        logFailure("send", error, targetRef.peer);
        discard(k);
        // A Request that did not go out whole is never dispatched; a send that ran out
        // of time has used the call's time.
        if (error == ETIMEDOUT) throw CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient, CORBA::COMPLETED_NO);
        return false;
    }
    k->codeSetsSent = true;
    bool little = true;
    std::string& message = tk.reply;
    const std::uint8_t ended = readReply(call, k, r.requestId, message, little);
    giop::Reply reply;
    if (ended == giop::kCloseConnection) {
        discard(k);
        throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectionClosed, CORBA::COMPLETED_MAYBE);
    }
    if (ended != giop::kReply) {
        // The peer refused the message or sent none it should have: no reply came.
        discard(k);
        throw CORBA::COMM_FAILURE(omni::COMM_FAILURE_WaitingForReply, CORBA::COMPLETED_MAYBE);
    }
    if (!giop::readReply(message, little, reply) || reply.requestId != r.requestId) {
        // A reply came, so the call may have run: never made again.
        discard(k);
        throw CORBA::MARSHAL(0, CORBA::COMPLETED_MAYBE);
    }
    // As the ORB's reply interceptor: the context, or none, of every reply.
    fastpath::replyContext(targetRef.peer.c_str(), reply.context, reply.contextSize);
    const bool keepBuffer = message.capacity() <= kKeptBuffer;
    switch (reply.status) {
    case giop::kNoException:
        result = reply.result;
        giveBack(std::move(k));
        if (!keepBuffer) std::string().swap(message);
        return true;
    case giop::kSystemException:
        discard(k);
        raiseSystemException(reply);
    case giop::kUserException:
        // Run declares none: what omniORB raises for one it does not know (RunTries
        // knows it ran).
        discard(k);
        throw CORBA::UNKNOWN(omni::UNKNOWN_UserException, CORBA::COMPLETED_NO);
    case giop::kLocationForward:
    case giop::kLocationForwardPerm:
    case giop::kNeedsAddressingMode:
        // Not run: the ORB follows the forward (within its bounds) or answers the mode.
        discard(k);
        return false;
    default:
        discard(k);
        throw CORBA::MARSHAL(omni::MARSHAL_InvalidEnumValue, CORBA::COMPLETED_MAYBE);
    }
}

void sweepOwnConnections(std::time_t now, long maxIdle)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.m);
    for (auto it = r.endpoints.begin(); it != r.endpoints.end();) {
        OwnEndpoint& e = *it->second;
        // No reference's target names it any more (the map holds the only owner, and a
        // new owner takes the registry's lock): its connections go with it.
        const bool unused = it->second.use_count() == 1;
        bool empty;
        {
            std::lock_guard<std::mutex> holdIdle(e.m);
            auto keep = e.idle.begin();
            for (auto& k : e.idle) {
                const bool stale = unused || k->target->dropped.load() || k->lastUsed + maxIdle < now ||
                                   endedByPeer(k->fd) || !fastpath::answeredBefore(k->peer.c_str());
                if (!stale) *keep++ = std::move(k);
            }
            e.idle.erase(keep, e.idle.end());
            empty = e.idle.empty();
        }
        if (unused && empty) it = r.endpoints.erase(it);
        else ++it;
    }
}

void closeOwnConnections()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.m);
    for (auto& entry : r.endpoints) {
        std::lock_guard<std::mutex> holdIdle(entry.second->m);
        entry.second->idle.clear();
    }
}

std::size_t ownConnectionsOpen() { return g_open.load(); }

}  // namespace gateway
