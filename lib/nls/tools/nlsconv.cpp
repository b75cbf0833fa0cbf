// nlsconv FROM TO [FILE]: converts FILE (or standard input) from encoding FROM to
// encoding TO with the encoding library and writes the bytes to standard output.
// It starts the library and registers the three built-in modules as the installer
// does, converts the whole input in one call and goes on from the first unconsumed
// byte only when a call stopped early (always at a character boundary).
// Exit status: 0 converted, 1 unknown encoding pair, unreadable input or input that
// cannot be converted, 2 usage.
#include "NLSEncoding.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool readInput(const char* path, std::string& data)
{
    if (!path || std::strcmp(path, "-") == 0) {
        data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int convert(const char* from, const char* to, const std::string& input)
{
    EncodingConverter* converter = nullptr;
    const int made = NLS_NewEncodingConverter(from, to, &converter);
    if (made != NLS_SUCCESS) {
        std::fprintf(stderr, "nlsconv: no conversion from \"%s\" to \"%s\" (status %d)\n", from,
                     to, made);
        return 1;
    }
    const unsigned length = static_cast<unsigned>(input.size());
    const unsigned char* src = reinterpret_cast<const unsigned char*>(input.data());
    unsigned need = NLS_GetResultBufferSize(src, length, from, to);
    const unsigned generous = length * 8 + 16;  // any encoding's bytes per source byte
    std::vector<unsigned char> out((need > generous ? need : generous) + 8);
    unsigned written = 0;
    int status = NLS_ConvertStreamBuffer(converter, src, length, out.data(),
                                         static_cast<unsigned>(out.size()), &written);
    std::fwrite(out.data(), 1, written, stdout);
    unsigned left = 0;
    NLS_GetConversionOverflowSize(converter, &left);
    left /= 7;
    while (left > 0) {
        const unsigned before = left;
        status = NLS_ConverterGetOverflow(converter, out.data(), static_cast<unsigned>(out.size()),
                                          &written);
        std::fwrite(out.data(), 1, written, stdout);
        NLS_GetConversionOverflowSize(converter, &left);
        left /= 7;
        if (left >= before && written == 0)
            break;  // no progress
    }
    NLS_DeleteEncodingConverter(converter);
    if (left > 0) {
        std::fprintf(stderr, "nlsconv: cannot convert the input from byte %u on (status %d)\n",
                     length - left, status);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: nlsconv FROM TO [FILE]\n");
        return 2;
    }
    std::string input;
    if (!readInput(argc == 4 ? argv[3] : nullptr, input)) {
        std::fprintf(stderr, "nlsconv: cannot read %s\n", argc == 4 ? argv[3] : "standard input");
        return 1;
    }
    NLS_EncInitialize(nullptr, nullptr);
    NLS_RegisterStaticLibrary(_STATICLINK_OLJPN_);
    NLS_RegisterStaticLibrary(_STATICLINK_OLCCK_);
    NLS_RegisterStaticLibrary(_STATICLINK_OLSB_);
    const int rc = convert(argv[1], argv[2], input);
    NLS_EncTerminate();
    std::fflush(stdout);
    return rc;
}
