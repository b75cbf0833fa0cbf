// Response start, status, URL building, URI translation, DNS lookup and the input buffer.
#include "hostinternal.hpp"
#include "writewait.hpp"

#include <private/pprio.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace olhost {

const char *statusReason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: break;
    }
    if (status >= 200 && status < 300) return "OK";
    if (status >= 300 && status < 400) return "Redirect";
    if (status >= 400 && status < 500) return "Client Error";
    return "Server Error";
}

} // namespace olhost

namespace {

// "content-type" -> "Content-Type": some old clients match header names exactly.
void appendHeaderName(std::string &out, const char *name)
{
    bool upper = true;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = c == '-';
    }
}

// Response header texts may not hold line breaks (no header injection from values).
void appendClean(std::string &out, const char *text)
{
    for (const char *p = text; *p; ++p)
        if (*p != '\r' && *p != '\n')
            out += *p;
}

bool hasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// A Content-Length value as plug-ins set it: decimal digits, blanks around them allowed
// (the gateway right-aligns lengths in a field).
bool parseLength(const char *text, unsigned long long &length)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    unsigned long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (n > (~0ULL - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '\0')
        return false;
    length = n;
    return true;
}

// What the response's Content-Length entries (any case) declare: nothing, one length (all
// entries agree), or nothing usable (an entry that is no number, or entries that disagree).
enum class Declared { None, Length, Unusable };

Declared declaredLength(const pblock *srvhdrs, unsigned long long &length)
{
    Declared declared = Declared::None;
    for (pb_entry *e = srvhdrs ? srvhdrs->head : nullptr; e; e = e->next) {
        if (strcasecmp(e->param->name, "content-length") != 0)
            continue;
        unsigned long long n = 0;
        if (!parseLength(e->param->value, n) || (declared == Declared::Length && n != length))
            return Declared::Unusable;
        declared = Declared::Length;
        length = n;
    }
    return declared;
}

std::atomic<int> sendTimeoutSeconds{60};

// Sends the pieces in order; a client that takes nothing for the send timeout fails it.
// wait, when given, tells the request's write-wait hook of waits for the client.
bool sendPieces(int fd, iovec *iov, int count, olhost::WriteWait *wait = nullptr)
{
    while (count > 0) {
        if (iov->iov_len == 0) {
            ++iov;
            --count;
            continue;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            const int timeoutMs = sendTimeoutSeconds.load() * 1000;
            pollfd p{fd, POLLOUT, 0};
            int rc = wait ? wait->poll(fd, timeoutMs) : ::poll(&p, 1, timeoutMs);
            if (rc == 0 || (rc < 0 && errno != EINTR))
                return false;
            continue;
        }
        size_t done = static_cast<size_t>(n);
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + done;
            iov->iov_len -= done;
        }
    }
    return true;
}

int sendAll(Session *sn, const char *data, size_t len)
{
    // After output left for the event loop, a short piece joins it to keep the order.
    if (olhost::joinPending(sn, data, len))
        return 0;
    if (!olhost::flushPending(sn))
        return -1;
    return olhost::sendFully(PR_FileDesc2NativeHandle(sn->csd), data, len) ? 0 : -1;
}

olhost::RqHost *hostOf(Request *rq)
{
    return rq ? static_cast<olhost::RqHost *>(rq->host) : nullptr;
}

olhost::SnHost *holdingHost(Session *sn)
{
    auto *sh = sn ? static_cast<olhost::SnHost *>(sn->host) : nullptr;
    return sh && sh->holding ? sh : nullptr;
}

// Date header text, made once a second per thread.
const char *httpDate()
{
    thread_local std::time_t made = 0;
    thread_local char text[64];
    std::time_t now = std::time(nullptr);
    if (now != made) {
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        made = now;
    }
    return text;
}

} // namespace

const char *olhost::findHeader(const pblock *pb, const char *name)
{
    for (pb_entry *e = pb ? pb->head : nullptr; e; e = e->next)
        if (!strcasecmp(e->param->name, name))
            return e->param->value;
    return nullptr;
}

void olhost::removeHeaders(pblock *pb, const char *name)
{
    if (!pb)
        return;
    pb_entry **link = &pb->head;
    while (pb_entry *e = *link) {
        if (strcasecmp(e->param->name, name) != 0) {
            link = &e->next;
            continue;
        }
        pb_param *pp = INTpblock_fr(e->param->name, pb, 1);
        INTparam_free(pp);
    }
}

long long olhost::monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void olhost::setSendTimeout(int seconds) { sendTimeoutSeconds.store(seconds > 0 ? seconds : 60); }
int olhost::sendTimeout() { return sendTimeoutSeconds.load(); }

bool olhost::sendFully(int fd, const char *data, size_t len)
{
    iovec one{const_cast<char *>(data), len};
    return fd >= 0 && sendPieces(fd, &one, 1);
}

bool olhost::releaseHeld(Session *sn)
{
    olhost::SnHost *sh = holdingHost(sn);
    if (!sh)
        return true;
    sh->holding = false;
    // What the client does not take at once is left for the event loop.
    bool ok = sh->held.empty() || olhost::sendOrLeave(sn, sh->held, 0);
    // A large gathering is not kept for the next request.
    if (sh->held.capacity() > 256 * 1024)
        std::string().swap(sh->held);
    else
        sh->held.clear();
    if (!ok && sh->rq) {
        sh->rq->broken = true;
        sh->rq->keepAlive = false;
        sh->rq->chunked = false;
    }
    return ok;
}

bool olhost::finishResponse(Session *sn, Request *rq)
{
    olhost::RqHost *h = hostOf(rq);
    if (!h || !h->chunked)
        return true;
    h->chunked = false;
    if (!h->broken && sendAll(sn, "0\r\n\r\n", 5) == 0)
        return true;
    h->broken = true;
    h->keepAlive = false;
    return false;
}

int olhost::startResponse(Session *sn, Request *rq, std::string *held)
{
    if (!sn || !rq)
        return REQ_ABORTED;
    if (rq->senthdrs)
        return REQ_PROCEED;
    olhost::RqHost *h = hostOf(rq);
    int status = rq->status > 0 ? rq->status : 200;
    bool noBody = hasNoBody(status) || (h && h->headOnly);
    // The server frames the body itself: one Content-Length, or chunks, or the close. A
    // plug-in's own Transfer-Encoding and Connection headers are never sent.
    unsigned long long length = 0;
    Declared declared = declaredLength(rq->srvhdrs, length);
    if (declared == Declared::Unusable)
        INTlog_error(LOG_DEGREE_WARN, "INThttp_start_response", sn, rq, "%s",
                     "the Content-Length headers are no number or disagree; the response goes "
                     "without a length");
    bool lengthKnown = noBody || declared == Declared::Length;
    // 1xx and 204 responses carry no Content-Length; HEAD and 304 carry the length a GET
    // would have had.
    bool sendLength = declared == Declared::Length && status >= 200 && status != 204;
    // A body of unknown length goes out in chunks when the Service allows it and the client
    // speaks HTTP/1.1 and keeps the connection; otherwise the end of the connection ends it.
    bool chunked = !lengthKnown && h && h->chunkable && h->clientKeepAlive && rq->protv_num >= 101;
    // A 1xx status as the final answer would make the client take the next response for
    // this one's: the connection ends with it.
    bool keepAlive = h && h->clientKeepAlive && (lengthKnown || chunked) && status >= 200;
    if (h) {
        h->keepAlive = keepAlive;
        h->chunked = chunked;
        h->noBody = noBody;
        h->lengthDeclared = !noBody && declared == Declared::Length;
        h->declaredLength = length;
        h->bodyWritten = 0;
    }

    // The head is built where it goes: after what the caller gathers, or in the thread's
    // buffer when it is sent on its own.
    if (!held)
        if (olhost::SnHost *sh = holdingHost(sn))
            held = &sh->held;
    std::string &head = held ? *held : olhost::scratch(olhost::kScratchHead);
    const size_t headStart = head.size();
    head += rq->protv_num >= 101 ? "HTTP/1.1 " : "HTTP/1.0 ";
    char num[24];
    INTutil_itoa(status, num);
    head += num;
    head += ' ';
    if (h && !h->reason.empty())
        appendClean(head, h->reason.c_str());
    else
        head += olhost::statusReason(status);
    head += "\r\nServer: ";
    head += INTsystem_version();
    head += "\r\nDate: ";
    head += httpDate();
    head += "\r\n";
    for (pb_entry *e = rq->srvhdrs ? rq->srvhdrs->head : nullptr; e; e = e->next) {
        const char *name = e->param->name;
        if (!strcasecmp(name, "content-length")) {
            // The length once, where the first entry stands, as a plain number.
            if (sendLength) {
                std::snprintf(num, sizeof num, "%llu", length);
                head += "Content-Length: ";
                head += num;
                head += "\r\n";
                sendLength = false;
            }
            continue;
        }
        if (!strcasecmp(name, "connection") || !strcasecmp(name, "server") ||
            !strcasecmp(name, "date") || !strcasecmp(name, "transfer-encoding"))
            continue;
        appendHeaderName(head, name);
        head += ": ";
        appendClean(head, e->param->value);
        head += "\r\n";
    }
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    if (keepAlive) {
        if (rq->protv_num < 101)
            head += "Connection: keep-alive\r\n";
    } else {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    rq->senthdrs = 1;
    if (held) // the caller sends the head together with the body
        return noBody ? REQ_NOACTION : REQ_PROCEED;
    if (sendAll(sn, head.data() + headStart, head.size() - headStart) < 0) {
        if (h) {
            h->keepAlive = false;
            h->chunked = false;
            h->broken = true;
        }
        return REQ_ABORTED;
    }
    return noBody ? REQ_NOACTION : REQ_PROCEED;
}

extern "C" {

void INThttp_status(Session *, Request *rq, int n, const char *reason)
{
    if (!rq)
        return;
    rq->status = n;
    if (olhost::RqHost *h = hostOf(rq))
        h->reason = reason ? reason : "";
}

void INThttp_allow_chunked(Session *, Request *rq)
{
    if (olhost::RqHost *h = hostOf(rq))
        h->chunkable = true;
}

int INThttp_start_response(Session *sn, Request *rq)
{
    return olhost::startResponse(sn, rq, nullptr);
}

char *INThttp_uri2url(const char *prefix, const char *suffix)
{
    return INThttp_uri2url_dynamic(prefix, suffix, nullptr, nullptr);
}

char *INThttp_uri2url_dynamic(const char *prefix, const char *suffix, Session *sn, Request *)
{
    conf_global_vars_s *g = INTconf_getglobals();
    std::string url = "http://";
    url += g->Vserver_hostname ? g->Vserver_hostname : "localhost";
    int port = g->Vport;
    if (sn && sn->local_addr.sin_family == AF_INET && sn->local_addr.sin_port)
        port = ntohs(sn->local_addr.sin_port);
    if (port != 80 && port > 0) {
        url += ':';
        url += std::to_string(port);
    }
    url += prefix ? prefix : "";
    url += suffix ? suffix : "";
    return INTsystem_strdup(url.c_str());
}

char *INTservact_translate_uri(const char *uri, Session *)
{
    if (!uri || uri[0] != '/')
        return nullptr;
    // Refuse any ".." segment: the result must stay below the document root.
    for (const char *p = uri; (p = std::strstr(p, "/..")) != nullptr; p += 3)
        if (p[3] == '\0' || p[3] == '/')
            return nullptr;
    conf_global_vars_s *g = INTconf_getglobals();
    if (!g->Vdocument_root)
        return nullptr;
    std::string path = g->Vdocument_root;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    path += uri;
    return INTsystem_strdup(path.c_str());
}

char *INTsession_dns_lookup(Session *sn, int verify)
{
    if (!sn || !sn->client)
        return nullptr;
    if (char *known = INTpblock_findval("dns", sn->client))
        return *known ? known : nullptr;
    char host[NI_MAXHOST];
    const char *result = "";
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&sn->remote_addr), sizeof sn->remote_addr,
                    host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0) {
        result = host;
        if (verify) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo *list = nullptr;
            bool matched = false;
            if (getaddrinfo(host, nullptr, &hints, &list) == 0) {
                for (addrinfo *a = list; a; a = a->ai_next)
                    if (reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr ==
                        sn->remote_addr.sin_addr.s_addr)
                        matched = true;
                freeaddrinfo(list);
            }
            if (!matched)
                result = "";
        }
    }
    // An empty "dns" remembers a failed lookup.
    pb_param *pp = INTpblock_nvinsert("dns", result, sn->client);
    return pp && *pp->value ? pp->value : nullptr;
}

int INTnetbuf_grab(netbuf *buf, int size)
{
    if (!buf || !buf->sd || !buf->inbuf || size <= 0)
        return IO_ERROR;
    if (size > buf->maxsize)
        size = buf->maxsize;
    // Each read waits at most rdtimeout; the server also bounds the whole request.
    long long waitMs = buf->rdtimeout > 0 ? buf->rdtimeout * 1000LL : -1;
    if (auto *h = static_cast<olhost::SnHost *>(buf->host); h && h->readDeadlineMs > 0) {
        long long left = h->readDeadlineMs - olhost::monotonicMs();
        waitMs = waitMs < 0 ? left : std::min(waitMs, left);
        if (waitMs <= 0)
            waitMs = 0;
    }
    PRInt32 n = waitMs == 0 ? -1
                            : PR_Recv(buf->sd, buf->inbuf, size, 0,
                                      waitMs < 0 ? PR_INTERVAL_NO_TIMEOUT
                                                 : PR_MillisecondsToInterval(static_cast<PRUint32>(waitMs)));
    buf->pos = 0;
    if (n < 0) {
        buf->cursize = 0;
        ++buf->errors;
        return IO_ERROR;
    }
    buf->cursize = n;
    buf->rdtotal += static_cast<unsigned long long>(n);
    return n;
}

int INTnetbuf_getbytes(netbuf *buf, char *out, int size)
{
    if (!buf || !out || size <= 0)
        return IO_ERROR;
    if (buf->pos >= buf->cursize) {
        int n = INTnetbuf_grab(buf, size);
        if (n <= 0)
            return n;
    }
    int avail = buf->cursize - buf->pos;
    int take = avail < size ? avail : size;
    std::memcpy(out, buf->inbuf + buf->pos, static_cast<size_t>(take));
    buf->pos += take;
    return take;
}

int INTnet_write_client(Session *sn, const void *buf, int size)
{
    if (!sn || !sn->csd || size < 0 || (!buf && size))
        return IO_ERROR;
    auto *sh = static_cast<olhost::SnHost *>(sn->host);
    olhost::RqHost *h = sh ? sh->rq : nullptr;
    if (h && h->broken)
        return IO_ERROR;
    const int asked = size;
    if (h && h->noBody)
        return asked; // no body follows this head: the bytes are dropped
    if (h && h->lengthDeclared) {
        // Never past the declared length: the client would read the rest as the next
        // response. The server ends the connection after this one (and logs it).
        unsigned long long room =
            h->declaredLength > h->bodyWritten ? h->declaredLength - h->bodyWritten : 0;
        h->bodyWritten += static_cast<unsigned long long>(size);
        if (static_cast<unsigned long long>(size) > room) {
            size = static_cast<int>(room);
            h->keepAlive = false;
        }
        if (size == 0)
            return asked;
    }
    // The body as it goes out: one chunk (size line, bytes, line end) when chunked.
    char sizeLine[16];
    iovec iov[3] = {{const_cast<void *>(buf), static_cast<size_t>(size)}, {}, {}};
    int pieces = 1;
    if (h && h->chunked) {
        // An empty chunk would end the body: nothing to send.
        if (size == 0)
            return 0;
        int lineLen = std::snprintf(sizeLine, sizeof sizeLine, "%x\r\n", static_cast<unsigned>(size));
        iov[0] = {sizeLine, static_cast<size_t>(lineLen)};
        iov[1] = {const_cast<void *>(buf), static_cast<size_t>(size)};
        iov[2] = {const_cast<char *>("\r\n"), 2};
        pieces = 3;
    }
    if (olhost::SnHost *held = holdingHost(sn)) {
        for (int i = 0; i < pieces; ++i)
            held->held.append(static_cast<const char *>(iov[i].iov_base), iov[i].iov_len);
        return asked;
    }
    // Output left pending goes first; the hook hears of waits in either.
    olhost::WriteWait wait(h);
    bool ok = olhost::flushPending(sn, &wait) &&
              sendPieces(PR_FileDesc2NativeHandle(sn->csd), iov, pieces, &wait);
    if (ok)
        return asked;
    if (h) {
        h->broken = true;
        h->keepAlive = false;
    }
    return IO_ERROR;
}

void INTnet_on_write_wait(Request *rq, void (*fn)(void *arg, int waiting), void *arg)
{
    if (olhost::RqHost *h = hostOf(rq)) {
        h->writeWait = fn;
        h->writeWaitArg = fn ? arg : nullptr;
    }
}

int INTnet_hold_writes(Session *sn, int hold)
{
    auto *sh = sn ? static_cast<olhost::SnHost *>(sn->host) : nullptr;
    if (!sh || !sn->csd)
        return IO_ERROR;
    if (hold) {
        sh->holding = true;
        return 0;
    }
    return olhost::releaseHeld(sn) ? 0 : IO_ERROR;
}

} // extern "C"
