// The encoding library's keyed tables.
#include "convert/TRegistry.h"

#include <strings.h>

#include <new>

// Stores entries in singly linked chains, one per bucket, picked from a hash of the entry's one or
// two keys. Insertion and lookup both go through BucketOf, so they reach the same chain only while
// an entry's keys stay unchanged after it is added. The enumeration walks the table's own nodes,
// so the table must outlive it.
TRegistryEntry::~TRegistryEntry() = default;

TRegistry::TRegistry() : TRegistry(91) {}

// A count of zero or less becomes 1, which keeps the modulo in BucketOf from dividing by zero.
TRegistry::TRegistry(int buckets) : fCount(0), fBucketCount(buckets > 0 ? buckets : 1), fBuckets(nullptr)
{
    // The trailing () nulls every chain head; a failed allocation leaves fBuckets null, which the
    // other methods test for.
    fBuckets = new (std::nothrow) NLS_RegistryEntryNode*[fBucketCount]();
}

TRegistry::~TRegistry()
{
    if (!fBuckets)
        return;
    for (int b = 0; b < fBucketCount; ++b) {
        NLS_RegistryEntryNode* node = fBuckets[b];
        while (node) {
            NLS_RegistryEntryNode* next = node->next;
            delete node->entry;
            delete node;
            node = next;
        }
    }
    delete[] fBuckets;
}

unsigned TRegistry::Hash(const char* name)
{
    unsigned sum = 0;
    if (!name)
        return 0;
    for (; *name; ++name) {
        // The signed cast gives bytes above 0x7F the same sum whether plain char is signed or not.
        int c = static_cast<signed char>(*name);
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        sum += static_cast<unsigned>(c);
    }
    return sum;
}

unsigned TRegistry::BucketOf(const char* key1, const char* key2) const
{
    // The factor 3 tells swapped keys apart: with 91 buckets, ("A", "B") gives 65 + 198 = 263,
    // bucket 81, but ("B", "A") gives 261, bucket 79.
    return (Hash(key1) + 3u * Hash(key2)) % static_cast<unsigned>(fBucketCount);
}

bool TRegistry::addEntry(TRegistryEntry* entry)
{
    if (!entry || !fBuckets)
        return false;
    NLS_RegistryEntryNode* node = new (std::nothrow) NLS_RegistryEntryNode;
    if (!node)
        return false;
    const unsigned b = BucketOf(entry->GetFirstKey(), entry->GetSecondKey());
    node->entry = entry;
    node->next = fBuckets[b];
    fBuckets[b] = node;
    ++fCount;
    return true;
}

TRegistryEntry* TRegistry::lookup(const char* key1, const char* key2) const
{
    if (!fBuckets || !key1)
        return nullptr;
    for (NLS_RegistryEntryNode* node = fBuckets[BucketOf(key1, key2)]; node; node = node->next) {
        TRegistryEntry* e = node->entry;
        const char* first = e->GetFirstKey();
        if (!first || strcasecmp(first, key1) != 0)
            continue;
        const char* second = e->GetSecondKey();
        if (!key2 ? second == nullptr : (second && strcasecmp(second, key2) == 0))
            return e;
    }
    return nullptr;
}

TRegistryEnumeration::TRegistryEnumeration(TRegistry* registry)
    : fBucket(0), fNode(nullptr), fRegistry(registry)
{
}

TRegistryEntry* TRegistryEnumeration::next()
{
    if (!fRegistry || !fRegistry->fBuckets)
        return nullptr;
    // fNode is the entry returned last, so an entry pushed onto a chain already entered is missed.
    if (fNode)
        fNode = fNode->next;
    while (!fNode) {
        if (fBucket >= static_cast<unsigned>(fRegistry->fBucketCount))
            return nullptr;
        // fBucket already names the following bucket here; once it reaches the count, further
        // calls keep answering null.
        fNode = fRegistry->fBuckets[fBucket++];
    }
    return fNode->entry;
}
