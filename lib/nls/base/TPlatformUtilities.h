// The few operations of the Unicode library that depend on the operating system or the
// machine: clock, byte order, IEEE 754 special values, time-zone data, home-relative
// paths and the environment's default locale. Static members only.
#ifndef NLS_TPLATFORMUTILITIES_H
#define NLS_TPLATFORMUTILITIES_H

#include <atomic>

class TPlatformUtilities {
public:
    TPlatformUtilities() = delete;

    // The current calendar time in seconds.
    static int time();
    // True on a machine that stores the most significant byte first.
    static bool isBigEndian();

    static bool isNaN(double d);
    static bool isInfinite(double d);
    // A quiet NaN (0x7FF8 in the most significant 16 bits, all other bits 0).
    static double getNaN();
    // Positive infinity (0x7FF0 in the most significant 16 bits, all other bits 0).
    static double getInfinity();
    // The double next to d, above it when positive is non-zero, below otherwise. A NaN
    // answers itself; an infinity answers the largest finite value towards zero, or itself.
    static double nextDouble(double d, char positive);

    // dest = the value of "HOME", "/", path without one leading "|", with every "|"
    // made "/". Empty when it does not fit destSize or "HOME" is not set; nothing is
    // written when destSize <= 0.
    static void pathnameInContext(char* dest, int destSize, char* path);

    static void t_tzset();
    // Seconds west of UTC.
    static long t_timezone();
    // Entry 0 (standard time) or 1 (daylight time) of the system's tzname; null otherwise.
    static char* t_tzname(int index);

    // The value of "HOME" (empty when not set) followed by "/intlwork/data/locales/",
    // made once and kept for the process; null when memory runs out.
    static const char* getDefaultDataDirectory();
    // "LC_ALL" when set (even empty), else "LANG" when set, else setlocale's name for all
    // categories. Not owned by the caller.
    static const char* getDefaultLocaleID();

    static std::atomic<bool> fgIsBigEndian;
    static std::atomic<bool> fgIsEndianismDetermined;
    // EBCDIC to ISO 8859-1 and back; exact inverses of each other.
    static const unsigned char EBCDICtoLatin1[256];
    static const unsigned char Latin1toEBCDIC[256];
};

#endif
