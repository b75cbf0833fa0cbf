// The process-wide caches of resource bundles: parsed locale blocks by (path, locale,
// suffix) and the files already parsed. Internal to the library.
#ifndef NLS_RESOURCECACHE_H
#define NLS_RESOURCECACHE_H

#include "resources/ResourceTables.h"
#include "UnicodeString.h"

namespace ResourceCache {

// path + locale + suffix narrowed to 8 bits, NUL-ended, delete[] by the caller; null
// when the locale name could leave the resource directory ("/", "..", or a unit whose
// low byte is 0) or without memory.
char* createFilename(const UnicodeString& path, const UnicodeString& locale,
                     const UnicodeString& suffix);
// The cached table, or null.
Hashtable* get(const UnicodeString& path, const UnicodeString& locale,
               const UnicodeString& suffix);
// Parses the file unless it was parsed before or cannot be opened, on a status of its
// own; its blocks are cached only when the whole file parsed. True when it parsed now,
// status then the parse's (0 or its failure), and also for a file whose earlier parse
// failed, status that failure again; false for a file parsed before without error or
// one that cannot be opened (tried again next time).
bool parseIfUnparsed(const UnicodeString& path, const UnicodeString& locale,
                     const UnicodeString& suffix, int& status);

}  // namespace ResourceCache

#endif
