// ResourceBundle: typed access to the locale resource files (strings, string lists,
// two-dimensional string arrays, tagged lists) by tag, with fallback from a locale to
// more general ones, the default locale and the root ("default" file, block "Default").
// Each file is parsed at most once per process; its blocks are kept in a process-wide
// cache shared by every bundle.
//
// Status (int&, in/out; an operation entered with a status above 0 does nothing):
// 0 success; 2 the resource is missing (also a wrong kind of value or index, or a file
// name that would leave the resource directory); 3 the file's format is invalid; 4 the
// parser could not open the file; 5 the parser reached an inconsistent state.
// Notes: -128 the data came from a more general locale; -127 from the default locale or
// the root.
//
// Locking: NLSMutex guards the caches. The parse of a file runs under it and adds its
// blocks to the cache without taking it again, so an installed lock need not be
// recursive. One bundle is used by one thread at a time.
#ifndef NLS_RESOURCEBUNDLE_H
#define NLS_RESOURCEBUNDLE_H

#include "Locale.h"
#include "UnicodeString.h"

class Hashtable;

class ResourceBundle {
public:
    ResourceBundle(const UnicodeString& path, const Locale& locale, int& status);
    ResourceBundle(const UnicodeString& path, int& status);
    ResourceBundle(const UnicodeString& path, const Locale& locale, const char* suffix,
                   int& status);
    ResourceBundle(const UnicodeString& path, const char* suffix, int& status);
    // Reads exactly the file path + localeName + suffix, without caches or fallback; its
    // first four blocks are the bundle's tables. Status 2 when it cannot be opened.
    ResourceBundle(const UnicodeString& path, const UnicodeString& localeName,
                   const char* suffix, int& status);
    ~ResourceBundle();

    ResourceBundle(const ResourceBundle&) = delete;
    ResourceBundle& operator=(const ResourceBundle&) = delete;

    void getString(const UnicodeString& tag, UnicodeString& result, int& status) const;
    // The list's own array (not to be freed), or null.
    const UnicodeString* getStringArray(const UnicodeString& tag, int& count, int& status) const;
    void getArrayItem(const UnicodeString& tag, int index, UnicodeString& result,
                      int& status) const;
    const UnicodeString** get2dArray(const UnicodeString& tag, int& rowCount, int& columnCount,
                                     int& status) const;
    void get2dArrayItem(const UnicodeString& tag, int row, int column, UnicodeString& result,
                        int& status) const;
    void getTaggedArrayItem(const UnicodeString& tag, const UnicodeString& itemTag,
                            UnicodeString& result, int& status) const;
    // New arrays (delete[] by the caller) of the item tags and their values.
    void getTaggedArray(const UnicodeString& tag, UnicodeString*& itemTags,
                        UnicodeString*& items, int& numItems, int& status) const;
    // "1." and the "Version" string ("0" without one).
    const char* getVersionNumber() const;

    // The "InstalledLocales" list of the "index" file under path; null and count 0
    // without one.
    static const UnicodeString* listInstalledLocales(const UnicodeString& path, int& count);

    static const char kDefaultSuffix[];
    static const char kDefaultFilename[];
    static const char kDefaultLocaleName[];
    static const char kIndexLocaleName[];
    static const char kIndexFilename[];
    static const char kIndexTag[];
    static const unsigned short kSeparator = 0xF8FF;
    static const char kDefaultMinorVersion[];
    static const char kVersionSeparator[];

    // Walks from a locale name to more general ones: each step cuts the last "_" part,
    // then the default locale (when used), then the last resort.
    class LocaleFallbackIterator {
    public:
        LocaleFallbackIterator(const UnicodeString& locale, const UnicodeString& lastResort,
                               bool useDefault);
        const UnicodeString& getLocale() const { return fLocale; }
        bool nextLocale(int& status);

    private:
        void chopLocale();
        UnicodeString fLocale;
        UnicodeString fDefaultLocale;
        UnicodeString fLastResort;
        bool fUseDefault;
        bool fTriedDefault;
        bool fTriedLastResort;
    };

private:
    void constructForLocale(const UnicodeString& path, const Locale& locale, const char* suffix,
                            int& status);
    const void* getDataForTag(const UnicodeString& tag, int& status) const;
    Hashtable* getHashtableForLocale(const UnicodeString& desired, UnicodeString& returned,
                                     int& status);
    Hashtable* getHashtableForLocale(const UnicodeString& name, int& status) const;
    const void* typedItem(const UnicodeString& tag, const char* classID, int& status) const;

    UnicodeString fPath;
    UnicodeString fSuffix;
    mutable Hashtable* fTables[4];
    mutable bool fLoaded[4];
    bool fOwnsTables;
    UnicodeString fRealLocale;
    LocaleFallbackIterator* fIterator;
    mutable char* fVersion;
};

#endif
