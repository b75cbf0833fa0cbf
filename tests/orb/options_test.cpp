// Translation of the gateway's vendor ORB options.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orb/options.hpp"

namespace {

// Builds an argv-style array. The pointers refer to the strings of in, which is taken by value so
// that they are writable and live through the call. The closing null is not part of the count.
ZEBOrb::TranslatedOptions translate(std::vector<std::string> in) {
  std::vector<char*> v;
  for (std::string& s : in) v.push_back(&s[0]);
  v.push_back(nullptr);
  return ZEBOrb::translateOptions(static_cast<int>(in.size()), v.data());
}

std::string valueAfter(const ZEBOrb::TranslatedOptions& t, const std::string& key) {
  for (std::size_t i = 0; i + 1 < t.args.size(); ++i)
    if (t.args[i] == key) return t.args[i + 1];
  return "<none>";
}

}  // namespace

TEST(OptionsTest, EndpointTable) {
  struct Case { std::vector<std::string> in; std::string endpoint; };
  const Case cases[] = {
      {{}, "giop:tcp:127.0.0.1:"},
      {{"-OAport", "4711"}, "giop:tcp:127.0.0.1:4711"},
      {{"-OAipaddr", "10.1.2.3", "-OAport", "99"}, "giop:tcp:10.1.2.3:99"},
      {{"prog", "-OAshm", "-ORBagent", "0", "-OAipaddr", "127.0.0.1"}, "giop:tcp:127.0.0.1:"},
      {{"-ORBendPoint", "giop:tcp:127.0.0.1:5000"}, "giop:tcp:127.0.0.1:5000"},
      {{"-OAipaddr", "::1", "-OAport", "81"}, "giop:tcp:[::1]:81"},
      {{"-OAport", "http"}, "giop:tcp:127.0.0.1:"},
      {{"-OAport", "70000"}, "giop:tcp:127.0.0.1:"},
      {{"-OAipaddr", "a b:1", "-OAport", "5"}, "giop:tcp:127.0.0.1:5"},
  };
  for (const Case& c : cases) {
    ZEBOrb::TranslatedOptions t = translate(c.in);
    EXPECT_EQ(valueAfter(t, "-ORBendPoint"), c.endpoint);
    // The first argument is "zeb" whether or not the input began with a program name.
    EXPECT_EQ(t.args.front(), "zeb");
  }
}

// An option and its value share one note. The first twelve options have no equivalent;
// "-OAwhatever" is unknown and the last "-OAport" lacks its value, which makes fourteen.
TEST(OptionsTest, VendorOptionsAreDroppedWithOneNoteEach) {
  ZEBOrb::TranslatedOptions t =
      translate({"-OAshm", "-OAnoshm", "-ORBagentaddr", "127.0.0.1", "-ORBagentport", "14000",
                 "-ORBagent", "0", "-ORBbackCompat", "1", "-ORBsendbufsize", "1", "-OAsendbufsize",
                 "1", "-ORBrcvbufsize", "1", "-OArcvbufsize", "1", "-ORBmbufsize", "1",
                 "-ORBshmsize", "1", "-OAwhatever", "-OAport"});
  EXPECT_EQ(t.notes.size(), 14u);
  // Options without an equivalent are debug notes; the malformed and unknown ones are
  // notices.
  std::size_t debug = 0;
  for (const auto& note : t.notes) {
    bool unknown = note.text.find("-OAwhatever") != std::string::npos ||
                   note.text.find("-OAport") != std::string::npos;
    EXPECT_EQ(note.level, unknown ? ZEBOrb::LogLevel::Notice : ZEBOrb::LogLevel::Debug) << note.text;
    debug += note.level == ZEBOrb::LogLevel::Debug;
  }
  EXPECT_EQ(debug, 12u);
  for (const std::string& a : t.args) {
    // rfind from position 0 can match only at the start, so this tests for the prefix.
    EXPECT_NE(a.rfind("-OA", 0), 0u) << a;
    EXPECT_NE(a, "-ORBagent");
  }
  // Nothing was passed through, so that section starts at the end of the list.
  EXPECT_EQ(t.passThroughBegin, t.args.size());
}

TEST(OptionsTest, LimitsAreRaisedAndOmniOptionsPassThrough) {
  ZEBOrb::TranslatedOptions t = translate({"-ORBtraceLevel", "0"});
  EXPECT_EQ(valueAfter(t, "-ORBmaxGIOPConnectionPerServer"),
            std::to_string(ZEBOrb::kMaxConnectionsPerServer));
  EXPECT_EQ(valueAfter(t, "-ORBgiopMaxMsgSize"), std::to_string(ZEBOrb::kMaxMessageSize));
  // No LocateRequest round trip before the first call on each request reference.
  EXPECT_EQ(valueAfter(t, "-ORBverifyObjectExistsAndType"), "0");
  // Exactly the option and its value stand at the end. The assertion stops the test before the
  // index below could run past the list.
  ASSERT_EQ(t.passThroughBegin + 2, t.args.size());
  EXPECT_EQ(t.args[t.passThroughBegin], "-ORBtraceLevel");
}

namespace {
std::vector<std::string> g_written;
// The sink receives only the line, so the lines are gathered in a global.
void keepWritten(const char* line) { g_written.push_back(line); }
}  // namespace

TEST(OptionsTest, DebugLinesAreWrittenOnlyWhenSwitchedOn) {
  ZEBOrb::setLogSink(keepWritten);
  ZEBOrb::setLogDebug(false);
  ZEBOrb::logLine(ZEBOrb::LogLevel::Debug, "hidden");
  ZEBOrb::logLine(ZEBOrb::LogLevel::Notice, "notice");
  ZEBOrb::logLine("plain");
  ZEBOrb::setLogDebug(true);
  ZEBOrb::logLine(ZEBOrb::LogLevel::Debug, "shown");
  ZEBOrb::setLogDebug(false);
  // Sink and debug switch hold for the whole process, so both are put back for the tests that
  // follow.
  ZEBOrb::setLogSink(nullptr);
  EXPECT_EQ(g_written, (std::vector<std::string>{"notice", "plain", "shown"}));
}
