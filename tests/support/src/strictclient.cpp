// A strict HTTP/1.x response reader: it counts the bytes a response's framing announces
// and refuses anything a careful client would not take as a response.
#include "testsupport.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <strings.h>

namespace zebtest {

namespace {

// Time left for poll, never below zero: poll takes a negative timeout as "wait without limit", so
// a deadline that has passed must give 0.
int msLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// RFC 9110 token characters.
bool isToken(const std::string &s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c)))
            return false;
    return true;
}

bool allDigits(const std::string &s, bool hex)
{
    // The limit of 15 characters keeps the later stoull calls from overflowing. Even 15 hex digits
    // stay below 2^60, so adding 2 for a chunk's CRLF can't wrap either.
    if (s.empty() || s.size() > 15)
        return false;
    for (unsigned char c : s)
        if (!(hex ? std::isxdigit(c) : std::isdigit(c)))
            return false;
    return true;
}

std::string trimmed(const std::string &s)
{
    // Strips spaces and tabs only. In "  a b " the first kept character is at 2 and the last at 4,
    // so 3 characters remain: "a b".
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

// Returns the values in order of arrival, one entry per header line and with case ignored in the
// name. Repeated headers are not joined, so read can count them.
std::vector<std::string> StrictResponse::all(const std::string &name) const
{
    std::vector<std::string> out;
    for (const auto &h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            out.push_back(h.second);
    return out;
}

// Waits for input once and appends what one recv gives to pending_. False means that no more came:
// eof_ is then set if the connection ended, and clear if the time ran out. Callers loop, as one
// call may bring only part of what they need.
bool StrictHttpClient::fill(std::chrono::steady_clock::time_point deadline)
{
    if (!conn_.isOpen() || eof_)
        return false;
    pollfd p{conn_.fd(), POLLIN, 0};
    int rc = ::poll(&p, 1, msLeft(deadline));
    if (rc <= 0)
        return false;
    char buf[16384];
    ssize_t n = ::recv(conn_.fd(), buf, sizeof buf, 0);
    // An interrupted recv brought no bytes but ended nothing, so the caller is told to try again
    // under the same deadline.
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
    return true;
}

// Parses one response from pending_, calling fill when bytes run short. One recv may bring the
// start of the next response too; finish removes just the bytes counted in at, so the rest waits
// for the next call. The deadline is fixed once and covers the whole response, not each read.
StrictResponse StrictHttpClient::read(bool headRequest, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    StrictResponse r;
    size_t at = 0;  // bytes of pending_ taken by this response
    auto ended = [&] { return eof_ ? StrictResponse::Cut : StrictResponse::TimedOut; };
    // Once the framing is in doubt there is no telling where a next response would begin, so the
    // whole buffer goes into raw and is dropped.
    auto refuse = [&](const std::string &why) {
        r.outcome = StrictResponse::Malformed;
        r.problem = why;
        r.raw = pending_;
        pending_.clear();
        return r;
    };
    // One line ending in CRLF; false when the input ended (or time ran out) before it.
    auto line = [&](std::string &out, bool &bad) {
        size_t lf;
        while ((lf = pending_.find('\n', at)) == std::string::npos)
            if (!fill(deadline))
                return false;
        // The lf == at test comes first so that lf - 1 can't reach back into the line before. For
        // "A: b\r\n" at 0, lf is 5, out gets 4 characters and at becomes 6.
        if (lf == at || pending_[lf - 1] != '\r') {
            bad = true;
            return true;
        }
        out = pending_.substr(at, lf - 1 - at);
        at = lf + 1;
        return true;
    };
    auto finish = [&](StrictResponse::Outcome outcome) {
        r.outcome = outcome;
        // If input stopped inside a line, at still marks that line's start: raw then ends before
        // the partial line, which stays in pending_.
        r.raw = pending_.substr(0, std::min(at, pending_.size()));
        pending_.erase(0, std::min(at, pending_.size()));
        return r;
    };

    // Ending before a first byte is Closed, as on an idle connection; ending after some bytes is
    // Cut.
    if (pending_.empty() && !fill(deadline))
        return finish(eof_ ? StrictResponse::Closed : StrictResponse::TimedOut);
    std::string statusLine;
    bool bad = false;
    if (!line(statusLine, bad))
        return finish(ended());
    if (bad)
        return refuse("the status line does not end in CRLF");
    const bool v11 = statusLine.compare(0, 9, "HTTP/1.1 ") == 0;
    if (!v11 && statusLine.compare(0, 9, "HTTP/1.0 ") != 0)
        return refuse("no status line: " + statusLine.substr(0, 40));
    // In "HTTP/1.1 200 OK" the digits are at 9 to 11, a space at 12 and the reason from 13. A line
    // of just 12 characters, with neither space nor reason, is accepted.
    if (statusLine.size() < 12 || !allDigits(statusLine.substr(9, 3), false) ||
        (statusLine.size() > 12 && statusLine[12] != ' '))
        return refuse("a status that is not three digits: " + statusLine);
    r.status = std::stoi(statusLine.substr(9, 3));
    if (r.status < 100 || r.status > 599)
        return refuse("a status outside 100-599: " + statusLine);
    r.reason = statusLine.size() > 13 ? statusLine.substr(13) : "";

    for (;;) {
        std::string h;
        if (!line(h, bad))
            return finish(ended());
        if (bad)
            return refuse("a header line that does not end in CRLF");
        if (h.empty())
            break;
        // The token test on the name also refuses an empty name, a space before the colon and a
        // continuation line that starts with a space.
        const size_t colon = h.find(':');
        if (colon == std::string::npos || !isToken(h.substr(0, colon)))
            return refuse("a malformed header line: " + h);
        r.headers.emplace_back(h.substr(0, colon), trimmed(h.substr(colon + 1)));
    }
    // The framing headers are checked before a body is read, and also for responses without one.
    // Two Content-Length lines are refused even when they agree.
    const std::vector<std::string> lengths = r.all("content-length");
    const std::vector<std::string> codings = r.all("transfer-encoding");
    if (lengths.size() > 1)
        return refuse(std::to_string(lengths.size()) + " Content-Length headers");
    if (!lengths.empty() && !allDigits(lengths[0], false))
        return refuse("a Content-Length that is no number: " + lengths[0]);
    if (!lengths.empty() && !codings.empty())
        return refuse("Content-Length beside Transfer-Encoding");
    if (codings.size() > 1 || (!codings.empty() && strcasecmp(codings[0].c_str(), "chunked") != 0))
        return refuse("a transfer coding other than chunked");
    if (!codings.empty() && !v11)
        return refuse("Transfer-Encoding in an HTTP/1.0 response");
    for (const std::string &c : r.all("connection"))
        if (strcasecmp(c.c_str(), "close") == 0)
            r.closes = true;
    if (!v11 && r.all("connection").empty())
        r.closes = true;

    // These responses end at the empty line whatever length their headers announce. A 1xx is
    // returned as a response of its own, so the final one needs another read.
    if (headRequest || r.status < 200 || r.status == 204 || r.status == 304)
        return finish(StrictResponse::Complete);
    if (!lengths.empty()) {
        const size_t length = std::stoull(lengths[0]);
        while (pending_.size() - at < length)
            if (!fill(deadline))
                break;
        // On a short body the part that came is kept: length 5 with 3 bytes before the close gives
        // a 3-byte body and Cut. Bytes beyond length are left for the next response.
        const size_t have = std::min(length, pending_.size() - at);
        r.body = pending_.substr(at, have);
        at += have;
        return finish(have == length ? StrictResponse::Complete : ended());
    }
    if (!codings.empty()) {
        for (;;) {
            std::string sizeLine;
            if (!line(sizeLine, bad))
                return finish(ended());
            // Only hex digits pass, so a size line with a chunk extension or spaces is refused.
            if (bad || !allDigits(sizeLine, true))
                return refuse("a malformed chunk size line: " + sizeLine.substr(0, 40));
            const size_t size = std::stoull(sizeLine, nullptr, 16);
            if (size == 0)
                break;
            // The 2 extra bytes are the CRLF after the data: size line "1a" means 26 bytes of data
            // and a wait for 28. A chunk is added to body only when it is whole.
            while (pending_.size() - at < size + 2)
                if (!fill(deadline))
                    return finish(ended());
            if (pending_.compare(at + size, 2, "\r\n") != 0)
                return refuse("a chunk longer than its size line says");
            r.body.append(pending_, at, size);
            at += size + 2;
        }
        // Trailer lines are read past and show up in raw, but are neither parsed nor added to
        // headers.
        for (;;) {  // trailer lines, then the empty line
            std::string t;
            if (!line(t, bad))
                return finish(ended());
            if (bad)
                return refuse("a trailer line that does not end in CRLF");
            if (t.empty())
                break;
        }
        return finish(StrictResponse::Complete);
    }
    // No framing: the body runs to the close.
    r.closes = true;
    while (fill(deadline)) {
    }
    r.body = pending_.substr(at);
    at = pending_.size();
    return finish(eof_ ? StrictResponse::Complete : StrictResponse::TimedOut);
}

// Succeeds only if the connection ends before the deadline and no byte is left over, counting
// those an earlier read left in pending_. A peer that keeps the connection open costs the full
// timeout. What did arrive is handed over in extra and taken out of the buffer.
bool StrictHttpClient::closesWithNothingMore(std::string &extra, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    extra = pending_;
    pending_.clear();
    return eof_ && extra.empty();
}

}  // namespace zebtest
