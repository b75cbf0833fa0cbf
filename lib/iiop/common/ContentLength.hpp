// Reading a request's Content-Length text, as the request servant, the fast path on both
// sides and the naming service's HTTP interface read it.
#ifndef IIOP_CONTENT_LENGTH_HPP
#define IIOP_CONTENT_LENGTH_HPP

#include <cerrno>
#include <cstdlib>

// True when text is a whole decimal number that fits (no sign, nothing after it); the
// number goes to length.
inline bool parseContentLength(const char* text, unsigned long long& length)
{
    if (text == nullptr || text[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0) return false;
    length = n;
    return true;
}

#endif
