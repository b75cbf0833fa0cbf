// One value for each of the 65536 UTF-16 units, held in little space.
//
// The positions are cut into 512 blocks of 128; the index gives, for each block, the
// offset in the value array where its 128 values start. A lookup of c reads
// values[index[c >> 7] + (c & 0x7F)]. In expanded form index[i] = 128 * i and there are
// 65536 values; compaction lets identical blocks coincide and lets a block start inside
// the tail of the values already placed.
//
// An object owns its two arrays (delete[] in the destructor, in expand and in set).
// An object built over constant arrays must therefore never be destroyed or changed;
// the Unicode property tables are made that way and live for the process.
// An allocation failure sets the bogus flag; the object is then unusable.
#ifndef NLS_COMPACTARRAY_H
#define NLS_COMPACTARRAY_H

template <typename Value>
class CompactArray {
public:
    static const int kUnicodeCount = 65536;
    static const int kBlockShift = 7;
    static const int kBlockCount = 128;
    static const int kIndexShift = 9;
    static const int kIndexCount = 512;
    static const int kBlockMask = 0x7F;

    // Debugging switches; nothing prints.
    static const bool debugShowOverlap = false;
    static const int debugShowOverlapLimit = 100;
    static const bool debugTrace = false;
    static const bool debugSmall = false;
    static const int debugSmallLimit = 30000;

    // Expanded form with every position set to defaultValue.
    explicit CompactArray(Value defaultValue = 0);
    // Takes both arrays over (this object frees them); compacted when count < 65536.
    CompactArray(unsigned short* indexArray, Value* newValues, int count);
    CompactArray(const CompactArray& that);
    CompactArray& operator=(const CompactArray& that);
    ~CompactArray();

    // The value at position c.
    Value get(unsigned short c) const { return values[index[c >> kBlockShift] + (c & kBlockMask)]; }

    Value* getArray() const { return values; }
    unsigned short* getIndex() const { return index; }
    int getCount() const { return count; }
    void setCount(int n) { count = n; }
    bool isCompacted() const { return compacted; }
    bool isBogus() const { return bogus; }

    // Expands first when compacted; does nothing when that fails.
    void set(unsigned short c, Value value);
    // Every position from start to end inclusive; nothing when start > end.
    void set(unsigned short start, unsigned short end, Value value);

    // Shares values between blocks; cycle (limited to 1..128) is the step between the
    // offsets at which a block may be placed. Nothing when already compacted.
    void compact(unsigned cycle);
    // Back to one value per position. Nothing when not compacted.
    void expand();

    // The first offset p among 0, cycle, 2*cycle, ... below size where the block at
    // source position start matches the values at order[p], order[p+1], ... (as many as
    // there are, at most 128); else the first multiple of cycle at or above size.
    int findOverlappingPosition(unsigned start, const unsigned short* order, int size,
                                unsigned cycle) const;

    void printIndex(int, int) const {}
    void printPlainArray(int, int, const unsigned short*) const {}

private:
    bool copyFrom(const CompactArray& that);
    void release();

    Value* values;
    unsigned short* index;
    int count;
    bool compacted;
    bool bogus;
};

typedef CompactArray<signed char> CompactByteArray;
typedef CompactArray<short> CompactShortArray;

extern template class CompactArray<signed char>;
extern template class CompactArray<short>;

#endif
