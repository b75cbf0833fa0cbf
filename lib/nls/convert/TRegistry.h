// Keyed tables of the encoding library's catalogue: chained hash tables of entries
// keyed by one or two names, compared without regard to case. A later entry with the
// same keys shadows an earlier one for lookups; an enumeration sees both.
#ifndef NLS_TREGISTRY_H
#define NLS_TREGISTRY_H

// Everything stored in a TRegistry. The entry answers its own keys.
class TRegistryEntry {
public:
    virtual ~TRegistryEntry();
    virtual const char* GetFirstKey() = 0;
    // Null when the entry has one key only.
    virtual const char* GetSecondKey() = 0;

protected:
    TRegistryEntry() = default;
};

// One link of a hash chain.
struct NLS_RegistryEntryNode {
    NLS_RegistryEntryNode* next;
    TRegistryEntry* entry;
};

class TRegistry {
public:
    TRegistry();              // 91 buckets
    explicit TRegistry(int buckets);
    // Deletes every entry (through its virtual destructor), every node and the buckets.
    ~TRegistry();

    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Pushes the entry (now owned by the table) at the head of its chain and counts it.
    // Answers false, and takes nothing, when the node cannot be allocated.
    bool addEntry(TRegistryEntry* entry);
    // The newest entry whose first key equals key1 and, when key2 is given, whose second
    // key equals key2 (case-insensitively); an entry with a second key is found only by
    // a lookup that gives one, and one without only by a lookup without.
    TRegistryEntry* lookup(const char* key1, const char* key2) const;

    int count() const { return fCount; }
    int bucketCount() const { return fBucketCount; }
    // False when the bucket array could not be allocated (the table then holds nothing).
    bool usable() const { return fBuckets != nullptr; }

    // The sum of the name's characters as signed 8-bit values, 'a'-'z' counted as
    // upper case; 0 for a null name.
    static unsigned Hash(const char* name);
    // The bucket of keys (k1, k2): (hash(k1) + 3 * hash(k2)) mod bucket count.
    unsigned BucketOf(const char* key1, const char* key2) const;

private:
    friend class TRegistryEnumeration;
    int fCount;
    int fBucketCount;
    NLS_RegistryEntryNode** fBuckets;
};

// Every entry of a table once: buckets in index order, each chain from its head.
class TRegistryEnumeration {
public:
    explicit TRegistryEnumeration(TRegistry* registry);
    TRegistryEntry* next();

private:
    unsigned fBucket;
    NLS_RegistryEntryNode* fNode;
    TRegistry* fRegistry;
};

#endif
