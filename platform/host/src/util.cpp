// Small text utilities of the plug-in interface.
#include "olapi.h"

#include <cstdio>
#include <cstring>

extern "C" {

// The caller's buffer must hold the sign, the digits and the terminator: 12 bytes for a 32-bit
// int. For -120 the loop collects 0, 2, 1, which are copied back in reverse, and the answer is 4.
int INTutil_itoa(int i, char *a)
{
    char digits[16];
    int n = 0;
    // Work in unsigned so the most negative number needs no special case.
    unsigned int u = i < 0 ? 0u - static_cast<unsigned int>(i) : static_cast<unsigned int>(i);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    int len = 0;
    if (i < 0)
        a[len++] = '-';
    while (n)
        a[len++] = digits[--n];
    a[len] = '\0';
    return len;
}

int INTutil_vsprintf(char *s, size_t size, const char *fmt, va_list ap)
{
    if (!s || size == 0 || !fmt)
        return -1;
    int n = std::vsnprintf(s, size, fmt, ap);
    if (n < 0) {
        s[0] = '\0';
        return -1;
    }
    // Text that did not fit answers -1, yet s keeps the terminated start: size 4 and "abcd" leave
    // "abc".
    return static_cast<size_t>(n) >= size ? -1 : n;
}

int INTutil_sprintf(char *s, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = INTutil_vsprintf(s, size, fmt, ap);
    va_end(ap);
    return n;
}

// Answers 0 for a match and 1 for none.
static int matchFrom(const char *str, const char *exp)
{
    for (; *exp; ++exp, ++str) {
        if (*exp == '*') {
            while (exp[1] == '*')
                ++exp;
            // A trailing star takes whatever is left, even nothing.
            if (!exp[1])
                return 0;
            // Tries the rest of the pattern at each position: "*b" on "cab" fails at "cab" and
            // "ab", then matches at "b".
            for (; *str; ++str)
                if (matchFrom(str, exp + 1) == 0)
                    return 0;
            return 1;
        }
        if (!*str)
            return 1;
        if (*exp != '?' && *exp != *str)
            return 1;
    }
    return *str ? 1 : 0;
}

int INTshexp_match(const char *str, const char *exp)
{
    if (!str || !exp)
        return 1;
    return matchFrom(str, exp);
}

} // extern "C"
