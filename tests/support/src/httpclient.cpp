// A raw-socket HTTP client for tests: sends any bytes, reads and parses one response.
#include "testsupport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zebtest {

namespace {

// Drives one blocking loopback socket and cuts HTTP responses out of its byte stream. Received
// bytes enter through fill(), which polls up to a deadline and appends to pending_; the readers
// parse that buffer and erase what they consumed, so a pipelined response stays for the next call.
// eof_ is set once the stream has ended and stays set until connect() succeeds again. The two free
// functions at the end wrap connect, send and one read for a single exchange.
int msLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                      std::chrono::steady_clock::now());
    // poll() takes a negative timeout as "wait without limit", so a deadline already past must
    // become 0.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string lower(std::string s)
{
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string HttpResponse::header(const std::string &name) const
{
    for (auto &h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    return std::string();
}

// Tells an absent header from one sent with an empty value; header() answers "" for both.
bool HttpResponse::hasHeader(const std::string &name) const
{
    for (auto &h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

HttpConnection::HttpConnection(int port, std::chrono::milliseconds timeout,
                               const std::string &sourceAddress)
{
    connect(port, timeout, sourceAddress);
}

HttpConnection::~HttpConnection() { close(); }

bool HttpConnection::connect(int port, std::chrono::milliseconds timeout,
                             const std::string &sourceAddress)
{
    close();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tries at least once, even with a zero timeout. A refused connection is repeated every 20 ms
    // on a new socket, which covers a server still starting; a source address that cannot be bound
    // fails at once. The time is checked between attempts.
    do {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        if (!sourceAddress.empty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            if (inet_pton(AF_INET, sourceAddress.c_str(), &from.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
                close();
                return false;
            }
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Leftovers and the end mark of an earlier connection must not leak into the first
            // response of this one.
            pending_.clear();
            eof_ = false;
            return true;
        }
        ::close(fd_);
        fd_ = -1;
        ::usleep(20000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool HttpConnection::send(const std::string &bytes)
{
    if (fd_ < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
        // peer an error result instead of a SIGPIPE that would end the test program.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// False means that no new bytes came; the caller has to look at eof_ to tell the end of the stream
// from a timeout.
bool HttpConnection::fill(std::chrono::steady_clock::time_point deadline)
{
    if (fd_ < 0 || eof_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, msLeft(deadline));
    if (rc <= 0)
        return false;
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
    return true;
}

HttpResponse HttpConnection::readResponse(std::chrono::milliseconds timeout, bool headOnly)
{
    HttpResponse r;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t headEnd;
    size_t sepLen = 4;
    for (;;) {
        headEnd = pending_.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            size_t lf = pending_.find("\n\n");
            if (lf != std::string::npos) {
                headEnd = lf;
                sepLen = 2;
            }
        }
        if (headEnd != std::string::npos)
            break;
        if (!fill(deadline)) {
            // Without a full head the response stays incomplete with status 0, and raw shows what
            // did arrive.
            r.raw = pending_;
            pending_.clear();
            return r;
        }
    }
    std::string head = pending_.substr(0, headEnd);
    size_t bodyStart = headEnd + sepLen;
    // Status line and headers.
    size_t lineEnd = head.find('\n');
    std::string statusLine = head.substr(0, lineEnd);
    if (!statusLine.empty() && statusLine.back() == '\r')
        statusLine.pop_back();
    size_t sp1 = statusLine.find(' ');
    r.version = statusLine.substr(0, sp1);
    if (sp1 != std::string::npos) {
        // For "HTTP/1.1 404 Not Found" sp1 is 8, atoi reads from index 9 and stops at the blank
        // with 404, and sp2 is 12, which leaves "Not Found" as the reason.
        r.status = std::atoi(statusLine.c_str() + sp1 + 1);
        size_t sp2 = statusLine.find(' ', sp1 + 1);
        if (sp2 != std::string::npos)
            r.reason = statusLine.substr(sp2 + 1);
    }
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 1;
    while (pos < head.size()) {
        size_t e = head.find('\n', pos);
        if (e == std::string::npos)
            e = head.size();
        std::string line = head.substr(pos, e - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            size_t s = value.find_first_not_of(" \t");
            value = s == std::string::npos ? "" : value.substr(s);
            r.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = e + 1;
    }
    // Must be decided before any length is looked at: a HEAD answer may announce Content-Length:
    // 120 and send none of it, and waiting for those bytes would run into the timeout.
    bool noBody = headOnly || r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
    std::string te = lower(r.header("transfer-encoding"));
    if (noBody) {
        r.complete = true;
        r.raw = pending_.substr(0, bodyStart);
        pending_.erase(0, bodyStart);
        return r;
    }
    if (r.hasHeader("content-length")) {
        size_t len = std::strtoull(r.header("content-length").c_str(), nullptr, 10);
        while (pending_.size() < bodyStart + len)
            if (!fill(deadline))
                break;
        // If 4 of 10 announced bytes came before the end or the deadline, body holds those 4 and
        // complete is false.
        size_t have = std::min(len, pending_.size() - bodyStart);
        r.body = pending_.substr(bodyStart, have);
        r.complete = have == len;
        r.raw = pending_.substr(0, bodyStart + have);
        pending_.erase(0, bodyStart + have);
        return r;
    }
    if (te.find("chunked") != std::string::npos) {
        // p marks the next unread chunk-size line and moves only past whole chunks, so after a
        // timeout the unfinished chunk is left in pending_.
        size_t p = bodyStart;
        for (;;) {
            size_t le;
            while ((le = pending_.find("\r\n", p)) == std::string::npos)
                if (!fill(deadline))
                    goto done;
            // strtoull stops at the first character that is no hex digit, so a chunk extension is
            // ignored: "1a;x=y" gives 26.
            size_t chunk = std::strtoull(pending_.c_str() + p, nullptr, 16);
            size_t dataStart = le + 2;
            while (pending_.size() < dataStart + chunk + 2)
                if (!fill(deadline))
                    goto done;
            if (chunk == 0) {
                // Trailer: ends with an empty line.
                size_t end;
                while ((end = pending_.find("\r\n", dataStart)) == std::string::npos)
                    if (!fill(deadline))
                        goto done;
                p = end + 2;
                r.complete = true;
                break;
            }
            r.body.append(pending_, dataStart, chunk);
            p = dataStart + chunk + 2;
        }
    done:
        r.raw = pending_.substr(0, std::min(p, pending_.size()));
        pending_.erase(0, std::min(p, pending_.size()));
        return r;
    }
    // Body runs to the close of the connection.
    while (fill(deadline)) {
    }
    // Without announced framing only the close marks the end, so a body cut off by the deadline is
    // not complete.
    r.complete = eof_;
    r.body = pending_.substr(bodyStart);
    r.raw = pending_;
    pending_.clear();
    return r;
}

std::string HttpConnection::readUntilClose(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    std::string out;
    out.swap(pending_);
    return out;
}

// Bytes that arrive during the wait are kept in pending_ and can still be read afterwards. A
// receive error counts as closed too.
bool HttpConnection::peerClosed(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_ && fill(deadline)) {
    }
    return eof_;
}

void HttpConnection::shutdownWrite()
{
    // The peer sees end of input while this side can still read its answer.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

void HttpConnection::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

HttpResponse httpExchange(int port, const std::string &raw, std::chrono::milliseconds timeout,
                          const std::string &sourceAddress)
{
    // The timeout applies to connecting and to reading separately, so an exchange can take about
    // twice as long. A failed connect or send gives a default response with status 0.
    HttpConnection c(port, timeout, sourceAddress);
    if (!c.isOpen() || !c.send(raw))
        return HttpResponse{};
    return c.readResponse(timeout);
}

HttpResponse httpGet(int port, const std::string &path, std::chrono::milliseconds timeout)
{
    return httpExchange(port, "GET " + path + " HTTP/1.0\r\n\r\n", timeout);
}

} // namespace zebtest
