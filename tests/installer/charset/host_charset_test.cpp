// The host locale's name, the rows of the locale-to-charset table and has_non_ascii.
#include "host_charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Checks the lookup from locale name to charset, the locale name derived from the environment, and
// the detection of bytes above 0x7F against literal expectations. Both locale functions depend on
// process-wide state, so the fixture removes the locale variables and returns to the C locale
// around each of their tests. Text owns the strings the library hands back and releases them with
// free, and orNull makes a null answer comparable, so hits and misses share one table.
struct Freed {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, Freed>;

std::string orNull(const Text& text)
{
    return text ? std::string(text.get()) : std::string("(null)");
}

// Each test starts in the C locale with no locale variables set, and ends so.
class HostCharset : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Unsetting the variables does not change a locale already in force, so setlocale has to be
    // called as well.
    static void clear() {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
        std::setlocale(LC_ALL, "C");
    }
};

TEST_F(HostCharset, EveryRowOfTheTable) {
    struct { const char* locale; const char* charset; } cases[] = {
        {"C", "ISO_8859-1:1987"},
        {"de", "ISO_8859-1:1987"},
        {"en_US", "ISO_8859-1:1987"},
        {"es", "ISO_8859-1:1987"},
        {"fr", "ISO_8859-1:1987"},
        {"iso_8859_1", "ISO_8859-1:1987"},
        {"it", "ISO_8859-1:1987"},
        {"ja", "Extended_UNIX_Code_Packed_Format_for_Japanese"},
        {"ja_JP.EUC", "Extended_UNIX_Code_Packed_Format_for_Japanese"},
        {"ja_JP.PCK", "Shift_JIS"},
        {"japanese", "Extended_UNIX_Code_Packed_Format_for_Japanese"},
        {"ko", "EUC-KR"},
        {"sv", "ISO_8859-1:1987"},
        {"zh", "GB2312"},
        {"zh_TW", "cns11643_1"},
        // no row: the whole name must match, case and all
        {"en_US.ISO8859-1", nullptr},
        {"EN_US", nullptr},
        {"en", nullptr},
        {"zh_TW.EUC", nullptr},
        {"", nullptr},
        {"! Locale name to charset name of the encoding library.", nullptr},
        {"de:", nullptr},
    };
    // This relies on the fixture's C locale: under a UTF-8 codeset, names such as de answer null.
    for (auto k : cases) {
        Text charset(GetCharsetFromLocale(k.locale));
        EXPECT_EQ(orNull(charset), k.charset ? k.charset : "(null)") << k.locale;
    }
    EXPECT_EQ(GetCharsetFromLocale(nullptr), nullptr);
}

TEST_F(HostCharset, TableLayout) {
    std::string table(CHARCONVTABLE);
    EXPECT_EQ(table.rfind("!", 0), 0u);
    // The newline at each end pins a whole row, not just a part of one.
    EXPECT_NE(table.find("\nja_JP.PCK:    Shift_JIS\n"), std::string::npos);  // blanks, not tabs
    EXPECT_EQ(table.back(), '\n');
}

TEST_F(HostCharset, AUTF8CodesetHasNoCharsetToConvertFrom) {
    // Without this locale the codeset would stay that of C, and the lookups below would find their
    // rows.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(GetCharsetFromLocale("de"), nullptr);
    EXPECT_EQ(GetCharsetFromLocale("C"), nullptr);
}

TEST_F(HostCharset, LocaleNameFromTheEnvironment) {
    struct { const char* variable; const char* value; const char* want; } cases[] = {
        {"LC_ALL", "C", "C"},
        {"LC_ALL", "C.UTF-8", "C.UTF-8"},
        {"LC_CTYPE", "C.UTF-8", "C.UTF-8"},
        {"LANG", "POSIX", "C"},
        {"LC_ALL", "xx_NOWHERE", "C"},  // setlocale refuses it: the name stays C
        {nullptr, nullptr, "C"},
    };
    for (auto k : cases) {
        // LC_ALL outranks LC_CTYPE and LANG, so a value left by an earlier row would decide the
        // later ones.
        clear();
        if (k.variable) setenv(k.variable, k.value, 1);
        Text name(GetNormalizedLocaleName());
        EXPECT_EQ(orNull(name), k.want) << (k.value ? k.value : "(none)");
    }
}

TEST(HasNonAscii, HighBitBytes) {
    EXPECT_FALSE(has_non_ascii(""));
    EXPECT_FALSE(has_non_ascii(nullptr));
    EXPECT_FALSE(has_non_ascii("plain ASCII \x7F text"));
    EXPECT_TRUE(has_non_ascii("caf\xE9"));
    // 0x80 is the lowest byte that counts; 0x7F above is the highest that does not.
    EXPECT_TRUE(has_non_ascii("\x80"));
}

}  // namespace
