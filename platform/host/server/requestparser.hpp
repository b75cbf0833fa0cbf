// Incremental parse of an HTTP request head (request line and headers) with http-parser.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace olhttpd {

class RequestParser {
public:
    enum class State { NeedMore, Done, Error };

    RequestParser(size_t maxHeaders);
    void reset();
    // Feeds the next bytes of the head; answers how many were used. When the state turns
    // Done, the head ended at that count (the body, if any, begins there).
    size_t feed(const char *data, size_t len);
    State state() const { return state_; }
    // For Error: the status to answer (400, 414, 431, 505, ...).
    int errorStatus() const { return errorStatus_; }
    const std::string &errorText() const { return errorText_; }
    // True while the request line is not yet complete.
    bool inRequestLine() const { return !lineDone_; }

    // Results once Done.
    std::string method;
    std::string url;          // as sent
    int versionMajor = 0;
    int versionMinor = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    bool keepAlive = false;
    bool chunked = false;
    bool hasLength = false;
    uint64_t contentLength = 0;

private:
    static int onUrl(http_parser *p, const char *at, size_t len);
    static int onHeaderField(http_parser *p, const char *at, size_t len);
    static int onHeaderValue(http_parser *p, const char *at, size_t len);
    static int onHeadersComplete(http_parser *p);

    http_parser parser_;
    http_parser_settings settings_;
    size_t maxHeaders_;
    State state_ = State::NeedMore;
    int errorStatus_ = 0;
    std::string errorText_;
    bool lineDone_ = false;
    bool inValue_ = false;
    bool tooMany_ = false;
    // Texts of the last request's headers, kept so the next request's fill them in place.
    std::vector<std::string> spare_;
};

} // namespace olhttpd
