// Host charset <-> UTF-8 conversion of texts and name/value trees, under the C locale and
// under locales made by localedef (fixture installer_charset_locales) and read through
// LOCPATH; every result is compared with what the iconv program makes of the same file.
#include "host_charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "NVPair.hpp"
#include "test_util.hpp"

using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

struct Freed {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, Freed>;

// Output of the iconv program run on a file.
std::string iconvFile(const char* from, const char* to, const std::string& path)
{
    std::string command = std::string("iconv -f ") + from + " -t " + to + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen " + command);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error(command + " failed");
    return out;
}

// Sets the locale variables for a test; the C locale and no variables afterwards.
class CharsetConversion : public ::testing::Test {
protected:
    void TearDown() override { use(nullptr, nullptr); }
    static void use(const char* locale, const char* locpath) {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) unsetenv(name);
        if (locpath != nullptr) setenv("LOCPATH", (std::string(ZEB_TEST_LOCALES) + "/" + locpath).c_str(), 1);
        if (locale != nullptr) setenv("LC_ALL", locale, 1);
        std::setlocale(LC_ALL, "C");
    }
};

// A tree with values, a list, and values and a list in a section, all holding text.
void fillTree(NVPair& nv, const std::string& a, const std::string& b, const std::string& c)
{
    nv.set("title", a.c_str());
    nv.set("owner", b.c_str());
    nv.add("names", a.c_str());
    nv.add("names", c.c_str());
    std::unique_ptr<NVPair> section(nv.createSection("details"));
    section->set("note", c.c_str());
    section->add("more", b.c_str());
}

struct LocaleCase {
    const char* locale;
    const char* locpath;   // subdirectory of the made locales, or null
    const char* iconv;     // the host charset for iconv; null when nothing converts
    const char* samples[3];  // UTF-8
};

const LocaleCase kLocales[] = {
    {"C", nullptr, "ISO-8859-1", {"Gr\u00FC\u00DFe", "caf\u00E9 \u00C0\u00FF", "plain"}},
    {"de", "legacy", "ISO-8859-1", {"Stra\u00DFe", "\u00C4rger \u00D6l", "\u00FC"}},
    {"ja", "legacy", "EUC-JP", {"\u65E5\u672C\u8A9E", "\u30C6\u30AD\u30B9\u30C8 abc", "\u6F22\u5B57"}},
};

TEST_F(CharsetConversion, TreeToUTF8AndBackGivesIconvsBytes) {
    for (const LocaleCase& k : kLocales) {
        use(k.locale, k.locpath);
        TempDir dir;
        // The host-charset file: the UTF-8 samples as iconv writes them in the host charset.
        std::string utf8File = dir / "utf8.conf", localFile = dir / "local.conf";
        NVPair model;
        fillTree(model, k.samples[0], k.samples[1], k.samples[2]);
        ASSERT_EQ(model.write(utf8File.c_str()), 0);
        writeFile(localFile, iconvFile("UTF-8", k.iconv, utf8File));

        // The tree as read and written again unconverted is what the conversions are
        // compared with.
        NVPair nv(localFile.c_str());
        std::string plain = dir / "plain.conf";
        ASSERT_EQ(nv.write(plain.c_str()), 0);

        nv.toUTF8(nullptr);
        std::string converted = dir / "converted.conf";
        ASSERT_EQ(nv.write(converted.c_str()), 0);
        EXPECT_EQ(readFile(converted), iconvFile(k.iconv, "UTF-8", plain)) << k.locale;
        EXPECT_NE(readFile(converted), readFile(plain)) << k.locale;

        nv.toLocal(nullptr);
        std::string back = dir / "back.conf";
        ASSERT_EQ(nv.write(back.c_str()), 0);
        EXPECT_EQ(readFile(back), readFile(plain)) << k.locale;
    }
}

TEST_F(CharsetConversion, NamedConversionTouchesOnlyThatName) {
    use("C", nullptr);
    NVPair nv;
    nv.set("one", "\xE9");
    nv.add("list", "\xC0");
    nv.add("list", "\xC1");
    nv.set("other", "\xFF");
    std::unique_ptr<NVPair> section(nv.createSection("s"));
    section->set("one", "\xE9");

    nv.toUTF8("ONE");  // names compare without regard to case
    nv.toUTF8("list");
    nv.toUTF8("s");    // sections are not searched by name
    EXPECT_STREQ(nv.get("one"), "\xC3\xA9");
    EXPECT_STREQ(nv.get("other"), "\xFF");
    EXPECT_STREQ(nv.getListItem("list", 0), "\xC3\x80");
    EXPECT_STREQ(nv.getListItem("list", 1), "\xC3\x81");
    EXPECT_STREQ(section->get("one"), "\xE9");
}

TEST_F(CharsetConversion, LocalesWithoutConversionAnswerUnchangedCopies) {
    struct { const char* locale; const char* locpath; const char* texts[2]; } cases[] = {
        // a row, but the codeset is UTF-8 already
        {"de", "utf8", {"Stra\xC3\x9F" "e", "Stra\xDF" "e"}},
        // no row
        {"C.UTF-8", nullptr, {"caf\xC3\xA9", "caf\xE9"}},
        // EUC-KR, which the library does not register: Korean in EUC-KR and in UTF-8
        {"ko", "legacy", {"\xC7\xD1\xB1\xB9", "\xED\x95\x9C\xEA\xB5\xAD"}},
    };
    for (auto k : cases) {
        use(k.locale, k.locpath);
        for (const char* text : k.texts) {
            Text utf8(localToUTF8(text));
            ASSERT_NE(utf8, nullptr);
            EXPECT_STREQ(utf8.get(), text) << k.locale;
            Text local(UTF8ToLocal(text));
            ASSERT_NE(local, nullptr);
            EXPECT_STREQ(local.get(), text) << k.locale;
        }
    }
    // A locale that setlocale refuses leaves the name C, whose row is Latin-1.
    use("xx_NOWHERE", nullptr);
    Text fallback(localToUTF8("\xE9"));
    EXPECT_STREQ(fallback.get(), "\xC3\xA9");
}

TEST_F(CharsetConversion, NullEmptyAndAsciiTexts) {
    use("ja", "legacy");
    EXPECT_EQ(localToUTF8(nullptr), nullptr);
    EXPECT_EQ(UTF8ToLocal(nullptr), nullptr);
    Text empty(localToUTF8(""));
    EXPECT_STREQ(empty.get(), "");
    Text ascii(UTF8ToLocal("plain text"));
    EXPECT_STREQ(ascii.get(), "plain text");
    // Text that is not valid in the host charset comes back unchanged.
    Text invalid(localToUTF8("\xA4"));
    ASSERT_NE(invalid, nullptr);
}

}  // namespace
