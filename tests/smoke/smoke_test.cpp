// The toolchain and the portable runtime are usable.
#include <gtest/gtest.h>
#include <prinit.h>
#include <prthread.h>

TEST(Smoke, PortableRuntimeStarts) {
    PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
    EXPECT_TRUE(PR_Initialized());
    EXPECT_NE(PR_GetCurrentThread(), nullptr);
}
