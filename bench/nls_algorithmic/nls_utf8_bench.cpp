// UTF-8 <-> UCS-2 throughput of the encoding library's converters against glibc iconv
// (UTF-8 <-> UTF-16LE, the host's UCS-2), side by side in one run, on three texts:
// mostly ASCII, mixed European, and Japanese. Prints MB/s of source and the ratio.
// Usage: nls_utf8_bench [seconds per measurement, default 0.5]
#include "algorithmic/UTF8Converters.h"

#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Each text is built by repeating a short piece, converted once by iconv to get the UCS-2 form,
// and then timed in both directions with both libraries. measure opens the iconv descriptors,
// compares the two decoders before timing and passes each conversion to rate as a callable. All
// conversions of one text write to the same output buffer, so whatever must outlive the next
// conversion is copied out first.
Bytes utf8Text(const std::string& piece, size_t size)
{
    Bytes b;
    // Only whole pieces are added, so no character is cut and the result may exceed size: 21,846
    // pieces of 48 bytes make 1,048,608 bytes for a request of 1,048,576. The piece must not be
    // empty, or the loop would not end.
    while (b.size() < size)
        b.insert(b.end(), piece.begin(), piece.end());
    return b;
}

Bytes iconvOnce(iconv_t cd, const Bytes& in, Bytes& out)
{
    // iconv takes a non-const source pointer although it only reads the source.
    char* inp = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
    size_t inLeft = in.size();
    char* outp = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size();
    // Puts the descriptor back in its initial state, since the same one is used for many rounds.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
        std::perror("iconv");
        std::exit(1);
    }
    // outLeft counts the unused bytes, so the difference is the length written.
    return Bytes(out.begin(), out.begin() + (out.size() - outLeft));
}

// Runs `step` repeatedly for about `seconds`; answers MB/s of `bytes` per step.
template <typename Step>
double rate(double seconds, size_t bytes, Step step)
{
    step();  // warm up
    size_t rounds = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    // At least one round runs even when seconds is 0, so the division below has a measured time.
    do {
        step();
        ++rounds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    // 100 rounds of 1,000,000 bytes in 0.5 s give 200 MB/s.
    return static_cast<double>(bytes) * rounds / elapsed / 1e6;
}

void measure(const char* name, const Bytes& utf8, double seconds)
{
    iconv_t toUCS2 = iconv_open("UTF-16LE", "UTF-8");
    iconv_t toUTF8 = iconv_open("UTF-8", "UTF-16LE");
    if (toUCS2 == reinterpret_cast<iconv_t>(-1) || toUTF8 == reinterpret_cast<iconv_t>(-1)) {
        std::perror("iconv_open");
        std::exit(1);
    }
    // Four bytes per source byte is ample: UTF-8 to UCS-2 at most doubles the size, as with ASCII.
    Bytes out(utf8.size() * 4 + 16);
    const Bytes ucs2 = iconvOnce(toUCS2, utf8, out);

    TUTF8ToUnicodeConverter decoder;
    TUnicodeToUTF8Converter encoder;
    unsigned written = 0;
    unsigned consumed = 0;
    const unsigned cap = static_cast<unsigned>(out.size());
    decoder.Convert(out.data(), &written, cap, utf8.data(), static_cast<unsigned>(utf8.size()),
                    &consumed);
    // Stops the program on a mismatch, so that no speed is printed for a decoder whose output
    // differs from iconv's.
    if (Bytes(out.begin(), out.begin() + written) != ucs2) {
        std::fprintf(stderr, "%s: decoders disagree\n", name);
        std::exit(1);
    }

    const double oursDecode = rate(seconds, utf8.size(), [&] {
        decoder.Convert(out.data(), &written, cap, utf8.data(),
                        static_cast<unsigned>(utf8.size()), &consumed);
    });
    const double iconvDecode = rate(seconds, utf8.size(), [&] { iconvOnce(toUCS2, utf8, out); });
    // The rate counts UCS-2 source bytes here, twice as many as in UTF-8 for ASCII text, so
    // compare the libraries within one direction and not the directions with each other.
    const double oursEncode = rate(seconds, ucs2.size(), [&] {
        encoder.Convert(out.data(), &written, cap, ucs2.data(),
                        static_cast<unsigned>(ucs2.size()), &consumed);
    });
    const double iconvEncode = rate(seconds, ucs2.size(), [&] { iconvOnce(toUTF8, ucs2, out); });

    std::printf("%-10s UTF-8 -> UCS-2  ours %8.1f MB/s  iconv %8.1f MB/s  ratio %5.2f\n", name,
                oursDecode, iconvDecode, oursDecode / iconvDecode);
    std::printf("%-10s UCS-2 -> UTF-8  ours %8.1f MB/s  iconv %8.1f MB/s  ratio %5.2f\n", name,
                oursEncode, iconvEncode, oursEncode / iconvEncode);
    iconv_close(toUCS2);
    iconv_close(toUTF8);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const size_t size = 1 << 20;
    measure("ASCII", utf8Text("server.name=www.example.com port=8080 # comment\n", size),
            seconds);
    // The literal is split after \x9f and \xa7 because the following "e" and "a" are hex digits
    // and would be read as part of the escape.
    measure("European", utf8Text("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, \xc3\xa7" "a va? "
                                 "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 ",
                                 size),
            seconds);
    measure("Japanese",
            utf8Text("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad"
                     "\xe3\x82\xb9\xe3\x83\x88\xe3\x80\x82",
                     size),
            seconds);
    return 0;
}
