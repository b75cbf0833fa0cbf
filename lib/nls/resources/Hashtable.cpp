// Hashtable: open addressing with double hashing over prime lengths.
#include "resources/Hashtable.h"

#include <new>

// Maps keys to value pointers in three parallel arrays, where fHashes also says whether a slot is
// live, EMPTY or DELETED. Hash codes are masked to 31 bits, so a live hash is never negative and
// cannot equal either marker. get, put and remove take their slot from find; put first checks the
// load and may rebuild the arrays, so a slot number must not be kept across a put. fCount counts
// live slots and fDeleted the markers, and a change to fHashes has to keep both in step.
const int Hashtable::PRIMES[] = {
    17,        37,        67,        131,       257,       521,        1031,
    2053,      4099,      8209,      16411,     32771,     65537,      131101,
    262147,    524309,    1048583,   2097169,   4194319,   8388617,    16777259,
    33554467,  67108879,  134217757, 268435459, 536870923, 1073741827, 2147483647};

Hashtable::Hashtable() : Hashtable(0, nullptr) {}

Hashtable::Hashtable(char ownsKeys, ValueDeleter valueDeleter)
    : fPrimeIndex(0), fHighWaterMark(0), fLowWaterMark(0), fHighWaterFactor(0.5f),
      fLowWaterFactor(0.0f), fCount(0), fDeleted(0), fHashes(nullptr), fValues(nullptr),
      fKeys(nullptr), fLength(0), fOwnsKeys(ownsKeys), fValueDeleter(valueDeleter)
{
    // Index 3 gives 131 slots. initialize derives the marks from the two factors, so the
    // initializer list must set those first: 131 * 0.5 gives a high mark of 65.
    initialize(3);
}

Hashtable::Hashtable(int initialSize) : Hashtable(0, nullptr)
{
    // The delegated constructor already allocated 131-slot arrays, and initialize overwrites the
    // pointers without freeing them.
    delete[] fHashes;
    delete[] fValues;
    delete[] fKeys;
    initialize(leastGreaterPrimeIndex(initialSize - 1));
}

Hashtable::~Hashtable()
{
    if (fOwnsKeys || fValueDeleter) {
        for (int i = 0; i < fLength; ++i) {
            if (isUnused(fHashes[i]))
                continue;
            if (fOwnsKeys)
                delete fKeys[i];
            if (fValueDeleter)
                fValueDeleter(fValues[i]);
        }
    }
    delete[] fHashes;
    delete[] fValues;
    delete[] fKeys;
}

void Hashtable::initialize(int primeIndex)
{
    if (primeIndex < 0)
        primeIndex = 0;
    else if (primeIndex >= PRIMES_LENGTH)
        primeIndex = PRIMES_LENGTH - 1;
    fPrimeIndex = primeIndex;
    fLength = PRIMES[primeIndex];
    fHashes = new int[fLength];
    fValues = new void*[fLength];
    fKeys = new Hashkey*[fLength];
    for (int i = 0; i < fLength; ++i) {
        fHashes[i] = EMPTY;
        fValues[i] = nullptr;
        fKeys[i] = nullptr;
    }
    fCount = 0;
    fDeleted = 0;
    fLowWaterMark = static_cast<int>(static_cast<float>(fLength) * fLowWaterFactor);
    fHighWaterMark = static_cast<int>(static_cast<float>(fLength) * fHighWaterFactor);
}

// Gives the index of the last prime not above n, or 0 when n is below 17. For n = 130 the loop
// stops at 131, index 3, and the answer is 2, a length of 67.
int Hashtable::leastGreaterPrimeIndex(int n)
{
    int i = 0;
    while (i < PRIMES_LENGTH && PRIMES[i] <= n)
        ++i;
    return i == 0 ? 0 : i - 1;
}

// The slot of an equal key, else the first DELETED slot of the probe path, else the
// EMPTY slot that ends it. The path visits every slot at most once, so the search ends
// also when DELETED markers fill every unused slot.
int Hashtable::find(const Hashkey& key, int hash) const
{
    int slot = static_cast<int>((static_cast<unsigned>(hash) ^ 0x4000000u) %
                                static_cast<unsigned>(fLength));
    int step = 0;
    int firstDeleted = -1;
    for (int probes = 0; probes < fLength; ++probes) {
        int stored = fHashes[slot];
        if (stored == hash) {
            if (key == *fKeys[slot])
                return slot;
        } else if (stored == EMPTY) {
            return firstDeleted >= 0 ? firstDeleted : slot;
        } else if (stored == DELETED && firstDeleted < 0) {
            firstDeleted = slot;
        }
        // The step depends on the hash too, so keys that meet in one slot part again: at length
        // 131, hashes 5 and 136 both start at slot 58, but steps of 6 and 7 take them to 64 and
        // 65.
        if (step == 0)
            step = hash % (fLength - 1) + 1;
        // Unsigned, since at the last prime length slot + step can exceed the int range.
        slot = static_cast<int>((static_cast<unsigned>(slot) + static_cast<unsigned>(step)) %
                                static_cast<unsigned>(fLength));
    }
    return firstDeleted;
}

void* Hashtable::put(Hashkey* key, void* value)
{
    // Runs before find, because a rebuild moves entries. With 131 slots the table grows once 66
    // entries are stored, and is rebuilt at the same length once it holds 33 markers.
    if (fCount > fHighWaterMark)
        rehash();
    else if (fDeleted > fLength / 4)
        rebuild(fPrimeIndex, true);
    int hash = key->hashCode() & 0x7fffffff;
    int slot = find(*key, hash);
    if (slot < 0)
        return nullptr;  // every slot live: only at the last prime length
    // For an equal key already present, claim changes nothing: the table keeps its stored key and
    // the passed one stays with the caller.
    claim(slot, key, hash);
    void* old = fValues[slot];
    fValues[slot] = value;
    if (fValueDeleter) {
        fValueDeleter(old);
        return nullptr;
    }
    return old;
}

void* Hashtable::get(const Hashkey& key) const
{
    int slot = find(key, key.hashCode() & 0x7fffffff);
    return slot < 0 ? nullptr : fValues[slot];
}

void* Hashtable::remove(const Hashkey& key)
{
    int slot = find(key, key.hashCode() & 0x7fffffff);
    if (slot < 0 || isUnused(fHashes[slot]))
        return nullptr;
    // EMPTY here would cut probe paths that run through this slot: with hash 5 at 58 and 136 moved
    // on to 65, a search for 136 would stop at 58.
    fHashes[slot] = DELETED;
    ++fDeleted;
    if (fOwnsKeys)
        delete fKeys[slot];
    fKeys[slot] = nullptr;
    void* value = fValues[slot];
    fValues[slot] = nullptr;
    if (fValueDeleter) {
        fValueDeleter(value);
        value = nullptr;
    }
    --fCount;
    if (fCount < fLowWaterMark)
        rehash();
    return value;
}

void Hashtable::rehash()
{
    int newIndex = fPrimeIndex;
    if (fCount > fHighWaterMark)
        ++newIndex;
    else if (fCount < fLowWaterMark)
        newIndex -= 2;
    rebuild(newIndex, false);
}

// Re-inserts the entries into fresh arrays of PRIMES[primeIndex] slots, leaving the
// DELETED markers behind; a growth drops null-valued entries, a rebuild after churn
// keeps every entry. Keys are not hashed again, destroyed or handed to the deleter.
void Hashtable::rebuild(int primeIndex, bool keepNullValues)
{
    int* oldHashes = fHashes;
    void** oldValues = fValues;
    Hashkey** oldKeys = fKeys;
    int oldLength = fLength;
    initialize(primeIndex);
    for (int i = oldLength - 1; i >= 0; --i)
        if (oldValues[i] != nullptr || (keepNullValues && !isUnused(oldHashes[i])))
            putInternal(oldKeys[i], oldHashes[i], oldValues[i]);
    delete[] oldHashes;
    delete[] oldValues;
    delete[] oldKeys;
}

// Takes the place of put during a rebuild, as put could start another rebuild or call the deleter.
void Hashtable::putInternal(Hashkey* key, int hash, void* value)
{
    int slot = find(*key, hash);
    if (slot < 0)
        return;
    claim(slot, key, hash);
    fValues[slot] = value;
}

void Hashtable::claim(int slot, Hashkey* key, int hash)
{
    if (!isUnused(fHashes[slot]))
        return;
    if (fHashes[slot] == DELETED)
        --fDeleted;
    fHashes[slot] = hash;
    fKeys[slot] = key;
    ++fCount;
}

Hashtable::Enumeration* Hashtable::createEnumeration() const
{
    // Null when memory runs out.
    return new (std::nothrow) Enumeration(*this);
}

Hashtable::Enumeration::Enumeration(const Hashtable& table)
    : fTable(const_cast<Hashtable*>(&table)), fIndex(-1), fRemaining(table.fCount)
{
}

bool Hashtable::Enumeration::nextElement(Hashkey*& key, void*& value)
{
    int i = fIndex + 1;
    while (i < fTable->fLength && isUnused(fTable->fHashes[i]))
        ++i;
    if (i >= fTable->fLength)
        return false;
    fIndex = i;
    --fRemaining;
    key = fTable->fKeys[i];
    value = fTable->fValues[i];
    return true;
}

// Leaves the arrays in place, so the walk can go on from fIndex; fRemaining already dropped when
// nextElement returned the entry. A second call for the same entry finds the slot unused and
// returns null.
void* Hashtable::Enumeration::removeElement()
{
    if (fIndex < 0 || fIndex >= fTable->fLength || isUnused(fTable->fHashes[fIndex]))
        return nullptr;
    fTable->fHashes[fIndex] = DELETED;
    ++fTable->fDeleted;
    fTable->fKeys[fIndex] = nullptr;
    void* value = fTable->fValues[fIndex];
    fTable->fValues[fIndex] = nullptr;
    --fTable->fCount;
    return value;
}
