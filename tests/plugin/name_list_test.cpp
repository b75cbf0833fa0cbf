/*
 * Checks two functions: one turns text into a list size, answering -1 for null, empty, zero,
 * negative, partly numeric or overflowing text; the other joins a base name and a counter modulo
 * that size. The counter is passed by reference and moves on by one when a suffix is added, so
 * successive calls walk the list in turn.
 */
#include "plugin/NameList.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

TEST(ParseNameListMax, TableOfTexts)
{
    struct Case { const char* text; int want; };
    const Case cases[] = {
        {nullptr, -1}, {"", -1}, {"0", -1}, {"-3", -1}, {"abc", -1}, {"2x", -1},
        {"99999999999999999999", -1}, {"1", 1}, {"2", 2}, {"17", 17},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gateway::parseNameListMax(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST(GetNameListName, NullBaseGivesEmptyAndKeepsCounter)
{
    unsigned n = 5;
    // Starts non-empty, so the check below shows that the call clears it.
    std::string out = "old";
    EXPECT_EQ(getNameListName(n, 3, nullptr, out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(n, 5u);
}

TEST(GetNameListName, NoListGivesBaseAndKeepsCounter)
{
    unsigned n = 9;
    std::string out;
    getNameListName(n, -1, "svc", out);
    EXPECT_EQ(out, "svc");
    EXPECT_EQ(n, 9u);
}

TEST(GetNameListName, ListRotatesFromCounter)
{
    // With a size of 3 and the counter at 7 the attempts try name1, name2, name0, name1, name2.
    unsigned n = 7;
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) {
        std::string out;
        getNameListName(n, 3, "name", out);
        got.push_back(out);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"name1", "name2", "name0", "name1", "name2"}));
    EXPECT_EQ(n, 12u);
}

TEST(GetNameListName, CounterWrapNeverGivesNegativeSuffix)
{
    // After use the unsigned increment wraps to 0. Taken as a signed int this value would be -1,
    // and -1 % 2 is -1.
    unsigned n = UINT_MAX;
    std::string out;
    getNameListName(n, 2, "svc", out);
    EXPECT_EQ(out, "svc1");  // UINT_MAX is odd
    EXPECT_EQ(n, 0u);
    getNameListName(n, 2, "svc", out);
    EXPECT_EQ(out, "svc0");
}
