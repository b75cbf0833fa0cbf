// The references of reference.h for the converter tests, on byte vectors: glibc
// iconv in this process and python's codecs in a child process. Also the text corpora
// they are compared on.
#ifndef NLS_TESTS_REFERENCE_SUPPORT_H
#define NLS_TESTS_REFERENCE_SUPPORT_H

#include "converter_support.h"
#include "reference.h"
#include "testsupport.hpp"

#include <stdexcept>

namespace nls_test {

// Converts with glibc iconv; fails the test on any error.
inline Bytes iconvConvert(const char* from, const char* to, const Bytes& in)
{
    try {
        return bytes(nlstest::iconvAll(to, from, text(in)));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
}

// Runs the python reference ("decode" or "encode" with a python codec name); fails the
// test when it does not succeed.
inline Bytes pythonCodec(const char* op, const char* codec, const Bytes& in)
{
    try {
        const zebtest::TempDir dir("nlsref");
        const std::string src = dir.file("in");
        const std::string dst = dir.file("out");
        zebtest::writeFile(src, text(in));
        nlstest::runReference(NLS_PYTHON, {NLS_PYTHON_CODEC, op, codec, src, dst});
        return bytes(zebtest::readFile(dst));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "python " << op << " " << codec << ": " << e.what();
        return {};
    }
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
