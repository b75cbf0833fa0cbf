// Resource-bundle caches and the once-per-file parse.
#include "resources/ResourceCache.h"

#include "NLSMutex.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

namespace {

// Made on first use, so that a bundle opened from any file's static constructor finds
// them; never destroyed, since cached tables are handed out for the whole process.
ResourceBundleCache& gCache()
{
    static ResourceBundleCache* cache = new ResourceBundleCache;
    return *cache;
}

VisitedFileCache& gVisitedFiles()
{
    static VisitedFileCache* visited = new VisitedFileCache;
    return *visited;
}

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

// The blocks of one file, held back until its whole parse has succeeded.
typedef std::vector<std::pair<UnicodeString, RBHashtable*>> ParsedBlocks;

void collectBlock(const UnicodeString& localeName, RBHashtable* table, void* context)
{
    static_cast<ParsedBlocks*>(context)->emplace_back(localeName, table);
}

// Called under NLSMutex: no second lock here.
void addToCache(const UnicodeString& path, const UnicodeString& suffix,
                const UnicodeString& localeName, RBHashtable* table)
{
    UnicodeStringKey* key = new UnicodeStringKey(makeHashkey(path, localeName, suffix));
    bool present = gCache().get(*key) != nullptr;
    gCache().put(key, table);
    if (present)
        delete key;  // the stored key stays
}

// Visited files map to 1 + the status of their parse (never null).
void* visitedValue(int parseStatus)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(parseStatus) + 1);
}

int parseStatusOf(void* visited)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(visited) - 1);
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
    return static_cast<Hashtable*>(gCache().get(key));
}

bool ResourceCache::parseIfUnparsed(const UnicodeString& path, const UnicodeString& locale,
                                    const UnicodeString& suffix, int& status)
{
    char* name = createFilename(path, locale, suffix);
    if (!name)
        return false;  // answers as a missing file
    NLSMutex lock;
    UnicodeString nameText(name);
    if (void* visited = gVisitedFiles().get(UnicodeStringKey(nameText))) {
        delete[] name;
        if (parseStatusOf(visited) <= 0)
            return false;
        status = parseStatusOf(visited);  // a failed file answers as it did the first time
        return true;
    }
    FILE* probe = std::fopen(name, "rb");
    if (!probe) {
        delete[] name;
        return false;
    }
    std::fclose(probe);
    // Each file is parsed on a status of its own, whatever the walk answered so far.
    int parseStatus = 0;
    ParsedBlocks blocks;
    parseResourceFile(name, collectBlock, &blocks, parseStatus);
    for (const auto& block : blocks) {
        if (parseStatus == 0)
            addToCache(path, suffix, block.first, block.second);
        else
            delete block.second;  // a broken file contributes nothing
    }
    status = parseStatus;
    gVisitedFiles().put(new UnicodeStringKey(nameText), visitedValue(parseStatus));
    delete[] name;
    return true;
}
