// GET and POST requests of the HTTP client.
#include "iiop/ap_http.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const size_t kGetBuffer = 1024;  // request text of a GET
const size_t kPostExtra = 512;   // room for the request line of a POST beyond its message

} // namespace

SPTHttpGet::SPTHttpGet(const char* url, char*& header, char*& body)
    : _rc(SUCCESS), _url(url), _header(nullptr), _response(nullptr), _new_url(nullptr),
      _server(nullptr), _uri(nullptr), _port(0), _get_msg(nullptr) {
    header = nullptr;
    body = nullptr;
    _rc = _http.parse_url(_url, _new_url, _server, _port, _uri);
    if (_rc != SUCCESS) return;
    // A longer path would not fit the request buffer; refuse it rather than cut it.
    if (std::strlen(_uri) > MaxPath) {
        _rc = HTTP_RC_URL_SYNTAX;
        return;
    }
    _get_msg = static_cast<char*>(std::calloc(kGetBuffer, 1));
    if (_get_msg == nullptr) {
        _rc = HTTP_RC_NO_MEMORY;
        return;
    }
    std::snprintf(_get_msg, kGetBuffer, "GET %s HTTP/1.0\n\n", _uri);
    _rc = _http.http_request(_server, _port, _get_msg, _header, _response);
    std::free(_get_msg);
    _get_msg = nullptr;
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
    _rc = _http.parse_url(_url, _new_url, _server, _port, _uri);
    if (_rc != SUCCESS) return;
    if (std::strlen(_uri) > MaxPath) {
        _rc = HTTP_RC_URL_SYNTAX;
        return;
    }
    const size_t size = std::strlen(_msg) + kPostExtra;
    _post_msg = static_cast<char*>(std::calloc(size, 1));
    if (_post_msg == nullptr) {
        _rc = HTTP_RC_NO_MEMORY;
        return;
    }
    std::snprintf(_post_msg, size, "POST %s HTTP/1.0\n%s", _uri, _msg);
    _rc = _http.http_request(_server, _port, _post_msg, _header, _response);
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
