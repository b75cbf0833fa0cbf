// Connection and answer reading of the HTTP client.
#include "iiop/ap_http.h"

#include "olapi.h"

#include <prnetdb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const int kChunk = 1024;        // bytes asked for per read
const int kGrowStep = 2048;     // the answer buffer grows by this much
const int kDefaultTimeout = 30; // seconds of silence before a read fails

std::atomic<int> gReadTimeout{kDefaultTimeout};

// Compares by length, so data needs no terminating NUL; the first match wins.
const char* findBytes(const char* data, size_t len, const char* pat) {
    const size_t plen = std::strlen(pat);
    if (len < plen) return nullptr;
    for (size_t i = 0; i + plen <= len; ++i)
        if (std::memcmp(data + i, pat, plen) == 0) return data + i;
    return nullptr;
}

// The status number that follows the first blank after the first "HTTP/", or -1
// while the header holds no status line.
int statusOf(const char* header) {
    const char* h = std::strstr(header, "HTTP/");
    if (h == nullptr) return -1;
    const char* blank = std::strchr(h, ' ');
    // A status line without a blank gives 0, which http_request treats as a failed answer, whereas
    // -1 lets it read on.
    if (blank == nullptr) return 0;
    char number[32];
    size_t n = 0;
    const char* p = blank + 1;
    // Stops at 31 characters to leave room for the NUL; "HTTP/1.1 404 Not Found" yields "404".
    while (n < sizeof number - 1 && p[n] != '\0' && p[n] != ' ') {
        number[n] = p[n];
        ++n;
    }
    number[n] = '\0';
    return std::atoi(number);
}

} // namespace

int SPTHttpTools::readTimeout() { return gReadTimeout.load(); }

void SPTHttpTools::setReadTimeout(int seconds) {
    // Zero or a negative value restores the default of 30, so a read always gets a positive limit.
    gReadTimeout.store(seconds > 0 ? seconds : kDefaultTimeout);
}

RC SPTHttpTools::make_http_request(const char* host, unsigned int port, const char* request,
                                   int& socket) {
    // The caller gets a descriptor only on SUCCESS; every failure path closes what it opened and
    // leaves -1 here.
    socket = -1;
    if (host == nullptr || request == nullptr) return HTTP_RC_UNKNOWN_HOST;

    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<unsigned short>(port));
    // A leading digit means a dotted IPv4 address, which needs no lookup; a host name that starts
    // with a digit is therefore refused.
    if (std::isdigit(static_cast<unsigned char>(host[0]))) {
        if (inet_pton(AF_INET, host, &sa.sin_addr) != 1) return HTTP_RC_UNKNOWN_HOST;
    } else {
        char buf[1024];
        PRHostEnt ent;
        PRNetAddr addr;
        if (PR_GetHostByName(host, buf, sizeof buf, &ent) != PR_SUCCESS) return HTTP_RC_UNKNOWN_HOST;
        bool found = false;
        PRIntn index = 0;
        // The enumeration returns 0 at its end and a negative value on error. The first IPv4
        // address is taken, already in network byte order like sin_addr.
        while ((index = PR_EnumerateHostEnt(index, &ent, 0, &addr)) > 0) {
            if (addr.raw.family == PR_AF_INET) {
                sa.sin_addr.s_addr = addr.inet.ip;
                found = true;
                break;
            }
        }
        if (!found) return HTTP_RC_UNKNOWN_HOST;
    }

    const int sd = INTnet_socket(NET_AF_INET, NET_SOCK_STREAM, NET_IPPROTO_TCP);  // (2, 2, 6)
    if (sd < 0) return HTTP_RC_NO_SOCKET;
    if (INTnet_connect(sd, reinterpret_cast<struct sockaddr*>(&sa), 16) == -1) {
        INTnet_close(sd);
        return HTTP_RC_NO_CONNECT;
    }
    if (INTnet_write(sd, const_cast<char*>(request), static_cast<int>(std::strlen(request))) == -1) {
        INTnet_close(sd);
        return HTTP_RC_WRITE_FAILED;
    }
    socket = sd;
    return SUCCESS;
}

RC SPTHttpTools::http_request(const char* host, unsigned int port, const char* request,
                              char*& header, char*& body) {
    header = nullptr;
    body = nullptr;
    int sd = -1;
    RC rc = make_http_request(host, port, request, sd);
    if (rc != SUCCESS) return rc;

    // Before each read at least kChunk bytes are free behind used, since the read always asks for
    // that many.
    size_t cap = kChunk;
    char* buf = static_cast<char*>(std::calloc(cap, 1));
    if (buf == nullptr) {
        INTnet_close(sd);
        return HTTP_RC_NO_MEMORY;
    }
    size_t used = 0;
    char* head = nullptr;
    bool headerDone = false;
    bool saw200 = false;
    RC failure = SUCCESS;
    int got = 0;
    const int timeout = readTimeout();

    for (;;) {
        got = INTnet_read(sd, buf + used, kChunk, timeout);
        if (got <= 0) break;
        used += static_cast<size_t>(got);

        // A full first read leaves 0 of 1024 free, so cap grows to 3072; the next full read leaves
        // exactly 1024 free and needs no growth. Because this runs after every read, calloc's
        // zeros also follow the last data.
        if (cap - used < static_cast<size_t>(kChunk)) {
            char* bigger = static_cast<char*>(std::calloc(cap + kGrowStep, 1));
            if (bigger == nullptr) {
                failure = HTTP_RC_NO_MEMORY;
                break;
            }
            std::memcpy(bigger, buf, used);
            std::free(buf);
            buf = bigger;
            cap += kGrowStep;
        }

        if (!headerDone) {
            // The search covers the whole buffer after each read because the blank line may be
            // split between two reads.
            const char* end = findBytes(buf, used, "\n\n");
            size_t endLen = 2;
            if (end == nullptr) {
                end = findBytes(buf, used, "\r\n\r\n");
                endLen = 4;
            }
            if (end != nullptr) {
                const size_t headLen = static_cast<size_t>(end - buf) + endLen;
                head = static_cast<char*>(std::malloc(headLen + 1));
                if (head == nullptr) {
                    failure = HTTP_RC_NO_MEMORY;
                    break;
                }
                std::memcpy(head, buf, headLen);
                head[headLen] = '\0';
                // The header now has its own copy, so body bytes that arrived with it move to the
                // front. The tail is cleared again because stale bytes would otherwise follow the
                // shorter data.
                std::memmove(buf, buf + headLen, used - headLen);
                used -= headLen;
                std::memset(buf + used, 0, cap - used);
                headerDone = true;
            }
        }
        // Checked as soon as the header is complete, so a refused request ends without reading its
        // body.
        if (headerDone && !saw200) {
            const int status = statusOf(head);
            if (status == 200) {
                saw200 = true;
            } else if (status == 401) {
                failure = HTTP_RC_UNAUTHORIZED;
                break;
            } else if (status >= 0) {
                failure = HTTP_RC_FAILURE;
                break;
            }
        }
    }
    // Every way out of the loop passes here, so the socket is closed once.
    INTnet_close(sd);

    // A read result of 0 is the normal end of the answer; a negative one discards even a 200
    // answer, as its body may be cut short.
    if (failure == SUCCESS && (!headerDone || !saw200 || got < 0)) failure = HTTP_RC_FAILURE;
    if (failure != SUCCESS) {
        std::free(buf);
        // head may still be null here, which free accepts; the caller's header and body stay null.
        std::free(head);
        return failure;
    }
    // Both buffers now belong to the caller and come from malloc and calloc, so they are released
    // with free.
    header = head;
    body = buf;  // NUL-terminated: at least one zero byte always follows the data
    return SUCCESS;
}
