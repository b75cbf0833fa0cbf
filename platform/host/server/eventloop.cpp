// The event loop of olhttpd: one thread that accepts connections, reads request heads
// (and the start of their bodies), keeps idle keep-alive connections, sends the rest of
// responses to slow readers, skips unread bodies and drains closing connections. Only
// requests that are complete enough to run go to the request threads, so silent, slow or
// idle clients never hold one.
#include "conn.hpp"
#include "server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace olhttpd {

namespace {

constexpr long long kSweepMs = 200;
// Bytes sent to one connection before the loop turns to the others (a fast reader of a
// large file does not keep the loop to itself).
constexpr size_t kSendBudget = 512 * 1024;

// One try to send a short answer without waiting: it fits the socket's buffer, and a
// client that does not even take that gets nothing.
void sendNow(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool expectsContinue(const RequestParser &p)
{
    for (auto &h : p.headers)
        if (h.first == "expect" && strcasecmp(h.second.c_str(), "100-continue") == 0)
            return true;
    return false;
}

// Tags of the loop's own descriptors in epoll (connections carry their Conn pointer).
char listenTag, wakeTag, returnTag;

} // namespace

void Server::loopMain(void *arg) { static_cast<Server *>(arg)->eventLoop(); }

void Server::eventLoop()
{
    auto watch = [this](int fd, void *tag) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = tag;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
    };
    watch(listenFd_, &listenTag);
    watch(wakePipe_[0], &wakeTag);
    watch(returnFd_, &returnTag);
    long long lastSweep = olhost::monotonicMs();
    epoll_event events[256];
    // Stopping: the listener closes and waiting connections end at once; the loop goes on
    // until the request threads are done and the responses they left have gone out.
    bool accepting = true;
    for (;;) {
        int n = ::epoll_wait(epollFd_, events, 256, static_cast<int>(kSweepMs));
        if (n < 0 && errno != EINTR)
            break;
        long long now = olhost::monotonicMs();
        for (int i = 0; i < n; ++i) {
            void *tag = events[i].data.ptr;
            if (tag == &wakeTag) {
                char drained[16];
                while (::read(wakePipe_[0], drained, sizeof drained) < 0 && errno == EINTR) {
                }
            } else if (tag == &listenTag) {
                acceptAll();
            } else if (tag == &returnTag) {
                uint64_t count;
                while (::read(returnFd_, &count, sizeof count) < 0 && errno == EINTR) {
                }
                {
                    // The two lists trade places, so neither needs new room.
                    std::lock_guard<std::mutex> g(returnLock_);
                    draining_.swap(returned_);
                }
                for (Conn *c : draining_)
                    adopt(c, now);
                draining_.clear();
            } else {
                process(static_cast<Conn *>(tag), now);
            }
        }
        if (accepting && stopping_.load()) {
            stopAccepting();
            accepting = false;
        }
        if (now - lastSweep >= kSweepMs) {
            sweep(now);
            lastSweep = now;
        }
        if (!accepting && workersDone_.load() && sending_ == 0 && closeReturns())
            break;
    }
    if (accepting)
        stopAccepting();
    {
        std::lock_guard<std::mutex> g(returnLock_);
        loopDone_ = true;
        for (Conn *c : returned_)
            delete c;
        returned_.clear();
    }
    while (Conn *c = held_) {
        unhold(c);
        delete c;
    }
}

bool Server::closeReturns()
{
    std::lock_guard<std::mutex> g(returnLock_);
    loopDone_ = returned_.empty();
    return loopDone_;
}

void Server::stopAccepting()
{
    if (listenFd_ >= 0) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
        ::close(listenFd_);
        listenFd_ = -1;
    }
    // Connections waiting for a request end; those handed off are still served, and
    // responses going out to slow readers go on.
    std::vector<Conn *> waiting;
    for (Conn *c = held_; c; c = c->heldNext)
        if (c->phase != Conn::Phase::Send)
            waiting.push_back(c);
    for (Conn *c : waiting)
        drop(c);
    {
        std::lock_guard<std::mutex> g(stopLock_);
        acceptStopped_ = true;
    }
    stopCond_.notify_all();
}

void Server::hold(Conn *c)
{
    if (c->held)
        return;
    c->held = true;
    c->heldPrev = nullptr;
    c->heldNext = held_;
    if (held_)
        held_->heldPrev = c;
    held_ = c;
}

void Server::unhold(Conn *c)
{
    if (!c->held)
        return;
    c->held = false;
    if (c->heldPrev)
        c->heldPrev->heldNext = c->heldNext;
    else
        held_ = c->heldNext;
    if (c->heldNext)
        c->heldNext->heldPrev = c->heldPrev;
    c->heldPrev = c->heldNext = nullptr;
}

void Server::giveBack(Conn *c)
{
    {
        std::lock_guard<std::mutex> g(returnLock_);
        // Once stopping, only a response still going out comes back to the loop.
        if (!loopDone_ && (!stopping_.load() || c->phase == Conn::Phase::Send)) {
            returned_.push_back(c);
            uint64_t one = 1;
            while (::write(returnFd_, &one, sizeof one) < 0 && errno == EINTR) {
            }
            return;
        }
    }
    delete c;
}

void Server::acceptAll()
{
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: stop watching the listener until the next sweep, so
                // the loop does not spin on a connection it cannot take.
                INTlog_ereport(LOG_DEGREE_FAILURE, "accept: %s", std::strerror(errno));
                ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
                acceptPaused_ = true;
            }
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Conn *c = new Conn(fd, static_cast<size_t>(conf_.maxHeaders),
                           static_cast<size_t>(conf_.maxHeaderSize) + kBodyReadAhead, conf_.readTimeout,
                           &buffers_);
        if (!c->pr) {
            delete c;
            continue;
        }
        adopt(c, olhost::monotonicMs());
    }
}

void Server::adopt(Conn *c, long long now)
{
    const bool sending = c->phase == Conn::Phase::Send;
    if (stopping_.load() && !sending) {
        delete c;
        return;
    }
    epoll_event ev{};
    ev.events = sending ? EPOLLOUT : EPOLLIN;
    ev.data.ptr = c;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
        delete c;
        return;
    }
    if (sending)
        ++sending_;
    hold(c);
    c->lastActivity = now;
    if (c->phase != Conn::Phase::Body && !c->started)
        c->releaseBufferIfEmpty();
    if (c->phase == Conn::Phase::Linger)
        c->requestStart = now;
    process(c, now);
}

void Server::drop(Conn *c)
{
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd, nullptr);
    if (c->phase == Conn::Phase::Send)
        --sending_;
    unhold(c);
    delete c;
}

void Server::handOff(Conn *c)
{
    if (stopping_.load())
        return drop(c);
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd, nullptr);
    unhold(c);
    {
        std::lock_guard<std::mutex> g(queueLock_);
        queue_.push_back(c);
        waiting_.store(static_cast<int>(queue_.size()));
    }
    queueCond_.notify_one();
}

void Server::linger(Conn *c, long long now)
{
    // Our side ends here; reading on lets the client take the whole answer instead of a reset.
    ::shutdown(c->fd, SHUT_WR);
    c->phase = Conn::Phase::Linger;
    c->requestStart = now;
    c->left = 0;
    process(c, now);
}

void Server::refuse(Conn *c, int status, const char *why, long long now)
{
    sendNow(c->fd, plainResponse(status));
    INTlog_ereport(LOG_DEGREE_VERBOSE, "request refused with %d: %s", status, why);
    linger(c, now);
}

// Reads what is there into the input buffer. False when the connection ended.
bool Server::readMore(Conn *c, long long now)
{
    c->ensureBuffer();
    size_t limit = c->phase == Conn::Phase::Head
                       ? std::min(static_cast<size_t>(conf_.maxHeaderSize) + 1, c->bufSize)
                       : c->bufSize;
    size_t have = static_cast<size_t>(c->nb.cursize);
    if (have >= limit)
        return true;
    ssize_t n;
    do {
        n = ::recv(c->fd, c->buffer.get() + have, limit - have, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return false;
    if (n > 0) {
        c->nb.cursize += static_cast<int>(n);
        c->nb.rdtotal += static_cast<unsigned long long>(n);
        if (!c->started) {
            c->started = true;
            if (!c->first)
                c->requestStart = now;
        }
        c->lastActivity = now;
    }
    return true;
}

// Sends what the client takes of a response. Once all of it went out the connection goes
// on to its next phase: true then, false while the client is slow (or it was dropped).
bool Server::sendRest(Conn *c, long long now)
{
    size_t sent = 0;
    switch (c->host.pending.sendSome(c->fd, kSendBudget, sent)) {
    case olhost::PendingOutput::Result::Failed:
        drop(c);
        return false;
    case olhost::PendingOutput::Result::More:
        if (sent > 0)
            c->lastActivity = now;
        return false;
    case olhost::PendingOutput::Result::Done:
        break;
    }
    // The response went out: the connection goes on to its next phase, or ends when the
    // server stops.
    --sending_;
    c->phase = c->afterSend;
    if (stopping_.load()) {
        drop(c);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = c;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c->fd, &ev) != 0) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "epoll_ctl(EPOLL_CTL_MOD) failed: %s",
                       std::strerror(errno));
        drop(c);
        return false;
    }
    c->requestStart = c->lastActivity = now;
    if (c->phase == Conn::Phase::Linger) {
        ::shutdown(c->fd, SHUT_WR);
        c->left = 0;
    }
    return true;
}

void Server::process(Conn *c, long long now)
{
    for (;;) {
        if (c->phase == Conn::Phase::Send) {
            if (!sendRest(c, now))
                return;
            continue;
        }
        if (c->phase == Conn::Phase::Linger || c->phase == Conn::Phase::Discard) {
            unsigned char scratch[16384];
            size_t want = sizeof scratch;
            if (c->phase == Conn::Phase::Discard)
                want = static_cast<size_t>(std::min<unsigned long long>(c->left, want));
            ssize_t n = want ? ::recv(c->fd, scratch, want, MSG_DONTWAIT) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (c->phase == Conn::Phase::Linger) {
                if (n <= 0 || (c->left += static_cast<unsigned long long>(n)) >= kLingerBytes)
                    return drop(c);
                continue;
            }
            if (n < 0 || (n == 0 && c->left > 0))
                return drop(c);
            c->left -= static_cast<unsigned long long>(n);
            c->lastActivity = now;
            if (c->left == 0)
                c->nextRequest(now);
            continue;
        }
        switch (readHead(c, now)) {
        case Conn::Step::Ready:
            return handOff(c);
        case Conn::Step::Wait:
            return;
        case Conn::Step::Ended:
            return drop(c);
        case Conn::Step::Refuse:
            return refuse(c, c->refusal, c->refusalWhy, now);
        }
    }
}

Conn::Step Server::readHead(Conn *c, long long now)
{
    for (;;) {
        if (c->phase == Conn::Phase::Head) {
            size_t have = static_cast<size_t>(c->nb.cursize);
            if (c->scanned < have) {
                c->scanned += c->parser.feed(reinterpret_cast<const char *>(c->buffer.get()) + c->scanned,
                                             have - c->scanned);
                if (c->parser.state() == RequestParser::State::Error) {
                    c->refusal = c->parser.errorStatus();
                    c->refusalWhy = c->parser.errorText().c_str();
                    return Conn::Step::Refuse;
                }
                if (c->parser.state() == RequestParser::State::Done) {
                    // The parser stops on the head's final line feed.
                    if (c->scanned < have && c->buffer[c->scanned] == '\n')
                        ++c->scanned;
                    c->headEnd = c->scanned;
                    c->phase = Conn::Phase::Body;
                    continue;
                }
            }
            if (c->scanned >= static_cast<size_t>(conf_.maxHeaderSize)) {
                c->refusal = c->parser.inRequestLine() ? 414 : 431;
                c->refusalWhy = "request head too large";
                return Conn::Step::Refuse;
            }
        } else {
            // Body: a body that fits the buffer is read whole before the request runs, so
            // a slow one holds no request thread. A larger one runs at once (the Service
            // reads it, or refuses it by its length), within RequestTimeout. A body the
            // server refuses anyway (chunked) and a version it does not speak need nothing.
            const RequestParser &p = c->parser;
            unsigned long long body = p.hasLength ? p.contentLength : 0;
            unsigned long long buffered = static_cast<unsigned long long>(c->nb.cursize) - c->headEnd;
            if (buffered >= body || body > c->bufSize - c->headEnd || p.chunked || p.versionMajor != 1)
                return Conn::Step::Ready;
            if (!c->continued && p.versionMajor == 1 && p.versionMinor >= 1 && expectsContinue(p)) {
                sendNow(c->fd, "HTTP/1.1 100 Continue\r\n\r\n");
                c->continued = true;
            }
        }
        int before = c->nb.cursize;
        if (!readMore(c, now))
            return Conn::Step::Ended;
        if (c->nb.cursize == before)
            return Conn::Step::Wait;
    }
}

void Server::sweep(long long now)
{
    if (acceptPaused_) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &listenTag;
        acceptPaused_ = ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev) != 0;
    }
    const long long readMs = conf_.readTimeout * 1000LL;
    const long long requestMs = conf_.requestTimeout * 1000LL;
    const long long sendMs = olhost::sendTimeout() * 1000LL;
    std::vector<Conn *> late;
    std::vector<Conn *> slow;
    std::vector<Conn *> stalled;
    for (Conn *c = held_; c; c = c->heldNext) {
        switch (c->phase) {
        case Conn::Phase::Send:
            if (now - c->lastActivity >= sendMs)
                stalled.push_back(c);
            break;
        case Conn::Phase::Linger:
            if (now - c->requestStart >= kLingerMs)
                late.push_back(c);
            break;
        case Conn::Phase::Discard:
            if (now - c->lastActivity >= readMs || now - c->requestStart >= requestMs)
                late.push_back(c);
            break;
        default:
            if (!c->started && !c->first) {
                if (now - c->lastActivity >= conf_.keepAliveTimeout * 1000LL)
                    late.push_back(c);
            } else if (now - c->lastActivity >= readMs || now - c->requestStart >= requestMs) {
                // A request begun and not finished in time is answered; a silent new
                // connection is just closed.
                (c->started ? slow : late).push_back(c);
            }
            break;
        }
    }
    for (Conn *c : late)
        drop(c);
    for (Conn *c : stalled) {
        INTlog_ereport(LOG_DEGREE_VERBOSE, "client %s took nothing for %d s: connection closed",
                       INTpblock_findval("ip", c->sn.client), olhost::sendTimeout());
        drop(c);
    }
    for (Conn *c : slow)
        refuse(c, 408, "request incomplete in time", now);
}

} // namespace olhttpd
