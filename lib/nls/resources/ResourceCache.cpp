// Resource-bundle caches and the once-per-file parse.
#include "resources/ResourceCache.h"

#include "NLSMutex.h"

#include <cstdio>
#include <new>

namespace {

ResourceBundleCache* gCache = new ResourceBundleCache;
VisitedFileCache* gVisitedFiles = new VisitedFileCache;

UnicodeString makeHashkey(const UnicodeString& path, const UnicodeString& locale,
                          const UnicodeString& suffix)
{
    UnicodeString key(locale);
    key += static_cast<unsigned short>(0xF8FF);
    key += suffix;
    key += static_cast<unsigned short>(0xF8FF);
    key += path;
    return key;
}

// A locale name that, narrowed to 8 bits, stays one file name inside the directory.
bool safeLocaleName(const UnicodeString& locale)
{
    for (int i = 0; i < locale.length(); ++i) {
        unsigned char low = static_cast<unsigned char>(locale.unitAt(i) & 0xFF);
        if (low == 0 || low == '/')
            return false;
        if (low == '.' && i + 1 < locale.length() && (locale.unitAt(i + 1) & 0xFF) == '.')
            return false;
    }
    return true;
}

struct CacheContext {
    const UnicodeString* path;
    const UnicodeString* suffix;
};

// Called by the parse, which runs under NLSMutex: no second lock here.
void addToCache(const UnicodeString& localeName, RBHashtable* table, void* context)
{
    const CacheContext* c = static_cast<const CacheContext*>(context);
    UnicodeStringKey* key = new UnicodeStringKey(makeHashkey(*c->path, localeName, *c->suffix));
    bool present = gCache->get(*key) != nullptr;
    gCache->put(key, table);
    if (present)
        delete key;  // the stored key stays
}

}  // namespace

char* ResourceCache::createFilename(const UnicodeString& path, const UnicodeString& locale,
                                    const UnicodeString& suffix)
{
    if (!safeLocaleName(locale))
        return nullptr;
    UnicodeString whole(path);
    whole += locale;
    whole += suffix;
    char* name = new (std::nothrow) char[whole.length() + 1];
    if (!name)
        return nullptr;
    whole.extract(0, whole.length(), name);
    name[whole.length()] = 0;
    return name;
}

Hashtable* ResourceCache::get(const UnicodeString& path, const UnicodeString& locale,
                              const UnicodeString& suffix)
{
    UnicodeStringKey key(makeHashkey(path, locale, suffix));
    NLSMutex lock;
    return static_cast<Hashtable*>(gCache->get(key));
}

bool ResourceCache::parseIfUnparsed(const UnicodeString& path, const UnicodeString& locale,
                                    const UnicodeString& suffix, int& status)
{
    char* name = createFilename(path, locale, suffix);
    if (!name)
        return false;  // answers as a missing file
    NLSMutex lock;
    UnicodeString nameText(name);
    if (gVisitedFiles->get(UnicodeStringKey(nameText)) != nullptr) {
        delete[] name;
        return false;
    }
    FILE* probe = std::fopen(name, "rb");
    if (!probe) {
        delete[] name;
        return false;
    }
    std::fclose(probe);
    CacheContext context{&path, &suffix};
    parseResourceFile(name, addToCache, &context, status);
    gVisitedFiles->put(new UnicodeStringKey(nameText), reinterpret_cast<void*>(1));
    delete[] name;
    return true;
}
