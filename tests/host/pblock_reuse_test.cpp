// Parameter blocks reuse freed blocks on each thread: contents never carry over, and every
// name and value stays a heap text a plug-in may take, free or replace itself.
#include "olapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Text lengths around and beyond every block size the threads keep.
const size_t kLengths[] = {0, 1, 15, 23, 24, 39, 40, 55, 56, 87, 88, 119, 120, 247, 248, 249, 1000, 70000};

std::string text(size_t len, char fill) { return std::string(len, fill); }

TEST(PblockReuse, TextsOfEverySizeKeepTheirContentsAcrossReuse)
{
    // Each round fills blocks freed by the round before, in the other order and with
    // other letters: every value must read back exactly as inserted.
    for (int round = 0; round < 4; ++round) {
        const char fill = static_cast<char>('a' + round);
        pblock *pb = INTpblock_create(4);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(pb->head, nullptr);
        EXPECT_EQ(pb->count, 0);
        std::vector<size_t> lengths(std::begin(kLengths), std::end(kLengths));
        if (round % 2)
            lengths.assign(std::rbegin(kLengths), std::rend(kLengths));
        for (size_t len : lengths) {
            std::string name = "n" + std::to_string(len) + text(len % 50, fill);
            ASSERT_NE(INTpblock_nvinsert(name.c_str(), text(len, fill).c_str(), pb), nullptr);
        }
        EXPECT_EQ(pb->count, static_cast<int>(lengths.size()));
        size_t i = 0;
        for (pb_entry *e = pb->head; e; e = e->next, ++i) {
            size_t len = lengths[i];
            EXPECT_EQ(e->param->name, "n" + std::to_string(len) + text(len % 50, fill));
            EXPECT_EQ(e->param->value, text(len, fill)) << "length " << len << " round " << round;
        }
        INTpblock_free(pb);
    }
}

TEST(PblockReuse, PluginMayTakeReplaceAndMoveEntriesWithTheSystemHeap)
{
    pblock *pb = INTpblock_create(4);
    pblock *other = INTpblock_create(4);
    for (size_t len : kLengths) {
        std::string name = "k" + std::to_string(len);
        INTpblock_nvinsert(name.c_str(), text(len, 'v').c_str(), pb);
    }
    // Take a value for keeps, free it later with the system heap.
    pb_param *taken = INTpblock_fr("k40", pb, 1);
    ASSERT_NE(taken, nullptr);
    char *kept = taken->value;
    taken->value = nullptr;
    INTparam_free(taken);
    // Replace values and a name in place with system heap texts of other sizes.
    for (const char *name : {"k24", "k249", "k0"}) {
        pb_param *pp = INTpblock_fr(name, pb, 0);
        ASSERT_NE(pp, nullptr);
        INTsystem_free(pp->value);
        pp->value = INTsystem_strdup(text(300, 'r').c_str());
    }
    pb_param *renamed = INTpblock_fr("k1", pb, 0);
    INTsystem_free(renamed->name);
    renamed->name = INTsystem_strdup("renamed");
    // Move an entry to another block, and add one made on its own.
    pb_param *moved = INTpblock_fr("k1000", pb, 1);
    INTpblock_pinsert(moved, other);
    INTpblock_pinsert(INTparam_create("made", "alone"), other);

    EXPECT_STREQ(kept, text(40, 'v').c_str());
    INTsystem_free(kept);
    EXPECT_EQ(INTpblock_findval("k40", pb), nullptr);
    EXPECT_EQ(INTpblock_findval("k249", pb), text(300, 'r'));
    EXPECT_EQ(INTpblock_findval("renamed", pb), std::string("v"));
    EXPECT_EQ(INTpblock_findval("k1000", other), text(1000, 'v'));
    EXPECT_STREQ(INTpblock_findval("made", other), "alone");
    EXPECT_EQ(other->count, 2);
    EXPECT_EQ(other->tail->param, INTpblock_fr("made", other, 0));
    INTpblock_free(pb);
    INTpblock_free(other);
}

TEST(PblockReuse, BlocksMadeOnOneThreadAreFreedOnAnother)
{
    // Threads make blocks for the next thread to check and free; every thread then ends
    // with blocks it kept for reuse (the sanitizer build sees any leak or double free).
    constexpr int kThreads = 4;
    std::vector<pblock *> made(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        std::thread([&, t] {
            if (t > 0) {
                pblock *prev = made[t - 1];
                EXPECT_EQ(INTpblock_findval("thread", prev), std::to_string(t - 1));
                INTpblock_free(prev);
            }
            for (int i = 0; i < 200; ++i) {
                pblock *scratch = INTpblock_create(4);
                INTpblock_nninsert("i", i, scratch);
                INTpblock_nvinsert("text", text(static_cast<size_t>(i), 'x').c_str(), scratch);
                INTpblock_free(scratch);
            }
            made[t] = INTpblock_create(4);
            INTpblock_nvinsert("thread", std::to_string(t).c_str(), made[t]);
        }).join();
    }
    EXPECT_STREQ(INTpblock_findval("thread", made[kThreads - 1]), "3");
    INTpblock_free(made[kThreads - 1]);
}

} // namespace
