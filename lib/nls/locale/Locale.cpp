// Locale: ids, their parts, the default locale and the resource data directory.
#include "Locale.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "locale/IGlobalLocales.h"
#include "NLSMutex.h"
#include "NLSStatus.h"
#include "base/TPlatformUtilities.h"

namespace {

// Keeps a locale as one id string, language, country and variant joined by underscores, and cuts
// the parts out again on request. The constructors build that string, and the getters share
// parsePOSIXID. The class also holds process-wide state: a default locale, taken from the platform
// when first needed, and the path of the resource data, built on first request. Changing the path
// drops the cached locale list, and terminateLibrary releases all of this.
const unsigned short kSeparator = 0x005F;  // "_"
// The working buffers of the byte-string constructor: at most 99 bytes of text each.
const int kIdBufferSize = 100;

// Ids are cased with the rows every language shares, so that a default locale such as
// Turkish cannot turn "fi" into something no resource file is named after.
const Locale kNeutral;

// The predefined ids, in buffers the constants adopt; constant-initialised.
unsigned short kEn[] = {'e', 'n', 0};
unsigned short kFr[] = {'f', 'r', 0};
unsigned short kDe[] = {'d', 'e', 0};
unsigned short kIt[] = {'i', 't', 0};
unsigned short kJa[] = {'j', 'a', 0};
unsigned short kKo[] = {'k', 'o', 0};
unsigned short kZh[] = {'z', 'h', 0};
unsigned short kZhCN[] = {'z', 'h', '_', 'C', 'N', 0};
unsigned short kZhTW[] = {'z', 'h', '_', 'T', 'W', 0};
unsigned short kFrFR[] = {'f', 'r', '_', 'F', 'R', 0};
unsigned short kDeDE[] = {'d', 'e', '_', 'D', 'E', 0};
unsigned short kItIT[] = {'i', 't', '_', 'I', 'T', 0};
unsigned short kJaJP[] = {'j', 'a', '_', 'J', 'P', 0};
unsigned short kKoKR[] = {'k', 'o', '_', 'K', 'R', 0};
unsigned short kEnGB[] = {'e', 'n', '_', 'G', 'B', 0};
unsigned short kEnUS[] = {'e', 'n', '_', 'U', 'S', 0};
unsigned short kEnCA[] = {'e', 'n', '_', 'C', 'A', 0};
unsigned short kFrCA[] = {'f', 'r', '_', 'C', 'A', 0};

// One buffer for each constant, even where two name the same id (CHINA and PRC), so that
// writing a terminator into one never touches another.
unsigned short kZhCN2[] = {'z', 'h', '_', 'C', 'N', 0};
unsigned short kZhCN3[] = {'z', 'h', '_', 'C', 'N', 0};
unsigned short kZhTW2[] = {'z', 'h', '_', 'T', 'W', 0};

}  // namespace

const char* const Locale::kLocaleString = "LocaleString";
const char* const Locale::kShortLanguage = "ShortLanguage";
const char* const Locale::kShortCountry = "ShortCountry";
const char* const Locale::kLocaleID = "LocaleID";
const char* const Locale::kLanguages = "Languages";
const char* const Locale::kCountries = "Countries";
const char* const Locale::kDefaultLocaleOfLastResort = "en";

// An empty id here means that no default has been chosen yet; getDefault tests for that.
Locale Locale::defaultLocale;
Locale* Locale::localeList = nullptr;
int Locale::localeListCount = 0;
// Comes from malloc and so must be released with free, unlike the locale list, which uses
// delete[].
char* Locale::fgDataDirectory = nullptr;

// The number is the length of the id without its closing 0: 2 for a bare language, 5 for language
// and country.
const Locale Locale::ENGLISH(kEn, 2);
const Locale Locale::FRENCH(kFr, 2);
const Locale Locale::GERMAN(kDe, 2);
const Locale Locale::ITALIAN(kIt, 2);
const Locale Locale::JAPANESE(kJa, 2);
const Locale Locale::KOREAN(kKo, 2);
const Locale Locale::CHINESE(kZh, 2);
const Locale Locale::SCHINESE(kZhCN, 5);
const Locale Locale::TCHINESE(kZhTW, 5);
const Locale Locale::FRANCE(kFrFR, 5);
const Locale Locale::GERMANY(kDeDE, 5);
const Locale Locale::ITALY(kItIT, 5);
const Locale Locale::JAPAN(kJaJP, 5);
const Locale Locale::KOREA(kKoKR, 5);
const Locale Locale::CHINA(kZhCN2, 5);
const Locale Locale::PRC(kZhCN3, 5);
const Locale Locale::TAIWAN(kZhTW2, 5);
const Locale Locale::UK(kEnGB, 5);
const Locale Locale::US(kEnUS, 5);
const Locale Locale::CANADA(kEnCA, 5);
const Locale Locale::CANADA_FRENCH(kFrCA, 5);

Locale::Locale(const UnicodeString& language) : Locale(language, UnicodeString(), UnicodeString()) {}

Locale::Locale(const UnicodeString& language, const UnicodeString& country)
    : Locale(language, country, UnicodeString()) {}

Locale::Locale(const UnicodeString& language, const UnicodeString& country,
               const UnicodeString& variant)
    : idText(language)
{
    idText.toLower(kNeutral);
    if (country.length() > 0) {
        // The argument is const, so a copy is put in upper case. Parts that are empty add no
        // separator: "de" alone stays "de", and "de" with "at" becomes "de_AT".
        UnicodeString upper(country);
        idText += kSeparator;
        idText += upper.toUpper(kNeutral);
    }
    if (variant.length() > 0) {
        UnicodeString upper(variant);
        idText += kSeparator;
        idText += upper.toUpper(kNeutral);
    }
}

Locale::Locale(const char* id) : idText()
{
    // Longer ids are cut to what the working buffer holds.
    char text[kIdBufferSize] = {0};
    // At most 99 bytes are copied into the zeroed buffer, so the text ends in a NUL even when it
    // is cut. A null id leaves it empty, and the locale gets an empty id.
    if (id != nullptr) std::strncpy(text, id, kIdBufferSize - 1);
    // Turning underscores into blanks lets one loop split ids written either way: "en_US" and "en
    // US" give the same words.
    for (char* p = text; *p != '\0'; ++p)
        if (*p == '_') *p = ' ';
    char words[3][kIdBufferSize] = {{0}, {0}, {0}};
    const char* p = text;
    for (int w = 0; w < 3; ++w) {
        // Runs of separators are skipped as one, so "de__AT" still gives "de" and "AT". Words
        // after the third are ignored.
        p += std::strspn(p, " \t\n\r\f\v");
        size_t n = std::strcspn(p, " \t\n\r\f\v");
        std::memcpy(words[w], p, n);  // n <= 99: the text came from a 100-byte buffer
        p += n;
    }
    idText = UnicodeString(words[0]);
    if (words[1][0] == '\0' && words[2][0] == '\0') return;
    UnicodeString country(words[1]);
    idText += kSeparator;
    idText += country.toUpper(kNeutral);
    if (words[2][0] != '\0') {
        UnicodeString variant(words[2]);
        idText += kSeparator;
        idText += variant.toUpper(kNeutral);
    }
}

Locale& Locale::operator=(const Locale& that)
{
    if (this != &that) idText = that.idText;
    return *this;
}

UnicodeString& Locale::getLanguage(UnicodeString& result) const
{
    // The part goes into the caller's string, which is also returned so that calls can be chained;
    // a part the id lacks comes back empty.
    parsePOSIXID(idText, result, kLanguage);
    return result;
}

UnicodeString& Locale::getCountry(UnicodeString& result) const
{
    parsePOSIXID(idText, result, kCountry);
    return result;
}

UnicodeString& Locale::getVariant(UnicodeString& result) const
{
    parsePOSIXID(idText, result, kVariant);
    return result;
}

UnicodeString& Locale::getName(UnicodeString& result) const
{
    result = idText;
    return result;
}

void Locale::parsePOSIXID(const UnicodeString& id, UnicodeString& result, EPOSIXPortion portion)
{
    result = UnicodeString();
    int start = 0;
    // The value of portion is the number of separators to pass. For 2 and "en_US_POSIX", start
    // moves to 3 and then to 6; no further separator follows, so end is the length, 11, and the
    // result is "POSIX". If the separators run out first, the result stays empty.
    for (int k = 0; k < static_cast<int>(portion); ++k) {
        int separator = id.indexOf(kSeparator, start);
        if (separator < 0) return;
        start = separator + 1;
    }
    int end = id.indexOf(kSeparator, start);
    if (end < 0) end = id.length();
    id.extractBetween(start, end, result);
}

const Locale& Locale::getDefault()
{
    // The reference is to the shared object, so a later setDefault changes what its holder sees.
    // Setting a locale with an empty id makes the next call ask the platform again.
    if (defaultLocale.idText.length() > 0) return defaultLocale;
    IGlobalLocales::initializeMapRegions();
    const char* id = TPlatformUtilities::getDefaultLocaleID();
    if (id == nullptr)
        id = kDefaultLocaleOfLastResort;
    // A POSIX name's codeset and modifier (de_CH.UTF-8, de_DE@euro) name no resources:
    // the id ends before them, so fallback goes from de_CH to de.
    UnicodeString text(id);
    // strcspn gives the full length when neither character occurs, so a plain id is kept whole;
    // "de_CH.UTF-8" is cut at 5.
    text.truncate(static_cast<int>(std::strcspn(id, ".@")));
    defaultLocale.idText = text;
    return defaultLocale;
}

void Locale::setDefault(const Locale& newLocale, int& status)
{
    // A positive status is an earlier failure and leaves the default unchanged. The status itself
    // is not written.
    if (status > 0) return;
    defaultLocale.idText = newLocale.idText;
}

const char* Locale::getDataDirectory()
{
    // An empty directory selects the environment variable or the current directory. The answer is
    // still null if no memory could be had, and the next call tries again.
    if (fgDataDirectory == nullptr) setDataDirectory("");
    return fgDataDirectory;
}

void Locale::setDataDirectory(const char* directory)
{
    static const char kSubdirectory[] = "locale30/";
    NLSMutex lock;
    std::free(fgDataDirectory);
    fgDataDirectory = nullptr;
    if (directory == nullptr || directory[0] == '\0') {
        const char* fromEnvironment = std::getenv("OL_NLS_DATADIRECTORY");
        // An unset or empty variable leads to "." and so to "./locale30/".
        directory = fromEnvironment != nullptr && fromEnvironment[0] != '\0' ? fromEnvironment : ".";
    }
    size_t length = std::strlen(directory);
    // The 1 is for a slash that may have to be added, and sizeof already counts the NUL.
    // "/opt/nls" needs 8 + 1 + 10 = 19 bytes for "/opt/nls/locale30/".
    char* text = static_cast<char*>(std::malloc(length + 1 + sizeof kSubdirectory));
    if (text == nullptr) {
        NLS_ASSERT_LINE("locid");
        return;
    }
    std::memcpy(text, directory, length);
    if (length > 0 && directory[length - 1] != '/') text[length++] = '/';
    // Copies the subdirectory's NUL as well, which ends the whole path.
    std::memcpy(text + length, kSubdirectory, sizeof kSubdirectory);
    fgDataDirectory = text;
    // Reached after the new path is in place; when the allocation fails, the list is kept.
    freeLocaleList();
}

void Locale::freeLocaleList()
{
    delete[] localeList;
    // Pointer and count are cleared together, so a second call finds nothing to free.
    localeList = nullptr;
    localeListCount = 0;
}

void Locale::terminateLibrary()
{
    // orphanStorage hands over the text's buffer, which is then freed here.
    delete[] defaultLocale.idText.orphanStorage();
    std::free(fgDataDirectory);
    // Null makes a later getDataDirectory build the path anew. Pointers it returned earlier are no
    // longer valid.
    fgDataDirectory = nullptr;
    freeLocaleList();
}
