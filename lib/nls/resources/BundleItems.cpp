// Resource values.
#include "resources/BundleItems.h"

#include "resources/Hashkey.h"

// Gives the resource values their identity and cleanup: each class's static byte matters for its
// address, not its content, and TaggedList copies tags and strings into a table that owns them.
const char StringList::fgClassID = 0;
const char String2dList::fgClassID = 0;
const char TaggedList::fgClassID = 0;

String2dList::~String2dList()
{
    // Each row is its own array, so rows go before the array pointing to them.
    for (int i = 0; i < fRowCount; ++i)
        delete[] fRows[i];
    delete[] fRows;
}

void TaggedList::deleteValue(void* value)
{
    delete static_cast<UnicodeString*>(value);
}

void TaggedList::put(const UnicodeString& tag, const UnicodeString& value)
{
    UnicodeStringKey* key = new UnicodeStringKey(tag);
    UnicodeString* copy = new UnicodeString(value);
    if (fTable.get(*key) != nullptr) {
        fTable.put(key, copy);  // the stored key stays; the deleter takes the old value
        delete key;
    } else {
        fTable.put(key, copy);
    }
}

const UnicodeString* TaggedList::get(const UnicodeString& tag) const
{
    return static_cast<const UnicodeString*>(fTable.get(UnicodeStringKey(tag)));
}
