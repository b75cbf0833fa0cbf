// Lock order of the naming service: a context's lock is released before the store is
// saved under the list's lock, and concurrent changes all reach the store.
#include "naming_fixture.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace namingtest;
using NC = CosNaming::NamingContext;

// Checks from several threads that a change to a context becomes visible before it is saved, and
// that no change is lost when many are made at once. The first test holds the list's save lock
// itself to stop a bind halfway; the second lets eight threads work freely and then compares a
// restarted service with what they bound.
class Locks : public NamingTest {};

TEST_F(Locks, ContextLockIsFreeWhileTheSaveWaits) {
    CosNaming::NamingContext_var root = start();
    OLContextList* list = OLContextList::TheContexts();
    list->SaveLock();   // a save in progress elsewhere
    // std::launch::async forces a real thread. A deferred call would run only in get(), and the
    // loop below would wait for nothing.
    auto binding = std::async(std::launch::async, [&] { root->bind(N({{"x", ""}}), root); });
    // The change is visible (the context's lock is free) while the bind waits to save.
    bool seen = false;
    // Polls for about a second at most: 500 tries with 2 ms between them.
    for (int i = 0; i < 500 && !seen; ++i) {
        try {
            CORBA::Object_var o = root->resolve(N({{"x", ""}}));
            seen = true;
        } catch (const NC::NotFound&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_TRUE(seen);
    // A timeout is the expected result: the name can already be resolved, yet bind has not
    // returned.
    EXPECT_EQ(binding.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Other contexts can be read too.
    CORBA::Object_var was = root->resolve(N({{"WAS", ""}}));
    // Must come before get(), which would otherwise wait forever for a bind that is waiting for
    // this lock.
    list->SaveUnlock();
    binding.get();
    StoreView view = readStore(storePath("sav"));
    // The two bindings are WAS and x.
    EXPECT_EQ(view.contexts[0].bindings.size(), 2u);
}

TEST_F(Locks, ConcurrentChangesAllReachTheStore) {
    CosNaming::NamingContext_var root = start();
    CORBA::Object_var wasObj = root->resolve(N({{"WAS", ""}}));
    CosNaming::NamingContext_var was = NC::_narrow(wasObj);
    const int threads = 8, perThread = 25;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                std::string ctx = "ctx" + std::to_string(t);
                CosNaming::NamingContext_var mine = root->bind_new_context(N({{ctx.c_str(), ""}}));
                for (int i = 0; i < perThread; ++i) {
                    std::string name = "t" + std::to_string(t) + "i" + std::to_string(i);
                    was->bind(N({{name.c_str(), ""}}), root);
                    mine->bind(N({{name.c_str(), ""}}), root);
                    CosNaming::BindingList_var bl;
                    CosNaming::BindingIterator_var bi;
                    was->list(3, bl, bi);
                    // Once WAS holds more than three names, list leaves an iterator on the server,
                    // which is destroyed here so that they do not pile up.
                    if (!CORBA::is_nil(bi)) bi->destroy();
                }
            } catch (const CORBA::Exception&) {
                // An exception leaving a thread would end the whole process, so it is counted and
                // checked after the join.
                ++failures;
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);

    // After the restart the contexts come from the saved file, so the counts below show what was
    // stored: 8 * 25 = 200 names under WAS, and 2 + 8 = 10 contexts.
    root = restart();
    wasObj = root->resolve(N({{"WAS", ""}}));
    was = NC::_narrow(wasObj);
    CosNaming::BindingList_var bl;
    CosNaming::BindingIterator_var bi;
    was->list(100000, bl, bi);
    EXPECT_EQ(bl->length(), static_cast<CORBA::ULong>(threads * perThread));
    EXPECT_EQ(OLContextList::TheContexts()->entries(), static_cast<std::size_t>(2 + threads));
    for (int t = 0; t < threads; ++t) {
        // Looks up the last name each thread bound in its own context, for thread 3 "ctx3/t3i24".
        std::string name = "ctx" + std::to_string(t) + "/t" + std::to_string(t) + "i" + std::to_string(perThread - 1);
        CORBA::Object_var o = root->resolve(path(name.c_str()));
        EXPECT_FALSE(CORBA::is_nil(o));
    }
}
