// Parameter blocks, pools and thread data of the plug-in interface.
#include "olapi.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Exercises parameter blocks, memory pools, per-thread data and the server-wide record through the
// plug-in calls, with no server running. Each test builds its own block or pool and releases it at
// the end, so the tests do not depend on each other. Entries taken out of a block belong to the
// test from then on and are freed one by one.
TEST(Pblock, InsertFindRemoveAndFree)
{
    pblock *pb = INTpblock_create(4);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(INTpblock_findval("a", pb), nullptr);
    pb_param *a1 = INTpblock_nvinsert("a", "one", pb);
    ASSERT_NE(a1, nullptr);
    INTpblock_nvinsert("b", "two", pb);
    INTpblock_nvinsert("a", "three", pb); // repeated names stay, the first is found
    INTpblock_nninsert("n", -42, pb);
    EXPECT_EQ(pb->count, 4);
    EXPECT_STREQ(INTpblock_findval("a", pb), "one");
    EXPECT_STREQ(INTpblock_findval("n", pb), "-42");

    // The last argument decides ownership: with 0 the entry stays in the block, with 1 it is
    // unlinked and the caller must free it.
    pb_param *found = INTpblock_fr("a", pb, 0);
    EXPECT_EQ(found, a1);
    EXPECT_EQ(pb->count, 4);
    pb_param *removed = INTpblock_fr("a", pb, 1);
    ASSERT_EQ(removed, a1);
    INTparam_free(removed);
    EXPECT_STREQ(INTpblock_findval("a", pb), "three");
    EXPECT_EQ(INTpblock_fr("zzz", pb, 1), nullptr);

    // Insertion order is kept; removing the tail keeps appending right.
    INTparam_free(INTpblock_fr("n", pb, 1));
    // The entry just removed was the last one, so this insert has to attach behind "a=three"; a
    // stale tail pointer would lose it.
    INTpblock_nvinsert("c", "four", pb);
    std::string order;
    for (pb_entry *e = pb->head; e; e = e->next)
        order += std::string(e->param->name) + "=" + e->param->value + ";";
    EXPECT_EQ(order, "b=two;a=three;c=four;");
    INTpblock_free(pb);
}

TEST(Pblock, NullArgumentsAreHarmless)
{
    EXPECT_EQ(INTpblock_findval("a", nullptr), nullptr);
    EXPECT_EQ(INTpblock_findval(nullptr, nullptr), nullptr);
    EXPECT_EQ(INTpblock_nvinsert("a", "b", nullptr), nullptr);
    EXPECT_EQ(INTpblock_fr("a", nullptr, 1), nullptr);
    INTparam_free(nullptr);
    INTpblock_free(nullptr);
}

TEST(Pool, AllocationsAreFreedWithThePool)
{
    pool_handle_t *pool = INTpool_create();
    char *s = INTpool_strdup(pool, "text");
    EXPECT_STREQ(s, "text");
    void *kept = INTpool_malloc(pool, 100);
    // A block given back early must not be freed a second time when the pool goes.
    INTpool_free(pool, INTpool_calloc(pool, 10, 10));
    ASSERT_NE(kept, nullptr);
    INTpool_destroy(pool); // frees s and kept (the leak checker of the sanitizer build sees it)
}

TEST(ThreadData, MallocKeySelectsThePoolPerThread)
{
    int key = INTgetThreadMallocKey();
    ASSERT_GE(key, 0);
    EXPECT_EQ(INTgetThreadMallocKey(), key);
    pool_handle_t *pool = INTpool_create();
    INTsysthread_setdata(key, pool);
    EXPECT_EQ(INTsysthread_getdata(key), pool);
    void *p = INTpool_current_malloc(16);
    // The key is shared by the process but its value belongs to one thread, so a new thread starts
    // with null.
    std::thread([key] { EXPECT_EQ(INTsysthread_getdata(key), nullptr); }).join();
    // Clear the slot before destroying the pool, or this thread would keep a pointer to a dead
    // pool.
    INTsysthread_setdata(key, nullptr);
    INTpool_destroy(pool);
    (void)p;
    EXPECT_EQ(INTsysthread_getdata(9999), nullptr);
}

TEST(ServerState, OutsideTheServerTheRecordIsEmpty)
{
    conf_global_vars_s *g = INTconf_getglobals();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Vserver_id, nullptr);
    EXPECT_EQ(conf_findGlobal("ZEBThrottle"), nullptr);
    EXPECT_EQ(daemonIsMultiProcess("ZEB"), 0);
    EXPECT_STRNE(INTsystem_version(), "");
}

} // namespace
