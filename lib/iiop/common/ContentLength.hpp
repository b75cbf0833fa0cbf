// Reading a Content-Length text, as the request servant (request and response lengths),
// the fast path on both sides and the naming service's HTTP interface read it.
#ifndef IIOP_CONTENT_LENGTH_HPP
#define IIOP_CONTENT_LENGTH_HPP

#include <cerrno>
#include <cstdlib>

// True when text is a whole decimal number that fits in 64 bits (no sign, nothing after
// it; blanks before it, as in a length set right-aligned in a field); the number goes to
// length.
inline bool parseContentLength(const char* text, unsigned long long& length)
{
    if (text == nullptr)
        return false;
    while (*text == ' ')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno != 0)
        return false;
    length = n;
    return true;
}

#endif
