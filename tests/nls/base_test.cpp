// The library's common pieces: the scoped lock over an installed implementation, the
// assertion line, and the base converter's shared operations.
#include "NLSMutex.h"
#include "NLSStatus.h"
#include "TEncodingConverter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Checks the guard class NLSMutex against a counting lock, then the text of the assertion line and
// the argument checks of the base converter. The guard tests install a lock through a
// MutexImplementation, open nested scopes and compare the counters the two callbacks keep. The
// installed implementation is state shared by the whole process, so each of these tests releases
// it before its local lock goes out of scope.
struct CountingLock {
    std::recursive_mutex mutex;
    int locks = 0;
    int unlocks = 0;
};

void lockIt(void* h)
{
    auto* l = static_cast<CountingLock*>(h);
    l->mutex.lock();
    ++l->locks;
}

void unlockIt(void* h)
{
    auto* l = static_cast<CountingLock*>(h);
    // Counted before the mutex is released, so that both counters change only while the lock is
    // held.
    ++l->unlocks;
    l->mutex.unlock();
}

TEST(NLSMutexTest, DoesNothingWithoutAnImplementation)
{
    CountingLock lock;
    MutexImplementation impl{&lock, lockIt, unlockIt};
    NLSMutex::SetImplementation(&impl);
    NLSMutex::ReleaseImplementation();
    {
        NLSMutex outer;
        NLSMutex inner;
    }
    EXPECT_EQ(lock.locks, 0);
    EXPECT_EQ(lock.unlocks, 0);
}

TEST(NLSMutexTest, CallsTheInstalledCopyAndLetsTheHolderTakeItAgain)
{
    CountingLock lock;
    {
        MutexImplementation impl{&lock, lockIt, unlockIt};
        NLSMutex::SetImplementation(&impl);
    }  // the library keeps its own copy
    {
        NLSMutex outer;
        // The same thread locks twice, which a non-recursive mutex would not allow.
        NLSMutex inner;
        EXPECT_EQ(lock.locks, 2);
        EXPECT_EQ(lock.unlocks, 0);
    }
    EXPECT_EQ(lock.unlocks, 2);

    // Another thread waits while this one holds the lock.
    std::atomic<int> shared{0};
    std::thread other;
    {
        NLSMutex held;
        other = std::thread([&] {
            NLSMutex mine;
            shared = 2;
        });
        // Gives the other thread time to reach the lock. If it is slow, the check below still
        // passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(shared.load(), 0);
    }
    // Joining inside the block above would hang, because the other thread needs the lock that
    // "held" keeps until the block ends.
    other.join();
    EXPECT_EQ(shared.load(), 2);
    NLSMutex::ReleaseImplementation();
    const int locksBefore = lock.locks;
    {
        NLSMutex none;
    }
    EXPECT_EQ(lock.locks, locksBefore);
}

TEST(NLSAssertLineTest, PrintsLineUnitAndBell)
{
    testing::internal::CaptureStderr();
    NLSAssertLine(42, "enccn");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("assert: line 42, file enccn\a\n"));
}

TEST(TEncodingConverterBaseTest, TablelessConverterHasStatusOneAndSizesByMaxBytes)
{
    auto* c = new TEncodingConverter("A", "B", nullptr, nullptr, nullptr, 7, 3, nullptr, 0, 1);
    EXPECT_EQ(c->GetStatus(), NLS_SUCCESS);
    unsigned size = 0;
    c->TargetBufferSize(nullptr, 10, &size);
    // Ten units at 3 bytes each make 30, and the expected size is 2 bytes more.
    EXPECT_EQ(size, 32u);
    unsigned char out[4];
    // 99 is a marker: a rejected call must leave "written" as it was.
    unsigned written = 99, consumed = 99;
    EXPECT_EQ(c->ConvertFromUnicode(nullptr, &written, 4, out, 2, &consumed), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(c->ConvertFromUnicode(out, &written, 0, out, 2, &consumed), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(written, 99u);
    c->ReleaseEncodingConverter();
}

}  // namespace
