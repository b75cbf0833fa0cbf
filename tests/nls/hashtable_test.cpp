// Hashtable and its keys: sizes and growth, replacement with and without a value
// deleter, key classes, enumeration, termination when DELETED markers fill the table,
// and a model test against std::unordered_map.
#include "resources/Hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>

namespace {

int gDeleted = 0;
void countingDeleter(void*) { ++gDeleted; }

void* tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

TEST(Hashtable, LengthsOfTheConstructors) {
    struct Case { int initial; int length; };
    const Case cases[] = {{100, 67}, {18, 17}, {0, 17}, {132, 131}, {-5, 17}};
    for (const Case& c : cases)
        EXPECT_EQ(Hashtable(c.initial).length(), c.length) << c.initial;
    EXPECT_EQ(Hashtable().length(), 131);
    EXPECT_EQ(Hashtable(1, nullptr).length(), 131);
    EXPECT_EQ(Hashtable::leastGreaterPrimeIndex(16), 0);
    EXPECT_EQ(Hashtable::leastGreaterPrimeIndex(2147483647), 27);
}

TEST(Hashtable, GrowsOnThePutAfterTheHighWaterMark) {
    Hashtable t(1, nullptr);
    for (int i = 0; i < 66; ++i)
        t.put(new LongKey(i), tag(i + 1));
    EXPECT_EQ(t.length(), 131);
    t.put(new LongKey(66), tag(67));
    EXPECT_EQ(t.length(), 257);
    for (int i = 0; i < 67; ++i)
        EXPECT_EQ(t.get(LongKey(i)), tag(i + 1));
}

TEST(Hashtable, ReplaceAnswersOldValueOrPassesItToTheDeleter) {
    Hashtable plain;
    LongKey* first = new LongKey(5);
    EXPECT_EQ(plain.put(first, tag(1)), nullptr);
    LongKey second(5);
    EXPECT_EQ(plain.put(&second, tag(2)), tag(1));
    Hashtable::Enumeration e(plain);
    Hashkey* k = nullptr;
    void* v = nullptr;
    ASSERT_TRUE(e.nextElement(k, v));
    EXPECT_EQ(k, first);  // the stored key stays
    EXPECT_EQ(v, tag(2));
    delete first;

    gDeleted = 0;
    Hashtable owning(1, countingDeleter);
    EXPECT_EQ(owning.put(new LongKey(5), tag(1)), nullptr);
    EXPECT_EQ(gDeleted, 1);  // the deleter sees the old value also when it is null
    LongKey again(5);
    EXPECT_EQ(owning.put(&again, tag(2)), nullptr);
    EXPECT_EQ(gDeleted, 2);
    EXPECT_EQ(owning.remove(LongKey(5)), nullptr);
    EXPECT_EQ(gDeleted, 3);
    EXPECT_EQ(owning.remove(LongKey(5)), nullptr);
    EXPECT_EQ(gDeleted, 3);
}

TEST(Hashtable, KeyClassesAndNegativeKeys) {
    UnicodeStringKey empty{UnicodeString()};
    LongKey same(empty.hashCode());
    EXPECT_FALSE(empty == same);
    EXPECT_FALSE(same == empty);
    EXPECT_TRUE(UnicodeStringKey(UnicodeString("ab")) == UnicodeStringKey(UnicodeString("ab")));
    EXPECT_FALSE(UnicodeStringKey(UnicodeString("ab")) == UnicodeStringKey(UnicodeString("abc")));

    Hashtable t(1, nullptr);
    t.put(new UnicodeStringKey(UnicodeString()), tag(1));
    EXPECT_EQ(t.get(same), nullptr);
    t.put(new LongKey(-123456), tag(2));
    EXPECT_EQ(t.get(LongKey(-123456)), tag(2));
    EXPECT_EQ(t.get(LongKey(-123456 & 0x7fffffff)), nullptr);
}

TEST(Hashtable, NullValueIsAbsentAndDroppedByRehash) {
    Hashtable t(1, nullptr);
    LongKey* dropped = new LongKey(1000);
    t.put(dropped, nullptr);
    EXPECT_EQ(t.get(LongKey(1000)), nullptr);
    EXPECT_EQ(t.count(), 1);
    for (int i = 0; i < 67; ++i)
        t.put(new LongKey(i), tag(i + 1));
    EXPECT_EQ(t.length(), 257);
    EXPECT_EQ(t.count(), 67);  // the null-valued entry was not carried over
    delete dropped;            // and its key is left to its maker
}

TEST(Hashtable, EnumerationAndRemoveElement) {
    Hashtable empty;
    Hashtable::Enumeration* e = empty.createEnumeration();
    EXPECT_FALSE(e->hasMoreElements());
    EXPECT_EQ(e->removeElement(), nullptr);
    delete e;

    Hashtable t(1, nullptr);
    for (int i = 0; i < 10; ++i)
        t.put(new LongKey(i), tag(i + 1));
    Hashtable::Enumeration en(t);
    int seen = 0;
    Hashkey* k;
    void* v;
    while (en.hasMoreElements()) {
        ASSERT_TRUE(en.nextElement(k, v));
        EXPECT_EQ(v, tag(static_cast<const LongKey*>(k)->value() + 1));
        EXPECT_EQ(en.removeElement(), v);
        delete k;
        ++seen;
    }
    EXPECT_EQ(seen, 10);
    EXPECT_FALSE(en.nextElement(k, v));
    EXPECT_EQ(t.count(), 0);
}

// Insert-remove cycles of new keys turn every EMPTY slot into DELETED (removals never
// rebuild); searches for absent keys and inserts must still end and answer correctly.
TEST(Hashtable, SearchEndsWhenDeletedMarkersFillTheFreeSlots) {
    ASSERT_EQ(Hashtable(0).length(), 17);
    Hashtable small(0);
    for (int i = 0; i < 2000; ++i) {
        LongKey* k = new LongKey(i);
        small.put(k, tag(i + 1));
        EXPECT_EQ(small.remove(LongKey(i)), tag(i + 1));
        delete k;
    }
    EXPECT_EQ(small.length(), 17);
    EXPECT_EQ(small.count(), 0);
    for (int i = 5000; i < 5100; ++i)
        EXPECT_EQ(small.get(LongKey(i)), nullptr);
    LongKey* k = new LongKey(7);
    small.put(k, tag(8));
    EXPECT_EQ(small.get(LongKey(7)), tag(8));
    EXPECT_EQ(small.get(LongKey(9)), nullptr);
    small.remove(LongKey(7));
    delete k;
}

// Removing old keys and putting new ones keeps the live count steady while DELETED
// markers pile up; the table rebuilds itself at the same length before they take a
// quarter of it, so misses end at an EMPTY slot soon. The rebuild keeps every live entry
// (a null-valued one too), destroys no key and calls no value deleter.
TEST(Hashtable, ChurnKeepsDeletedMarkersBelowAQuarter)
{
    struct Case {
        int live;
        int rounds;
    };
    const Case cases[] = {{5, 2000}, {60, 5000}, {1000, 20000}};
    for (const Case& c : cases) {
        gDeleted = 0;
        Hashtable t(1, countingDeleter);
        for (int i = 0; i < c.live; ++i)
            t.put(new LongKey(i), tag(i + 1));
        LongKey* nullValued = new LongKey(-1);  // after the growth, which would drop it
        t.put(nullValued, nullptr);
        const int length = t.length();
        int worst = 0;
        for (int r = 0; r < c.rounds; ++r) {
            EXPECT_EQ(t.remove(LongKey(r)), nullptr);  // the deleter took the value
            t.put(new LongKey(r + c.live), tag(r + c.live + 1));
            worst = std::max(worst, t.deletedSlots());
        }
        EXPECT_LE(worst, length / 4) << c.live;
        EXPECT_EQ(t.length(), length) << c.live;
        EXPECT_EQ(t.count(), c.live + 1) << c.live;
        EXPECT_EQ(gDeleted, 1 + c.live + 2 * c.rounds) << c.live;  // puts and removes only
        for (int r = c.rounds; r < c.rounds + c.live; ++r)
            ASSERT_EQ(t.get(LongKey(r)), tag(r + 1)) << c.live;
        for (int r = 0; r < c.rounds; ++r)
            ASSERT_EQ(t.get(LongKey(r)), nullptr) << c.live;
        Hashtable::Enumeration e(t);
        Hashkey* k;
        void* v;
        bool sawNull = false;
        while (e.nextElement(k, v))
            sawNull = sawNull || k == nullValued;
        EXPECT_TRUE(sawNull) << c.live;
    }
}

// 100,000 random puts, gets and removes of LongKey and UnicodeStringKey with non-null
// values, checked against std::unordered_map after every step and by enumeration.
TEST(Hashtable, ModelAgainstUnorderedMap) {
    std::mt19937 rng(20261218);
    Hashtable t(1, nullptr);  // owns its keys
    std::unordered_map<std::string, int> model;
    auto makeKey = [](int n, std::string& name) -> Hashkey* {
        if (n % 2) {
            name = "L" + std::to_string(n - 1500);
            return new LongKey(n - 1500);
        }
        std::string text = "k" + std::to_string(n);
        name = "S" + text;
        return new UnicodeStringKey(UnicodeString(text.c_str()));
    };
    for (int step = 0; step < 100000; ++step) {
        int n = static_cast<int>(rng() % 3000);
        int op = static_cast<int>(rng() % 10);
        std::string name;
        Hashkey* key = makeKey(n, name);
        auto it = model.find(name);
        if (op < 5) {
            int value = static_cast<int>(rng() % 1000000) + 1;
            void* old = t.put(key, tag(value));
            if (it == model.end()) {
                ASSERT_EQ(old, nullptr);
                model[name] = value;
            } else {
                ASSERT_EQ(old, tag(it->second));
                it->second = value;
                delete key;  // an equal key was already stored
            }
        } else if (op < 8) {
            void* got = t.remove(*key);
            ASSERT_EQ(got, it == model.end() ? nullptr : tag(it->second));
            if (it != model.end())
                model.erase(it);
            delete key;
        } else {
            ASSERT_EQ(t.get(*key), it == model.end() ? nullptr : tag(it->second));
            delete key;
        }
        ASSERT_EQ(t.count(), static_cast<int>(model.size()));
    }
    Hashtable::Enumeration e(t);
    Hashkey* k;
    void* v;
    int seen = 0;
    while (e.nextElement(k, v)) {
        std::string name;
        if (k->getClassID() == &LongKey::fgClassID) {
            name = "L" + std::to_string(static_cast<LongKey*>(k)->value());
        } else {
            char* text = static_cast<UnicodeStringKey*>(k)->string().toCStringTruncate();
            name = std::string("S") + text;
            delete[] text;
        }
        auto it = model.find(name);
        ASSERT_NE(it, model.end()) << name;
        EXPECT_EQ(v, tag(it->second));
        ++seen;
    }
    EXPECT_EQ(seen, static_cast<int>(model.size()));
}

}  // namespace
