/*
 * Checks how named parameters become an argv-style vector of flags and values. The helper build()
 * serves a map through the lookup callback and copies the result into strings, so each table row
 * compares the whole vector, order included. The last test checks the name lookup alone.
 */
#include "plugin/OrbArguments.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Params = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

Texts build(const Params& params, int* count = nullptr, bool* nullTerminated = nullptr)
{
    // A missing name gives null, a present one its text, even if empty: that is how OAnoshm set to
    // "" still yields its flag. The returned pointers stay good because params outlives args.
    gateway::OrbArguments args([&](const char* name) -> const char* {
        auto it = params.find(name);
        return it == params.end() ? nullptr : it->second.c_str();
    });
    Texts out;
    for (int i = 0; i < args.count(); ++i)
        out.push_back(args.vector()[i]);
    if (count) *count = args.count();
    // Reads the slot one past the last argument, which must exist and hold null, as in argv.
    if (nullTerminated) *nullTerminated = args.vector()[args.count()] == nullptr;
    return out;
}

}  // namespace

TEST(OrbArguments, Table)
{
    struct Case { Params params; Texts want; };
    const Case cases[] = {
        {{}, {"-ORBagentaddr", "127.0.0.1", "-ORBagent", "0"}},
        {{{"OAport", "4711"}, {"OAshm", "whatever"}},
         {"-OAshm", "-ORBagentaddr", "127.0.0.1", "-OAport", "4711", "-ORBagent", "0"}},
        {{{"ORBagentaddr", "10.0.0.1"}, {"OAnoshm", ""}},
         {"-OAnoshm", "-ORBagentaddr", "10.0.0.1", "-ORBagent", "0"}},
        {{{"OAport", "1"}, {"ORBshmsize", "2"}, {"ORBmbufsize", "3"}, {"OArcvbufsize", "4"},
          {"ORBrcvbufsize", "5"}, {"OAsendbufsize", "6"}, {"ORBsendbufsize", "7"},
          {"ORBagentport", "8"}, {"OAshm", "x"}, {"OAnoshm", "y"}, {"Unrelated", "z"}},
         {"-OAshm", "-OAnoshm", "-ORBagentaddr", "127.0.0.1", "-ORBagentport", "8",
          "-ORBsendbufsize", "7", "-OAsendbufsize", "6", "-ORBrcvbufsize", "5", "-OArcvbufsize",
          "4", "-ORBmbufsize", "3", "-ORBshmsize", "2", "-OAport", "1", "-ORBagent", "0"}},
        // The address goes after the fixed vector; the gateway's own limits never enter it.
        {{{"OAipaddr", "10.0.0.2"}, {"OAport", "9000"}, {"ZEBCallTimeout", "5"},
          {"ZEBServiceMaxCalls", "3"}},
         {"-ORBagentaddr", "127.0.0.1", "-OAport", "9000", "-ORBagent", "0", "-OAipaddr",
          "10.0.0.2"}},
    };
    for (const Case& c : cases) {
        int count = 0;
        bool nullTerminated = false;
        EXPECT_EQ(build(c.params, &count, &nullTerminated), c.want);
        EXPECT_EQ(count, static_cast<int>(c.want.size()));
        EXPECT_TRUE(nullTerminated);
    }
}

TEST(OrbArguments, KnowsTheParametersOfItsVector)
{
    for (const char* name : {"OAshm", "OAnoshm", "ORBagentaddr", "ORBagentport", "OAport", "OAipaddr",
                             "ORBshmsize"})
        EXPECT_TRUE(gateway::OrbArguments::isParameter(name)) << name;
    // Matching is exact and case-sensitive: oaipaddr is refused although OAipaddr is known.
    for (const char* name : {"ORBendPoint", "oaipaddr", "ZEBCallTimeout", "", "fn"})
        EXPECT_FALSE(gateway::OrbArguments::isParameter(name)) << name;
    EXPECT_FALSE(gateway::OrbArguments::isParameter(nullptr));
}
