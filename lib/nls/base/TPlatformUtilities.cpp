// TPlatformUtilities: clock, byte order, IEEE 754 values, time zone, paths and locale.
#include "base/TPlatformUtilities.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "NLSMutex.h"

// Answers platform questions from the C library, the environment and the bit patterns of doubles.
// Byte order is probed once and cached in two atomics, and the NaN and infinity makers place their
// bytes by it. The tests for those values work on the integer form instead, so they need no byte
// order. The default data directory is built on first request and then kept.
std::atomic<bool> TPlatformUtilities::fgIsBigEndian{false};
std::atomic<bool> TPlatformUtilities::fgIsEndianismDetermined{false};

namespace {

std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// A double whose most significant 16 bits are top and whose other bits are 0, written
// byte by byte in the machine's order.
double withTopBits(unsigned short top) {
    unsigned char bytes[sizeof(double)] = {};
    // For 0x7FF8, 0x7F goes to index 0 and 0xF8 to index 1 on a big-endian machine, to 7 and 6
    // otherwise.
    int high = TPlatformUtilities::isBigEndian() ? 0 : static_cast<int>(sizeof(double)) - 1;
    int next = TPlatformUtilities::isBigEndian() ? 1 : static_cast<int>(sizeof(double)) - 2;
    bytes[high] = static_cast<unsigned char>(top >> 8);
    bytes[next] = static_cast<unsigned char>(top & 0xFF);
    double d;
    std::memcpy(&d, bytes, sizeof d);
    return d;
}

std::atomic<char*> gDefaultDataDirectory{nullptr};

}  // namespace

int TPlatformUtilities::time() {
    return static_cast<int>(std::time(nullptr));
}

bool TPlatformUtilities::isBigEndian() {
    if (!fgIsEndianismDetermined.load(std::memory_order_acquire)) {
        unsigned short probe = 0x1234;
        unsigned char first;
        std::memcpy(&first, &probe, 1);
        // The value is stored before the release store of the flag, so a thread that sees the flag
        // set also sees the value. Racing threads store the same answer.
        fgIsBigEndian.store(first == 0x12, std::memory_order_relaxed);
        fgIsEndianismDetermined.store(true, std::memory_order_release);
    }
    return fgIsBigEndian.load(std::memory_order_relaxed);
}

bool TPlatformUtilities::isInfinite(double d) {
    std::uint64_t bits = bitsOf(d);
    // Masking with 0x7FFF drops the sign, so both infinities match.
    unsigned top = static_cast<unsigned>(bits >> 48) & 0x7FFF;
    return top == 0x7FF0 && (bits & 0x0000FFFFFFFFFFFFULL) == 0;
}

bool TPlatformUtilities::isNaN(double d) {
    unsigned top = static_cast<unsigned>(bitsOf(d) >> 48) & 0x7FFF;
    if ((top & 0x7FF8) == 0x7FF8) return true;
    // Here the top fraction bit is clear: a full exponent means infinity or a NaN marked only by
    // lower fraction bits, which isInfinite tells apart.
    if ((top & 0x7FF8) != 0x7FF0) return false;
    return !isInfinite(d);
}

double TPlatformUtilities::getNaN() {
    static const double nan = withTopBits(0x7FF8);
    return nan;
}

double TPlatformUtilities::getInfinity() {
    static const double infinity = withTopBits(0x7FF0);
    return infinity;
}

// Finds the neighbouring double, upwards when positive is nonzero, by halving a step until half of
// it would no longer change d.
double TPlatformUtilities::nextDouble(double d, char positive) {
    // The halving below never ends for these.
    if (isNaN(d)) return d;
    if (isInfinite(d)) {
        bool towardsZero = (d > 0) != (positive != 0);
        return towardsZero ? (d > 0 ? DBL_MAX : -DBL_MAX) : d;
    }
    double step = d == 0 ? 2e-10 : std::fabs(d) / 1e10;
    // Below about 5e-314 the step vanishes; the smallest subnormal still reaches the neighbour.
    if (step == 0) step = std::numeric_limits<double>::denorm_min();
    if (positive == 0) step = -step;
    if (d + step == d) return d + 2.0 * step;
    for (;;) {
        double half = step * 0.5;
        // For d = 1 going up, the step shrinks from 1e-10 until its half is at most 2^-53, which
        // rounds away; adding the step then gives 1 + 2^-52.
        if (half == step || d + half == d) break;
        step = half;
    }
    return d + step;
}

// With HOME as /u, "|a|b" becomes "/u/a/b". Once dest is known to be usable, failure leaves it an
// empty string.
void TPlatformUtilities::pathnameInContext(char* dest, int destSize, char* path) {
    if (dest == nullptr || destSize <= 0) return;
    dest[0] = '\0';
    const char* home = std::getenv("HOME");
    if (home == nullptr || path == nullptr) return;
    const char* rest = path[0] == '|' ? path + 1 : path;
    size_t homeLength = std::strlen(home);
    size_t restLength = std::strlen(rest);
    // The 2 covers the joining slash and the terminator; a path that does not fit is refused, not
    // cut.
    if (static_cast<size_t>(destSize) < homeLength + restLength + 2) return;
    std::memcpy(dest, home, homeLength);
    dest[homeLength] = '/';
    std::memcpy(dest + homeLength + 1, rest, restLength + 1);
    for (char* p = dest; *p != '\0'; ++p)
        if (*p == '|') *p = '/';
}

void TPlatformUtilities::t_tzset() {
    tzset();
}

// Seconds west of UTC without daylight time, as tzset last set it, so call t_tzset first.
long TPlatformUtilities::t_timezone() {
    return timezone;
}

char* TPlatformUtilities::t_tzname(int index) {
    if (index != 0 && index != 1) return nullptr;
    return tzname[index];
}

// The text stays owned here and callers must not free it. Null means the allocation failed, and
// the next call tries again.
const char* TPlatformUtilities::getDefaultDataDirectory() {
    const char* kept = gDefaultDataDirectory.load(std::memory_order_acquire);
    if (kept != nullptr) return kept;
    NLSMutex lock;
    // Another thread may have stored the text while this one waited for the lock.
    kept = gDefaultDataDirectory.load(std::memory_order_acquire);
    if (kept != nullptr) return kept;
    static const char kSuffix[] = "/intlwork/data/locales/";
    const char* home = std::getenv("HOME");
    if (home == nullptr) home = "";
    size_t homeLength = std::strlen(home);
    char* text = new (std::nothrow) char[homeLength + sizeof kSuffix];
    if (text == nullptr) return nullptr;
    std::memcpy(text, home, homeLength);
    std::memcpy(text + homeLength, kSuffix, sizeof kSuffix);
    // Without an installed lock, racing first callers keep the first text made.
    char* expected = nullptr;
    if (!gDefaultDataDirectory.compare_exchange_strong(expected, text, std::memory_order_acq_rel)) {
        delete[] text;
        // The failed exchange has put the winner's pointer into expected.
        return expected;
    }
    return text;
}

// The string belongs to the environment or the C library, so copy it before changing either.
const char* TPlatformUtilities::getDefaultLocaleID() {
    const char* id = std::getenv("LC_ALL");
    if (id == nullptr) id = std::getenv("LANG");
    if (id == nullptr) id = std::setlocale(LC_ALL, nullptr);
    return id;
}
