// The tables behind resource bundles: one locale block (RBHashtable), the process-wide
// cache of parsed blocks and the set of files already parsed, and the resource-file
// parser that fills them. Internal to the library.
#ifndef NLS_RESOURCETABLES_H
#define NLS_RESOURCETABLES_H

#include "resources/BundleItems.h"
#include "resources/Hashkey.h"
#include "resources/Hashtable.h"
#include "UnicodeString.h"

// Tag -> BundleItem; owns keys and values.
class RBHashtable : public Hashtable {
public:
    RBHashtable() : Hashtable(1, valueDeleter) {}
    ~RBHashtable() override {}
    static void valueDeleter(void* value) { delete static_cast<BundleItem*>(value); }
    const BundleItem* item(const UnicodeString& tag) const
    {
        return static_cast<const BundleItem*>(get(UnicodeStringKey(tag)));
    }
};

// Cache key -> RBHashtable; cached tables are never destroyed.
class ResourceBundleCache : public Hashtable {
public:
    ResourceBundleCache() : Hashtable(1, deleteValue) {}
    ~ResourceBundleCache() override {}
    static void deleteValue(void*) {}
};

// File name -> 1 + the status of its parse.
class VisitedFileCache : public Hashtable {
public:
    VisitedFileCache() : Hashtable(1, nullptr) {}
    ~VisitedFileCache() override {}
};

// Called with each completed locale block; takes the table.
typedef void (*ResourceBlockCallback)(const UnicodeString& localeName, RBHashtable* table,
                                      void* context);

// Parses the resource file at fileName (8-bit, NUL-ended). status: unchanged when above
// 0 on entry; 0 success, 3 invalid format, 4 the file could not be opened, 5 the parser
// reached an inconsistent state.
void parseResourceFile(const char* fileName, ResourceBlockCallback callback, void* context,
                       int& status);

#endif
