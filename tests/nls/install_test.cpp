// The installed encoding library: cmake --install into a temporary prefix, then a C
// program built outside the tree only from the installed headers, library and pkg-config
// file converts text; every installed header compiles on its own.
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RecodeCase {
    const char* from;
    const char* to;
    std::string input;
    std::string output;
};

// One installation for the whole suite.
class Installation : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix_ = new zebtest::TempDir("nls-install");
        installed_ = zebtest::runProgram("/bin/sh",
                                         {"-c", "cmake --install \"$0\" --prefix \"$1\" >/dev/null",
                                          ZEB_BUILD_DIR, prefix_->path()},
                                         {}, std::chrono::seconds(60));
    }
    static void TearDownTestSuite()
    {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installed_.exitCode, 0) << installed_.err; }

    static zebtest::TempDir* prefix_;
    static zebtest::RunResult installed_;
};

zebtest::TempDir* Installation::prefix_ = nullptr;
zebtest::RunResult Installation::installed_;

TEST_F(Installation, ProgramBuiltFromTheInstalledFilesConverts)
{
    // Exactly what a user types; the sanitizer build adds its runtime to match the library.
    const std::string build =
        "export PKG_CONFIG_PATH=\"$0/lib/pkgconfig\"; cd \"$0\" && "
        "cc " ZEB_EXTRA_FLAGS
        " -o nlsrecode_oot \"$1/nlsrecode.c\" $(pkg-config --cflags --libs zebnls)";
    auto cc = zebtest::runProgram("/bin/sh", {"-c", build, prefix_->path(), ZEB_EXAMPLES_DIR}, {},
                                  std::chrono::seconds(120));
    ASSERT_EQ(cc.exitCode, 0) << cc.err;

    const RecodeCase cases[] = {
        {"UTF-8", "ISO_8859-1:1987", "caf\xC3\xA9", "caf\xE9"},
        {"UTF-8", "Shift_JIS", "A \xE6\x97\xA5\xE6\x9C\xAC", "A \x93\xFA\x96\x7B"},
        {"Shift_JIS", "UTF-8", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    const std::string program = prefix_->file("nlsrecode_oot");
    for (const RecodeCase& c : cases) {
        zebtest::Process::Options options;
        options.stdinText = c.input;
        options.feedStdin = true;
        auto run = zebtest::runProgram(program, {c.from, c.to}, options);
        EXPECT_EQ(run.exitCode, 0) << c.from << " -> " << c.to << ": " << run.err;
        EXPECT_EQ(run.out, c.output) << c.from << " -> " << c.to;
    }
    auto unknown = zebtest::runProgram(program, {"UTF-8", "no-such-encoding"});
    EXPECT_EQ(unknown.exitCode, 1);
}

TEST_F(Installation, EveryInstalledHeaderCompilesOnItsOwn)
{
    const std::string check =
        "cd \"$0/include/nls\" && ls *.h >/dev/null && for h in *.h; do "
        "c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -x c++ \"$h\" || exit 1; done";
    auto run = zebtest::runProgram("/bin/sh", {"-c", check, prefix_->path()}, {},
                                   std::chrono::seconds(120));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
