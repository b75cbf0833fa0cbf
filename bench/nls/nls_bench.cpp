// Encoding library benchmark, side by side with glibc's iconv in one run, on 20 MB of
// text in memory (every JIS X 0208 kanji in turn, with kana, ASCII words and line
// breaks, made here with iconv):
//   UTF-8 -> UCS-2, UCS-2 -> UTF-8, Shift_JIS -> UCS-2, UCS-2 -> EUC-JP.
// Each conversion is one call over the whole source; the best of several runs counts
// (machines here are shared and noisy). Prints MB/s of source and the ratio ours /
// iconv (above 1: faster than iconv).
//   nls_bench [runs=5]
#include "TEncodingConverter.h"
#include "algorithmic/UTF8Converters.h"
#include "tables/UnicodeTableCatalogue.h"

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char kHostUTF16[] = "UTF-16BE";
#else
const char kHostUTF16[] = "UTF-16LE";
#endif

const size_t kTextBytes = 20u << 20;

std::string iconvAll(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = &out[0];
    size_t ol = out.size();
    if (cd == reinterpret_cast<iconv_t>(-1) ||
        iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        std::perror("iconv");
        std::exit(1);
    }
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// 20 MB of UCS-2: JIS X 0208 kanji and kana with ASCII words and line breaks.
std::string makeText()
{
    std::string euc;
    for (int row = 0xB0; row <= 0xCE; ++row)  // first-level kanji (row 0x4F is short)
        for (int cell = 0xA1; cell <= 0xFE; ++cell)
            euc += {static_cast<char>(row), static_cast<char>(cell)};
    euc += "\xA4\xA2\xA4\xA4\xA4\xA6\xA5\xA2\xA5\xA4";  // kana
    const std::string kanji = iconvAll(kHostUTF16, "EUC-JP", euc);
    const std::string ascii = iconvAll(kHostUTF16, "ASCII", "Tokyo 2026 ");
    const std::string newline = iconvAll(kHostUTF16, "ASCII", "\n");
    std::string text;
    size_t k = 0;
    while (text.size() < kTextBytes) {
        text += kanji.substr(k, 60);
        k = (k + 60) % (kanji.size() - 60);
        text += ascii;
        text += newline;
    }
    return text;
}

using Clock = std::chrono::steady_clock;

// MB/s of source: the best of `runs` timed runs of `run`.
template <class F>
double best(size_t bytes, int runs, F run)
{
    run();  // warm up: pages of the output touched once
    double fastest = 1e30;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        run();
        fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return static_cast<double>(bytes) / fastest / 1e6;
}

double iconvSpeed(const char* to, const char* from, const std::string& in, int runs)
{
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(in.size() * 4 + 16);
    const double speed = best(in.size(), runs, [&] {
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

double ourSpeed(TEncodingConverter& c, const std::string& in, int runs)
{
    unsigned size = 0;
    c.TargetBufferSize(reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<unsigned>(in.size()), &size);
    std::vector<unsigned char> out(size);
    return best(in.size(), runs, [&] {
        unsigned written = 0, consumed = 0;
        if (c.Convert(out.data(), &written, size, reinterpret_cast<const unsigned char*>(in.data()),
                      static_cast<unsigned>(in.size()), &consumed) != NLS_SUCCESS)
            std::abort();
    });
}

void report(const char* what, double ours, double theirs)
{
    std::printf("%-20s ours %8.1f MB/s   iconv %8.1f MB/s   ratio %.2f\n", what, ours, theirs,
                ours / theirs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string ucs2 = makeText();
    const std::string utf8 = iconvAll("UTF-8", kHostUTF16, ucs2);
    const std::string sjis = iconvAll("SHIFT_JIS", kHostUTF16, ucs2);
    std::printf("%zu bytes of UCS-2, %zu of UTF-8, %zu of Shift_JIS; best of %d runs\n",
                ucs2.size(), utf8.size(), sjis.size(), runs);

    TUTF8ToUnicodeConverter fromUTF8;
    TUnicodeToUTF8Converter toUTF8;
    TEncodingConverter fromSJIS("Shift_JIS", "ISO-10646-UCS-2", &sjisunicodetableset,
                                gJPNUnicodeFromTableList, gJPNUnicodeToTableList, 260, 2,
                                resourceTableJPN, 0, 0);
    TEncodingConverter toEUC("ISO-10646-UCS-2", "EUC-JP", &eucunicodetableset,
                             gJPNUnicodeFromTableList, gJPNUnicodeToTableList, 261, 3,
                             resourceTableJPN, 0, 1);
    report("UTF-8 -> UCS-2", ourSpeed(fromUTF8, utf8, runs),
           iconvSpeed(kHostUTF16, "UTF-8", utf8, runs));
    report("UCS-2 -> UTF-8", ourSpeed(toUTF8, ucs2, runs),
           iconvSpeed("UTF-8", kHostUTF16, ucs2, runs));
    report("Shift_JIS -> UCS-2", ourSpeed(fromSJIS, sjis, runs),
           iconvSpeed(kHostUTF16, "SHIFT_JIS", sjis, runs));
    report("UCS-2 -> EUC-JP", ourSpeed(toEUC, ucs2, runs),
           iconvSpeed("EUC-JP", kHostUTF16, ucs2, runs));
    return 0;
}
