// URL parsing of the HTTP client.
#include "iiop/ap_http.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The copy comes from malloc because the request objects release these strings with std::free.
// Null means no memory.
char* copyText(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Longest run of port digits taken from a URL.
const size_t kMaxPortDigits = 15;

} // namespace

bool isSuccess(RC rc) { return rc == SUCCESS; }

RC SPTHttpTools::parse_url(const char* url, char*& new_url, char*& server, unsigned int& port,
                           char*& uri) {
    new_url = nullptr;
    server = nullptr;
    uri = nullptr;
    if (url == nullptr || *url == '\0') return HTTP_RC_URL_EMPTY;

    const char* colon = std::strchr(url, ':');
    if (colon == nullptr || std::strncmp(colon + 1, "//", 2) != 0) return HTTP_RC_URL_SYNTAX;
    const std::string scheme(url, colon);

    const char* host = colon + 3;
    const size_t hostLen = std::strcspn(host, ":/");
    const char* after = host + hostLen;

    unsigned long long portValue;
    const char* rest = nullptr;  // text after the "/" that ends the host or port
    if (*after == ':') {
        const char* digits = after + 1;
        size_t n = 0;
        while (n < kMaxPortDigits && std::isdigit(static_cast<unsigned char>(digits[n]))) ++n;
        // Needs at least one digit, then a slash or the end: "h:/x" and "h:80x" are refused. So is
        // a port of 16 digits, as the sixteenth stands where the slash belongs.
        if (n == 0 || (digits[n] != '/' && digits[n] != '\0')) return HTTP_RC_URL_SYNTAX;
        // Fifteen digits fit in 64 bits, so the conversion cannot overflow before the range check.
        portValue = std::strtoull(std::string(digits, n).c_str(), nullptr, 10);
        // A TCP port has 16 bits; a larger number would silently reach another port.
        if (portValue > 65535) return HTTP_RC_URL_SYNTAX;
        if (digits[n] == '/') rest = digits + n + 1;
    } else {
        portValue = (scheme == "https") ? 443 : 80;
        if (*after == '/') {
            rest = after + 1;
            if (*rest == '/') ++rest;
        }
    }

    std::string path = "/";
    if (rest) path += rest;
    std::string full = url;
    if (rest == nullptr) full += "/";

    new_url = copyText(full);
    server = copyText(std::string(host, hostLen));
    uri = copyText(path);
    if (!new_url || !server || !uri) {
        // Freeing null does nothing, so this works whichever copy failed. The pointers are then
        // cleared because the request object's destructor frees them again.
        std::free(new_url);
        std::free(server);
        std::free(uri);
        new_url = server = uri = nullptr;
        return HTTP_RC_NO_MEMORY;
    }
    port = static_cast<unsigned int>(portValue);
    return SUCCESS;
}
