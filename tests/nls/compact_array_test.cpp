// CompactByteArray and CompactShortArray: lookups before and after compaction and
// expansion against a plain array, the edge cases of set, compact and copying.
#include "CompactArray.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Runs the same tests over the byte and the short array, using a plain 65536-element vector or
// hand-computed values as the reference. An array maps a 16-bit position through 512 index
// entries, each giving the start of a 128-value block, and compaction lets blocks share or overlap
// storage. The tests fill an array, compact it with some cycle, and check that lookups do not
// change while the count and index do. The cycle is the step between the places where a block may
// be put.
template <typename Array>
class CompactArrayTest : public ::testing::Test {};

typedef ::testing::Types<CompactByteArray, CompactShortArray> ArrayTypes;
TYPED_TEST_SUITE(CompactArrayTest, ArrayTypes);

// Derives the element type from the pointer that getArray returns, so the tests need no separate
// list of value types.
template <typename Array>
using ValueOf = typename std::remove_pointer<decltype(std::declval<Array>().getArray())>::type;

// Every position of a answers plain's value.
template <typename Array, typename Value>
void expectSameLookups(const Array& a, const std::vector<Value>& plain) {
    ASSERT_FALSE(a.isBogus());
    // The counter is an int because an unsigned short would wrap from 65535 to 0 and the loop
    // would never end.
    for (int c = 0; c < 65536; ++c) {
        if (a.get(static_cast<unsigned short>(c)) != plain[c]) {
            ADD_FAILURE() << "position " << c;
            // Stops at the first difference instead of reporting up to 65536 of them.
            return;
        }
    }
}

// Random contents of several shapes: runs of repeated blocks, small alphabets, noise.
template <typename Value>
std::vector<Value> randomPlain(std::mt19937& rng, int shape) {
    std::vector<Value> plain(65536);
    std::uniform_int_distribution<int> any(-128, 127);
    std::vector<Value> patterns[4];
    for (auto& pattern : patterns) {
        pattern.resize(128);
        for (auto& v : pattern) v = static_cast<Value>(any(rng) % 3);
    }
    // 512 blocks of 128 values cover the 65536 positions exactly.
    for (int b = 0; b < 512; ++b) {
        for (int i = 0; i < 128; ++i) {
            Value& v = plain[b * 128 + i];
            switch (shape) {
            // (b * 7) % 4 runs 0, 3, 2, 1 and repeats, so at most four distinct blocks exist.
            case 0: v = patterns[(b * 7) % 4][i]; break;                // repeated blocks
            case 1: v = static_cast<Value>(any(rng) % 2); break;       // two values
            case 2: v = static_cast<Value>(b % 5 == 0 ? any(rng) : 0); // sparse noise
                break;
            default: v = static_cast<Value>(any(rng)); break;          // noise
            }
        }
    }
    return plain;
}

template <typename Array, typename Value>
void fill(Array& a, const std::vector<Value>& plain) {
    for (int c = 0; c < 65536; ++c) a.set(static_cast<unsigned short>(c), plain[c]);
}

TYPED_TEST(CompactArrayTest, RandomArraysCompactAndExpandToTheOriginal) {
    typedef ValueOf<TypeParam> Value;
    // A fixed seed gives the same arrays on each run, so a failure can be repeated.
    std::mt19937 rng(20261218);
    // Includes 0 and 1000, which lie outside the accepted range, and steps such as 3, 7 and 100
    // that do not divide 128.
    const unsigned cycles[] = {0, 1, 2, 3, 7, 16, 64, 100, 128, 1000};
    for (int shape = 0; shape < 4; ++shape) {
        std::vector<Value> plain = randomPlain<Value>(rng, shape);
        for (unsigned cycle : cycles) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " cycle " << cycle);
            TypeParam a(0);
            fill(a, plain);
            a.compact(cycle);
            EXPECT_LE(a.getCount(), 65536);
            expectSameLookups(a, plain);
            a.expand();
            EXPECT_FALSE(a.isCompacted());
            ASSERT_EQ(a.getCount(), 65536);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), a.getArray()));
            // In expanded form block i starts at i * 128. The last start, 511 * 128 = 65408, still
            // fits an unsigned short.
            for (int i = 0; i < 512; ++i) ASSERT_EQ(a.getIndex()[i], i * 128);
        }
    }
}

TYPED_TEST(CompactArrayTest, SharedBlocksCompactFarBelowTheExpandedSize) {
    TypeParam a(5);
    // Both ends of the range fall on block boundaries (0x4E00 is block 156, 0xA000 would be block
    // 320), so just two kinds of block exist: all 5 and all 1.
    a.set(0x4E00, 0x9FFF, 1);
    a.compact(1);
    EXPECT_TRUE(a.isCompacted());
    EXPECT_LT(a.getCount(), 1024);
    for (int c = 0; c < 65536; ++c)
        ASSERT_EQ(a.get(static_cast<unsigned short>(c)), (c >= 0x4E00 && c <= 0x9FFF) ? 1 : 5) << c;
}

TYPED_TEST(CompactArrayTest, SetOnACompactedArrayExpandsAndChangesOnePosition) {
    TypeParam a(5);
    a.set(0x4E00, 0x9FFF, 1);
    a.compact(1);
    // Position 0x41 lies in a block whose storage many others share. Writing without expanding
    // first would change the same offset in each of them.
    a.set(0x0041, 9);
    EXPECT_FALSE(a.isCompacted());
    EXPECT_EQ(a.getCount(), 65536);
    for (int c = 0; c < 65536; ++c) {
        int want = c == 0x41 ? 9 : (c >= 0x4E00 && c <= 0x9FFF) ? 1 : 5;
        ASSERT_EQ(a.get(static_cast<unsigned short>(c)), want) << c;
    }
}

TYPED_TEST(CompactArrayTest, RangeSetEndsAtTheLastPosition) {
    TypeParam a(0);
    // The end is inclusive and is the highest 16-bit value, where a 16-bit loop counter would wrap
    // instead of passing it.
    a.set(0xFFF0, 0xFFFF, 3);
    a.set(0x10, 0x0F, 4);  // start > end: nothing
    EXPECT_EQ(a.get(0xFFFF), 3);
    EXPECT_EQ(a.get(0xFFF0), 3);
    EXPECT_EQ(a.get(0xFFEF), 0);
    EXPECT_EQ(a.get(0x10), 0);
    EXPECT_EQ(a.get(0x0F), 0);
}

TYPED_TEST(CompactArrayTest, CompactingTwiceDoesNothing) {
    TypeParam a(2);
    a.set(0x1234, 7);
    a.compact(1);
    auto* values = a.getArray();
    int count = a.getCount();
    a.compact(1);
    // An unchanged pointer shows that the second call did not even rebuild the storage.
    EXPECT_EQ(a.getArray(), values);
    EXPECT_EQ(a.getCount(), count);
}

TYPED_TEST(CompactArrayTest, CycleIsLimitedToOneThrough128) {
    typedef ValueOf<TypeParam> Value;
    std::mt19937 rng(7);
    std::vector<Value> plain = randomPlain<Value>(rng, 2);
    // Each pair holds an out-of-range cycle and the limit it should be clamped to; both must give
    // identical index and value arrays.
    const unsigned pairs[][2] = {{0, 1}, {1000, 128}};
    for (const auto& pair : pairs) {
        TypeParam a(0), b(0);
        fill(a, plain);
        fill(b, plain);
        a.compact(pair[0]);
        b.compact(pair[1]);
        ASSERT_EQ(a.getCount(), b.getCount());
        EXPECT_TRUE(std::equal(a.getIndex(), a.getIndex() + 512, b.getIndex()));
        EXPECT_TRUE(std::equal(a.getArray(), a.getArray() + a.getCount(), b.getArray()));
    }
}

// A cycle that does not divide 128 leaves gaps between unmatched blocks; when the placed
// values would outgrow the expanded form, the array stays expanded and unchanged.
TYPED_TEST(CompactArrayTest, UnevenCycleOverIncompressibleDataStaysExpanded) {
    typedef ValueOf<TypeParam> Value;
    std::mt19937 rng(99);
    std::vector<Value> plain = randomPlain<Value>(rng, 3);
    TypeParam a(0);
    fill(a, plain);
    // With nothing to share, each block goes to the next multiple of 100. The first takes 0 to
    // 127, the second starts at 200 and the third at 400, so 512 blocks would need far more than
    // 65536 values.
    a.compact(100);
    EXPECT_FALSE(a.isCompacted());
    EXPECT_FALSE(a.isBogus());
    EXPECT_EQ(a.getCount(), 65536);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), a.getArray()));
    a.compact(128);  // block boundaries only: fits, nothing shared
    EXPECT_TRUE(a.isCompacted());
    // The count equals that of the expanded form, so only isCompacted can tell the two states
    // apart.
    EXPECT_EQ(a.getCount(), 65536);
    expectSameLookups(a, plain);
}

TYPED_TEST(CompactArrayTest, CopiesAreDeep) {
    TypeParam a(1);
    a.set(0x0100, 0x01FF, 2);
    a.compact(1);
    a.expand();
    TypeParam copy(a);
    ASSERT_EQ(copy.getCount(), 65536);
    EXPECT_NE(copy.getArray(), a.getArray());
    EXPECT_TRUE(std::equal(a.getArray(), a.getArray() + 65536, copy.getArray()));
    EXPECT_FALSE(copy.isBogus());

    a.compact(1);
    TypeParam assigned(9);
    // The target starts expanded and the source is compacted, so assignment must replace the state
    // and the size as well as the values.
    assigned = a;
    EXPECT_TRUE(assigned.isCompacted());
    EXPECT_EQ(assigned.getCount(), a.getCount());
    // This set also expands the source, so a shared index or value array would show up in the
    // copy.
    a.set(0x0150, 3);  // the copy keeps its own values
    EXPECT_EQ(assigned.get(0x0150), 2);
    // Self-assignment must not release the arrays before copying from them.
    assigned = assigned;
    EXPECT_EQ(assigned.get(0x0150), 2);
    EXPECT_EQ(assigned.get(0x0250), 1);
}

TYPED_TEST(CompactArrayTest, TakesArraysOverAsTheyAre) {
    typedef ValueOf<TypeParam> Value;
    unsigned short* index = new unsigned short[512];
    // Block starts alternate between 0 and 1, so the highest position read is 1 + 127 = 128, and
    // 129 values are exactly enough.
    Value* values = new Value[129];
    for (int i = 0; i < 129; ++i) values[i] = static_cast<Value>(i % 100);
    for (int i = 0; i < 512; ++i) index[i] = static_cast<unsigned short>(i % 2);
    TypeParam a(index, values, 129);
    EXPECT_TRUE(a.isCompacted());
    EXPECT_EQ(a.getArray(), values);
    EXPECT_EQ(a.get(0x0000), 0);
    EXPECT_EQ(a.get(0x0080), 1);
    // 0xFF is offset 127 in block 1, which starts at 1. That gives element 128, and 128 % 100 =
    // 28.
    EXPECT_EQ(a.get(0x00FF), 28);
    EXPECT_EQ(a.get(0x0105), 5);
    a.setCount(65536);
    EXPECT_EQ(a.getCount(), 65536);
}

TYPED_TEST(CompactArrayTest, FindsTheFirstOverlap) {
    TypeParam a(0);
    a.set(0x0000, 0x007F, 4);
    a.set(0x0040, 0x007F, 6);   // block 0: 64 x 4, 64 x 6
    a.set(0x0080, 0x00FF, 6);   // block 1: 128 x 6
    // An identity order: entry i names position i, so the first 128 entries describe block 0 as
    // already placed.
    unsigned short order[256];
    for (int i = 0; i < 256; ++i) order[i] = static_cast<unsigned short>(i);
    // Block 1 is all 6 and the placed values are 6 from position 64 on. At 64 the remaining 64
    // values match, and any earlier start would meet a 4.
    EXPECT_EQ(a.findOverlappingPosition(0x80, order, 128, 1), 64);
    // Only multiples of 3 are tried, and 66 is the first one at or above 64.
    EXPECT_EQ(a.findOverlappingPosition(0x80, order, 128, 3), 66);
    EXPECT_EQ(a.findOverlappingPosition(0x80, order, 128, 128), 128);
    // Positions 100 to 127 hold 6, so the block overlaps the last 28 placed values.
    EXPECT_EQ(a.findOverlappingPosition(0x80, order, 128, 100), 100);
    a.set(0x0080, 0x00FF, 7);   // block 1 matches nothing: the first multiple at or above size
    // Starts 0 and 100 both meet values other than 7, so the block goes past the 128 placed values
    // to 200, leaving a gap of 72.
    EXPECT_EQ(a.findOverlappingPosition(0x80, order, 128, 100), 200);
    EXPECT_EQ(a.findOverlappingPosition(0x80, order, 128, 1), 128);
}

}  // namespace
