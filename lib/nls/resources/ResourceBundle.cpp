// ResourceBundle: construction, fallback between locale tables, typed getters.
#include "ResourceBundle.h"

#include "resources/BundleItems.h"
#include "resources/ResourceCache.h"

#include <cstring>
#include <new>

// Opens the resources of a locale and answers typed lookups by tag, falling back to more general
// locales. constructForLocale finds the first table and starts fIterator at the locale that
// supplied it; getDataForTag searches up to four tables and loads the later ones only when a
// lookup gets that far. The typed getters go through typedItem, which checks an item's class
// before they cast it. A status above 0 is a failure, while -128 and -127 only report a fallback.
// Tables belong to the cache, except in the constructor taking a locale name, which reads one file
// and owns its tables.
const char ResourceBundle::kDefaultSuffix[] = ".txt";
const char ResourceBundle::kDefaultFilename[] = "default";
const char ResourceBundle::kDefaultLocaleName[] = "Default";
const char ResourceBundle::kIndexLocaleName[] = "Index";
const char ResourceBundle::kIndexFilename[] = "index";
const char ResourceBundle::kIndexTag[] = "InstalledLocales";
const char ResourceBundle::kDefaultMinorVersion[] = "0";
const char ResourceBundle::kVersionSeparator[] = ".";

namespace {

const char kVersionTag[] = "Version";

// First table in the cache along the fallback walk from desired (status: the walk's
// notes), or null with status 2.
Hashtable* getFromCacheWithFallback(const UnicodeString& path, const UnicodeString& desired,
                                    UnicodeString& returned, const UnicodeString& suffix,
                                    int& status)
{
    if (status > 0)
        return nullptr;
    status = 0;
    // With en_US as the default locale, a search for fr_CA tries fr_CA, fr, en_US, en and Default;
    // status is -128 when fr answers and -127 for the last three.
    ResourceBundle::LocaleFallbackIterator it(
        desired, UnicodeString(ResourceBundle::kDefaultLocaleName), true);
    do {
        if (Hashtable* t = ResourceCache::get(path, it.getLocale(), suffix)) {
            returned = it.getLocale();
            return t;
        }
    } while (it.nextLocale(status));
    return nullptr;
}

// Puts each block of a directly read file into the first slot not yet loaded.
struct DirectSlots {
    Hashtable** tables;
    bool* loaded;
};

// Takes over each table the parser hands out. The locale name is ignored, so blocks fill the slots
// in the order they arrive, and a fifth or later one is deleted because no slot would own it.
void saveCollationHashtable(const UnicodeString&, RBHashtable* table, void* context)
{
    DirectSlots* slots = static_cast<DirectSlots*>(context);
    for (int i = 0; i < 4; ++i) {
        if (!slots->loaded[i]) {
            slots->tables[i] = table;
            slots->loaded[i] = true;
            return;
        }
    }
    delete table;
}

}  // namespace

ResourceBundle::LocaleFallbackIterator::LocaleFallbackIterator(const UnicodeString& locale,
                                                               const UnicodeString& lastResort,
                                                               bool useDefault)
    : fLocale(locale), fLastResort(lastResort), fUseDefault(useDefault), fTriedDefault(false),
      fTriedLastResort(false)
{
    if (useDefault)
        Locale::getDefault().getName(fDefaultLocale);
}

// Cuts the last underscore and what follows it, so en_US_POSIX becomes en_US, then en, then empty.
// An underscore at index 0 is not a cut point: _US becomes empty at once.
void ResourceBundle::LocaleFallbackIterator::chopLocale()
{
    for (int i = fLocale.length() - 1; i >= 1; --i) {
        if (fLocale.unitAt(i) == '_') {
            fLocale.truncate(i);
            return;
        }
    }
    fLocale = UnicodeString();
}

bool ResourceBundle::LocaleFallbackIterator::nextLocale(int& status)
{
    // Must be checked before chopping: a walk that reaches the default locale by itself would
    // otherwise visit it and its parents again.
    if (fUseDefault && !fTriedDefault && fLocale == fDefaultLocale)
        fTriedDefault = true;
    chopLocale();
    if (status != -127)
        status = -128;
    if (fLocale.length() > 0)
        return true;
    if (fUseDefault && !fTriedDefault) {
        fLocale = fDefaultLocale;
        fTriedDefault = true;
        status = -127;
        return true;
    }
    if (!fTriedLastResort) {
        fLocale = fLastResort;
        fTriedLastResort = true;
        status = -127;
        return true;
    }
    status = 2;
    return false;
}

ResourceBundle::ResourceBundle(const UnicodeString& path, const Locale& locale, int& status)
    : fOwnsTables(false), fIterator(nullptr), fVersion(nullptr)
{
    constructForLocale(path, locale, kDefaultSuffix, status);
}

ResourceBundle::ResourceBundle(const UnicodeString& path, int& status)
    : fOwnsTables(false), fIterator(nullptr), fVersion(nullptr)
{
    constructForLocale(path, Locale::getDefault(), kDefaultSuffix, status);
}

ResourceBundle::ResourceBundle(const UnicodeString& path, const Locale& locale,
                               const char* suffix, int& status)
    : fOwnsTables(false), fIterator(nullptr), fVersion(nullptr)
{
    constructForLocale(path, locale, suffix, status);
}

ResourceBundle::ResourceBundle(const UnicodeString& path, const char* suffix, int& status)
    : fOwnsTables(false), fIterator(nullptr), fVersion(nullptr)
{
    constructForLocale(path, Locale::getDefault(), suffix, status);
}

// Reads exactly one file, with no cache and no locale fallback. A name that createFilename refuses
// and a file that cannot be opened both give status 2. Tables handed over before a parse error
// stay in their slots until the destructor.
ResourceBundle::ResourceBundle(const UnicodeString& path, const UnicodeString& localeName,
                               const char* suffix, int& status)
    : fPath(path), fSuffix(suffix), fOwnsTables(true), fRealLocale(localeName),
      fIterator(nullptr), fVersion(nullptr)
{
    status = 0;
    for (int i = 0; i < 4; ++i) {
        fTables[i] = nullptr;
        fLoaded[i] = false;
    }
    char* name = ResourceCache::createFilename(path, localeName, fSuffix);
    FILE* probe = name ? std::fopen(name, "rb") : nullptr;
    if (!probe) {
        status = 2;
    } else {
        std::fclose(probe);
        DirectSlots slots{fTables, fLoaded};
        parseResourceFile(name, saveCollationHashtable, &slots, status);
    }
    delete[] name;
    for (int i = 0; i < 4; ++i)
        fLoaded[i] = true;
}

ResourceBundle::~ResourceBundle()
{
    delete fIterator;
    delete[] fVersion;
    if (fOwnsTables)
        for (int i = 0; i < 4; ++i)
            delete fTables[i];
}

// Common to the constructors that use the cache. status tells how the first table was found: 0 for
// the locale asked for, -128 for a parent, -127 for the default locale or the last resort, above 0
// for none.
void ResourceBundle::constructForLocale(const UnicodeString& path, const Locale& locale,
                                        const char* suffix, int& status)
{
    fPath = path;
    fSuffix = UnicodeString(suffix);
    status = 0;
    locale.getName(fRealLocale);
    if (fRealLocale.length() == 0)
        fRealLocale = UnicodeString(kDefaultLocaleName);
    for (int i = 0; i < 4; ++i) {
        fTables[i] = nullptr;
        fLoaded[i] = false;
    }
    UnicodeString returned;
    fTables[0] = getHashtableForLocale(fRealLocale, returned, status);
    fLoaded[0] = true;
    if (status <= 0 && fTables[0])
        fRealLocale = returned;
    // Starts at the locale that supplied table 0, so the first nextLocale gives its parent. The
    // default locale is left out: a bundle found as fr_CA goes on to fr and then Default.
    fIterator = new LocaleFallbackIterator(fRealLocale, UnicodeString(kDefaultLocaleName), false);
}

// Reads files from the most specific to the one named default, and after each newly parsed one
// repeats the whole locale walk over the cache, since a file can hold blocks of several locales. A
// file that fails to parse ends the search with its error instead of a fallback.
Hashtable* ResourceBundle::getHashtableForLocale(const UnicodeString& desired,
                                                 UnicodeString& returned, int& status)
{
    if (status > 0)
        return nullptr;
    status = 0;
    if (Hashtable* t = ResourceCache::get(fPath, desired, fSuffix)) {
        returned = desired;
        return t;
    }
    LocaleFallbackIterator files(desired, UnicodeString(kDefaultFilename), true);
    // Kept apart from status, so that the notes of the file walk do not replace those of the cache
    // walk, which the caller sees.
    int walkStatus = 0;
    bool parsedAny = false;
    do {
        if (ResourceCache::parseIfUnparsed(fPath, files.getLocale(), fSuffix, status)) {
            parsedAny = true;
            if (status > 0)
                return nullptr;
            status = 0;
            if (Hashtable* t = getFromCacheWithFallback(fPath, desired, returned, fSuffix, status))
                return t;
        }
    } while (files.nextLocale(walkStatus));
    // Each file on the walk was parsed earlier or cannot be opened, but the cache may still hold a
    // fallback block from an earlier search.
    if (!parsedAny) {
        status = 0;
        return getFromCacheWithFallback(fPath, desired, returned, fSuffix, status);
    }
    status = 2;
    return nullptr;
}

// Looks for a block of exactly this name and does not answer with a parent's, because
// getDataForTag walks the locales itself. The parents' files are still read, as the block may sit
// in one of them.
Hashtable* ResourceBundle::getHashtableForLocale(const UnicodeString& name, int& status) const
{
    if (status > 0)
        return nullptr;
    status = 0;
    if (Hashtable* t = ResourceCache::get(fPath, name, fSuffix))
        return t;
    LocaleFallbackIterator files(name, UnicodeString(kDefaultFilename), false);
    do {
        int parseStatus = 0;
        if (ResourceCache::parseIfUnparsed(fPath, files.getLocale(), fSuffix, parseStatus)) {
            status = parseStatus;
            if (parseStatus > 0)
                return nullptr;
            if (Hashtable* t = ResourceCache::get(fPath, name, fSuffix))
                return t;
        }
    } while (files.nextLocale(status));
    return nullptr;
}

// Fills slots as the search goes on, so a const getter can still change fTables, fLoaded and the
// iterator. For a bundle found as fr_CA, slot 0 holds fr_CA, slot 1 is for fr, slot 2 for Default,
// and slot 3 stays null.
const void* ResourceBundle::getDataForTag(const UnicodeString& tag, int& status) const
{
    UnicodeStringKey key(tag);
    for (int i = 0; i < 4; ++i) {
        if (!fLoaded[i] && !fTables[i]) {
            // Set before the attempt, so each slot is tried once: a locale without a table leaves
            // it null and the loop goes on.
            fLoaded[i] = true;
            if (fIterator && fIterator->nextLocale(status))
                fTables[i] = getHashtableForLocale(fIterator->getLocale(), status);
        }
        if (fTables[i]) {
            if (const void* value = fTables[i]->get(key)) {
                status = 0;
                return value;
            }
        }
    }
    status = 2;
    return nullptr;
}

// The value under tag when it is of the class classID, else null with status 2; null
// and nothing else when status is above 0.
const void* ResourceBundle::typedItem(const UnicodeString& tag, const char* classID,
                                      int& status) const
{
    if (status > 0)
        return nullptr;
    // The first table with the tag decides: an item of another class there gives status 2 even
    // when a more general table has one of the right class.
    const BundleItem* item = static_cast<const BundleItem*>(getDataForTag(tag, status));
    // Class IDs are compared by address, not text; the callers' static_casts rely on this check.
    if (!item || item->getClassID() != classID) {
        status = 2;
        return nullptr;
    }
    return item;
}

void ResourceBundle::getString(const UnicodeString& tag, UnicodeString& result,
                               int& status) const
{
    auto list = static_cast<const StringList*>(typedItem(tag, &StringList::fgClassID, status));
    if (!list)
        return;
    if (list->count() != 1) {
        status = 2;
        return;
    }
    result = list->strings()[0];
}

const UnicodeString* ResourceBundle::getStringArray(const UnicodeString& tag, int& count,
                                                    int& status) const
{
    auto list = static_cast<const StringList*>(typedItem(tag, &StringList::fgClassID, status));
    if (!list)
        return nullptr;
    count = list->count();
    return list->strings();
}

void ResourceBundle::getArrayItem(const UnicodeString& tag, int index, UnicodeString& result,
                                  int& status) const
{
    auto list = static_cast<const StringList*>(typedItem(tag, &StringList::fgClassID, status));
    if (!list)
        return;
    // As unsigned, a negative index becomes a huge one, -1 becoming 4294967295, so one comparison
    // covers both ends.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(list->count())) {
        status = 2;
        return;
    }
    result = list->strings()[index];
}

const UnicodeString** ResourceBundle::get2dArray(const UnicodeString& tag, int& rowCount,
                                                 int& columnCount, int& status) const
{
    auto list =
        static_cast<const String2dList*>(typedItem(tag, &String2dList::fgClassID, status));
    if (!list)
        return nullptr;
    rowCount = list->rowCount();
    columnCount = list->columnCount();
    return const_cast<const UnicodeString**>(list->rows());
}

void ResourceBundle::get2dArrayItem(const UnicodeString& tag, int row, int column,
                                    UnicodeString& result, int& status) const
{
    auto list =
        static_cast<const String2dList*>(typedItem(tag, &String2dList::fgClassID, status));
    if (!list)
        return;
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(list->rowCount()) ||
        static_cast<unsigned>(column) >= static_cast<unsigned>(list->columnCount())) {
        status = 2;
        return;
    }
    result = list->rows()[row][column];
}

void ResourceBundle::getTaggedArrayItem(const UnicodeString& tag, const UnicodeString& itemTag,
                                        UnicodeString& result, int& status) const
{
    auto list = static_cast<const TaggedList*>(typedItem(tag, &TaggedList::fgClassID, status));
    if (!list)
        return;
    const UnicodeString* value = list->get(itemTag);
    if (!value) {
        status = 2;
        return;
    }
    result = *value;
}

void ResourceBundle::getTaggedArray(const UnicodeString& tag, UnicodeString*& itemTags,
                                    UnicodeString*& items, int& numItems, int& status) const
{
    auto list = static_cast<const TaggedList*>(typedItem(tag, &TaggedList::fgClassID, status));
    if (!list)
        return;
    numItems = 0;
    Hashtable::Enumeration count(list->table());
    Hashkey* key;
    void* value;
    while (count.nextElement(key, value))
        ++numItems;
    // The caller gets both arrays and frees them with delete[]. An empty list still gives arrays
    // of one empty string, with numItems 0.
    itemTags = new UnicodeString[numItems > 0 ? numItems : 1];
    items = new UnicodeString[numItems > 0 ? numItems : 1];
    Hashtable::Enumeration fill(list->table());
    for (int i = 0; fill.nextElement(key, value) && i < numItems; ++i) {
        itemTags[i] = static_cast<UnicodeStringKey*>(key)->string();
        items[i] = *static_cast<UnicodeString*>(value);
    }
}

const char* ResourceBundle::getVersionNumber() const
{
    if (fVersion)
        return fVersion;
    int status = 0;
    UnicodeString version;
    getString(UnicodeString(kVersionTag), version, status);
    bool found = status <= 0 && version.length() > 0;
    size_t minor = found ? static_cast<size_t>(version.length()) : std::strlen(kDefaultMinorVersion);
    // Two characters for the leading 1 and the separator, then the version and the terminator: a
    // version 2.3 needs 2 + 3 + 1 = 6 bytes for 1.2.3, and a missing one 4 bytes for 1.0.
    fVersion = new char[2 + minor + 1];
    std::strcpy(fVersion, "1");
    std::strcat(fVersion, kVersionSeparator);
    if (found) {
        version.extract(0, version.length(), fVersion + 2);
        fVersion[2 + minor] = 0;
    } else {
        std::strcat(fVersion, kDefaultMinorVersion);
    }
    return fVersion;
}

// Reads the tag InstalledLocales from the block Index, loading the file index.txt if the cache
// lacks that block. Returns null with count 0 when the block or the tag is missing or the item is
// not a string list.
const UnicodeString* ResourceBundle::listInstalledLocales(const UnicodeString& path, int& count)
{
    UnicodeString suffix(kDefaultSuffix);
    UnicodeString index(kIndexLocaleName);
    Hashtable* table = ResourceCache::get(path, index, suffix);
    if (!table) {
        int status = 0;
        if (ResourceCache::parseIfUnparsed(path, UnicodeString(kIndexFilename), suffix, status))
            table = ResourceCache::get(path, index, suffix);
    }
    count = 0;
    if (!table)
        return nullptr;
    auto item = static_cast<const BundleItem*>(table->get(UnicodeStringKey(UnicodeString(kIndexTag))));
    if (!item || item->getClassID() != &StringList::fgClassID)
        return nullptr;
    auto list = static_cast<const StringList*>(item);
    count = list->count();
    return list->strings();
}
