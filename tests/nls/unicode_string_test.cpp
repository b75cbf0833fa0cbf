// UnicodeString: storage and growth, the bogus state, comparison, search and the hash code.
#include "UnicodeString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "unicode_string_support.h"

namespace {

// The buffer of a string; a growth always allocates the new buffer while the old one is
// still alive, so a changed pointer means the string grew.
const unsigned short* bufferOf(const UnicodeString& s)
{
    // The conversion needs a spare unit for the NUL and grows a string that has none, so calling
    // this can itself move the buffer. Pointers are comparable only where the length is below the
    // capacity.
    return static_cast<const unsigned short*>(s);
}

TEST(UnicodeString, DefaultStringHasHashOneAndEmptyTextComputesOne) {
    UnicodeString empty;
    EXPECT_EQ(empty.length(), 0);
    EXPECT_FALSE(empty.inBogusState());
    EXPECT_EQ(empty.hashCode(), UnicodeString::kEmptyHashCode);
    // An empty text sums to 0, and a sum of 0 is stored as 1, so it agrees with the default
    // string's constant.
    UnicodeString fromBytes("");
    EXPECT_EQ(fromBytes.hashCode(), 1);
}

TEST(UnicodeString, CapacitiesFollowTheGrowthRule) {
    // An empty default string resized to 0 gets 64 units: 63 fit, 64 grow.
    UnicodeString s;
    s.resize(0);
    const unsigned short* first = bufferOf(s);
    ASSERT_NE(first, nullptr);
    s.resize(63);
    EXPECT_EQ(bufferOf(s), first);
    // Capacity 64 resized to 64 grows to 3 * 64 / 2 + 64 = 160 units.
    s.resize(64);
    const unsigned short* second = bufferOf(s);
    EXPECT_NE(second, first);
    // 159 units plus the NUL exactly fill the 160, so this is the longest text that stays in the
    // second buffer.
    s.resize(159);
    EXPECT_EQ(bufferOf(s), second);
    s.resize(160);
    EXPECT_NE(bufferOf(s), second);
    // Shrinking keeps the buffer.
    const unsigned short* third = bufferOf(s);
    s.resize(1);
    EXPECT_EQ(bufferOf(s), third);
    EXPECT_EQ(s.length(), 1);
}

TEST(UnicodeString, GrowthKeepsTheTextAndLeavesTheCallersBuffer) {
    unsigned short buffer[4] = {'a', 'b', 'c', 0};
    // Length 3 in a capacity of 4: the string works directly in the caller's array until it has to
    // grow.
    UnicodeString adopted(buffer, 3, 4);
    EXPECT_EQ(adopted.hashCode(), UnicodeString("abc").hashCode());
    adopted[0] = 'x';
    EXPECT_EQ(buffer[0], 'x');
    // The fourth unit would leave no room for the NUL in 4 units, so the string moves to a new
    // buffer. The 'x' written earlier moves along, while later writes no longer reach the caller's
    // array.
    adopted += static_cast<unsigned short>('d');
    adopted[1] = 'y';  // now in a buffer of the string's own
    EXPECT_EQ(buffer[1], 'b');
    EXPECT_EQ(narrow(adopted), "xycd");
}

TEST(UnicodeString, AppendingOneUnitAtATimeKeepsEveryUnit) {
    UnicodeString s;
    for (int i = 0; i < 5000; ++i) s += static_cast<unsigned short>(i);
    ASSERT_EQ(s.length(), 5000);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(s.unitAt(i), i);
    // Reads through unitAt are range-checked: the index equal to the length and a negative one
    // both give 0.
    EXPECT_EQ(s.unitAt(5000), 0);
    EXPECT_EQ(s.unitAt(-1), 0);
}

TEST(UnicodeString, CapacityAboveTheIntRangeMakesTheStringBogus) {
    // 3 * n / 2 + 64 leaves the 32-bit range for each of these lengths.
    const int lengths[] = {INT_MAX, 0x55555556, 0x55555554, -1};
    // The product must not be computed in wrapping 32-bit arithmetic: 3 * 0x55555556 is
    // 0x100000002, which would wrap to 2 and yield a capacity of only 65. 0x55555554 is the
    // subtler case, since 3 * n / 2 is 0x7FFFFFFE and only the added 64 passes INT_MAX.
    for (int length : lengths) {
        UnicodeString s("abc");
        s.resize(length);
        EXPECT_TRUE(s.inBogusState()) << length;
        EXPECT_EQ(s.length(), 0);
        EXPECT_EQ(bufferOf(s), nullptr);
        // Still bogus: growth is ignored, searches answer -1.
        s += UnicodeString("x");
        EXPECT_TRUE(s.inBogusState());
        // An ordinary string finds the empty pattern at 0, so -1 here comes from the bogus state
        // alone.
        EXPECT_EQ(s.indexOf(UnicodeString("")), -1);
        EXPECT_FALSE(s.startsWith(UnicodeString("")));
    }
}

TEST(UnicodeString, BogusStateSpreadsByCopyAndClearsByAssignment) {
    UnicodeString bogus("abc");
    bogus.setToBogus();
    EXPECT_EQ(bogus.hashCode(), 1);  // empty sum stored as 1
    UnicodeString copy(bogus);
    EXPECT_TRUE(copy.inBogusState());
    UnicodeString target("xyz");
    // The target's own text does not protect it: assignment takes over the bogus state, and only
    // assigning a string that is not bogus clears it.
    target = bogus;
    EXPECT_TRUE(target.inBogusState());
    target = UnicodeString("ok");
    EXPECT_FALSE(target.inBogusState());
    EXPECT_EQ(narrow(target), "ok");
}

TEST(UnicodeString, OrphanStorageHandsTheBufferOver) {
    UnicodeString s("abc");
    unsigned short* buffer = s.orphanStorage();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[2], 'c');
    // Ownership passed to the caller, who must free the buffer with delete[]. The string is
    // queried afterwards to show that it no longer depends on that memory.
    delete[] buffer;
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.hashCode(), 1);
}

TEST(UnicodeString, OutOfRangeMutableAccessGivesTheErrorUnit) {
    UnicodeString s("ab");
    unsigned short& unit = s[7];
    EXPECT_EQ(&unit, &UnicodeString::fgErrorChar);
    // The write lands in the shared static unit, not in the text. The next out-of-range access
    // must reset that unit to 0, or the 'q' would show up in s[-1].
    unit = 'q';
    EXPECT_EQ(s[-1], 0);
    EXPECT_EQ(narrow(s), "ab");
}

TEST(UnicodeString, ByteTextsWidenWithoutSignExtension) {
    // As a signed char 0xE9 is negative and would widen to 0xFFE9. The 'A' is written as \x41
    // because a plain A after \xE9 would be read as another hex digit of the same escape.
    UnicodeString s("\xE9\x41");
    EXPECT_EQ(unitsOf(s), (std::vector<unsigned short>{0x00E9, 0x0041}));
}

struct ByteCompareCase {
    const char16_t* string;
    const char* bytes;
    int compare;
    int compareIgnoreCase;
};

TEST(UnicodeString, CompareWithByteStrings) {
    const ByteCompareCase cases[] = {
        {u"abc", "abc", 0, 0},   {u"ab", "abc", -1, -1},  {u"abcd", "abc", 1, 1},
        {u"abc", "ABC", 1, 0},   {u"abcd", "ABC", 1, 1},  {u"\u00E9", "\xE9", 0, 0},
        {u"\u00E9", "\xC9", 1, 0}, {u"", "", 0, 0},       {u"b", "a\xFF", 1, 1},
    };
    // Results are exactly -1, 0 or 1, not just a sign. The first differing unit decides before the
    // length does, bytes count as 0 to 255, and ignoring case also folds the Latin-1 pair 0xE9 and
    // 0xC9.
    for (const ByteCompareCase& k : cases) {
        UnicodeString s = U(k.string);
        EXPECT_EQ(s.compare(k.bytes), k.compare) << k.bytes;
        EXPECT_EQ(s.compareIgnoreCase(k.bytes), k.compareIgnoreCase) << k.bytes;
    }
}

TEST(UnicodeString, CompareRangesAreUnsignedAndPinned) {
    UnicodeString a = U(u"x\uFFFFy");
    UnicodeString b = U(u"x\u0001y");
    // 0xFFFF must rank above 0x0001; compared as signed 16-bit values it would be -1 and rank
    // below.
    EXPECT_EQ(a.compare(0, 3, b, 0, 3), 1);
    EXPECT_EQ(b.compare(0, 3, a, 0, 3), -1);
    // A length past the end is cut to what is there, so both sides compare just "y". In the next
    // line the start -5 is pinned to 0, and the one unit compared is "x".
    EXPECT_EQ(a.compare(2, 100, b, 2, 100), 0);
    EXPECT_EQ(a.compare(-5, 1, b, 0, 1), 0);
    EXPECT_EQ(a.compareBetween(1, 3, a, 1, 3), 0);
    // compareBetween takes a start and an exclusive limit, not a length. The second units, 0xFFFF
    // and 0x0001, decide before the shorter range matters.
    EXPECT_EQ(a.compareBetween(0, 2, b, 0, 3), 1);
    EXPECT_TRUE(UnicodeString("abc") == UnicodeString("abc"));
    EXPECT_TRUE(UnicodeString("abc") != UnicodeString("abd"));
    EXPECT_EQ(UnicodeString("ABC").compareIgnoreCase(UnicodeString("abc")), 0);
}

struct SearchCase {
    const char* text;
    const char* pattern;
    int indexOf;
    int lastIndexOf;
};

TEST(UnicodeString, SearchFindsMatchesThatBeginInsideAPartialMatch) {
    const SearchCase cases[] = {
        {"aaab", "aab", 1, 1},   {"aab", "ab", 1, 1},       {"baaa", "baa", 0, 0},
        {"abcabc", "abc", 0, 3}, {"abc", "abcd", -1, -1},   {"abc", "x", -1, -1},
        {"abc", "", 0, 3},       {"aaaa", "aa", 0, 2},      {"abababb", "ababb", 2, 2},
    };
    // After a failed partial match the search must resume one unit after its start, not behind it.
    // In "abababb" the pattern "ababb" fails at index 4, yet the match begins at 2, inside the
    // units already compared.
    for (const SearchCase& k : cases) {
        UnicodeString text(k.text), pattern(k.pattern);
        EXPECT_EQ(text.indexOf(pattern), k.indexOf) << k.text << " " << k.pattern;
        EXPECT_EQ(text.lastIndexOf(pattern), k.lastIndexOf) << k.text << " " << k.pattern;
    }
}

TEST(UnicodeString, SearchWindows) {
    UnicodeString text("abcabcabc");
    EXPECT_EQ(text.indexOf(UnicodeString("abc"), 1), 3);
    EXPECT_EQ(text.indexOf(UnicodeString("abc"), 1, 4), -1);  // window bcab
    // The third argument is a window length, and a match must lie wholly inside: five units from 1
    // are "bcabc". The result still counts from the start of the text, hence 3 and not 2.
    EXPECT_EQ(text.indexOf(UnicodeString("abc"), 1, 5), 3);
    EXPECT_EQ(text.indexOf(UnicodeString("abc"), -4), 0);
    // A start past the end is pinned to the length, 9, where the empty pattern matches.
    EXPECT_EQ(text.indexOf(UnicodeString(""), 99), 9);
    // For lastIndexOf the position is an exclusive end: the match at 6 would end at 9, beyond 8,
    // so the one at 3 is the last.
    EXPECT_EQ(text.lastIndexOf(UnicodeString("abc"), 8), 3);
    EXPECT_EQ(text.lastIndexOf(UnicodeString("abc"), 6, 2), -1);  // window bc before 6
    EXPECT_EQ(text.lastIndexOf(UnicodeString("abc"), 6, 3), 3);
    EXPECT_EQ(text.lastIndexOf(UnicodeString("abc"), 100), 6);
    EXPECT_EQ(text.indexOf(static_cast<unsigned short>('c'), 3), 5);
    EXPECT_EQ(text.indexOf(static_cast<unsigned short>('c'), 3, 2), -1);
    EXPECT_EQ(text.lastIndexOf(static_cast<unsigned short>('a')), 6);
    EXPECT_EQ(text.lastIndexOf(static_cast<unsigned short>('a'), 6), 3);
    EXPECT_EQ(text.lastIndexOf(static_cast<unsigned short>('a'), 6, 2), -1);
    EXPECT_TRUE(text.startsWith(UnicodeString("abca")));
    EXPECT_TRUE(text.endsWith(UnicodeString("cabc")));
    EXPECT_TRUE(text.endsWith(UnicodeString("")));
    EXPECT_FALSE(UnicodeString("ab").startsWith(UnicodeString("abc")));
}

// The hash of the sampled units, as the sampling rule says.
std::uint32_t sampledHash(const std::vector<unsigned short>& units, int step)
{
    // Unsigned arithmetic makes the overflow wrap modulo 2^32, where a signed sum would be
    // undefined behaviour.
    std::uint32_t h = 0;
    for (size_t i = 0; i < units.size(); i += step) h = h * 37u + units[i];
    return h == 0 ? 1 : h;
}

TEST(UnicodeString, HashSamplesLongStrings) {
    // Each step here equals length / 64 rounded down: 127 gives 1, 128 gives 2, 200 gives 3 and
    // 1000 gives 15.
    struct { int length; int step; } cases[] = {{127, 1}, {128, 2}, {200, 3}, {1000, 15}};
    for (auto k : cases) {
        std::vector<unsigned short> units(k.length);
        for (int i = 0; i < k.length; ++i) units[i] = static_cast<unsigned short>(0x4E00 + i * 7);
        UnicodeString s(units.data(), k.length);
        EXPECT_EQ(static_cast<std::uint32_t>(s.hashCode()), sampledHash(units, k.step)) << k.length;
        // A unit between two samples does not count; a sampled one does.
        int before = s.hashCode();
        // With step 1 the unit at index 1 is itself sampled, so there is no unit between samples
        // to change.
        if (k.step > 1) {
            s[1] = 0x0041;
            EXPECT_EQ(s.hashCode(), before) << k.length;
        }
        // This is the second sample. Changing it must change the hash, because a nonzero 16-bit
        // difference times a power of the odd 37 is never 0 modulo 2^32. It also requires that
        // access through [] drops a hash stored earlier.
        s[k.step] = 0x0041;
        EXPECT_NE(s.hashCode(), before) << k.length;
    }
}

TEST(UnicodeString, HashWrapsInUnsigned32Bits) {
    // Long enough for h * 37 to pass 2^32 many times.
    std::vector<unsigned short> units(100, 0xFFFF);
    UnicodeString s(units.data(), 100);
    EXPECT_EQ(static_cast<std::uint32_t>(s.hashCode()), sampledHash(units, 1));
    EXPECT_EQ(s.hashCode(), UnicodeString(s).hashCode());
}

TEST(UnicodeString, ConversionOperatorTerminatesAndResetsTheHash) {
    unsigned short buffer[3] = {'a', 'b', 'c'};
    // Length and capacity are both 3, so a NUL written in place would fall outside the caller's
    // array.
    UnicodeString full(buffer, 3, 3);
    const unsigned short* units = full;
    ASSERT_NE(units, buffer);  // no room for the NUL: the string grew
    EXPECT_EQ(units[3], 0);
    EXPECT_EQ(full.length(), 3);
    EXPECT_EQ(UnicodeString::lengthOf(units), 3);
}

TEST(UnicodeString, StaticLengthsAndCopies) {
    // The casts pick the overload, since a bare nullptr would fit both pointer types. Null counts
    // as length 0.
    EXPECT_EQ(UnicodeString::lengthOf(static_cast<const unsigned short*>(nullptr)), 0);
    EXPECT_EQ(UnicodeString::lengthOf(static_cast<const char*>(nullptr)), 0);
    unsigned short units[6] = {1, 2, 3, 4, 5, 6};
    // Source and target overlap with the target higher, so the units must be moved from the end;
    // copying upwards would spread the first 1 over the whole range. The next copy overlaps the
    // other way and needs the opposite order.
    UnicodeString::copy(units, units + 1, 4);  // overlapping, forwards
    EXPECT_EQ((std::vector<unsigned short>(units, units + 6)),
              (std::vector<unsigned short>{1, 1, 2, 3, 4, 6}));
    UnicodeString::copy(units + 1, units, 4);
    EXPECT_EQ((std::vector<unsigned short>(units, units + 6)),
              (std::vector<unsigned short>{1, 2, 3, 4, 4, 6}));
    char bytes[2];
    const unsigned short wide[2] = {0x1241, 0x00E9};
    // Narrowing keeps only the low byte, so 0x1241 becomes 0x41, 'A'.
    UnicodeString::copy(wide, bytes, 2);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xE9);
}

}  // namespace
