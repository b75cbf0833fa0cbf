// Starting the ORB from options it cannot take: one log line per option, the
// ORB starts anyway. One test per program: the ORB starts once per process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orb/orb.hpp"

namespace {
std::vector<std::string> g_lines;
void capture(const char* line) { g_lines.push_back(line); }
}  // namespace

TEST(OrbStartOptionsTest, UntranslatableOptionsAreLoggedNeverFatal) {
  ZEBOrb::setLogSink(capture);
  // The options without an equivalent are debug lines.
  ZEBOrb::setLogDebug(true);
  std::vector<std::string> args = {"-ORBagentaddr", "10.0.0.1", "-OAshm",   "-OAbogus",
                                   "-ORBnoSuchOmniOption", "1", "-OAport"};
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(&a[0]);
  v.push_back(nullptr);
  int count = static_cast<int>(args.size());
  CORBA::ORB_var orb = ZEBOrb::ORB_init(count, v.data());
  ASSERT_FALSE(CORBA::is_nil(orb.in()));
  ZEBOrb::setLogSink(nullptr);

  const char* expected[] = {"-ORBagentaddr 10.0.0.1", "-OAshm", "-OAbogus", "-OAport",
                            "-ORBnoSuchOmniOption 1"};
  for (const char* e : expected) {
    bool found = false;
    for (const std::string& l : g_lines) found = found || l.find(e) != std::string::npos;
    EXPECT_TRUE(found) << e;
  }
  // The adapter works on the ORB that started without the rejected option.
  EXPECT_NE(ZEBOrb::theBOA(), nullptr);
}
