// Encoding library benchmark, side by side with glibc's iconv in one run:
//  1. Shift_JIS -> UCS-2 (table-driven converter) in MB/s of Shift_JIS input;
//  2. UCS-2 -> EUC-JP in MB/s of UCS-2 input.
// The text is about 1 MB of Japanese (every JIS X 0208 character in turn, with ASCII
// words and line breaks), made here with iconv. Ratios above 1 mean faster than iconv.
//   nls_bench [seconds-per-measure=1]
#include "TEncodingConverter.h"
#include "tables/UnicodeTableCatalogue.h"

#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char kHostUCS2[] = "UCS-2BE";
#else
const char kHostUCS2[] = "UCS-2LE";
#endif

std::string iconvAll(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = &out[0];
    size_t ol = out.size();
    if (cd == reinterpret_cast<iconv_t>(-1) || iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        std::perror("iconv");
        std::exit(1);
    }
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// About 1 MB of UCS-2: JIS X 0208 characters with ASCII words and line breaks.
std::string makeText()
{
    std::string euc;
    for (int row = 0xB0; row <= 0xCE; ++row)   // first-level kanji (row 0x4F is short)
        for (int cell = 0xA1; cell <= 0xFE; ++cell)
            euc += {static_cast<char>(row), static_cast<char>(cell)};
    euc += "\xA4\xA2\xA4\xA4\xA4\xA6\xA5\xA2\xA5\xA4";  // kana
    const std::string kanji = iconvAll(kHostUCS2, "EUC-JP", euc);
    const std::string ascii = iconvAll(kHostUCS2, "ASCII", "Tokyo 2026 ");
    const std::string newline = iconvAll(kHostUCS2, "ASCII", "\n");
    std::string text;
    size_t k = 0;
    while (text.size() < (1u << 20)) {
        text += kanji.substr(k, 60);
        k = (k + 60) % (kanji.size() - 60);
        text += ascii;
        text += newline;
    }
    return text;
}

template <class F>
double megabytesPerSecond(size_t bytesPerRun, double seconds, F run)
{
    using clock = std::chrono::steady_clock;
    run();  // warm up
    size_t runs = 0;
    const auto start = clock::now();
    double elapsed = 0;
    do {
        run();
        ++runs;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(bytesPerRun) * runs / elapsed / 1e6;
}

double iconvSpeed(const char* to, const char* from, const std::string& in, double seconds)
{
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(in.size() * 4 + 16);
    const double speed = megabytesPerSecond(in.size(), seconds, [&] {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
            std::abort();
    });
    iconv_close(cd);
    return speed;
}

double ourSpeed(TEncodingConverter& c, const std::string& in, double seconds)
{
    std::vector<unsigned char> out(in.size() * 4 + 16);
    return megabytesPerSecond(in.size(), seconds, [&] {
        unsigned written = 0, consumed = 0;
        if (c.Convert(out.data(), &written, static_cast<unsigned>(out.size()),
                      reinterpret_cast<const unsigned char*>(in.data()),
                      static_cast<unsigned>(in.size()), &consumed) != NLS_SUCCESS)
            std::abort();
    });
}

void report(const char* what, double ours, double theirs)
{
    std::printf("%-24s ours %8.1f MB/s   iconv %8.1f MB/s   ratio %.2f\n", what, ours, theirs,
                ours / theirs);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string ucs2 = makeText();
    const std::string sjis = iconvAll("SHIFT_JIS", kHostUCS2, ucs2);

    TEncodingConverter toUCS2("Shift_JIS", "ISO-10646-UCS-2", &sjisunicodetableset,
                              gJPNUnicodeFromTableList, gJPNUnicodeToTableList, 260, 2,
                              resourceTableJPN, 0, 0);
    TEncodingConverter toEUC("ISO-10646-UCS-2", "EUC-JP", &eucunicodetableset,
                             gJPNUnicodeFromTableList, gJPNUnicodeToTableList, 261, 3,
                             resourceTableJPN, 0, 1);
    std::printf("text: %zu bytes of Shift_JIS, %zu bytes of UCS-2\n", sjis.size(), ucs2.size());
    report("Shift_JIS -> UCS-2", ourSpeed(toUCS2, sjis, seconds),
           iconvSpeed(kHostUCS2, "SHIFT_JIS", sjis, seconds));
    report("UCS-2 -> EUC-JP", ourSpeed(toEUC, ucs2, seconds),
           iconvSpeed("EUC-JP", kHostUCS2, ucs2, seconds));
    return 0;
}
