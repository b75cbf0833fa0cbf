// GET and POST requests of the HTTP client.
#include "iiop/ap_http.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const size_t kGetBuffer = 1024;  // request text of a GET
const size_t kPostExtra = 512;   // room for the request line of a POST beyond its message

// The object's own copies of the URL's parts, the request text and the answer; the
// request object keeps them and its destructor frees them.
struct RequestParts {
    char*& newUrl;
    char*& server;
    unsigned int& port;
    char*& uri;
    char*& text;
    char*& header;
    char*& response;
};

// What GET and POST share: parses url, refuses a path longer than maxPath (it would not
// fit the request buffer), makes "<method> <path> HTTP/1.0\n<rest>" in a new buffer of
// size bytes and sends it.
RC sendRequest(SPTHttpTools& http, const char* url, unsigned int maxPath, const char* method,
               const char* rest, size_t size, const RequestParts& parts) {
    RC rc = http.parse_url(url, parts.newUrl, parts.server, parts.port, parts.uri);
    if (rc != SUCCESS) return rc;
    if (std::strlen(parts.uri) > maxPath) return HTTP_RC_URL_SYNTAX;
    parts.text = static_cast<char*>(std::calloc(size, 1));
    if (parts.text == nullptr) return HTTP_RC_NO_MEMORY;
    std::snprintf(parts.text, size, "%s %s HTTP/1.0\n%s", method, parts.uri, rest);
    return http.http_request(parts.server, parts.port, parts.text, parts.header, parts.response);
}

} // namespace

SPTHttpGet::SPTHttpGet(const char* url, char*& header, char*& body)
    : _rc(SUCCESS), _url(url), _header(nullptr), _response(nullptr), _new_url(nullptr),
      _server(nullptr), _uri(nullptr), _port(0), _get_msg(nullptr) {
    header = nullptr;
    body = nullptr;
    _rc = sendRequest(_http, _url, MaxPath, "GET", "\n", kGetBuffer,
                      {_new_url, _server, _port, _uri, _get_msg, _header, _response});
    if (_rc == SUCCESS) {
        header = _header;
        body = _response;
    }
}

SPTHttpGet::~SPTHttpGet() {
    std::free(_new_url);
    std::free(_server);
    std::free(_uri);
    std::free(_get_msg);
}

SPTHttpPost::SPTHttpPost(const char* url, const char* message, char*& header, char*& body)
    : _rc(SUCCESS), _url(url), _msg(message), _header(nullptr), _response(nullptr),
      _new_url(nullptr), _server(nullptr), _uri(nullptr), _port(0), _post_msg(nullptr) {
    header = nullptr;
    body = nullptr;
    if (_url == nullptr) {
        _rc = HTTP_RC_POST_NO_URL;
        return;
    }
    if (_msg == nullptr) {
        _rc = HTTP_RC_POST_NO_MESSAGE;
        return;
    }
    _rc = sendRequest(_http, _url, MaxPath, "POST", _msg, std::strlen(_msg) + kPostExtra,
                      {_new_url, _server, _port, _uri, _post_msg, _header, _response});
    if (_rc == SUCCESS) {
        header = _header;
        body = _response;
    }
}

SPTHttpPost::~SPTHttpPost() {
    std::free(_new_url);
    std::free(_server);
    std::free(_uri);
    std::free(_post_msg);
}
