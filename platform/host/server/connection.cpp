// One client connection: reads request heads, builds Session and Request, runs them.
#include "requestparser.hpp"
#include "server.hpp"

#include "hostinternal.hpp"

#include <private/pprio.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace olhttpd {

namespace {

constexpr int kReadShutdown = -3;
constexpr int kReadTimeout = -2;

// recv with a time-out; when wakeFd is given, a stop of the server ends the wait too.
int readSome(int fd, unsigned char *buf, size_t len, int timeoutSec, int wakeFd)
{
    // Most reads find bytes waiting: try first, wait only when there are none.
    for (;;) {
        ssize_t n = ::recv(fd, buf, len, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        break;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int rc = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutSec > 0 ? timeoutSec * 1000 : -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (rc == 0)
            return kReadTimeout;
        if (wakeFd >= 0 && fds[1].revents && !fds[0].revents)
            return kReadShutdown;
        ssize_t n = ::recv(fd, buf, len, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return -1;
        }
        return static_cast<int>(n);
    }
}

// Between requests of a keep-alive connection: true when the next request begins within
// the keep-alive time. An idle connection gives way as soon as other clients wait for a
// request thread, or the server stops.
bool waitIdle(int fd, Server &server)
{
    const int sliceMs = 200;
    int left = server.conf().keepAliveTimeout * 1000;
    while (left > 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {server.wakeFd(), POLLIN, 0}};
        int rc = ::poll(fds, 2, std::min(left, sliceMs));
        if (rc < 0 && errno != EINTR)
            return false;
        if (rc > 0)
            return fds[0].revents != 0;
        if (server.waitingConnections() > 0)
            return false;
        left -= sliceMs;
    }
    return false;
}

void sendRaw(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Answer to a request that could not be parsed; the connection closes after it.
void sendParseError(int fd, int status, const std::string &text)
{
    std::string reason = olhost::statusReason(status);
    std::string body = "<HTML><HEAD><TITLE>" + reason + "</TITLE></HEAD><BODY><H1>" + reason +
                       "</H1></BODY></HTML>\n";
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nServer: " +
                       INTsystem_version() +
                       "\r\nContent-Type: text/html\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    sendRaw(fd, head + body);
    INTlog_ereport(LOG_DEGREE_VERBOSE, "request refused with %d: %s", status, text.c_str());
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes the path; refuses NUL bytes and ".." segments (nothing may climb above
// the document root).
bool decodePath(const std::string &in, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            if (i + 2 >= in.size())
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

struct PbFree {
    void operator()(pblock *pb) const { INTpblock_free(pb); }
};
using PbPtr = std::unique_ptr<pblock, PbFree>;

} // namespace

void serveConnection(Server &server, int fd)
{
    const ServerConf &conf = server.conf();
    PRFileDesc *pr = PR_ImportTCPSocket(fd);
    if (!pr) {
        ::close(fd);
        return;
    }
    const size_t bufSize = static_cast<size_t>(conf.maxHeaderSize) + 8192;
    std::vector<unsigned char> buffer(bufSize);

    netbuf nb{};
    nb.sd = pr;
    nb.inbuf = buffer.data();
    nb.maxsize = static_cast<int>(bufSize);
    nb.rdtimeout = conf.readTimeout;

    Session sn{};
    PbPtr client(INTpblock_create(4));
    sn.client = client.get();
    sn.csd = pr;
    sn.csd_open = 1;
    sn.inbuf = &nb;
    socklen_t len = sizeof sn.local_addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sn.local_addr), &len);
    len = sizeof sn.remote_addr;
    ::getpeername(fd, reinterpret_cast<sockaddr *>(&sn.remote_addr), &len);
    char ip[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &sn.remote_addr.sin_addr, ip, sizeof ip);
    INTpblock_nvinsert("ip", ip, sn.client);

    RequestParser parser(static_cast<size_t>(conf.maxHeaders));
    const size_t headLimit = static_cast<size_t>(conf.maxHeaderSize);
    bool first = true;
    bool keep = true;
    while (keep) {
        // A plug-in that left the buffer inconsistent ends the connection.
        if (nb.cursize < 0 || nb.pos < 0 || nb.pos > nb.cursize || nb.cursize > nb.maxsize)
            break;
        // Unread bytes (a pipelined request) move to the front of the buffer.
        if (nb.pos > 0) {
            std::memmove(buffer.data(), buffer.data() + nb.pos, static_cast<size_t>(nb.cursize - nb.pos));
            nb.cursize -= nb.pos;
            nb.pos = 0;
        }
        parser.reset();
        size_t scanned = 0;
        size_t headEnd = 0;
        bool failed = false;
        for (;;) {
            if (scanned < static_cast<size_t>(nb.cursize)) {
                size_t used = parser.feed(reinterpret_cast<const char *>(buffer.data()) + scanned,
                                          static_cast<size_t>(nb.cursize) - scanned);
                scanned += used;
                if (parser.state() == RequestParser::State::Done) {
                    // The parser stops on the head's final line feed.
                    if (scanned < static_cast<size_t>(nb.cursize) && buffer[scanned] == '\n')
                        ++scanned;
                    headEnd = scanned;
                    break;
                }
                if (parser.state() == RequestParser::State::Error) {
                    sendParseError(fd, parser.errorStatus(), parser.errorText());
                    failed = true;
                    break;
                }
            }
            if (scanned >= headLimit) {
                sendParseError(fd, parser.inRequestLine() ? 414 : 431, "request head too large");
                failed = true;
                break;
            }
            bool started = nb.cursize > 0;
            int timeout = started || first ? conf.readTimeout : conf.keepAliveTimeout;
            if (!started && !first && server.stopping()) {
                failed = true;
                break;
            }
            size_t room = std::min(headLimit + 1, bufSize) - static_cast<size_t>(nb.cursize);
            // Between requests: wait (giving way to other clients) only when nothing is there.
            if (!started && !first) {
                ssize_t got = ::recv(fd, buffer.data() + nb.cursize, room, MSG_DONTWAIT);
                if (got > 0) {
                    nb.cursize += static_cast<int>(got);
                    nb.rdtotal += static_cast<unsigned long long>(got);
                    continue;
                }
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    !waitIdle(fd, server)) {
                    failed = true;
                    break;
                }
            }
            int n = readSome(fd, buffer.data() + nb.cursize, room, timeout,
                             started ? -1 : server.wakeFd());
            if (n == kReadTimeout && started)
                sendParseError(fd, 408, "request head incomplete");
            if (n <= 0) {
                failed = true;
                break;
            }
            nb.cursize += n;
            nb.rdtotal += static_cast<unsigned long long>(n);
        }
        if (failed)
            break;
        first = false;

        // Request line and headers.
        int status = 0;
        std::string why;
        std::string uri;
        std::string query;
        http_parser_url u;
        http_parser_url_init(&u);
        if (parser.versionMajor != 1) {
            status = 505;
            why = "unsupported HTTP version";
        } else if (http_parser_parse_url(parser.url.data(), parser.url.size(), 0, &u) != 0 ||
                   !(u.field_set & (1 << UF_PATH))) {
            status = 400;
            why = "malformed request URI";
        } else if (!decodePath(parser.url.substr(u.field_data[UF_PATH].off, u.field_data[UF_PATH].len), uri)) {
            status = 400;
            why = "bad request path";
        } else if (parser.chunked) {
            status = 411;
            why = "chunked request body";
        }
        if (status) {
            sendParseError(fd, status, why);
            break;
        }
        if (u.field_set & (1 << UF_QUERY))
            query = parser.url.substr(u.field_data[UF_QUERY].off, u.field_data[UF_QUERY].len);

        olhost::RqHost host;
        Request rq{};
        PbPtr vars(INTpblock_create(8)), reqpb(INTpblock_create(8)), headers(INTpblock_create(16)),
            srvhdrs(INTpblock_create(8));
        rq.vars = vars.get();
        rq.reqpb = reqpb.get();
        rq.headers = headers.get();
        rq.srvhdrs = srvhdrs.get();
        rq.host = &host;
        rq.status = 200;
        rq.protv_num = parser.versionMajor * 100 + parser.versionMinor;
        rq.method_num = 0;
        std::string protocol = "HTTP/" + std::to_string(parser.versionMajor) + "." +
                               std::to_string(parser.versionMinor);
        INTpblock_nvinsert("method", parser.method.c_str(), rq.reqpb);
        INTpblock_nvinsert("uri", uri.c_str(), rq.reqpb);
        INTpblock_nvinsert("protocol", protocol.c_str(), rq.reqpb);
        if (u.field_set & (1 << UF_QUERY))
            INTpblock_nvinsert("query", query.c_str(), rq.reqpb);
        std::string clf = parser.method + " " + parser.url + " " + protocol;
        INTpblock_nvinsert("clf-request", clf.c_str(), rq.reqpb);
        for (auto &h : parser.headers) {
            std::string v = h.second;
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.pop_back();
            INTpblock_nvinsert(h.first.c_str(), v.c_str(), rq.headers);
        }
        host.clientKeepAlive = parser.keepAlive && !server.stopping();
        host.headOnly = parser.method == "HEAD";

        nb.pos = static_cast<int>(headEnd);
        const unsigned long long bodyLength = parser.hasLength ? parser.contentLength : 0;
        const unsigned long long bufferedAtStart = static_cast<unsigned long long>(nb.cursize) - headEnd;
        const unsigned long long totalAtStart = nb.rdtotal;

        const char *expect = INTpblock_findval("expect", rq.headers);
        if (expect && strcasecmp(expect, "100-continue") == 0 && rq.protv_num >= 101 &&
            bodyLength > bufferedAtStart)
            sendRaw(fd, "HTTP/1.1 100 Continue\r\n\r\n");

        sn.pool = INTpool_create();
        INTsysthread_setdata(INTgetThreadMallocKey(), sn.pool);
        int rc = dispatchRequest(server, &sn, &rq);
        INTsysthread_setdata(INTgetThreadMallocKey(), nullptr);
        INTpool_destroy(sn.pool);
        sn.pool = nullptr;

        keep = rc != REQ_EXIT && host.keepAlive && !server.stopping() && nb.errors == 0;
        if (!keep)
            break;
        // Discard what the service left of the body, so the next request starts clean.
        unsigned long long delivered = bufferedAtStart + (nb.rdtotal - totalAtStart);
        unsigned long long unread = static_cast<unsigned long long>(nb.cursize - nb.pos);
        unsigned long long consumed = delivered - unread;
        if (consumed < bodyLength) {
            unsigned long long left = bodyLength - consumed;
            unsigned long long skip = std::min<unsigned long long>(left, unread);
            nb.pos += static_cast<int>(skip);
            left -= skip;
            if (left > 1024 * 1024)
                break;
            while (left > 0) {
                unsigned char scratch[8192];
                int n = readSome(fd, scratch, std::min<unsigned long long>(left, sizeof scratch),
                                 conf.readTimeout, -1);
                if (n <= 0) {
                    keep = false;
                    break;
                }
                left -= static_cast<unsigned long long>(n);
            }
            if (!keep)
                break;
            if (nb.pos >= nb.cursize)
                nb.pos = nb.cursize = 0;
        }
    }
    PR_Close(pr);
}

} // namespace olhttpd
