// Unicode: properties of single units (edge cases, display widths of every unit, table
// creation under concurrency) and the operations on unit arrays.
#include "Unicode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The meaning of want depends on the test that holds the table: a category number, a direction
// number or a width class.
struct UnitCase {
    unsigned short c;
    int want;
};

// The first rows give one unit for each category number from 0 to 27, in the order of the numbers.
// The last row adds units whose number is easy to get wrong, such as 0x00AB and 0x00BB, which
// count as opening (20) and closing (21) punctuation.
TEST(UnicodeProperties, CategoriesOfTheNumberingExamples) {
    const UnitCase cases[] = {
        {0x0378, 0}, {0x0041, 1},  {0x0061, 2},  {0x01C5, 3},  {0x02B0, 4},  {0x05D0, 5},
        {0x0300, 6}, {0x20DD, 7},  {0x0903, 8},  {0x0030, 9},  {0x2160, 10}, {0x00B2, 11},
        {0x0020, 12}, {0x2028, 13}, {0x2029, 14}, {0x0009, 15}, {0x200E, 16}, {0xE000, 17},
        {0xD800, 18}, {0x002D, 19}, {0x00AD, 19}, {0x0028, 20}, {0x0029, 21}, {0x005F, 22},
        {0x0021, 23}, {0x002B, 24}, {0x0024, 25}, {0x005E, 26}, {0x00A9, 27},
        // not yet in Unicode 2.0: the euro sign, the object replacement character
        {0x20AC, 0}, {0xFFFC, 0}, {0xFFFF, 0}, {0x4E00, 5}, {0xAC00, 5}, {0x00AB, 20}, {0x00BB, 21},
    };
    for (const UnitCase& k : cases) EXPECT_EQ(Unicode::getType(k.c), k.want) << std::hex << k.c;
}

// Each direction number from 0 to 10 occurs at least once. Some neighbours differ on purpose: tab
// is 8 while line feed and carriage return are 10, and the combining mark 0x0300 has the strong
// left-to-right value 0.
TEST(UnicodeProperties, Directions) {
    const UnitCase cases[] = {
        {0x002F, 3}, {0x002B, 4}, {0x000A, 10}, {0x0009, 8}, {0x0041, 0}, {0x0300, 0},
        {0x05D0, 1}, {0x0627, 1}, {0x0030, 2}, {0x002E, 3}, {0x002D, 4}, {0x0023, 4},
        {0x0024, 4}, {0x0025, 4}, {0x00B0, 4}, {0x0660, 5}, {0x002C, 6}, {0x003A, 6},
        {0x2028, 7}, {0x2029, 7}, {0x0020, 9}, {0x00A0, 9}, {0x0021, 10}, {0x000D, 10},
        {0x0000, 10}, {0x202A, 10}, {0x202E, 10}, {0x0378, 10}, {0x200F, 1},
    };
    for (const UnitCase& k : cases) EXPECT_EQ(Unicode::characterDirection(k.c), k.want) << std::hex << k.c;
}

// The mappings are not inverses of each other. 0x03C2 goes up to 0x03A3, but 0x03A3 comes down to
// 0x03C3. For the digraphs, the title form 0x01C5 is its own upper case, and its lower case is
// 0x01C4, not 0x01C6. A unit without a mapping, such as 0x0031, is returned unchanged.
TEST(UnicodeProperties, CaseMapping) {
    struct Case {
        // A plain function pointer lets one table drive the lower, upper and title case functions,
        // since they share a signature.
        unsigned short (*op)(unsigned short);
        unsigned short c, want;
    };
    const Case cases[] = {
        {Unicode::toLowerCase, 0x0041, 0x0061}, {Unicode::toLowerCase, 0x01C4, 0x01C5},
        {Unicode::toLowerCase, 0x01C5, 0x01C4}, {Unicode::toUpperCase, 0x01C5, 0x01C5},
        {Unicode::toTitleCase, 0x01C6, 0x01C5}, {Unicode::toUpperCase, 0x00DF, 0x00DF},
        {Unicode::toUpperCase, 0x00B5, 0x00B5}, {Unicode::toUpperCase, 0x0061, 0x0041},
        {Unicode::toUpperCase, 0x00FF, 0x0178}, {Unicode::toLowerCase, 0x0178, 0x00FF},
        {Unicode::toUpperCase, 0x03C2, 0x03A3}, {Unicode::toLowerCase, 0x03A3, 0x03C3},
        {Unicode::toLowerCase, 0x0130, 0x0069}, {Unicode::toUpperCase, 0x0131, 0x0049},
        {Unicode::toUpperCase, 0x01C6, 0x01C4}, {Unicode::toUpperCase, 0x01C9, 0x01C7},
        {Unicode::toLowerCase, 0x01C8, 0x01C7}, {Unicode::toLowerCase, 0x01CB, 0x01CA},
        {Unicode::toLowerCase, 0x01F2, 0x01F1}, {Unicode::toLowerCase, 0x1F88, 0x1F88},
        {Unicode::toTitleCase, 0x01C7, 0x01C8}, {Unicode::toTitleCase, 0x01CC, 0x01CB},
        {Unicode::toTitleCase, 0x01F1, 0x01F2}, {Unicode::toTitleCase, 0x0062, 0x0042},
        {Unicode::toLowerCase, 0x2160, 0x2160}, {Unicode::toUpperCase, 0x0031, 0x0031},
        {Unicode::toUpperCase, 0xFF41, 0xFF21},
    };
    for (const Case& k : cases) EXPECT_EQ(k.op(k.c), k.want) << std::hex << k.c;
}

TEST(UnicodeProperties, Predicates) {
    EXPECT_FALSE(Unicode::isPrintable(0xE000));
    EXPECT_TRUE(Unicode::isPrintable(0x0041));
    // The paragraph separator counts as printable, unlike the tab and the private-use unit beside
    // it.
    EXPECT_TRUE(Unicode::isPrintable(0x2029));
    EXPECT_FALSE(Unicode::isPrintable(0x0009));
    EXPECT_FALSE(Unicode::isDefined(0x0378));
    // This is 0x0374, a defined unit just below the unassigned 0x0378.
    EXPECT_TRUE(Unicode::isDefined(0x0378 - 4));
    EXPECT_TRUE(Unicode::isLetter(0x02B0));
    EXPECT_FALSE(Unicode::isLetter(0x0030));
    // The result is compared with 1, so another nonzero value would fail here.
    EXPECT_EQ(Unicode::isDigit(0x0660), 1);
    EXPECT_TRUE(Unicode::isSpaceChar(0x2028));
    // Tab has category 15, a control, and so is no space character, while 0x2028 with category 13
    // is one.
    EXPECT_FALSE(Unicode::isSpaceChar(0x0009));
    EXPECT_TRUE(Unicode::isControl(0x200E));
    // 0x2028 is both a space character and a control, so the two predicates overlap and must not
    // be treated as exclusive.
    EXPECT_TRUE(Unicode::isControl(0x2028));
    EXPECT_TRUE(Unicode::isBaseForm(0x0903));
    EXPECT_FALSE(Unicode::isBaseForm(0x0021));
    // The dollar sign and the underscore may start a Java identifier. The Unicode rules refuse the
    // underscore as a start and the dollar sign even as a later part.
    EXPECT_TRUE(Unicode::isJavaIdentifierStart(0x0024));
    EXPECT_TRUE(Unicode::isJavaIdentifierStart(0x005F));
    EXPECT_FALSE(Unicode::isUnicodeIdentifierStart(0x005F));
    EXPECT_TRUE(Unicode::isJavaIdentifierPart(0x0024));
    EXPECT_FALSE(Unicode::isUnicodeIdentifierPart(0x0024));
    EXPECT_TRUE(Unicode::isUnicodeIdentifierPart(0x0007));  // ignorable
    EXPECT_TRUE(Unicode::isUnicodeIdentifierPart(0x2160));
    // These are mostly the first and last units of the ignorable ranges, for example 0x000E and
    // 0x001B. The second list holds units just outside them, such as 0x000D and 0x001C, so a limit
    // that is off by one fails in one of the two loops.
    const unsigned short ignorable[] = {0x0000, 0x0008, 0x000E, 0x001B, 0x007F, 0x009F,
                                        0x200A, 0x200F, 0x206A, 0x206F, 0xFEFF};
    for (unsigned short c : ignorable) EXPECT_TRUE(Unicode::isIdentifierIgnorable(c)) << std::hex << c;
    const unsigned short notIgnorable[] = {0x0009, 0x000D, 0x001C, 0x0020, 0x00A0, 0x2009, 0x2010,
                                           0x2069, 0x2070, 0xFEFE};
    for (unsigned short c : notIgnorable) EXPECT_FALSE(Unicode::isIdentifierIgnorable(c)) << std::hex << c;
}

// Width 3 is a class, not a number of cells. UnicodeString::numDisplayCells counts 0x2026, which
// has this class, as 1 or 2 cells depending on its last argument.
TEST(UnicodeProperties, CellWidthEdgeCases) {
    const UnitCase cases[] = {{0x0041, 1}, {0x3042, 2}, {0x2026, 3}, {0x0300, 0}, {0xFFF0, 0},
                              {0x1100, 2}, {0x1160, 0}, {0xAC00, 2}, {0xFF21, 2}, {0xFF61, 1},
                              {0xE000, 3}, {0x0009, 0}, {0x0378, 0}};
    for (const UnitCase& k : cases) EXPECT_EQ(Unicode::getCellWidth(k.c), k.want) << std::hex << k.c;
}

// Every unit: width 0 for the zero-width categories, else the class of its range.
TEST(UnicodeProperties, CellWidthOfEveryUnit) {
    // The two arrays run in parallel: range i begins at starts[i], ends just before starts[i + 1]
    // and has width classes[i]. The last range ends at 0xFFFF. For example, 0x3042 lies in the
    // range from 0x3000, whose class is 2.
    const unsigned starts[] = {0x0000, 0x1100, 0x1160, 0x1E00, 0x2000, 0x3000, 0xD800, 0xF900,
                               0xFB00, 0xFE30, 0xFE70, 0xFF00, 0xFF60, 0xFFE0, 0xFFE8, 0xFFF0};
    const int classes[] = {1, 2, 0, 1, 3, 2, 3, 2, 1, 2, 1, 2, 1, 2, 1, 0};
    int range = 0;
    // The counter is wider than a unit, because an unsigned short would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        // The starts ascend strictly and c grows by one, so one step per unit is enough. The bound
        // is tested first, which keeps the last range from reading past the array.
        if (range + 1 < 16 && starts[range + 1] == c) ++range;
        int t = Unicode::getType(static_cast<unsigned short>(c));
        // Category beats range: 0x0300 lies in a range of class 1 but has category 6, so its width
        // is 0. Category 8, the spacing marks, is left out and keeps the class of its range.
        bool zero = t == 0 || t == 6 || t == 7 || t == 13 || t == 14 || t == 15 || t == 16;
        // An assertion stops at the first wrong unit, where an expectation could print thousands
        // of failures for one shifted range.
        ASSERT_EQ(Unicode::getCellWidth(static_cast<unsigned short>(c)), zero ? 0 : classes[range])
            << std::hex << c;
    }
}

// The generated tables are in the form CompactArray::compact(1) gives their expansion.
TEST(UnicodeProperties, GeneratedTablesAreCompactedWithCycleOne) {
    // The initial values do not matter for the result, because the loop sets all 65536 units
    // before compacting.
    CompactByteArray categories(0), directions(0);
    CompactShortArray partners(0);
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        unsigned short u = static_cast<unsigned short>(c);
        // The lookup has two stages: the upper nine bits choose a block of 128 units, and the
        // lower seven the place in it. For 0x0378 the block is 6 and the place 0x78.
        categories.set(u, Unicode::values[Unicode::indicies[c >> 7] + (c & 0x7F)]);
        directions.set(u, Unicode::fCharDirValues[Unicode::fCharDirIndices[c >> 7] + (c & 0x7F)]);
        partners.set(u, Unicode::caseValues[Unicode::caseIndex[c >> 7] + (c & 0x7F)]);
    }
    // Compacting comes after the last set, since the comparison below is with the finished compact
    // form and not with the expanded data.
    categories.compact(1);
    directions.compact(1);
    partners.compact(1);
    // The counts are asserted before the arrays are compared, because std::equal takes its length
    // from the library's table and would read past a shorter compacted array.
    ASSERT_EQ(categories.getCount(), Unicode::offsetCount);
    ASSERT_EQ(directions.getCount(), Unicode::fCharDirCount);
    ASSERT_EQ(partners.getCount(), Unicode::caseCount);
    // There are 512 index entries, one for each block of 128 units. Equal indexes show that the
    // blocks were merged in the same way, which equal lookups alone would not show.
    EXPECT_TRUE(std::equal(Unicode::indicies, Unicode::indicies + 512, categories.getIndex()));
    EXPECT_TRUE(std::equal(Unicode::values, Unicode::values + Unicode::offsetCount, categories.getArray()));
    EXPECT_TRUE(std::equal(Unicode::fCharDirIndices, Unicode::fCharDirIndices + 512, directions.getIndex()));
    EXPECT_TRUE(std::equal(Unicode::caseIndex, Unicode::caseIndex + 512, partners.getIndex()));
    EXPECT_TRUE(std::equal(Unicode::caseValues, Unicode::caseValues + Unicode::caseCount, partners.getArray()));
}

// Run alone (one process per test), so the threads race to make the tables.
TEST(UnicodeProperties, FirstLookupsFromManyThreads) {
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so it never reallocates under them,
    // and each thread writes only its own element.
    std::vector<int> sums(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The number t is captured by value because the loop changes it while earlier threads may
        // still be starting.
        threads.emplace_back([t, &sums] {
            int sum = 0;
            for (unsigned c = 0; c < 0x3000; ++c) {
                unsigned short u = static_cast<unsigned short>(c);
                // The sum fits a 32-bit int: 0x3000 is 12288 units, and 12288 times 0xFFFF is
                // about 805 million, with the small category and direction numbers adding little.
                sum += Unicode::getType(u) + Unicode::characterDirection(u) + Unicode::toUpperCase(u);
            }
            sums[t] = sum;
        });
    }
    // Joining comes before the sums are read, and a thread that is still joinable when destroyed
    // would end the program.
    for (auto& thread : threads) thread.join();
    // This shows only that the threads agree with each other; the other tests check the values
    // themselves.
    for (int t = 1; t < 8; ++t) EXPECT_EQ(sums[t], sums[0]);
}

// ---------------------------------------------------------------- unit arrays

std::vector<unsigned short> units(const char* text) {
    std::vector<unsigned short> out;
    // The cast to unsigned char keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending it
    // to 0xFFE9. No terminating zero is added, so callers that need one append it.
    for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
    return out;
}

// The results must be exactly -1, 0 or 1, not just of the right sign. A proper prefix sorts first,
// and "ABC" sorts before "abc" because 0x41 is less than 0x61.
TEST(UnicodeArrays, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int exact, ignoringCase;
    };
    const Case cases[] = {
        {"ab", "abc", -1, -1}, {"abc", "ab", 1, 1}, {"ABC", "abc", -1, 0}, {"abd", "abc", 1, 1},
        {"", "", 0, 0},        {"", "a", -1, -1},  {"b", "A", 1, 1},      {"abc", "abc", 0, 0},
    };
    for (const Case& k : cases) {
        auto a = units(k.a), b = units(k.b);
        int la = static_cast<int>(a.size()), lb = static_cast<int>(b.size());
        EXPECT_EQ(Unicode::compare(a.data(), la, b.data(), lb), k.exact) << k.a << " " << k.b;
        EXPECT_EQ(Unicode::compareIgnoreCase(a.data(), la, b.data(), lb), k.ignoringCase) << k.a << " " << k.b;
        // File names are compared with regard to case here, so "ABC" against "abc" gives -1 and
        // not 0.
        EXPECT_EQ(Unicode::fileNameCompare(a.data(), la, b.data(), lb), k.exact);
    }
}

// For indexOf, from is the lowest start allowed; for lastIndexOf it is the highest, itself
// included. In "abcabc", "bc" from 2 is found at 4 going forward and at 1 going back. A from
// beyond the text is harmless, a negative one finds nothing going back, and an empty pattern is
// not found at all.
TEST(UnicodeArrays, IndexOfAndLastIndexOf) {
    struct Case {
        const char* s;
        int len;  // -1: the whole text
        const char* pat;
        int from, first, last;
    };
    const Case cases[] = {
        {"abcabc", -1, "bc", 0, 1, -1}, {"abcabc", -1, "bc", 2, 4, 1}, {"abcabc", -1, "bc", 5, -1, 4},
        {"abcabc", -1, "bc", 6, -1, 4}, {"abcabc", -1, "bc", 99, -1, 4}, {"abcabc", -1, "x", 0, -1, -1},
        {"abcabc", 5, "bc", 2, -1, 1},  {"abcabc", -1, "abcabcd", 0, -1, -1}, {"", 0, "a", 0, -1, -1},
        {"aaa", -1, "aa", 0, 0, 0},      {"aaa", -1, "aa", 9, -1, 1}, {"abc", -1, "c", -5, 2, -1},
        {"abc", -1, "", 0, -1, -1},
    };
    for (const Case& k : cases) {
        auto s = units(k.s), pat = units(k.pat);
        // With a zero appended, data() points to a real unit even for an empty text. The lengths
        // below leave that zero out.
        s.push_back(0);
        pat.push_back(0);
        int len = k.len < 0 ? static_cast<int>(s.size()) - 1 : k.len;
        int patLen = static_cast<int>(pat.size()) - 1;
        SCOPED_TRACE(testing::Message() << k.s << "/" << len << " " << k.pat << " from " << k.from);
        EXPECT_EQ(Unicode::indexOf(s.data(), len, pat.data(), patLen, k.from), k.first);
        EXPECT_EQ(Unicode::lastIndexOf(s.data(), len, pat.data(), patLen, k.from), k.last);
    }
}

TEST(UnicodeArrays, LengthCopyAppendSearch) {
    auto s = units("hello");
    s.push_back(0);
    EXPECT_EQ(Unicode::length(s.data()), 5);
    EXPECT_EQ(Unicode::length(nullptr), 0);

    // The copy is a separate buffer that the caller gives back with release. Comparing six units
    // of a five-unit text includes the terminating zero.
    unsigned short* c = Unicode::copy(s.data());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, s.data());
    EXPECT_EQ(Unicode::compare(c, 6, s.data(), 6), 0);
    Unicode::release(c);
    // Copying null gives a new empty string, not null, so its result needs a release too.
    unsigned short* empty = Unicode::copy(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    Unicode::release(empty);
    Unicode::release(nullptr);

    EXPECT_EQ(Unicode::strchr(s.data(), 5, 'l'), s.data() + 2);
    EXPECT_EQ(Unicode::strrchr(s.data(), 5, 'l'), s.data() + 3);
    EXPECT_EQ(Unicode::strchr(s.data(), 0, 'h'), nullptr);
    EXPECT_EQ(Unicode::strrchr(s.data(), 0, 'h'), nullptr);
    EXPECT_EQ(Unicode::strchr(s.data(), 5, 'z'), nullptr);
    // The length limits the search: within the first two units, "he", there is no l, although the
    // text has two further on.
    EXPECT_EQ(Unicode::strrchr(s.data(), 2, 'l'), nullptr);

    auto w = units(" world");
    // The second text has no terminating zero, so appendString has to rely on the length it is
    // given and to terminate the result itself.
    unsigned short* joined = Unicode::appendString(s.data(), 5, w.data(), 6);
    ASSERT_NE(joined, nullptr);
    auto want = units("hello world");
    EXPECT_EQ(Unicode::length(joined), 11);
    EXPECT_EQ(Unicode::compare(joined, 11, want.data(), 11), 0);
    Unicode::release(joined);
    // A null second text adds nothing even with a length of 4, whereas a null first text makes the
    // whole result null, as the last check shows.
    unsigned short* alone = Unicode::appendString(s.data(), 3, nullptr, 4);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(Unicode::length(alone), 3);
    Unicode::release(alone);
    EXPECT_EQ(Unicode::appendString(nullptr, 0, w.data(), 6), nullptr);
}

TEST(UnicodeArrays, CaseMappingInPlace) {
    auto s = units("MiXeD 1");
    Unicode::toUpperCase(s.data(), static_cast<int>(s.size()));
    EXPECT_EQ(s, units("MIXED 1"));
    // Only the first three units change. A count of zero or below, as in the next two calls,
    // changes nothing.
    Unicode::toLowerCase(s.data(), 3);
    EXPECT_EQ(s, units("mixED 1"));
    Unicode::toLowerCase(s.data(), 0);
    Unicode::toUpperCase(s.data(), -1);
    EXPECT_EQ(s, units("mixED 1"));
}

}  // namespace
