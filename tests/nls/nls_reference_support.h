// Independent references for the converter tests: glibc iconv in this process, and
// python's codecs in a child process. Also the text corpora they are compared on.
#ifndef NLS_TESTS_REFERENCE_SUPPORT_H
#define NLS_TESTS_REFERENCE_SUPPORT_H

#include "nls_converter_support.h"

#include <iconv.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nls_test {

// Converts with glibc iconv; fails the test on any error.
inline Bytes iconvConvert(const char* from, const char* to, const Bytes& in)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    Bytes out(in.size() * 8 + 64);
    char* inp = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
    size_t inLeft = in.size();
    char* outp = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    EXPECT_NE(rc, static_cast<size_t>(-1)) << from << " -> " << to << ": errno " << errno
                                           << " at byte " << in.size() - inLeft;
    rc = iconv(cd, nullptr, nullptr, &outp, &outLeft);  // ends an open UTF-7 run
    EXPECT_NE(rc, static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// A private folder for files handed to child processes, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nls-test-XXXXXX";
        if (mkdtemp(&pattern[0]))
            fPath = pattern;
        EXPECT_FALSE(fPath.empty()) << "mkdtemp failed";
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return fPath; }

private:
    std::string fPath;
};

inline void writeFile(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the python reference ("decode" or "encode" with a python codec name).
inline Bytes pythonCodec(const char* op, const char* codec, const Bytes& in)
{
    TempFolder dir;
    const std::string src = dir.path() + "/in";
    const std::string dst = dir.path() + "/out";
    writeFile(src, in);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(NLS_PYTHON, NLS_PYTHON, NLS_PYTHON_CODEC, op, codec, src.c_str(), dst.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "python " << op << " " << codec << " failed";
    return readFile(dst);
}

// Every BMP scalar value (U+0001-U+FFFF without the surrogates) in order.
inline std::u16string allBMP()
{
    std::u16string s;
    for (char32_t v = 1; v <= 0xFFFF; ++v)
        if (v < 0xD800 || v > 0xDFFF)
            s.push_back(static_cast<char16_t>(v));
    return s;
}

// Mixed scripts, supplementary characters (as surrogate pairs) and the ASCII signs that
// the UTF-7 forms treat specially.
inline std::u16string mixedScripts()
{
    std::u16string s =
        u"Grüße, Ελληνικά, Кириллица, עברית, العربية, हिन्दी, ไทย, 日本語のテキスト、"
        u"한국어, 中文。 A+B-C&D~E\\F \"quoted\" {braces} [x] 100% $5 #1 @home ^_` |!? "
        u"\U0001F600\U0001D11E\U00020000\U0010FFFD end.\r\n\ttab\x7F\x01";
    std::u16string out;
    for (int i = 0; i < 40; ++i)
        out += s;
    return out;
}

// The corpus in chunks of mixed sizes: every BMP value, then the mixed scripts.
inline std::vector<std::u16string> corpus()
{
    std::vector<std::u16string> chunks;
    const std::u16string bmp = allBMP();
    for (size_t at = 0; at < bmp.size(); at += 4093)
        chunks.push_back(bmp.substr(at, 4093));
    chunks.push_back(mixedScripts());
    return chunks;
}

}  // namespace nls_test

#endif
