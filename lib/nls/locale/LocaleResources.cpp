// Locale operations that read the resource bundles of the data directory: ISO3 codes,
// the LCID, display names and the installed-locale list.
#include "Locale.h"

#include "ResourceBundle.h"

#include <cstdlib>

namespace {

// Answers locale questions by opening resource bundles under the data directory, with a fresh
// bundle for each lookup. ISO3 codes and the LCID come from the locale's own bundle. Display names
// instead come from the tagged lists of the locale the reader wants names in, through displayName
// and its chain of fallbacks. getDisplayName joins the separate language, country and variant
// results, and the overloads without a display locale pass the default one. The installed-locale
// list is the only state kept between calls.
UnicodeString dataPath()
{
    return UnicodeString(Locale::getDataDirectory());
}

// The one-string resource tag of locale's bundle into result; false when missing.
bool bundleString(const Locale& locale, const char* tag, UnicodeString& result)
{
    // Status starts at 0; only a positive value counts as failure, so a negative one still yields
    // a usable string.
    int status = 0;
    ResourceBundle bundle(dataPath(), locale, status);
    bundle.getString(UnicodeString(tag), result, status);
    return status <= 0;
}

// The part of a "LocaleString" before the first "_" (portion 0) or between the first
// and second (portion 1); false when the portion does not exist.
bool localeStringPortion(const Locale& locale, int portion, UnicodeString& code)
{
    UnicodeString text;
    if (!bundleString(locale, Locale::kLocaleString, text))
        return false;
    // For "en_US_X" the separators are at 2 and 5, so portion 0 is "en" and portion 1 is "US". For
    // plain "en" portion 0 is the whole text and portion 1 does not exist.
    int first = text.indexOf(static_cast<unsigned short>('_'));
    if (portion == 0) {
        text.extract(0, first < 0 ? text.length() : first, code);
        return true;
    }
    if (first < 0)
        return false;
    int second = text.indexOf(static_cast<unsigned short>('_'), first + 1);
    text.extractBetween(first + 1, second < 0 ? text.length() : second, code);
    return true;
}

// code's name in the tagged list listTag of inLocale, falling back to more general
// locales, the default, the root and finally the code itself.
void displayName(const UnicodeString& code, const Locale& inLocale, const char* listTag,
                 UnicodeString& result)
{
    Locale working(inLocale);
    UnicodeString language, country, variant;
    working.getLanguage(language);
    working.getCountry(country);
    working.getVariant(variant);
    // step names the fallback to take after the next failed lookup, so starting higher skips forms
    // that would repeat the same locale. For fr_CA without a variant it starts at 1: fr_CA is
    // tried, then fr, the default and the root. Without a country it starts at 2.
    int step = country.length() == 0 ? 2 : (variant.length() == 0 ? 1 : 0);
    for (;; ++step) {
        // A fresh status each round keeps the failure of one locale from rejecting the next.
        int status = 0;
        ResourceBundle bundle(dataPath(), working, status);
        if (status <= 0) {
            bundle.getTaggedArrayItem(UnicodeString(listTag), code, result, status);
            if (status <= 0)
                return;
        }
        switch (step) {
        case 0:
            working = Locale(language, country);
            break;
        case 1:
            working = Locale(language);
            break;
        case 2:
            working = Locale::getDefault();
            break;
        case 3:
            working = Locale();
            break;
        // Reached after the root has failed too. It ends the loop, so the caller gets at least the
        // bare code.
        default:
            result = code;
            return;
        }
    }
}

}  // namespace

UnicodeString& Locale::getISO3Language(UnicodeString& result) const
{
    bundleString(*this, kShortLanguage, result);
    return result;
}

UnicodeString& Locale::getISO3Country(UnicodeString& result) const
{
    bundleString(*this, kShortCountry, result);
    return result;
}

// Reads the tag as one to four hexadecimal digits: "0409" gives 0x409, which is 1033. A missing
// tag, a text of another length or a stray character gives 0, so callers can't tell these cases
// apart.
unsigned long Locale::getLCID() const
{
    UnicodeString text;
    if (!bundleString(*this, kLocaleID, text) || text.length() < 1 || text.length() > 4)
        return 0;
    char digits[5];
    text.extract(0, text.length(), digits);
    // strtoul needs the terminator; four digits and the zero just fill the five chars.
    digits[text.length()] = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(digits, &end, 16);
    // end stops at the first character that is no hex digit, so "04G9" is rejected instead of
    // being read as 4.
    return *end == 0 ? value : 0;
}

UnicodeString& Locale::getDisplayLanguage(const Locale& inLocale, UnicodeString& result) const
{
    UnicodeString code;
    getLanguage(code);
    // The locale's own code wins; its bundle's LocaleString is consulted only when that code is
    // empty.
    if (code.length() == 0 && !localeStringPortion(*this, 0, code)) {
        result = UnicodeString();
        return result;
    }
    displayName(code, inLocale, kLanguages, result);
    return result;
}

UnicodeString& Locale::getDisplayCountry(const Locale& inLocale, UnicodeString& result) const
{
    UnicodeString code;
    getCountry(code);
    if (code.length() == 0 && !localeStringPortion(*this, 1, code)) {
        result = UnicodeString();
        return result;
    }
    displayName(code, inLocale, kCountries, result);
    return result;
}

// The variant is returned as its raw code, without a lookup, so the display locale has no effect.
UnicodeString& Locale::getDisplayVariant(const Locale&, UnicodeString& result) const
{
    return getVariant(result);
}

// Gives forms such as "English (United States)", "English (United States,X)" or "English (X)", and
// the language alone when country and variant are both empty.
UnicodeString& Locale::getDisplayName(const Locale& inLocale, UnicodeString& result) const
{
    UnicodeString country, variant;
    getDisplayLanguage(inLocale, result);
    getDisplayCountry(inLocale, country);
    getDisplayVariant(inLocale, variant);
    if (country.length() == 0 && variant.length() == 0)
        return result;
    result += UnicodeString(" (");
    result += country;
    if (country.length() > 0 && variant.length() > 0)
        result += static_cast<unsigned short>(',');
    result += variant;
    result += static_cast<unsigned short>(')');
    return result;
}

UnicodeString& Locale::getDisplayLanguage(UnicodeString& result) const
{
    return getDisplayLanguage(getDefault(), result);
}

UnicodeString& Locale::getDisplayCountry(UnicodeString& result) const
{
    return getDisplayCountry(getDefault(), result);
}

UnicodeString& Locale::getDisplayVariant(UnicodeString& result) const
{
    return getDisplayVariant(getDefault(), result);
}

UnicodeString& Locale::getDisplayName(UnicodeString& result) const
{
    return getDisplayName(getDefault(), result);
}

// The class keeps the array and hands out the same pointer later, so callers must not delete it.
// When no locales are found nothing is stored, and the next call looks again.
const Locale* Locale::getAvailableLocales(int& count)
{
    if (!localeList) {
        int n = 0;
        const UnicodeString* ids = ResourceBundle::listInstalledLocales(dataPath(), n);
        if (ids && n > 0) {
            // The ids as the index writes them, so that each names its resource file.
            Locale* list = new Locale[n];
            for (int i = 0; i < n; ++i)
                list[i].idText = ids[i];
            localeList = list;
            localeListCount = n;
        }
    }
    count = localeListCount;
    return localeList;
}
