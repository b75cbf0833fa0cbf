// A request thread's part of a connection: one request whose head is complete runs
// through the directives; then the connection goes back to the event loop.
#include "conn.hpp"
#include "server.hpp"

#include <private/pprio.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <charconv>
#include <cerrno>
#include <cstring>

namespace olhttpd {

BufferStock::~BufferStock()
{
    for (unsigned char *p : spare_)
        delete[] p;
}

std::unique_ptr<unsigned char[]> BufferStock::take(size_t size)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (size == size_ && !spare_.empty()) {
            std::unique_ptr<unsigned char[]> p(spare_.back());
            spare_.pop_back();
            return p;
        }
    }
    return std::unique_ptr<unsigned char[]>(new unsigned char[size]);
}

void BufferStock::give(std::unique_ptr<unsigned char[]> buffer, size_t size)
{
    if (!buffer)
        return;
    std::lock_guard<std::mutex> g(lock_);
    if (size != size_) {
        for (unsigned char *p : spare_)
            delete[] p;
        spare_.clear();
        size_ = size;
    }
    if (spare_.size() < kKeep)
        spare_.push_back(buffer.release());
}

Conn::Conn(int fd_, size_t maxHeaders, size_t bufSize_, int readTimeout, BufferStock *stock_)
    : fd(fd_), pr(PR_ImportTCPSocket(fd_)), bufSize(bufSize_), stock(stock_), client(INTpblock_create(4)),
      parser(maxHeaders), requestStart(olhost::monotonicMs()), lastActivity(requestStart)
{
    nb.sd = pr;
    nb.maxsize = static_cast<int>(bufSize);
    nb.rdtimeout = readTimeout;
    nb.host = &host;
    host.leaveOutput = true; // the event loop sends what a slow reader does not take at once
    sn.client = client.get();
    sn.csd = pr;
    sn.csd_open = 1;
    sn.inbuf = &nb;
    sn.host = &host;
    socklen_t len = sizeof sn.local_addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sn.local_addr), &len);
    len = sizeof sn.remote_addr;
    ::getpeername(fd, reinterpret_cast<sockaddr *>(&sn.remote_addr), &len);
    char ip[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &sn.remote_addr.sin_addr, ip, sizeof ip);
    INTpblock_nvinsert("ip", ip, sn.client);
}

Conn::~Conn()
{
    if (stock)
        stock->give(std::move(buffer), bufSize);
    if (pr)
        PR_Close(pr);
    else
        ::close(fd);
}

void Conn::ensureBuffer()
{
    if (!buffer) {
        buffer = stock ? stock->take(bufSize) : std::unique_ptr<unsigned char[]>(new unsigned char[bufSize]);
        nb.inbuf = buffer.get();
    }
}

void Conn::releaseBufferIfEmpty()
{
    if (nb.pos < nb.cursize)
        return;
    nb.pos = nb.cursize = 0;
    if (stock)
        stock->give(std::move(buffer), bufSize);
    buffer.reset();
    nb.inbuf = nullptr;
}

void Conn::nextRequest(long long now)
{
    // Unread bytes (a pipelined request) move to the front of the buffer.
    if (nb.pos > 0 && nb.pos <= nb.cursize) {
        std::memmove(buffer.get(), buffer.get() + nb.pos, static_cast<size_t>(nb.cursize - nb.pos));
        nb.cursize -= nb.pos;
        nb.pos = 0;
    }
    parser.reset();
    phase = Phase::Head;
    scanned = headEnd = 0;
    continued = false;
    started = nb.cursize > 0;
    requestStart = lastActivity = now;
    left = 0;
}

std::string plainResponse(int status)
{
    std::string reason = olhost::statusReason(status);
    std::string body = "<HTML><HEAD><TITLE>" + reason + "</TITLE></HEAD><BODY><H1>" + reason +
                       "</H1></BODY></HTML>\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nServer: " +
           INTsystem_version() + "\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes the path; refuses NUL bytes and ".." segments (nothing may climb above
// the document root).
bool decodePath(const char *in, size_t len, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < len; ++i) {
        char c = in[i];
        if (c == '%') {
            if (i + 2 >= len)
                return false;
            int h = hexValue(in[i + 1]), l = hexValue(in[i + 2]);
            if (h < 0 || l < 0)
                return false;
            c = static_cast<char>(h * 16 + l);
            i += 2;
        }
        if (c == '\0')
            return false;
        out += c;
    }
    if (out.empty() || out[0] != '/')
        return false;
    for (size_t p = 0; (p = out.find("/..", p)) != std::string::npos; p += 3)
        if (p + 3 == out.size() || out[p + 3] == '/')
            return false;
    return true;
}

// Gives the connection back to the event loop in phase next. Output the client has not
// taken yet goes out first, sent by the loop as the client takes it.
void passOn(Server &server, Conn *c, Conn::Phase next)
{
    if (!c->host.pending.empty()) {
        c->afterSend = next;
        c->phase = Conn::Phase::Send;
    } else {
        if (next == Conn::Phase::Linger)
            ::shutdown(c->fd, SHUT_WR);
        c->phase = next;
    }
    server.giveBack(c);
}

// Ends the connection: our side shuts, the loop drains what the client still sends.
void closeAfter(Server &server, Conn *c)
{
    passOn(server, c, Conn::Phase::Linger);
}

// Checks a parsed request head and decodes its path into uri. Answers 0 when the request
// can run, or the status that refuses it, with why.
int checkHead(const RequestParser &parser, http_parser_url &u, std::string &uri, const char *&why)
{
    http_parser_url_init(&u);
    if (parser.versionMajor != 1) {
        why = "unsupported HTTP version";
        return 505;
    }
    if (http_parser_parse_url(parser.url.data(), parser.url.size(), 0, &u) != 0 ||
        !(u.field_set & (1 << UF_PATH))) {
        why = "malformed request URI";
        return 400;
    }
    if (!decodePath(parser.url.data() + u.field_data[UF_PATH].off, u.field_data[UF_PATH].len,
                    uri)) {
        why = "bad request path";
        return 400;
    }
    if (parser.chunked) {
        why = "chunked request body";
        return 411;
    }
    return 0;
}

// A request with its parameter blocks and the server's part of it.
struct BuiltRequest {
    BuiltRequest()
    {
        rq.vars = vars.get();
        rq.reqpb = reqpb.get();
        rq.headers = headers.get();
        rq.srvhdrs = srvhdrs.get();
        rq.host = &host;
        rq.status = 200;
        rq.method_num = 0;
    }
    BuiltRequest(const BuiltRequest &) = delete;
    BuiltRequest &operator=(const BuiltRequest &) = delete;

    olhost::RqHost host;
    Request rq{};
    PbPtr vars{INTpblock_create(8)};
    PbPtr reqpb{INTpblock_create(8)};
    PbPtr headers{INTpblock_create(16)};
    PbPtr srvhdrs{INTpblock_create(8)};
};

// Fills the request from its parsed head: method, URI, query, protocol, the request line
// for the log, and the headers.
void fillRequest(const Server &server, RequestParser &parser, const http_parser_url &u,
                 const std::string &uri, BuiltRequest &b)
{
    Request &rq = b.rq;
    rq.protv_num = parser.versionMajor * 100 + parser.versionMinor;
    char protocol[32] = "HTTP/";
    char *end = std::to_chars(protocol + 5, protocol + 15, parser.versionMajor).ptr;
    *end++ = '.';
    *std::to_chars(end, protocol + 31, parser.versionMinor).ptr = '\0';
    INTpblock_nvinsert("method", parser.method.c_str(), rq.reqpb);
    INTpblock_nvinsert("uri", uri.c_str(), rq.reqpb);
    INTpblock_nvinsert("protocol", protocol, rq.reqpb);
    std::string &line = olhost::scratch(olhost::kScratchLine);
    if (u.field_set & (1 << UF_QUERY)) {
        line.assign(parser.url, u.field_data[UF_QUERY].off, u.field_data[UF_QUERY].len);
        INTpblock_nvinsert("query", line.c_str(), rq.reqpb);
    }
    line.assign(parser.method).append(1, ' ').append(parser.url).append(1, ' ').append(protocol);
    INTpblock_nvinsert("clf-request", line.c_str(), rq.reqpb);
    for (auto &h : parser.headers) {
        std::string &v = h.second;
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
            v.pop_back();
        INTpblock_nvinsert(h.first.c_str(), v.c_str(), rq.headers);
    }
    b.host.clientKeepAlive = parser.keepAlive && !server.stopping();
    b.host.headOnly = parser.method == "HEAD";
}

// Where the request body stood when the Service started, to tell afterwards how much of
// it the Service read.
struct BodyStart {
    unsigned long long length;    // the body's declared length
    unsigned long long buffered;  // bytes of it already in the input buffer
    unsigned long long readTotal; // the input buffer's byte count then
};

// Positions the input buffer at the body and answers "100 Continue" when the client
// waits for it before sending a body that has not arrived.
BodyStart startBody(Conn *c, const Request &rq)
{
    netbuf &nb = c->nb;
    nb.pos = static_cast<int>(c->headEnd);
    BodyStart body{c->parser.hasLength ? c->parser.contentLength : 0,
                   static_cast<unsigned long long>(nb.cursize) - c->headEnd, nb.rdtotal};
    const char *expect = INTpblock_findval("expect", rq.headers);
    if (expect && strcasecmp(expect, "100-continue") == 0 && rq.protv_num >= 101 &&
        body.length > body.buffered && !c->continued)
        olhost::sendFully(c->fd, "HTTP/1.1 100 Continue\r\n\r\n", 25);
    return body;
}

// Runs the directives with the request's pool, and its body reads bounded by the
// request's time.
int runDirectives(Server &server, Conn *c, BuiltRequest &b)
{
    Session &sn = c->sn;
    c->host.readDeadlineMs = c->requestStart + server.conf().requestTimeout * 1000LL;
    c->host.rq = &b.host;
    // The request's pool: the thread's own, emptied after each request.
    thread_local std::unique_ptr<pool_handle_t, void (*)(pool_handle_t *)> pool(INTpool_create(),
                                                                              INTpool_destroy);
    sn.pool = pool.get();
    INTsysthread_setdata(INTgetThreadMallocKey(), sn.pool);
    int rc = dispatchRequest(server, &sn, &b.rq);
    INTsysthread_setdata(INTgetThreadMallocKey(), nullptr);
    olhost::emptyPool(sn.pool);
    sn.pool = nullptr;
    c->host.rq = nullptr;
    c->host.readDeadlineMs = 0;
    return rc;
}

// After the response: the connection closes, goes back to the event loop to skip what is
// left of the body, or stays with this thread for its next request (true).
bool afterResponse(Server &server, Conn *c, int rc, const olhost::RqHost &host,
                   const BodyStart &body)
{
    netbuf &nb = c->nb;
    // A plug-in that left the buffer inconsistent ends the connection.
    bool sane = nb.cursize >= 0 && nb.pos >= 0 && nb.pos <= nb.cursize && nb.cursize <= nb.maxsize;
    bool keep = rc != REQ_EXIT && host.keepAlive && !host.broken && !server.stopping() &&
                nb.errors == 0 && sane;
    if (host.broken)
        c->host.pending.clear();
    if (!keep || !sane) {
        closeAfter(server, c);
        return false;
    }
    // What the service left of the body is skipped (by the event loop), so the next
    // request starts clean; too much of it ends the connection.
    unsigned long long delivered = body.buffered + (nb.rdtotal - body.readTotal);
    unsigned long long unread = static_cast<unsigned long long>(nb.cursize - nb.pos);
    unsigned long long consumed = delivered - unread;
    long long now = olhost::monotonicMs();
    if (consumed < body.length) {
        unsigned long long left = body.length - consumed;
        unsigned long long skip = std::min<unsigned long long>(left, unread);
        nb.pos += static_cast<int>(skip);
        left -= skip;
        if (left > kDiscardLimit) {
            closeAfter(server, c);
            return false;
        }
        if (left > 0) {
            nb.pos = nb.cursize = 0;
            c->requestStart = c->lastActivity = now;
            c->left = left;
            passOn(server, c, Conn::Phase::Discard);
            return false;
        }
    }
    c->nextRequest(now);
    // A slow reader's response goes on in the event loop; the next request waits there.
    if (!c->host.pending.empty()) {
        passOn(server, c, Conn::Phase::Head);
        return false;
    }
    return true;
}

// Runs one request. True when the connection stays with this thread, ready for its next
// request; false when it went back to the event loop or was closed.
bool runRequest(Server &server, Conn *c)
{
    c->first = false;
    http_parser_url u;
    std::string &uri = olhost::scratch(olhost::kScratchUri);
    const char *why = "";
    if (int status = checkHead(c->parser, u, uri, why)) {
        std::string answer = plainResponse(status);
        olhost::sendFully(c->fd, answer.data(), answer.size());
        INTlog_ereport(LOG_DEGREE_VERBOSE, "request refused with %d: %s", status, why);
        closeAfter(server, c);
        return false;
    }
    BuiltRequest b;
    fillRequest(server, c->parser, u, uri, b);
    const BodyStart body = startBody(c, b.rq);
    int rc = runDirectives(server, c, b);
    return afterResponse(server, c, rc, b.host, body);
}

} // namespace

void serveConnection(Server &server, Conn *c)
{
    while (runRequest(server, c)) {
        // A busy client's next request follows at once: wait a moment for it here, unless
        // other requests wait for a thread, instead of passing the connection through the
        // event loop. An idle client goes back to the loop after that moment.
        if (!c->started && server.waitingConnections() == 0) {
            pollfd p{c->fd, POLLIN, 0};
            ::poll(&p, 1, kFollowMs);
        }
        switch (server.readHead(c, olhost::monotonicMs())) {
        case Conn::Step::Ready:
            if (!server.stopping())
                continue;
            [[fallthrough]];
        case Conn::Step::Wait:
            server.giveBack(c);
            return;
        case Conn::Step::Ended:
            delete c;
            return;
        case Conn::Step::Refuse: {
            std::string answer = plainResponse(c->refusal);
            olhost::sendFully(c->fd, answer.data(), answer.size());
            closeAfter(server, c);
            return;
        }
        }
    }
}

} // namespace olhttpd
