// CompactByteArray and CompactShortArray: building, changing, compacting and expanding.
#include "CompactArray.h"

#include <new>

namespace {

// Room for the values of a compacted array: never more than the expanded form, so every
// block offset fits the 16-bit index.
const int kMaxCompactedCount = 65536;

}  // namespace

// Starts in the expanded form: one value for each 16-bit unit, and an index whose entry i is the
// offset where block i begins. If either allocation fails, both arrays are dropped and bogus is
// set, which leaves null pointers that the other methods test for.
template <typename Value>
CompactArray<Value>::CompactArray(Value defaultValue)
    : values(nullptr), index(nullptr), count(kUnicodeCount), compacted(false), bogus(false) {
    values = new (std::nothrow) Value[kUnicodeCount];
    index = new (std::nothrow) unsigned short[kIndexCount];
    if (values == nullptr || index == nullptr) {
        release();
        bogus = true;
        return;
    }
    for (int i = 0; i < kUnicodeCount; ++i) values[i] = defaultValue;
    for (int i = 0; i < kIndexCount; ++i) index[i] = static_cast<unsigned short>(i << kBlockShift);
}

// Takes over both arrays without copying, and the destructor will delete[] them. A count below
// kUnicodeCount marks the object as compacted, so the first set() expands it before writing.
template <typename Value>
CompactArray<Value>::CompactArray(unsigned short* indexArray, Value* newValues, int newCount)
    : values(newValues), index(indexArray), count(newCount), compacted(newCount < kUnicodeCount),
      bogus(false) {}

template <typename Value>
CompactArray<Value>::CompactArray(const CompactArray& that)
    : values(nullptr), index(nullptr), count(0), compacted(false), bogus(false) {
    copyFrom(that);
}

template <typename Value>
CompactArray<Value>& CompactArray<Value>::operator=(const CompactArray& that) {
    // Without this test, self-assignment would free the arrays it is about to copy.
    if (this == &that) return *this;
    release();
    // Cleared first because copyFrom only ever sets the flag. The copy's state therefore depends
    // on whether arrays were there to copy and could be allocated, not on the source's own flag.
    bogus = false;
    copyFrom(that);
    return *this;
}

template <typename Value>
CompactArray<Value>::~CompactArray() {
    release();
}

// Deep copy of that's arrays into this object, which holds none. An object without
// arrays (its own construction failed) gives a bogus copy.
template <typename Value>
bool CompactArray<Value>::copyFrom(const CompactArray& that) {
    count = that.count;
    compacted = that.compacted;
    if (that.values == nullptr || that.index == nullptr) {
        bogus = true;
        return false;
    }
    values = new (std::nothrow) Value[that.count > 0 ? that.count : 1];
    index = new (std::nothrow) unsigned short[kIndexCount];
    if (values == nullptr || index == nullptr) {
        release();
        bogus = true;
        return false;
    }
    for (int i = 0; i < that.count; ++i) values[i] = that.values[i];
    for (int i = 0; i < kIndexCount; ++i) index[i] = that.index[i];
    return true;
}

// Nulling the pointers makes a second call harmless, as when the destructor follows a failed
// construction.
template <typename Value>
void CompactArray<Value>::release() {
    delete[] values;
    delete[] index;
    values = nullptr;
    index = nullptr;
}

// A compacted block can serve many ranges of units, so writing into it would change them all.
// Hence the array is expanded first, and the write is dropped if that fails.
template <typename Value>
void CompactArray<Value>::set(unsigned short c, Value value) {
    if (compacted) {
        expand();
        if (bogus) return;
    }
    if (values == nullptr) return;
    values[c] = value;
}

// Both ends are included; a start above end changes nothing.
template <typename Value>
void CompactArray<Value>::set(unsigned short start, unsigned short end, Value value) {
    if (compacted) {
        expand();
        if (bogus) return;
    }
    if (values == nullptr) return;
    // An int counter, so an end of 0xFFFF ends the loop.
    for (int c = start; c <= end; ++c) values[c] = value;
}

template <typename Value>
void CompactArray<Value>::expand() {
    if (!compacted) return;
    Value* expanded = new (std::nothrow) Value[kUnicodeCount];
    if (expanded == nullptr) {
        bogus = true;
        return;
    }
    // get() still needs the old values and index here, so the index may be rewritten only after
    // this loop. A failed allocation above leaves the compacted form intact.
    for (int c = 0; c < kUnicodeCount; ++c) expanded[c] = get(static_cast<unsigned short>(c));
    for (int i = 0; i < kIndexCount; ++i) index[i] = static_cast<unsigned short>(i << kBlockShift);
    delete[] values;
    values = expanded;
    count = kUnicodeCount;
    compacted = false;
}

// Returns the lowest multiple of cycle where the block at start agrees with what is already
// placed. Near the end only the part that overlaps is compared, and the rest must be appended.
// With no match the result is the first multiple at or beyond size.
template <typename Value>
int CompactArray<Value>::findOverlappingPosition(unsigned start, const unsigned short* order,
                                                 int size, unsigned cycle) const {
    int p = 0;
    for (; p < size; p += static_cast<int>(cycle)) {
        int n = size - p < kBlockCount ? size - p : kBlockCount;
        int i = 0;
        while (i < n && values[start + i] == values[order[p + i]]) ++i;
        if (i == n) return p;
    }
    return p;
}

// Places the blocks one by one, reusing equal runs, and records only source positions until the
// final size is known. If all units hold one value, each block matches at 0 and 65536 values
// shrink to 128. A failed allocation sets bogus but keeps the expanded arrays.
template <typename Value>
void CompactArray<Value>::compact(unsigned cycle) {
    if (compacted || values == nullptr) return;
    if (cycle == 0) cycle = 1;
    if (cycle > static_cast<unsigned>(kBlockCount)) cycle = kBlockCount;

    // Source position of each value of the compacted form.
    unsigned short* order = new (std::nothrow) unsigned short[kMaxCompactedCount];
    unsigned short* newIndex = new (std::nothrow) unsigned short[kIndexCount];
    if (order == nullptr || newIndex == nullptr) {
        delete[] order;
        delete[] newIndex;
        bogus = true;
        return;
    }
    for (int k = 0; k < kBlockCount; ++k) order[k] = static_cast<unsigned short>(k);
    newIndex[0] = 0;
    int size = kBlockCount;

    for (int b = 1; b < kIndexCount; ++b) {
        unsigned start = static_cast<unsigned>(b) << kBlockShift;
        int p = findOverlappingPosition(start, order, size, cycle);
        if (p + kBlockCount > size) {
            // A cycle that does not divide 128 leaves gaps; when the placed values would
            // outgrow the expanded form the array stays as it is.
            if (p + kBlockCount > kMaxCompactedCount) {
                delete[] order;
                delete[] newIndex;
                return;
            }
            // Also fills any gap before p. With cycle 100 and size 128, an unmatched block 1 gets
            // p = 200: slots 128 to 199 take source positions 56 to 127, and the block follows at
            // 200. A gap is under 128 long and start is at least 128, so the position can't go
            // negative.
            for (int k = size; k < p + kBlockCount; ++k)
                order[k] = static_cast<unsigned short>(static_cast<int>(start) + (k - p));
            size = p + kBlockCount;
        }
        // p is at most 65536 - 128 = 65408 here, so the cast loses nothing.
        newIndex[b] = static_cast<unsigned short>(p);
    }

    Value* newValues = new (std::nothrow) Value[size];
    if (newValues == nullptr) {
        delete[] order;
        delete[] newIndex;
        bogus = true;
        return;
    }
    // values is read through order, so the old arrays may go only after this copy.
    for (int k = 0; k < size; ++k) newValues[k] = values[order[k]];
    delete[] values;
    delete[] index;
    delete[] order;
    values = newValues;
    index = newIndex;
    count = size;
    compacted = true;
}

// The members are defined in this source file, so a further value type needs its own line here to
// link.
template class CompactArray<signed char>;
template class CompactArray<short>;
