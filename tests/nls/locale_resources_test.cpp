// Locale data read from the fixture bundles: display names, ISO3 codes, LCIDs and the
// installed-locale list; LCID parsing over per-test data directories.
#include "Locale.h"

#include "resource_test_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// Directory and default locale are static state of Locale, so setting both here undoes what a test
// that points to its own directory has left behind.
class LocaleResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Locale::setDataDirectory(NLS_FIXTURES_DIR);
        int status = 0;
        // setDefault acts only when the status passed in is zero.
        Locale::setDefault(Locale(U("en"), U("US")), status);
    }
};

TEST_F(LocaleResourcesTest, DisplayNames) {
    struct Case { Locale locale; Locale in; const char* name; };
    // The French (Canada) case expects English: without a French bundle, the name comes from the
    // default locale, en_US. Where German has no name for a country or language, the bare code is
    // shown, as in "xx (YY)".
    const Case cases[] = {
        {Locale(U("de"), U("DE"), U("PREEURO")), Locale(U("de")), "Deutsch (Deutschland,PREEURO)"},
        {Locale(U("de"), U("DE")), Locale(U("de"), U("DE")), "Deutsch (Deutschland)"},
        {Locale(U("de")), Locale(U("de"), U("AT")), "Deutsch"},
        {Locale(U("de"), U("DE")), Locale(U("fr"), U("CA")), "German (Germany)"},
        {Locale(U("fr"), U("FR")), Locale(U("de")), "Franz\xF6sisch (FR)"},
        {Locale(U("xx"), U("YY")), Locale(U("de")), "xx (YY)"},
    };
    for (const Case& c : cases) {
        UnicodeString name;
        c.locale.getDisplayName(c.in, name);
        EXPECT_EQ(narrow(name), c.name);
    }
    UnicodeString japanese;
    Locale(U("de")).getDisplayLanguage(Locale(U("ja")), japanese);
    ASSERT_EQ(japanese.length(), 4);
    EXPECT_EQ(japanese.unitAt(0), 0x30C9);
    UnicodeString byDefault;
    // With no display locale given, the default en_US chooses the language.
    Locale(U("de"), U("DE")).getDisplayName(byDefault);
    EXPECT_EQ(narrow(byDefault), "German (Germany)");
}

TEST_F(LocaleResourcesTest, EmptyCodesComeFromTheLocaleString) {
    UnicodeString language, country;
    Locale().getDisplayLanguage(Locale(U("de")), language);
    EXPECT_EQ(narrow(language), "Englisch");  // "Default" LocaleString "en"
    Locale().getDisplayCountry(Locale(U("de")), country);
    EXPECT_EQ(narrow(country), "");  // "en" has no country part
}

TEST_F(LocaleResourcesTest, Iso3CodesAndLcids) {
    // The starting text must be replaced by the code, not extended.
    UnicodeString code(U("unchanged"));
    Locale(U("de"), U("DE")).getISO3Language(code);
    EXPECT_EQ(narrow(code), "deu");
    Locale(U("de"), U("DE")).getISO3Country(code);
    EXPECT_EQ(narrow(code), "DEU");
    EXPECT_EQ(Locale(U("de"), U("DE")).getLCID(), 0x407u);
    EXPECT_EQ(Locale(U("ja")).getLCID(), 0x411u);
    // de_AT answers the language's own value 0x7 and not 0x407, which belongs to de_DE.
    EXPECT_EQ(Locale(U("de"), U("AT")).getLCID(), 0x7u);
    EXPECT_EQ(Locale(U("xx")).getLCID(), 1033u);  // the root's 0409
}

TEST_F(LocaleResourcesTest, LcidMustBeOneToFourHexDigits) {
    struct Case { const char* text; unsigned long lcid; };
    // The text is read as hex, so 0409 gives 4 * 256 + 9 = 1033. One bad character voids the whole
    // value: "409X" gives 0, not 0x409.
    const Case cases[] = {{"0409", 1033}, {"409X", 0}, {"12345", 0}, {"7", 7}, {"\"\"", 0}};
    int n = 0;
    for (const Case& c : cases) {
        // mkdtemp writes the chosen name over the X's, so each pass needs a fresh, writable array.
        char dir[] = "/tmp/nls_lcid_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string data = std::string(dir) + "/locale30";
        ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
        FILE* f = std::fopen((data + "/default.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "Default { LocaleID { %s } }\n", c.text);
        std::fclose(f);
        Locale::setDataDirectory(dir);
        // Only default.txt exists here, so the unknown "qq" takes its LocaleID from the root.
        EXPECT_EQ(Locale(U("qq")).getLCID(), c.lcid) << c.text;
        std::filesystem::remove_all(dir);
        ++n;
    }
    EXPECT_EQ(n, 5);
}

TEST_F(LocaleResourcesTest, AvailableLocales) {
    int count = 0;
    const Locale* list = Locale::getAvailableLocales(count);
    ASSERT_EQ(count, 3);
    UnicodeString name;
    EXPECT_EQ(narrow(list[1].getName(name)), "de_DE");
    // The same pointer shows that a second call answers the kept list.
    EXPECT_EQ(Locale::getAvailableLocales(count), list);
}

// The installed ids are answered as the index writes them: no case change, no part lost.
TEST_F(LocaleResourcesTest, AvailableLocalesAsWritten)
{
    // Built from byte strings, these would change: "en_us" becomes "en_US" and a fourth part is
    // dropped.
    const char* ids[] = {"en_us", "DE", "de_DE_PREEURO", "sr_Latn_RS_x", "zh__TW"};
    std::string index = "Index { InstalledLocales { ";
    for (const char* id : ids)
        index += std::string(id) + ", ";
    // The last id is followed by a comma too, which must not count as a sixth, empty entry.
    index += "} }";
    char templ[] = "/tmp/nls_locales_XXXXXX";
    const std::string root = mkdtemp(templ);
    ASSERT_EQ(mkdir((root + "/locale30").c_str(), 0700), 0);
    FILE* f = std::fopen((root + "/locale30/index.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(index.c_str(), f);
    std::fclose(f);
    // The list of three fixture locales may already be loaded; after this call it must no longer
    // be answered.
    Locale::setDataDirectory(root.c_str());
    int count = 0;
    const Locale* list = Locale::getAvailableLocales(count);
    // Stops the test on a wrong count, since the loop indexes ids by it.
    ASSERT_EQ(count, 5);
    for (int i = 0; i < count; ++i) {
        UnicodeString name;
        EXPECT_EQ(narrow(list[i].getName(name)), ids[i]);
    }
    std::filesystem::remove_all(root);
}

}  // namespace
