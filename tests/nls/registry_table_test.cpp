// TRegistry, TRegistryEntry and TRegistryEnumeration: hashing, shadowing, key matching
// and enumeration order.
#include "convert/TRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the registry table through entries that carry one or two keys and a number to recognise
// them by. The tests add entries made with new and do not delete them, because the table owns them
// and deletes them in its destructor. Lookups and walks return the base type, which idOf turns
// back into a number, so a test can tell which of several entries with equal keys was found.
class Entry : public TRegistryEntry {
public:
    // A null second key differs from an empty one, but a std::string cannot hold null, so the flag
    // keeps that difference.
    Entry(const char* k1, const char* k2, int id, int* destroyed = nullptr)
        : fK1(k1), fK2(k2 ? k2 : ""), fHasK2(k2 != nullptr), fId(id), fDestroyed(destroyed)
    {
    }
    ~Entry() override
    {
        if (fDestroyed)
            ++*fDestroyed;
    }
    const char* GetFirstKey() override { return fK1.c_str(); }
    const char* GetSecondKey() override { return fHasK2 ? fK2.c_str() : nullptr; }
    int id() const { return fId; }

private:
    std::string fK1, fK2;
    bool fHasK2;
    int fId;
    int* fDestroyed;
};

// The cast is valid because the tables here hold nothing but Entry objects. Ids start at 0, so -1
// can stand for no entry.
int idOf(TRegistryEntry* e) { return e ? static_cast<Entry*>(e)->id() : -1; }

TEST(RegistryTable, HashAddsSignedBytesWithLowerCaseLettersAsUpperCase)
{
    EXPECT_EQ(TRegistry::Hash(nullptr), 0u);
    EXPECT_EQ(TRegistry::Hash(""), 0u);
    EXPECT_EQ(TRegistry::Hash("ab"), static_cast<unsigned>('A' + 'B'));
    EXPECT_EQ(TRegistry::Hash("aB1"), TRegistry::Hash("Ab1"));
    // The byte counts as -1, which as an unsigned value is the largest one. Bucket selection has
    // to cope with such sums.
    EXPECT_EQ(TRegistry::Hash("\xFF"), static_cast<unsigned>(-1));  // signed 8-bit value
}

TEST(RegistryTable, HighBytesLandInAValidBucket)
{
    TRegistry table;
    EXPECT_EQ(table.bucketCount(), 91);
    const char* names[] = {"\xFF\xFF\xFF", "\x80", "caf\xC3\xA9", "\xE6\x97\xA5"};
    int id = 0;
    for (const char* n : names) {
        // A negative index would turn into a huge unsigned number, so this one bound covers both
        // ends.
        EXPECT_LT(table.BucketOf(n, n), 91u);
        ASSERT_TRUE(table.addEntry(new Entry(n, nullptr, id++)));
    }
    id = 0;
    for (const char* n : names)
        EXPECT_EQ(idOf(table.lookup(n, nullptr)), id++);
}

TEST(RegistryTable, LaterEntryShadowsEarlierAndBothAreCounted)
{
    TRegistry table;
    table.addEntry(new Entry("UTF-8", "ISO-10646-UCS-2", 1));
    // The keys differ from the first entry's only in case, so they count as equal: lookup finds
    // this later one, while the walk still meets both.
    table.addEntry(new Entry("utf-8", "iso-10646-ucs-2", 2));
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(idOf(table.lookup("Utf-8", "ISO-10646-ucs-2")), 2);
    std::set<int> seen;
    TRegistryEnumeration walk(&table);
    while (TRegistryEntry* e = walk.next())
        seen.insert(idOf(e));
    EXPECT_EQ(seen, (std::set<int>{1, 2}));
}

TEST(RegistryTable, SecondKeyMustBePresentOnBothSidesOrNeither)
{
    TRegistry table(7);
    table.addEntry(new Entry("one", nullptr, 1));
    table.addEntry(new Entry("two", "x", 2));
    table.addEntry(new Entry("three", "", 3));
    EXPECT_EQ(idOf(table.lookup("one", nullptr)), 1);
    EXPECT_EQ(table.lookup("one", "x"), nullptr);
    // An empty key hashes to 0 just like a missing one, so the entry is in the bucket searched and
    // must be rejected by comparing the keys.
    EXPECT_EQ(table.lookup("one", ""), nullptr);
    EXPECT_EQ(idOf(table.lookup("two", "X")), 2);
    EXPECT_EQ(table.lookup("two", nullptr), nullptr);
    EXPECT_EQ(idOf(table.lookup("three", "")), 3);  // empty second key: same bucket as none
    EXPECT_EQ(table.lookup("three", nullptr), nullptr);
    EXPECT_EQ(table.lookup(nullptr, nullptr), nullptr);
}

TEST(RegistryTable, EnumerationWalksBucketsInOrderAndChainsFromTheHead)
{
    TRegistry table(5);
    // "A" and "F" hash to 65 and 70: buckets 0 and 0; "B" to bucket 1.
    table.addEntry(new Entry("A", nullptr, 1));
    table.addEntry(new Entry("B", nullptr, 2));
    table.addEntry(new Entry("F", nullptr, 3));
    std::vector<int> order;
    TRegistryEnumeration walk(&table);
    while (TRegistryEntry* e = walk.next())
        order.push_back(idOf(e));
    // "F" was added after "A" and so heads the chain of bucket 0; bucket 1 follows with "B". A
    // finished walk keeps answering null.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(walk.next(), nullptr);

    TRegistry empty;
    TRegistryEnumeration none(&empty);
    EXPECT_EQ(none.next(), nullptr);
}

TEST(RegistryTable, DestructorDeletesEveryEntry)
{
    int destroyed = 0;
    {
        // All ten entries share one key and so one chain, which the destructor has to follow to
        // its end. The inner scope makes it run before the count is checked.
        TRegistry table(3);
        for (int i = 0; i < 10; ++i)
            table.addEntry(new Entry("same", nullptr, i, &destroyed));
    }
    EXPECT_EQ(destroyed, 10);
}

}  // namespace
