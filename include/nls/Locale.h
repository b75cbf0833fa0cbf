// Locale: a POSIX-style locale id (language, optionally "_" and country, optionally "_"
// and variant) held in one UnicodeString; the key of resource bundles and the input of
// locale-sensitive case mapping. Also the process default locale and the resource data
// directory ("locale30/" under OL_NLS_DATADIRECTORY or the current directory).
//
// Ids are cased with the language-neutral case rows, whatever the default locale.
// The predefined constants are constant-initialised (no code runs for them at start-up),
// so they can be used from any file's static initialisation. Single-threaded apart from
// setDataDirectory, which holds NLSMutex.
#ifndef NLS_LOCALE_H
#define NLS_LOCALE_H

#include "UnicodeString.h"

class Locale {
public:
    enum EPOSIXPortion { kLanguage = 0, kCountry = 1, kVariant = 2 };

    // Empty id.
    constexpr Locale() : idText() {}
    // Lower-cased language.
    explicit Locale(const UnicodeString& language);
    // Lower-cased language; "_" and the upper-cased country when it is not empty; then
    // "_" and the upper-cased variant when that is not empty.
    Locale(const UnicodeString& language, const UnicodeString& country);
    Locale(const UnicodeString& language, const UnicodeString& country,
           const UnicodeString& variant);
    // Up to three words split at "_" and white space; the language is kept as given, the
    // country and variant are upper-cased. Only the first 99 bytes of the id are read.
    Locale(const char* id);
    Locale(const Locale& that) : idText(that.idText) {}
    Locale& operator=(const Locale& that);

    UnicodeString& getLanguage(UnicodeString& result) const;
    UnicodeString& getCountry(UnicodeString& result) const;
    UnicodeString& getVariant(UnicodeString& result) const;
    UnicodeString& getName(UnicodeString& result) const;

    // Portion 0, 1 or 2 of an id (the text after the portion-th "_", up to the next).
    static void parsePOSIXID(const UnicodeString& id, UnicodeString& result,
                             EPOSIXPortion portion);

    // The process default, from "LC_ALL", else "LANG", else setlocale's name, taken as
    // it stands; "en" when none. An empty value leaves it empty for the next call to try.
    static const Locale& getDefault();
    // Takes newLocale's id unless status is above 0; status is not changed.
    static void setDefault(const Locale& newLocale, int& status);

    // The resource data directory, set up on first use.
    static const char* getDataDirectory();
    // directory (or OL_NLS_DATADIRECTORY, else "."), a "/" when missing, then "locale30/".
    static void setDataDirectory(const char* directory);
    // Releases the default id, the data directory and the installed-locale list.
    static void terminateLibrary();

    // Locale data from the resource bundles of the data directory. Missing bundles or
    // tags leave ISO3 results unchanged, make getLCID answer 0 and make display names
    // fall back to more general locales, then to the code itself.
    UnicodeString& getISO3Language(UnicodeString& result) const;
    UnicodeString& getISO3Country(UnicodeString& result) const;
    // The hexadecimal "LocaleID" of 1 to 4 digits; 0 when absent or malformed.
    unsigned long getLCID() const;
    UnicodeString& getDisplayLanguage(const Locale& inLocale, UnicodeString& result) const;
    UnicodeString& getDisplayCountry(const Locale& inLocale, UnicodeString& result) const;
    UnicodeString& getDisplayVariant(const Locale& inLocale, UnicodeString& result) const;
    // Language, then " (country,variant)" with what exists.
    UnicodeString& getDisplayName(const Locale& inLocale, UnicodeString& result) const;
    UnicodeString& getDisplayLanguage(UnicodeString& result) const;
    UnicodeString& getDisplayCountry(UnicodeString& result) const;
    UnicodeString& getDisplayVariant(UnicodeString& result) const;
    UnicodeString& getDisplayName(UnicodeString& result) const;
    // The installed locales ("index" file), read once.
    static const Locale* getAvailableLocales(int& count);

    static const char* const kLocaleString;
    static const char* const kShortLanguage;
    static const char* const kShortCountry;
    static const char* const kLocaleID;
    static const char* const kLanguages;
    static const char* const kCountries;
    static const char* const kDefaultLocaleOfLastResort;

    static const Locale ENGLISH;
    static const Locale FRENCH;
    static const Locale GERMAN;
    static const Locale ITALIAN;
    static const Locale JAPANESE;
    static const Locale KOREAN;
    static const Locale CHINESE;
    static const Locale SCHINESE;
    static const Locale TCHINESE;
    static const Locale FRANCE;
    static const Locale GERMANY;
    static const Locale ITALY;
    static const Locale JAPAN;
    static const Locale KOREA;
    static const Locale CHINA;
    static const Locale PRC;
    static const Locale TAIWAN;
    static const Locale UK;
    static const Locale US;
    static const Locale CANADA;
    static const Locale CANADA_FRENCH;

private:
    // An id in a static buffer of the caller (the predefined constants).
    constexpr Locale(unsigned short* id, int length) : idText(id, length, length + 1) {}

    UnicodeString idText;

    static Locale defaultLocale;
    // Installed locales, filled by the resource-bundle operations; freed when the data
    // directory changes.
    static Locale* localeList;
    static int localeListCount;
    static char* fgDataDirectory;

    static void freeLocaleList();
};

#endif
