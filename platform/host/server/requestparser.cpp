// Request head parsing: http-parser does the syntax, this class keeps the pieces.
#include "requestparser.hpp"

#include <cctype>
#include <cstring>

namespace olhttpd {

// Collects a request head that may arrive in pieces of any size. feed() passes the bytes to
// http-parser, whose callbacks find this object through parser_.data and append to the public
// fields; the callback at the end of the head fills in the remaining results and sets Done. After
// Done or Error, feed() takes nothing more until reset(), which also recycles the header strings.
RequestParser::RequestParser(size_t maxHeaders) : maxHeaders_(maxHeaders)
{
    std::memset(&settings_, 0, sizeof settings_);
    settings_.on_url = onUrl;
    settings_.on_header_field = onHeaderField;
    settings_.on_header_value = onHeaderValue;
    settings_.on_headers_complete = onHeadersComplete;
    reset();
}

void RequestParser::reset()
{
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
    state_ = State::NeedMore;
    errorStatus_ = 0;
    errorText_.clear();
    lineDone_ = false;
    inValue_ = false;
    tooMany_ = false;
    method.clear();
    url.clear();
    // clear() normally keeps a string's storage, so the texts go to spare_ for reuse. They are
    // pushed name first and taken back value first, so each returns to its former role.
    for (auto &h : headers) {
        h.first.clear();
        h.second.clear();
        spare_.push_back(std::move(h.first));
        spare_.push_back(std::move(h.second));
    }
    headers.clear();
    versionMajor = versionMinor = 0;
    keepAlive = chunked = hasLength = false;
    contentLength = 0;
}

int RequestParser::onUrl(http_parser *p, const char *at, size_t len)
{
    static_cast<RequestParser *>(p->data)->url.append(at, len);
    return 0;
}

int RequestParser::onHeaderField(http_parser *p, const char *at, size_t len)
{
    auto *self = static_cast<RequestParser *>(p->data);
    self->lineDone_ = true;
    // The parser may deliver one name in several calls, so a new entry starts only after a value.
    // "Con" followed by "tent-Type" stays one header, content-type.
    if (self->headers.empty() || self->inValue_) {
        if (self->headers.size() >= self->maxHeaders_) {
            self->tooMany_ = true;
            // A nonzero answer makes http-parser stop with an error; tooMany_ tells feed() the
            // real cause. With a limit of 2, the third header ends up here.
            return 1;
        }
        self->headers.emplace_back();
        self->inValue_ = false;
        auto &spare = self->spare_;
        if (spare.size() >= 2) {
            self->headers.back().second = std::move(spare.back());
            spare.pop_back();
            self->headers.back().first = std::move(spare.back());
            spare.pop_back();
        }
    }
    std::string &name = self->headers.back().first;
    for (size_t i = 0; i < len; ++i)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(at[i])));
    return 0;
}

int RequestParser::onHeaderValue(http_parser *p, const char *at, size_t len)
{
    auto *self = static_cast<RequestParser *>(p->data);
    self->inValue_ = true;
    if (!self->headers.empty())
        self->headers.back().second.append(at, len);
    return 0;
}

int RequestParser::onHeadersComplete(http_parser *p)
{
    auto *self = static_cast<RequestParser *>(p->data);
    self->lineDone_ = true;
    self->method = http_method_str(static_cast<http_method>(p->method));
    self->versionMajor = p->http_major;
    self->versionMinor = p->http_minor;
    self->keepAlive = http_should_keep_alive(p) != 0;
    self->chunked = (p->flags & F_CHUNKED) != 0;
    self->hasLength = (p->flags & F_CONTENTLENGTH) != 0;
    self->contentLength = self->hasLength ? p->content_length : 0;
    self->state_ = State::Done;
    // Stop at the end of the head; the body stays in the caller's buffer.
    http_parser_pause(p, 1);
    return 0;
}

size_t RequestParser::feed(const char *data, size_t len)
{
    if (state_ != State::NeedMore)
        return 0;
    size_t used = http_parser_execute(&parser_, &settings_, data, len);
    // http-parser takes a request line without a version as HTTP/0.9; we serve 1.0 and up.
    if (parser_.http_major == 0 && parser_.http_minor == 9) {
        // Overrides Done as well, should the head have been completed in the same call.
        state_ = State::Error;
        errorStatus_ = 400;
        errorText_ = "request line without HTTP version";
        return used;
    }
    // Must come before the error test: the pause at the end of the head shows up as an error code
    // too, and a good request would be answered with 400.
    if (state_ == State::Done)
        return used;
    http_errno err = HTTP_PARSER_ERRNO(&parser_);
    if (err != HPE_OK) {
        state_ = State::Error;
        // Tested first because http-parser reports the refused header merely as a failed callback,
        // which would fall through to 400.
        if (tooMany_) {
            errorStatus_ = 431;
            errorText_ = "too many request headers";
        } else if (err == HPE_HEADER_OVERFLOW) {
            errorStatus_ = 431;
            errorText_ = "request header too large";
        } else if (err == HPE_INVALID_VERSION) {
            errorStatus_ = 505;
            errorText_ = "unsupported HTTP version";
        } else {
            errorStatus_ = 400;
            errorText_ = std::string("malformed request: ") + http_errno_description(err);
        }
    }
    return used;
}

} // namespace olhttpd
