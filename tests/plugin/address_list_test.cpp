#include "common/AddressList.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gateway::AddressList;

// Which client addresses a list lets through: IPv4 and IPv6 addresses and networks, an
// IPv4 client seen through an IPv6 listener, and text that is no address.
TEST(AddressList, AllowsTheListedAddressesAndNetworks)
{
    struct Case {
        const char* list;
        const char* client;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1 ::1", "127.0.0.1", true},
        {"127.0.0.1 ::1", "::1", true},
        {"127.0.0.1 ::1", "127.0.0.2", false},
        {"127.0.0.1 ::1", "::ffff:127.0.0.1", true},
        {"127.0.0.1 ::1", "::ffff:127.0.0.2", false},
        {"10.1.0.0/16", "10.1.255.7", true},
        {"10.1.0.0/16", "10.2.0.1", false},
        {"10.1.2.3/16", "10.1.9.9", true},  // host bits past the prefix are ignored
        {"10.1.0.0/17", "10.1.127.1", true},
        {"10.1.0.0/17", "10.1.128.1", false},
        {"0.0.0.0/0", "192.0.2.1", true},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"2001:db8::/32", "2001:db8:ffff::1", true},
        {"2001:db8::/32", "2001:db9::1", false},
        {"fe80::/10", "febf::1", true},
        {"fe80::/10", "fec0::1", false},
        {"::2/127", "::3", true},
        {"::2/127", "::1", false},
        {"\t127.0.0.1 \t ::1  ", "::1", true},
        {"127.0.0.1", "localhost", false},
        {"127.0.0.1", "", false},
        {"", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        AddressList list;
        std::string bad;
        ASSERT_TRUE(list.parse(c.list, bad)) << c.list << ": " << bad;
        EXPECT_EQ(list.allows(c.client), c.allowed) << "\"" << c.list << "\" " << c.client;
    }
    AddressList none;
    EXPECT_FALSE(none.allows(nullptr));
}

TEST(AddressList, RefusesEntriesThatAreNoAddressOrNetworkAndKeepsTheOldList)
{
    const char* const bad[] = {"10.1.0.0/33", "localhost", "fe80::1/129", "10.1.0.0/", "10.1.0.0/-1",
                               "10.1.0.0/1x", "10.1.0/16", "1.2.3.4/0016", "::1/"};
    for (const char* entry : bad) {
        AddressList list;
        std::string found;
        ASSERT_TRUE(list.parse("192.0.2.1", found));
        EXPECT_FALSE(list.parse(std::string("127.0.0.1 ") + entry + " ::1", found)) << entry;
        EXPECT_EQ(found, entry);
        EXPECT_TRUE(list.allows("192.0.2.1")) << entry;
        EXPECT_FALSE(list.allows("127.0.0.1")) << entry;
    }
}

// The rules the ORB gets: one per IPv6 entry, two per IPv4 entry (itself, and as the
// IPv4-mapped IPv6 network a listener on an IPv6 address sees).
TEST(AddressList, MasksForTheOrbCoverBothFamilies)
{
    AddressList list;
    std::string bad;
    ASSERT_TRUE(list.parse("127.0.0.1 10.1.2.3/16 ::1 2001:db8::/32", bad));
    const std::vector<std::string> want = {"127.0.0.1/32",     "::ffff:127.0.0.1/128", "10.1.0.0/16",
                                           "::ffff:10.1.0.0/112", "::1/128",              "2001:db8::/32"};
    EXPECT_EQ(list.masks(), want);
    EXPECT_FALSE(list.empty());
    ASSERT_TRUE(list.parse(" ", bad));
    EXPECT_TRUE(list.empty());
}
