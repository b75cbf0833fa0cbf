// Locale: ids from parts and from byte strings, their portions, the predefined constants
// (also read during static initialisation), the default locale and the data directory.
#include "Locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "scoped_env.h"
#include "unicode_string_support.h"

namespace {

// getName fills the local string, and narrow turns it into a std::string before that local goes
// away.
std::string nameOf(const Locale& locale)
{
    UnicodeString name;
    return narrow(locale.getName(name));
}

// Read while this file's statics are initialised, whatever the order of the files.
const std::string gGermanyAtStartup = nameOf(Locale::GERMANY);
// C++ sets no order between the initialisers of different files, so a constant that needed its own
// file's initialiser could still be empty here. PredefinedConstants checks both values later.
const std::string gTaiwanAtStartup = nameOf(Locale::TAIWAN);

// Each test starts and ends without a computed default or data directory.
class LocaleTest : public ::testing::Test {
protected:
    // A default or directory computed by an earlier test would otherwise be kept, and the
    // environment set by this one ignored.
    void SetUp() override { Locale::terminateLibrary(); }
    void TearDown() override { Locale::terminateLibrary(); }
};

TEST_F(LocaleTest, ByteStringIds) {
    // The language keeps its case ("EN_us" gives "EN_US"), while country and variant are
    // upper-cased. A space separates like an underscore, empty parts leave no second underscore,
    // and a fourth part is dropped. With a leading underscore, "us" moves up to be the language.
    struct { const char* id; const char* want; } cases[] = {
        {"fr_ca", "fr_CA"},
        {"FR", "FR"},
        {"EN_us", "EN_US"},
        {"", ""},
        {nullptr, ""},
        {"en__X", "en_X"},
        {"en_US.ISO8859-1", "en_US.ISO8859-1"},
        {"de_de.iso8859-15@euro", "de_DE.ISO8859-15@EURO"},
        {"de_DE_preeuro", "de_DE_PREEURO"},
        {"de DE a b", "de_DE_A"},
        {"ja_jp_x_y", "ja_JP_X"},
        {"_us", "us"},
    };
    for (auto k : cases) EXPECT_EQ(nameOf(Locale(k.id)), k.want) << (k.id ? k.id : "null");
    EXPECT_EQ(nameOf(Locale()), "");
}

TEST_F(LocaleTest, LongByteStringIdsAreCut) {
    // An id holds at most 99 characters. "en_" takes 3 and leaves 96 for the country. The 95 b's
    // with "_US" make 98, so a further underscore would fill the last place and no variant
    // character fits.
    std::string language(300, 'a');
    EXPECT_EQ(nameOf(Locale(language.c_str())), std::string(99, 'a'));
    std::string withCountry = std::string(95, 'b') + "_us_variant_more";
    EXPECT_EQ(nameOf(Locale(withCountry.c_str())), std::string(95, 'b') + "_US");
    std::string longCountry = "en_" + std::string(200, 'c');
    EXPECT_EQ(nameOf(Locale(longCountry.c_str())), "en_" + std::string(96, 'C'));
}

TEST_F(LocaleTest, IdsFromParts) {
    // Unlike in a byte string, the language is lower-cased here.
    EXPECT_EQ(nameOf(Locale(UnicodeString("EN"))), "en");
    EXPECT_EQ(nameOf(Locale(UnicodeString("De"), UnicodeString("de"))), "de_DE");
    EXPECT_EQ(nameOf(Locale(UnicodeString("De"), UnicodeString(""))), "de");
    Locale withVariant(UnicodeString("en"), UnicodeString(""), UnicodeString("x"));
    EXPECT_EQ(nameOf(withVariant), "en_X");
    UnicodeString part;
    // The id is stored as one string, "en_X", and split again on request. With no country to hold
    // its place, the variant is found in the second position and comes back as the country.
    EXPECT_EQ(narrow(withVariant.getCountry(part)), "X");
    EXPECT_EQ(narrow(withVariant.getVariant(part)), "");
    Locale copy(withVariant);
    Locale assigned;
    assigned = copy;
    // Self-assignment must leave the id intact.
    assigned = assigned;
    EXPECT_EQ(nameOf(assigned), "en_X");
}

TEST_F(LocaleTest, IdsAreCasedTheSameUnderATurkishDefault) {
    int status = 0;
    Locale::setDefault(Locale("tr_TR"), status);
    EXPECT_EQ(nameOf(Locale(UnicodeString("fi"), UnicodeString("fi"))), "fi_FI");
    EXPECT_EQ(nameOf(Locale(UnicodeString("IT"), UnicodeString("it"), UnicodeString("i"))),
              "it_IT_I");
    EXPECT_EQ(nameOf(Locale("fi_fi")), "fi_FI");
    // The default still rules the strings' own case mapping.
    UnicodeString s("i");
    // Also proves that the Turkish default is in force, without which the checks above would show
    // nothing.
    EXPECT_EQ(unitsOf(s.toUpper()), unitsOf(u"\u0130"));
}

TEST_F(LocaleTest, Portions) {
    struct { const char* id; const char* language; const char* country; const char* variant; } cases[] = {
        {"de_DE_A_B", "de", "DE", "A"},
        {"en", "en", "", ""},
        {"", "", "", ""},
        {"en_US", "en", "US", ""},
    };
    for (auto k : cases) {
        Locale locale(k.id);
        // One string serves all three calls, so a portion that is missing has to empty it and not
        // leave the previous text.
        UnicodeString part("not cleared");
        EXPECT_EQ(narrow(locale.getLanguage(part)), k.language) << k.id;
        EXPECT_EQ(narrow(locale.getCountry(part)), k.country) << k.id;
        EXPECT_EQ(narrow(locale.getVariant(part)), k.variant) << k.id;
        EXPECT_FALSE(part.inBogusState());
    }
    UnicodeString result;
    // The variant is the third part alone; "d" is not joined to it.
    Locale::parsePOSIXID(UnicodeString("a_b_c_d"), result, Locale::kVariant);
    EXPECT_EQ(narrow(result), "c");
}

TEST_F(LocaleTest, PredefinedConstants) {
    struct { const Locale& locale; const char* language; const char* country; } cases[] = {
        {Locale::ENGLISH, "en", ""},  {Locale::FRENCH, "fr", ""},   {Locale::GERMAN, "de", ""},
        {Locale::ITALIAN, "it", ""},  {Locale::JAPANESE, "ja", ""}, {Locale::KOREAN, "ko", ""},
        {Locale::CHINESE, "zh", ""},  {Locale::SCHINESE, "zh", "CN"}, {Locale::TCHINESE, "zh", "TW"},
        {Locale::FRANCE, "fr", "FR"}, {Locale::GERMANY, "de", "DE"}, {Locale::ITALY, "it", "IT"},
        {Locale::JAPAN, "ja", "JP"},  {Locale::KOREA, "ko", "KR"},  {Locale::CHINA, "zh", "CN"},
        {Locale::PRC, "zh", "CN"},    {Locale::TAIWAN, "zh", "TW"}, {Locale::UK, "en", "GB"},
        {Locale::US, "en", "US"},     {Locale::CANADA, "en", "CA"}, {Locale::CANADA_FRENCH, "fr", "CA"},
    };
    for (auto k : cases) {
        // Each constant must equal a locale built from the same parts, in its text and in its
        // hash.
        Locale built{UnicodeString(k.language), UnicodeString(k.country), UnicodeString()};
        EXPECT_EQ(nameOf(k.locale), nameOf(built)) << k.language << "_" << k.country;
        UnicodeString name;
        EXPECT_EQ(k.locale.getName(name).hashCode(), built.getName(name).hashCode());
        const unsigned short* units = k.locale.getName(name);
        // The units read through the raw pointer must end where length() says they do.
        EXPECT_EQ(UnicodeString::lengthOf(units), name.length());
    }
    EXPECT_EQ(gGermanyAtStartup, "de_DE");
    EXPECT_EQ(gTaiwanAtStartup, "zh_TW");
    // Case mapping with a constant reads its language.
    UnicodeString s = U(u"gro\u00DF");
    EXPECT_EQ(narrow(s.toUpper(Locale::GERMANY)), "GROSS");
}

TEST_F(LocaleTest, DefaultFromTheEnvironment) {
    {
        // With LC_ALL unset, LANG decides.
        ScopedEnv all("LC_ALL", nullptr), lang("LANG", "de");
        EXPECT_EQ(nameOf(Locale::getDefault()), "de");
        UnicodeString s = U(u"stra\u00DFe");
        EXPECT_EQ(narrow(s.toUpper()), "STRASSE");
    }
    // The computed default is kept, so it has to be dropped before the next environment can count.
    Locale::terminateLibrary();
    {
        // LC_ALL wins over LANG. The codeset is cut off here, although Locale built from the same
        // byte string keeps it.
        ScopedEnv all("LC_ALL", "en_US.ISO8859-1"), lang("LANG", "de");
        EXPECT_EQ(nameOf(Locale::getDefault()), "en_US");
        // Kept until the library is terminated.
        ScopedEnv again("LC_ALL", "fr");
        EXPECT_EQ(nameOf(Locale::getDefault()), "en_US");
    }
    Locale::terminateLibrary();
    {
        ScopedEnv all("LC_ALL", nullptr), lang("LANG", nullptr);
        // With neither variable set, the C library's current locale is used; a null second
        // argument only asks for it.
        EXPECT_EQ(nameOf(Locale::getDefault()), std::setlocale(LC_ALL, nullptr));
    }
    Locale::terminateLibrary();
    {
        // LANG is left as it was, so an empty LC_ALL must give an empty default by itself.
        ScopedEnv all("LC_ALL", "");
        EXPECT_EQ(nameOf(Locale::getDefault()), "");
        ScopedEnv again("LC_ALL", "it");
        EXPECT_EQ(nameOf(Locale::getDefault()), "it");  // an empty default is tried again
    }
}

// A POSIX locale name's codeset and modifier are no part of the id, so that resource
// fallback walks de_CH, de rather than cutting "de_CH.UTF-8" straight to de.
TEST_F(LocaleTest, DefaultFromTheEnvironmentWithoutCodesetOrModifier)
{
    // The name is cut at the first dot or at sign: "sr_RS.UTF-8@latin" gives "sr_RS". An
    // underscore does not end it, so "de_DE_PREEURO" stays whole.
    struct {
        const char* lang;
        const char* want;
    } cases[] = {
        {"de_CH.UTF-8", "de_CH"},           {"de_DE@euro", "de_DE"}, {"sr_RS.UTF-8@latin", "sr_RS"},
        {"ja_JP.eucJP", "ja_JP"},           {"C.UTF-8", "C"},        {"POSIX", "POSIX"},
        {"de_DE_PREEURO", "de_DE_PREEURO"},
    };
    for (auto k : cases) {
        // Without this, the first case's default would answer for all the others.
        Locale::terminateLibrary();
        ScopedEnv all("LC_ALL", nullptr), lang("LANG", k.lang);
        EXPECT_EQ(nameOf(Locale::getDefault()), k.want) << k.lang;
    }
    Locale::terminateLibrary();
    {
        // Nothing before the codeset: as an empty value, the default stays empty.
        ScopedEnv all("LC_ALL", ".UTF-8");
        EXPECT_EQ(nameOf(Locale::getDefault()), "");
        ScopedEnv again("LC_ALL", "it_IT.UTF-8");
        EXPECT_EQ(nameOf(Locale::getDefault()), "it_IT");
    }
}

TEST_F(LocaleTest, SetDefaultHonoursTheStatus) {
    // A nonzero status on entry makes setDefault do nothing and leave the status alone, so the
    // default still comes from LC_ALL.
    int status = 1;
    Locale::setDefault(Locale("ja"), status);
    EXPECT_EQ(status, 1);
    ScopedEnv all("LC_ALL", "ko");
    EXPECT_EQ(nameOf(Locale::getDefault()), "ko");
    // With status zero, the locale set explicitly wins over LC_ALL.
    status = 0;
    Locale::setDefault(Locale("ja"), status);
    EXPECT_EQ(nameOf(Locale::getDefault()), "ja");
}

TEST_F(LocaleTest, DataDirectory) {
    // Unset so that the "./locale30/" expected after terminateLibrary is the built-in fallback and
    // not a value from the caller's environment.
    ScopedEnv none("OL_NLS_DATADIRECTORY", nullptr);
    // One slash joins the parts whether or not the directory ends in one; null and empty both mean
    // the current directory.
    struct { const char* directory; const char* want; } cases[] = {
        {"/opt/nls", "/opt/nls/locale30/"}, {"/opt/nls/", "/opt/nls/locale30/"},
        {"", "./locale30/"},                {nullptr, "./locale30/"},
    };
    for (auto k : cases) {
        Locale::setDataDirectory(k.directory);
        EXPECT_STREQ(Locale::getDataDirectory(), k.want);
    }
    Locale::terminateLibrary();
    EXPECT_STREQ(Locale::getDataDirectory(), "./locale30/");
    // The check above has just computed a directory, which would be kept and hide the variable set
    // next.
    Locale::terminateLibrary();
    ScopedEnv set("OL_NLS_DATADIRECTORY", "/srv/zeb");
    EXPECT_STREQ(Locale::getDataDirectory(), "/srv/zeb/locale30/");
    // An explicit directory replaces the one taken from the environment.
    Locale::setDataDirectory("/elsewhere");
    EXPECT_STREQ(Locale::getDataDirectory(), "/elsewhere/locale30/");
}

}  // namespace
