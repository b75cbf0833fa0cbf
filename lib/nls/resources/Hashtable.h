// Hashtable: the Unicode library's open-addressing hash table from polymorphic keys
// (Hashkey) to untyped value pointers, with double hashing over a fixed list of prime
// lengths. The resource bundles keep their tag tables and caches in it.
//
// The table does no locking. Ownership: stored keys belong to the table only when it
// owns keys; values only when a value deleter is set.
//
// Churn: removals leave DELETED markers, which only a rebuild of the arrays clears. A put
// that finds them in more than a quarter of the slots first rebuilds the table at the
// same length, so misses keep ending at an EMPTY slot after a short probe. Should every
// unused slot still hold a marker, a probe stops after visiting every slot once (a
// prime length and a step in 1..length-1 reach every slot) and answers the first DELETED
// slot of the path, the slot where an absent key belongs.
#ifndef NLS_HASHTABLE_H
#define NLS_HASHTABLE_H

#include "resources/Hashkey.h"

class Hashtable {
public:
    typedef void (*ValueDeleter)(void* value);

    // 131 slots, keys not owned, no value deleter.
    Hashtable();
    Hashtable(char ownsKeys, ValueDeleter valueDeleter);
    // Length: the largest prime not above initialSize - 1 (at least 17).
    explicit Hashtable(int initialSize);
    virtual ~Hashtable();

    Hashtable(const Hashtable&) = delete;
    Hashtable& operator=(const Hashtable&) = delete;

    // Inserts or replaces; returns the replaced value (null with a value deleter).
    void* put(Hashkey* key, void* value);
    void* get(const Hashkey& key) const;
    // Returns the removed value (null with a value deleter, which takes it).
    void* remove(const Hashkey& key);

    int count() const { return fCount; }
    int length() const { return fLength; }
    // Slots holding a DELETED marker.
    int deletedSlots() const { return fDeleted; }

    class Enumeration {
    public:
        explicit Enumeration(const Hashtable& table);
        bool hasMoreElements() const { return fRemaining > 0; }
        bool nextElement(Hashkey*& key, void*& value);
        // Removes the entry last returned by nextElement; no key destroyed, no deleter.
        void* removeElement();

    private:
        Hashtable* fTable;
        int fIndex;
        int fRemaining;
    };

    // A new enumeration, deleted by the caller.
    Enumeration* createEnumeration() const;

    static const int PRIMES[];
    static const int PRIMES_LENGTH = 28;
    static const int EMPTY = static_cast<int>(0x80000001u);
    static const int DELETED = static_cast<int>(0x80000000u);
    static const int MAX_UNUSED = static_cast<int>(0x80000001u);

    static int leastGreaterPrimeIndex(int n);

private:
    void initialize(int primeIndex);
    void rehash();
    void rebuild(int primeIndex, bool keepNullValues);
    void putInternal(Hashkey* key, int hash, void* value);
    // Stores key and hash in an unused slot and counts the entry; a used slot is kept.
    void claim(int slot, Hashkey* key, int hash);
    int find(const Hashkey& key, int hash) const;
    static bool isUnused(int hash) { return hash <= MAX_UNUSED; }

    int fPrimeIndex;
    int fHighWaterMark;
    int fLowWaterMark;
    float fHighWaterFactor;
    float fLowWaterFactor;
    int fCount;
    int fDeleted;
    int* fHashes;
    void** fValues;
    Hashkey** fKeys;
    int fLength;
    char fOwnsKeys;
    ValueDeleter fValueDeleter;
};

#endif
