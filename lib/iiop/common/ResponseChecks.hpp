// Checks of a service's response texts, made by the request servant and, on the fast
// path, by the service library that predicts the servant's answers.
#ifndef IIOP_RESPONSE_CHECKS_HPP
#define IIOP_RESPONSE_CHECKS_HPP

#include <cstring>
#include <string>

namespace response {

// A line break in a header name or value, a reason text or a redirect URL would let a
// service's text (often taken from the client) start new header lines.
inline bool breaksLine(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

inline bool headerAccepted(const char* header, const char* value)
{
    return header != nullptr && value != nullptr && !breaksLine(header) && !breaksLine(value);
}

// A status outside 100-599 would go out as a status line no client can read.
inline bool statusAccepted(long status)
{
    return status >= 100 && status <= 599;
}

inline bool redirectAccepted(const char* url) { return url != nullptr && *url != '\0' && !breaksLine(url); }

// The Set-Cookie value; false (text untouched) when name or value is empty.
inline bool cookieText(const char* name, const char* value, const char* expires, const char* domain,
                       const char* path, bool secure, std::string& text)
{
    if (name == nullptr || *name == '\0' || value == nullptr || *value == '\0') return false;
    text = std::string(name) + "=" + value;
    if (expires && *expires) text += std::string("; expires=") + expires;
    if (domain && *domain) text += std::string("; domain=") + domain;
    if (path && *path) text += std::string("; path=") + path;
    if (secure) text += "; secure";
    return true;
}

// What StartResponse answers: 0 with a body to follow (or the head already sent),
// -2 when none follows (a HEAD request, 1xx, 204, 304).
inline long startAnswer(int status, bool headOnly, bool headSent)
{
    if (headSent) return 0;
    const int s = status > 0 ? status : 200;
    const bool noBody = (s >= 100 && s < 200) || s == 204 || s == 304 || headOnly;
    return noBody ? -2 : 0;
}

}  // namespace response

#endif
