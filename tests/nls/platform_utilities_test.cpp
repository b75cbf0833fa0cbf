// TPlatformUtilities: IEEE 754 tests and values, nextDouble against std::nextafter, paths,
// the default locale and data directory, time zone, and the EBCDIC tables against glibc
// iconv's IBM037.
#include "base/TPlatformUtilities.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"

namespace {

// The bytes are copied because reading the integer through a double pointer would break the
// aliasing rules. Patterns that arithmetic cannot make reliably, such as a NaN with a chosen
// payload, can be built this way.
double fromBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

TEST(PlatformUtilities, NaNAndInfinityTests) {
    // An exponent field of all ones means infinity when the mantissa is zero and NaN otherwise.
    // 0x7FF0000000000001 has its one mantissa bit in the low 32-bit half and 0x7FF0000100000000 in
    // the high half, so a test that looks at one half only takes one of them for an infinity.
    // 0x7FEFFFFFFFFFFFFF is DBL_MAX, the last value before infinity.
    const struct {
        std::uint64_t bits;
        bool nan, infinite;
    } cases[] = {
        {0x7FF8000000000000ULL, true, false},  {0xFFF8000000000000ULL, true, false},
        {0x7FF0000000000001ULL, true, false},  {0x7FF0000000000000ULL, false, true},
        {0xFFF0000000000000ULL, false, true},  {0x3FF0000000000000ULL, false, false},
        {0x0000000000000000ULL, false, false}, {0x7FEFFFFFFFFFFFFFULL, false, false},
        {0x7FF0000100000000ULL, true, false},  {0x7FFFFFFFFFFFFFFFULL, true, false},
    };
    for (const auto& k : cases) {
        double d = fromBits(k.bits);
        EXPECT_EQ(TPlatformUtilities::isNaN(d), k.nan) << std::hex << k.bits;
        EXPECT_EQ(TPlatformUtilities::isInfinite(d), k.infinite) << std::hex << k.bits;
    }
    EXPECT_EQ(bitsOf(TPlatformUtilities::getNaN()), 0x7FF8000000000000ULL);
    EXPECT_EQ(bitsOf(TPlatformUtilities::getInfinity()), 0x7FF0000000000000ULL);
    EXPECT_EQ(TPlatformUtilities::isBigEndian(), __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    EXPECT_TRUE(TPlatformUtilities::fgIsEndianismDetermined);
}

TEST(PlatformUtilities, NextDoubleEdgeCases) {
    // The second argument picks the direction, nonzero for up and 0 for down. The spacing changes
    // at a power of two: the step above 1.0 is 2^-52 and the step below it is 2^-53, hence the two
    // different distances.
    EXPECT_EQ(TPlatformUtilities::nextDouble(1.0, 1), 1.0000000000000002);
    EXPECT_EQ(TPlatformUtilities::nextDouble(1.0, 0), 0.9999999999999999);
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Zero has no exponent to step from; its neighbours are the smallest denormals of either sign.
    EXPECT_EQ(TPlatformUtilities::nextDouble(0.0, 1), tiny);
    EXPECT_EQ(TPlatformUtilities::nextDouble(0.0, 0), -tiny);
    // Values whose first step vanishes still move to their neighbour.
    for (double d : {tiny, 3 * tiny, 1e-320, -2e-318, 4e-314})
        for (char up : {0, 1})
            EXPECT_EQ(TPlatformUtilities::nextDouble(d, up), std::nextafter(d, up ? INFINITY : -INFINITY)) << d;
    // A NaN ends and answers itself; infinities move only towards zero.
    EXPECT_TRUE(std::isnan(TPlatformUtilities::nextDouble(NAN, 1)));
    EXPECT_TRUE(std::isnan(TPlatformUtilities::nextDouble(-NAN, 0)));
    EXPECT_EQ(TPlatformUtilities::nextDouble(INFINITY, 1), INFINITY);
    EXPECT_EQ(TPlatformUtilities::nextDouble(INFINITY, 0), DBL_MAX);
    EXPECT_EQ(TPlatformUtilities::nextDouble(-INFINITY, 1), -DBL_MAX);
    EXPECT_EQ(TPlatformUtilities::nextDouble(-INFINITY, 0), -INFINITY);
    EXPECT_EQ(TPlatformUtilities::nextDouble(DBL_MAX, 0), std::nextafter(DBL_MAX, 0.0));
}

TEST(PlatformUtilities, NextDoubleIsTheNeighbourOfRandomValues) {
    // The fixed seed makes a failure repeatable. Drawing bit patterns rather than values spreads
    // the samples evenly over exponents and signs.
    std::mt19937_64 rng(1218);
    std::uniform_int_distribution<std::uint64_t> any;
    int checked = 0;
    while (checked < 200000) {
        double d = fromBits(any(rng));
        // Zeros, denormals, infinities and NaNs are drawn again without being counted, so 200000
        // normal values are tested in both directions. The edge cases above cover the rest.
        if (!std::isnormal(d)) continue;
        for (char up : {0, 1}) {
            double want = std::nextafter(d, up ? INFINITY : -INFINITY);
            ASSERT_EQ(bitsOf(TPlatformUtilities::nextDouble(d, up)), bitsOf(want)) << d << " up " << int(up);
        }
        ++checked;
    }
}

TEST(PlatformUtilities, PathnameInContext) {
    // Each '|' in the pathname becomes '/', and the value of HOME goes in front.
    ScopedEnv home("HOME", "/home/u");
    char path[] = "|a|b.txt";
    char dest[64];
    TPlatformUtilities::pathnameInContext(dest, sizeof dest, path);
    EXPECT_STREQ(dest, "/home/u/a/b.txt");
    // "/home/u/a/b.txt" has 15 characters, so 16 bytes hold it with its terminator. With 15 the
    // answer is an empty string, not a shortened path.
    TPlatformUtilities::pathnameInContext(dest, 16, path);  // exactly the room needed
    EXPECT_STREQ(dest, "/home/u/a/b.txt");
    TPlatformUtilities::pathnameInContext(dest, 15, path);
    EXPECT_STREQ(dest, "");
    // Without a leading '|' a separator is put between HOME and the name.
    char plain[] = "c|d";
    TPlatformUtilities::pathnameInContext(dest, sizeof dest, plain);
    EXPECT_STREQ(dest, "/home/u/c/d");
    // No room at all: nothing is written.
    std::memset(dest, 'x', sizeof dest);
    TPlatformUtilities::pathnameInContext(dest, 0, path);
    TPlatformUtilities::pathnameInContext(dest, -5, path);
    EXPECT_EQ(dest[0], 'x');
    {
        // The replacement covers the HOME part too: "/h|x" comes out as "/h/x".
        ScopedEnv pipes("HOME", "/h|x");
        TPlatformUtilities::pathnameInContext(dest, sizeof dest, path);
        EXPECT_STREQ(dest, "/h/x/a/b.txt");
    }
    ScopedEnv noHome("HOME", nullptr);
    TPlatformUtilities::pathnameInContext(dest, sizeof dest, path);
    EXPECT_STREQ(dest, "");
}

TEST(PlatformUtilities, DefaultLocaleID) {
    {
        // An empty LC_ALL still counts as set and wins over LANG, so the answer is "" and not
        // fr_FR. LANG is consulted only when LC_ALL is absent, and "C" is the answer when both
        // are.
        ScopedEnv all("LC_ALL", "");
        ScopedEnv lang("LANG", "fr_FR");
        EXPECT_STREQ(TPlatformUtilities::getDefaultLocaleID(), "");
    }
    {
        ScopedEnv all("LC_ALL", "de_DE");
        ScopedEnv lang("LANG", "fr_FR");
        EXPECT_STREQ(TPlatformUtilities::getDefaultLocaleID(), "de_DE");
    }
    {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv lang("LANG", "fr_FR");
        EXPECT_STREQ(TPlatformUtilities::getDefaultLocaleID(), "fr_FR");
    }
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv lang("LANG", nullptr);
    EXPECT_STREQ(TPlatformUtilities::getDefaultLocaleID(), "C");
}

// Each in a child process, so the text is made there for the first time.
TEST(PlatformUtilities, DefaultDataDirectoryIsMadeOnceFromHome) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Eight threads ask at once for a text not made yet. Pointers are compared, not contents, so
    // every caller must get the same buffer, also after HOME has changed. HOME is set before the
    // threads start because setenv may not run beside getenv. The child reports its verdict
    // through its exit status.
    EXPECT_EXIT(
        {
            setenv("HOME", "/home/u", 1);
            std::vector<std::thread> threads;
            std::vector<const char*> answers(8);
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([t, &answers] { answers[t] = TPlatformUtilities::getDefaultDataDirectory(); });
            for (auto& thread : threads) thread.join();
            bool same = true;
            for (const char* a : answers) same = same && a == answers[0];
            setenv("HOME", "/elsewhere", 1);
            bool kept = TPlatformUtilities::getDefaultDataDirectory() == answers[0];
            std::exit(same && kept && std::strcmp(answers[0], "/home/u/intlwork/data/locales/") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // This needs a child of its own, as the text is kept once made. Without HOME the directory
    // starts at the root, whereas pathnameInContext answers an empty string.
    EXPECT_EXIT(
        {
            unsetenv("HOME");
            const char* dir = TPlatformUtilities::getDefaultDataDirectory();
            std::exit(dir != nullptr && std::strcmp(dir, "/intlwork/data/locales/") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PlatformUtilities, ClockAndTimeZone) {
    long now = static_cast<long>(std::time(nullptr));
    // Two separate clock readings can fall in different seconds, so a small gap is accepted.
    EXPECT_LE(std::labs(TPlatformUtilities::time() - now), 5L);
    ScopedEnv tz("TZ", "EST5EDT");
    // TZ has to be in place before this call, since the offset and names below are expected to
    // follow it. The offset counts seconds west of UTC, so EST gives +18000.
    TPlatformUtilities::t_tzset();
    EXPECT_EQ(TPlatformUtilities::t_timezone(), 5 * 3600L);
    EXPECT_STREQ(TPlatformUtilities::t_tzname(0), "EST");
    EXPECT_STREQ(TPlatformUtilities::t_tzname(1), "EDT");
    EXPECT_EQ(TPlatformUtilities::t_tzname(2), nullptr);
    EXPECT_EQ(TPlatformUtilities::t_tzname(-1), nullptr);
}

TEST(PlatformUtilities, EbcdicTablesAreInversePermutations) {
    const unsigned char* e = TPlatformUtilities::EBCDICtoLatin1;
    const unsigned char* l = TPlatformUtilities::Latin1toEBCDIC;
    // Getting every byte back through both tables proves that neither maps two bytes to the same
    // one.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(l[e[b]], b) << b;
        EXPECT_EQ(e[l[b]], b) << b;
    }
    // Bytes 0x00-0x1F map to themselves and 0x20-0x3F to 0x80-0x9F, for example 0x25 to 0x85. The
    // iconv comparison below runs from 0x41 to 0xFE, so these, 0x40 and 0xFF are checked only
    // here.
    for (int b = 0; b < 0x20; ++b) EXPECT_EQ(e[b], b);
    for (int b = 0x20; b < 0x40; ++b) EXPECT_EQ(e[b], b + 0x60);
    EXPECT_EQ(e[0x40], 0x20);
    EXPECT_EQ(e[0xFF], 0x7F);
    EXPECT_EQ(e[0x4B], '.');
    // EBCDIC letters are not contiguous: each alphabet falls into runs of 9, 9 and 8. In the run
    // at 0x91, for instance, 0x94 is 'j' + 3, which is 'm'.
    const struct {
        int from;
        char first;
        int count;
    } runs[] = {{0x81, 'a', 9}, {0x91, 'j', 9}, {0xA2, 's', 8}, {0xC1, 'A', 9},
                {0xD1, 'J', 9}, {0xE2, 'S', 8}, {0xF0, '0', 10}};
    for (const auto& run : runs)
        for (int i = 0; i < run.count; ++i) EXPECT_EQ(e[run.from + i], run.first + i);

    // The graphic bytes against glibc's code page 037.
    iconv_t cd = iconv_open("ISO-8859-1", "IBM037");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x41; b < 0xFF; ++b) {
        // iconv advances the pointers and lowers the counts it is given, so they are set up afresh
        // for each byte.
        char in = static_cast<char>(b), out = 0;
        char* inp = &in;
        char* outp = &out;
        size_t inLeft = 1, outLeft = 1;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << b;
        // Without the cast, results from 0x80 up would be negative where char is signed and never
        // equal the table's byte.
        EXPECT_EQ(e[b], static_cast<unsigned char>(out)) << std::hex << b;
    }
    iconv_close(cd);
}

}  // namespace
