/*
 * Checks how a count given as text is read, within a maximum and as bare digits only, and how the
 * connect limit is derived from the call limit.
 */
#include "plugin/InitParameters.hpp"

#include <gtest/gtest.h>

TEST(InitParameters, BoundedCounts)
{
    struct Case { const char* text; long max; bool ok; int value; };
    const Case cases[] = {
        {"0", 100, true, 0},      {"60", 100, true, 60},  {"100", 100, true, 100},
        {"101", 100, false, 0},   {"-1", 100, false, 0},  {"+5", 100, false, 0},
        {" 5", 100, false, 0},    {"5s", 100, false, 0},  {"", 100, false, 0},
        {"99999999999999999999", 100, false, 0},          {nullptr, 100, false, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, to show that refused text leaves the caller's variable alone.
        int value = -7;
        EXPECT_EQ(gateway::parseBoundedCount(c.text, c.max, value), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(value, c.ok ? c.value : -7) << (c.text ? c.text : "null");
    }
}

// The smaller of the call limit and ten seconds, in milliseconds; a call limit of 0 also gives ten
// seconds.
TEST(InitParameters, ConnectLimitFollowsTheCallLimitUpToTenSeconds)
{
    EXPECT_EQ(gateway::connectTimeoutMillis(2), 2000UL);
    EXPECT_EQ(gateway::connectTimeoutMillis(10), 10000UL);
    EXPECT_EQ(gateway::connectTimeoutMillis(60), 10000UL);
    EXPECT_EQ(gateway::connectTimeoutMillis(0), 10000UL);
}
