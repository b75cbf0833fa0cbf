// zebadmin run as a CGI process: environment and form body in, page out, obj.conf on disk.
#include "objconf.hpp"
#include "zebadmin_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using admintest::Instance;
using admintest::kLibRoot;
using admintest::lines_of;
using admintest::off_conf;
using admintest::on_conf;

// Takes over the SetUp that clears the CGI variables, so a value set in the calling shell cannot
// change a result.
class Zebadmin : public admintest::CgiTest {};

// The empty line ends the CGI header. The cases look for this text at position 0, so any output
// before it fails them.
const std::string kHeader = "Content-type: text/html\n\n";
const std::string kSuccess = "obj.conf successfully modified";
// Both buttons are matched as one text, so a page with the wrong button checked, or with both
// checked, does not pass.
const std::string kRadioOff = "<INPUT TYPE=\"radio\" NAME=\"ZEBEnabled\" VALUE=\"0\" checked><B> No </B> <BR>\n"
                              "<INPUT TYPE=\"radio\" NAME=\"ZEBEnabled\" VALUE=\"1\"><B> Yes </B> <BR>\n";
const std::string kRadioOn = "<INPUT TYPE=\"radio\" NAME=\"ZEBEnabled\" VALUE=\"0\"><B> No </B> <BR>\n"
                             "<INPUT TYPE=\"radio\" NAME=\"ZEBEnabled\" VALUE=\"1\" checked><B> Yes </B> <BR>\n";

TEST_F(Zebadmin, TableOfRequests)
{
    enum class Page { FormOff, FormOn, Success };
    struct Case {
        const char *what;
        bool start_on;
        // nullptr leaves REQUEST_METHOD out of the environment.
        const char *method;
        std::string body;
        bool with_root;
        // Together with start_on this also decides the log: equal values mean that no entry may be
        // written.
        bool end_on;
        Page page;
    };
    // The rows pin how the field is read: "1st" counts as 1, while "yes" and an empty value count
    // as 0 and switch the gateway off. A field that is absent, or a value such as 2 or -1, leaves
    // the file alone. The success page comes even when nothing changed, as in the last row, where
    // no library root is given.
    const Case cases[] = {
        {"GET while off", false, "GET", "", true, false, Page::FormOff},
        {"GET while on", true, "GET", "", true, true, Page::FormOn},
        {"no method shows the page", true, nullptr, "", true, true, Page::FormOn},
        {"POST 1 while off adds", false, "POST", "ZEBEnabled=1", true, true, Page::Success},
        {"POST 1 while on", true, "POST", "ZEBEnabled=1", true, true, Page::Success},
        {"POST 0 while on deletes", true, "POST", "ZEBEnabled=0", true, false, Page::Success},
        {"POST 0 while off", false, "POST", "ZEBEnabled=0", true, false, Page::Success},
        {"POST 2 while on", true, "POST", "ZEBEnabled=2", true, true, Page::Success},
        {"POST 2 while off", false, "POST", "ZEBEnabled=2", true, false, Page::Success},
        {"missing field while on", true, "POST", "other=0", true, true, Page::Success},
        {"missing field while off", false, "POST", "", true, false, Page::Success},
        {"non-digit counts as 0", true, "POST", "ZEBEnabled=yes", true, false, Page::Success},
        {"empty value counts as 0", true, "POST", "ZEBEnabled=", true, false, Page::Success},
        {"-1 changes nothing", true, "POST", "ZEBEnabled=-1", true, true, Page::Success},
        {"leading digits count", false, "POST", "other=x&ZEBEnabled=1st", true, true, Page::Success},
        {"any other method applies", false, "PUT", "ZEBEnabled=1", true, true, Page::Success},
        {"POST 1 without PELLMAR_ROOT", false, "POST", "ZEBEnabled=1", false, false, Page::Success},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        inst.set_obj_conf(c.start_on ? on_conf() : off_conf());
        auto r = inst.run(c.method, c.body, c.with_root ? kLibRoot.c_str() : nullptr);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Ends the whole test, not just this row, when the header is wrong.
        ASSERT_EQ(r.out.compare(0, kHeader.size(), kHeader), 0) << r.out;
        switch (c.page) {
        case Page::FormOff:
        case Page::FormOn:
            EXPECT_NE(r.out.find(c.page == Page::FormOn ? kRadioOn : kRadioOff), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("<FORM NAME=\"ZEBAdminForm\" METHOD=POST>\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(kSuccess), std::string::npos);
            break;
        case Page::Success:
            EXPECT_NE(r.out.find(kSuccess), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("<FORM"), std::string::npos);
            break;
        }
        // Comparing the complete file also shows that a POST of 1 while on does not add the
        // directives a second time.
        EXPECT_EQ(inst.obj_conf(), c.end_on ? on_conf() : off_conf());
        std::string log = inst.change_log();
        if (c.start_on == c.end_on)
            EXPECT_EQ(log, "");
        else
            EXPECT_NE(log.find(c.end_on ? "obj.conf: ZEB directives added" : "obj.conf: ZEB directives deleted"),
                      std::string::npos)
                << log;
    }
}

TEST_F(Zebadmin, OnThenOffRestoresTheFileAndLogsBothChanges)
{
    Instance inst;
    inst.set_obj_conf(off_conf());
    EXPECT_EQ(inst.run("POST", "ZEBEnabled=1").exitCode, 0);
    EXPECT_EQ(inst.obj_conf(), on_conf());
    EXPECT_EQ(inst.run("POST", "ZEBEnabled=0").exitCode, 0);
    EXPECT_EQ(inst.obj_conf(), off_conf());
    auto log = lines_of(inst.change_log());
    // Has to stop the test on a mismatch, since log[0] and log[1] are read below.
    ASSERT_EQ(log.size(), 2u) << inst.change_log();
    // "[dd/Mon/yyyy:hh:mm:ss +zzzz] obj.conf: ..."
    for (const auto &line : log) {
        // The stamp has a fixed width: '[' is 1 character, the date and time 20, the blank 1 and
        // the zone 5, which makes 27. So "] " stands at 27 and the message begins at 29.
        ASSERT_GE(line.size(), 29u);
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line.substr(27, 2), "] ") << line;
    }
    EXPECT_EQ(log[0].substr(29), "obj.conf: ZEB directives added");
    EXPECT_EQ(log[1].substr(29), "obj.conf: ZEB directives deleted");
}

// A file without a final newline gets one when the gateway's object is appended, and keeps
// it when the gateway is switched off again.
TEST_F(Zebadmin, OnThenOffAddsOnlyTheMissingFinalNewline)
{
    Instance inst;
    std::string off = off_conf();
    // Makes sure that pop_back removes a newline and not a character of the last directive.
    ASSERT_EQ(off.back(), '\n');
    off.pop_back();
    inst.set_obj_conf(off);
    EXPECT_EQ(inst.run("POST", "ZEBEnabled=1").exitCode, 0);
    EXPECT_EQ(inst.run("POST", "ZEBEnabled=0").exitCode, 0);
    EXPECT_EQ(inst.obj_conf(), off + "\n");
}

TEST_F(Zebadmin, RootIsWrittenEscapedAtAnyLength)
{
    // The first root needs escaping; the second is 20001 characters long and would show a
    // fixed-size buffer.
    const std::string roots[] = {"/srv/with \"quotes\" and \\back\\slashes", "/" + std::string(20000, 'r')};
    for (const auto &root : roots) {
        Instance inst;
        inst.set_obj_conf(off_conf());
        auto r = inst.run("POST", "ZEBEnabled=1", root.c_str());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The file is parsed again, so the value compared is the unescaped one and must equal the
        // root exactly as it was passed in.
        vorpalix::ObjConf conf(inst.obj_conf());
        bool found = false;
        for (const auto &line : conf.lines())
            if (const std::string *shlib = vorpalix::find_param(line.params, "shlib")) {
                EXPECT_EQ(*shlib, root + "/zeb/lib/libULMiiop10.so");
                found = true;
            }
        // Only the first 400 characters are printed, as the file may hold the very long root.
        EXPECT_TRUE(found) << inst.obj_conf().substr(0, 400);
        // This run gets the default kLibRoot and not root, so switching off must recognise the
        // directives whatever library path they name.
        EXPECT_EQ(inst.run("POST", "ZEBEnabled=0").exitCode, 0);
        EXPECT_EQ(inst.obj_conf(), off_conf());
    }
}

// A line break would split the directive in obj.conf, so the run must fail with the error page and
// leave both the file and the change log untouched.
TEST_F(Zebadmin, ARootTheFormatCannotHoldIsRefusedWithNothingWritten)
{
    Instance inst;
    inst.set_obj_conf(off_conf());
    auto r = inst.run("POST", "ZEBEnabled=1", "/srv/two\nlines");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("<H2>Error</H2>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("line break"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.compare(0, kHeader.size(), kHeader), 0);
    // The search starts at 1 to pass over the header at 0; an error page that printed its own
    // header again would be found here.
    EXPECT_EQ(r.out.find(kHeader, 1), std::string::npos) << "header repeated";
    EXPECT_EQ(inst.obj_conf(), off_conf());
    EXPECT_EQ(inst.change_log(), "");
}

TEST_F(Zebadmin, FailuresOutsideTheFormsFlow)
{
    {
        SCOPED_TRACE("template missing");
        Instance inst;
        inst.set_obj_conf(off_conf());
        auto r = inst.run("GET", "", kLibRoot.c_str(), {"ADM_TEMPLATE_DIR=/nonexistent"});
        // Unlike the other failures here, a missing template ends with exit code 0, and the
        // message is the entire output after the header.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kHeader + "Unable to open html file");
    }
    {
        SCOPED_TRACE("no instance named");
        zebtest::Process::Options o;
        // Built without Instance, so neither the server root nor the instance is named; SetUp has
        // removed any inherited values.
        o.env = {"REQUEST_METHOD=GET"};
        auto r = zebtest::runProgram(zebtest::programPath("zebadmin"), {}, o);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.compare(0, kHeader.size(), kHeader), 0) << r.out;
        EXPECT_NE(r.out.find("ADM_SERVER_ROOT"), std::string::npos) << r.out;
    }
    // The lengths are no number, negative, too large for 32 bits, and more than the 12 bytes the
    // body really has. The gateway starts on and the body asks for off, so a body accepted by
    // mistake would show up as a changed obj.conf.
    for (const char *length : {"abc", "-1", "99999999999", "100"}) {
        SCOPED_TRACE(std::string("bad CONTENT_LENGTH ") + length);
        Instance inst;
        inst.set_obj_conf(on_conf());
        auto r = inst.run("POST", "ZEBEnabled=0", kLibRoot.c_str(), {std::string("CONTENT_LENGTH=") + length});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("<H2>Error</H2>"), std::string::npos) << r.out;
        EXPECT_EQ(inst.obj_conf(), on_conf());
    }
    {
        SCOPED_TRACE("obj.conf missing");
        // set_obj_conf is left out on purpose: the config folder exists but holds no obj.conf.
        Instance inst;
        auto r = inst.run("GET", "");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("could not be read"), std::string::npos) << r.out;
    }
}

} // namespace
