// Edge cases of the gateway utilities: ORB strings, their holder, object ids
// from names, locks before and after the portable runtime starts, orbinit.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <nspr.h>

#include "iiop/CorbaStrDup.h"
#include "iiop/SafeMem.hpp"
#include "common/ServiceIdGenerator.hpp"
#include "common/ZEBCrtSec.hpp"
#include "iiop/orbinit.hpp"

// Runs first in the program (gtest runs in declaration order within a file and
// nothing here initialises NSPR before): a lock made before the runtime starts
// has no lock and returns at once.
TEST(ZEBPRCrtSecTest, BeforeRuntimeHasNoLockAndReturnsAtOnce) {
  ASSERT_FALSE(PR_Initialized());
  ZEBPRCrtSec lock;
  lock.Acquire();
  lock.Acquire();  // would deadlock with a real, non re-entrant lock
  lock.Release();
  lock.Release();
  EXPECT_FALSE(PR_Initialized());
}

namespace {
struct Contender {
  ZEBCriticalSectionBase* lock;
  bool took = false;
  static void run(void* p) {
    auto* c = static_cast<Contender*>(p);
    ZEBSafeLock guard(*c->lock);
    c->took = true;
  }
};
}  // namespace

TEST(ZEBPRCrtSecTest, CreateStartsRuntimeAndLocksForReal) {
  std::unique_ptr<ZEBCriticalSectionBase> lock(createZEBCrtSec());
  ASSERT_TRUE(lock);
  EXPECT_TRUE(PR_Initialized());
  Contender contender{lock.get()};
  PRThread* t = nullptr;
  {
    ZEBSafeLock guard(*lock);
    t = PR_CreateThread(PR_USER_THREAD, &Contender::run, &contender, PR_PRIORITY_NORMAL,
                        PR_GLOBAL_THREAD, PR_JOINABLE_THREAD, 0);
    ASSERT_NE(t, nullptr);
    PR_Sleep(PR_MillisecondsToInterval(100));
    EXPECT_FALSE(contender.took);  // held by the guard
  }
  PR_JoinThread(t);
  EXPECT_TRUE(contender.took);
}

TEST(CorbaStrDupTest, NullStaysNullEmptyGivesNewEmptyString) {
  EXPECT_EQ(_CorbaStrDup(nullptr), nullptr);
  char* empty = _CorbaStrDup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  char* text = _CorbaStrDup("abc");
  EXPECT_STREQ(text, "abc");
  CORBA::string_free(text);
  CORBA::string_free(empty);
}

TEST(SafeMemTest, FreesHeldStringExactlyOnce) {
  // Leak and double-free detection comes from the sanitizer build.
  SafeMem held(CORBA::string_dup("first"));
  held = CORBA::string_dup("second");
  EXPECT_STREQ(held(), "second");
  held = held();  // same pointer again: kept, not freed
  EXPECT_STREQ(held(), "second");
  held = nullptr;
  EXPECT_TRUE(!held);
  SafeMem none;
  EXPECT_EQ(none.data(), nullptr);
  none.data() = CORBA::string_dup("out");
  EXPECT_STREQ(none(), "out");
}

TEST(ServiceIdGeneratorTest, Table) {
  struct Case { const char* name; CORBA::ULong length; };
  const Case cases[] = {{nullptr, 0}, {"", 1}, {"ab", 3}, {"WAS/svc", 8}};
  for (const Case& c : cases) {
    ServiceIdGenerator gen(c.name, 1);
    std::unique_ptr<CORBA::OctetSeq> id(gen.GetServiceId());
    if (!c.name) {
      EXPECT_EQ(id, nullptr);
      continue;
    }
    ASSERT_TRUE(id);
    EXPECT_EQ(id->length(), c.length);
    EXPECT_EQ(id->maximum(), c.length);
    EXPECT_TRUE(id->release());
    EXPECT_EQ(std::memcmp(id->get_buffer(), c.name, c.length), 0);
    EXPECT_EQ((*id)[c.length - 1], 0);
  }
  ServiceIdGenerator gen("ab", 0);
  gen.SetName(nullptr);
  EXPECT_EQ(gen.GetServiceId(), nullptr);
  gen.SetName("xyz");
  std::unique_ptr<CORBA::OctetSeq> id(gen.GetServiceId());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->length(), 4u);
}

TEST(OrbinitTest, SecondCallIgnoresArgumentsAndAnswersTheSameOrb) {
  char a0[] = "-OAport", a1[] = "0";
  char* first[] = {a0, a1, nullptr};
  CORBA::ORB_ptr orb = orbinit(2, first);
  ASSERT_FALSE(CORBA::is_nil(orb));
  char b0[] = "-ORBnoSuchOption", b1[] = "x";
  char* second[] = {b0, b1, nullptr};
  EXPECT_EQ(orbinit(2, second), orb);
  EXPECT_EQ(orbinit(0, nullptr), orb);
}
