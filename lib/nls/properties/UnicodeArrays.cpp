// Unicode: operations on arrays of 16-bit units.
#include "Unicode.h"

#include <cstddef>
#include <new>

namespace {

// Whether the patLen units of pat start at s[p].
bool matchesAt(const unsigned short* s, int p, const unsigned short* pat, int patLen) {
    // The caller must have checked that patLen units remain from p on; no bound is tested here.
    for (int i = 0; i < patLen; ++i)
        if (s[p + i] != pat[i]) return false;
    return true;
}

// Orders by the first pair of units that differ after folding. If the shorter array runs out
// first, it sorts lower: "ab" against "abc" gives -1. The result is exactly -1, 0 or 1.
template <typename Fold>
int compareFolded(const unsigned short* a, int lenA, const unsigned short* b, int lenB, Fold fold) {
    int n = lenA < lenB ? lenA : lenB;
    for (int i = 0; i < n; ++i) {
        unsigned short x = fold(a[i]);
        unsigned short y = fold(b[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    if (lenA == lenB) return 0;
    return lenA > lenB ? 1 : -1;
}

}  // namespace

// Works in place, one unit to one unit, so the length can't change.
void Unicode::toUpperCase(unsigned short* s, int len) {
    for (int i = 0; i < len; ++i) s[i] = toUpperCase(s[i]);
}

void Unicode::toLowerCase(unsigned short* s, int len) {
    for (int i = 0; i < len; ++i) s[i] = toLowerCase(s[i]);
}

// Orders by unit value, not by code point: a surrogate pair starting with 0xD800 sorts below
// 0xFFFD.
int Unicode::compare(const unsigned short* a, int lenA, const unsigned short* b, int lenB) {
    return compareFolded(a, lenA, b, lenB, [](unsigned short c) { return c; });
}

// Folding goes to upper case, which matters for units between the two cases: '_' (0x5F) sorts
// above 'a' folded to 0x41, though compare() puts it below 0x61.
int Unicode::compareIgnoreCase(const unsigned short* a, int lenA, const unsigned short* b, int lenB) {
    return compareFolded(a, lenA, b, lenB, [](unsigned short c) { return toUpperCase(c); });
}

int Unicode::fileNameCompare(const unsigned short* a, unsigned lenA, const unsigned short* b,
                             unsigned lenB) {
    return compare(a, static_cast<int>(lenA), b, static_cast<int>(lenB));
}

// An empty pattern is found nowhere (there is no first unit to look for).
int Unicode::indexOf(const unsigned short* s, int len, const unsigned short* pat, int patLen,
                     int from) {
    if (s == nullptr || pat == nullptr || patLen <= 0) return -1;
    if (from < 0) from = 0;
    // Subtracting from len, rather than adding patLen to p, keeps the room test from overflowing.
    for (int p = from; p < len && len - p >= patLen; ++p)
        if (s[p] == pat[0] && matchesAt(s, p, pat, patLen)) return p;
    return -1;
}

// from limits where a match may start, not where it ends: in "abab", searching "ab" from 1 finds
// 0, and from 3 finds 2. A negative from finds nothing.
int Unicode::lastIndexOf(const unsigned short* s, int len, const unsigned short* pat, int patLen,
                         int from) {
    if (s == nullptr || pat == nullptr || patLen <= 0 || len <= 0) return -1;
    int p = from < len - 1 ? from : len - 1;
    for (; p >= 0; --p)
        if (len - p >= patLen && s[p] == pat[0] && matchesAt(s, p, pat, patLen)) return p;
    return -1;
}

int Unicode::length(const unsigned short* s) {
    if (s == nullptr) return 0;
    int n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// A null s gives an empty string, not null; null means the allocation failed. The caller frees the
// result with release().
unsigned short* Unicode::copy(const unsigned short* s) {
    int n = length(s);
    unsigned short* out = new (std::nothrow) unsigned short[n + 1];
    if (out == nullptr) return nullptr;
    for (int i = 0; i < n; ++i) out[i] = s[i];
    out[n] = 0;
    return out;
}

// Matches the new[] in copy() and appendString().
void Unicode::release(unsigned short* s) {
    delete[] s;
}

const unsigned short* Unicode::strchr(const unsigned short* s, unsigned len, unsigned short c) {
    if (s == nullptr) return nullptr;
    for (unsigned i = 0; i < len; ++i)
        if (s[i] == c) return s + i;
    return nullptr;
}

const unsigned short* Unicode::strrchr(const unsigned short* s, unsigned len, unsigned short c) {
    if (s == nullptr) return nullptr;
    // i runs one above the unit tested, because an unsigned counter could not go below 0 to end
    // the loop.
    for (unsigned i = len; i > 0; --i)
        if (s[i - 1] == c) return s + i - 1;
    return nullptr;
}

// A null a gives null, but a null b counts as empty, whatever its length. The result is a new
// zero-terminated array for the caller to pass to release().
unsigned short* Unicode::appendString(const unsigned short* a, unsigned lenA,
                                      const unsigned short* b, unsigned lenB) {
    if (a == nullptr) return nullptr;
    if (b == nullptr) lenB = 0;
    unsigned short* out = new (std::nothrow) unsigned short[static_cast<std::size_t>(lenA) + lenB + 1];
    if (out == nullptr) return nullptr;
    for (unsigned i = 0; i < lenA; ++i) out[i] = a[i];
    for (unsigned i = 0; i < lenB; ++i) out[lenA + i] = b[i];
    out[lenA + lenB] = 0;
    return out;
}
