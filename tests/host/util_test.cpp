// Utilities, restart hooks and the error log.
#include "hostinternal.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// The table covers zero, the sign and both ends of int. INT_MIN matters because its magnitude,
// 2147483648, does not fit an int, so simply negating it would overflow.
TEST(Util, ItoaWritesDecimalText)
{
    struct Case {
        int value;
        const char *text;
    } cases[] = {{0, "0"}, {7, "7"}, {-5, "-5"}, {123456, "123456"}, {INT_MAX, "2147483647"},
                 {INT_MIN, "-2147483648"}};
    for (auto &c : cases) {
        // The longest text, "-2147483648", needs 11 characters and the closing NUL, which fits.
        char buf[16];
        int n = INTutil_itoa(c.value, buf);
        EXPECT_STREQ(buf, c.text);
        // The return value is the text's length without the NUL, so 6 for 123456.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }
}

TEST(Util, SprintfNeverWritesPastTheBuffer)
{
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    // The full text "/r/zeb/lib/l.so" has 15 characters. A limit of 10 keeps nine and the NUL, and
    // the result is -1, not the needed length that snprintf would give.
    EXPECT_EQ(INTutil_sprintf(buf, 10, "%s/zeb/lib/%s", "/r", "l.so"), -1);
    EXPECT_STREQ(buf, "/r/zeb/li");
    // The first byte past the limit still holds the fill value, so nothing was written beyond it.
    EXPECT_EQ(buf[10], 'x');
    EXPECT_EQ(INTutil_sprintf(buf, sizeof buf, "%10d", 42), 10);
    EXPECT_STREQ(buf, "        42");
    EXPECT_EQ(INTutil_sprintf(nullptr, 4, "x"), -1);
}

// INTshexp_match returns 0 for a match, as strcmp does. The rows show that * also spans '/' and an
// empty run, and that ** acts like a single *.
TEST(Util, ShellExpressionMatch)
{
    struct Case {
        const char *str, *exp;
        bool match;
    } cases[] = {{"/NameService", "/NameService*", true},   {"/NameService/a/b", "/NameService*", true},
                 {"/Name", "/NameService*", false},         {"/x.html", "*.html", true},
                 {"/x.htm", "*.html", false},               {"abc", "a?c", true},
                 {"abc", "a**c", true},                     {"", "*", true}};
    for (auto &c : cases)
        EXPECT_EQ(INTshexp_match(c.str, c.exp) == 0, c.match) << c.str << " ~ " << c.exp;
}

// Hooks are plain functions, so they record in globals. Nothing resets these, and the expected
// totals hold for a single run of the test per process.
int hookCalls = 0;
std::string hookOrder;
void hookA(void *) { ++hookCalls; hookOrder += "A"; }
void hookB(void *data) { ++hookCalls; hookOrder += static_cast<const char *>(data); }

TEST(RestartHooks, RunOnceInReverseOrder)
{
    INTdaemon_atrestart(hookA, nullptr);
    static char b[] = "B";
    INTdaemon_atrestart(hookB, b);
    // A null hook must be ignored at registration; it may neither be called nor counted.
    INTdaemon_atrestart(nullptr, nullptr);
    olhost::runRestartHooks();
    // The first run must leave the list empty, otherwise the count would be 4 and the order
    // "BABA".
    olhost::runRestartHooks();
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(hookOrder, "BA");
}

TEST(ErrorLog, LinesCarryDegreeAndDataVerbatim)
{
    zebtest::TempDir dir;
    std::string path = dir.file("errors");
    std::string err;
    ASSERT_TRUE(olhost::openErrorLog(path, err)) << err;
    // Degree 6 lets INFORM through and drops VERBOSE. Both calls return 0, so only the file shows
    // which line was written.
    olhost::setLogDegree(6);
    EXPECT_EQ(INTlog_ereport(LOG_DEGREE_INFORM, "ZEBThrottle set to %d\n", 64), 0);
    EXPECT_EQ(INTlog_ereport(LOG_DEGREE_VERBOSE, "dropped"), 0);
    // The percent signs sit in the argument, not in the format. A second formatting pass would act
    // on %s and %n instead of copying them.
    EXPECT_EQ(INTlog_error(LOG_DEGREE_FAILURE, "IIOPexec", nullptr, nullptr, "%s", "100% %s %n data"), 0);
    // The log is closed before it is read, so that the file is complete.
    olhost::closeErrorLog();
    std::string log = zebtest::readFile(path);
    EXPECT_NE(log.find("info ("), std::string::npos);
    EXPECT_NE(log.find("ZEBThrottle set to 64\n"), std::string::npos);
    EXPECT_EQ(log.find("dropped"), std::string::npos);
    EXPECT_NE(log.find("failure ("), std::string::npos);
    EXPECT_NE(log.find("IIOPexec reports: 100% %s %n data\n"), std::string::npos);
}

// Text from a request or a service never starts a line of its own: every report is one
// line, its control characters escaped once (a closing line end is only dropped).
TEST(ErrorLog, ControlCharactersAreEscapedOnceAndEachReportIsOneLine)
{
    struct Case {
        const char *text;
        const char *written;
    };
    // The first row carries text shaped like a log line of its own. Backslashes already in the
    // text are not doubled, and bytes above 0x7f pass unchanged.
    const Case cases[] = {
        {"GET /a\r\n[01/Jan/2030:00:00:00] failure (1): forged",
         "GET /a\\r\\n[01/Jan/2030:00:00:00] failure (1): forged"},
        {"bare\nline feed", "bare\\nline feed"},
        {"tab\tbell\a nul-free del\x7f esc\x1b[31m",
         "tab\\tbell\\x07 nul-free del\\x7f esc\\x1b[31m"},
        {"already escaped \\r\\n stays", "already escaped \\r\\n stays"},
        {"closing line end only\r\n", "closing line end only"},
        {"utf-8 caf\xc3\xa9 stays", "utf-8 caf\xc3\xa9 stays"},
    };
    zebtest::TempDir dir;
    std::string path = dir.file("errors");
    std::string err;
    ASSERT_TRUE(olhost::openErrorLog(path, err)) << err;
    olhost::setLogDegree(6);
    for (const Case &c : cases) {
        EXPECT_EQ(INTlog_ereport(LOG_DEGREE_FAILURE, "%s", c.text), 0);
        EXPECT_EQ(INTlog_error(LOG_DEGREE_WARN, "svc", nullptr, nullptr, "%s", c.text), 0);
    }
    olhost::closeErrorLog();
    const std::string log = zebtest::readFile(path);
    std::vector<std::string> lines;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find('\n', start);
        // This must stop the test: npos + 1 wraps to 0, and the loop would start over without end.
        ASSERT_NE(end, std::string::npos) << "the last line ends with a line feed";
        lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    // Six cases give 12 lines. It is an assertion because the loop below indexes lines by that
    // count.
    ASSERT_EQ(lines.size(), 2 * std::size(cases)) << log;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string &plain = lines[2 * i];
        const std::string &withFunc = lines[2 * i + 1];
        EXPECT_EQ(plain.find('\r'), std::string::npos) << plain;
        // The first "): " closes the log's own prefix, and 3 skips it. The first row's text
        // contains another "): ", so searching from the end would cut too much.
        EXPECT_EQ(plain.substr(plain.find("): ") + 3), cases[i].written) << cases[i].text;
        EXPECT_EQ(withFunc.substr(withFunc.find("): ") + 3),
                  std::string("svc reports: ") + cases[i].written);
    }
}

TEST(Globals, SettingsAndRecordAreServedToPlugins)
{
    olhost::setGlobals(8080, "127.0.0.1", "host.example", "inst", "/srv", "/srv/docs",
                       "/srv/https-inst/config", 4, 2);
    olhost::setSetting("ZEBThrottle", "12");
    conf_global_vars_s *g = INTconf_getglobals();
    EXPECT_EQ(g->Vport, 8080);
    EXPECT_STREQ(g->Vserver_id, "inst");
    EXPECT_STREQ(g->Vserver_hostname, "host.example");
    EXPECT_EQ(g->Vsecurity_active, 0);
    EXPECT_STREQ(conf_findGlobal("ZEBThrottle"), "12");
    // Names are matched with case, and an unknown one gives null.
    EXPECT_EQ(conf_findGlobal("zebthrottle"), nullptr);
    EXPECT_NE(daemonIsMultiProcess("ZEB"), 0);

    char *url = INThttp_uri2url_dynamic("/NameService", "/x", nullptr, nullptr);
    // With no session or request, host and port come from the globals, and the two parts are
    // joined as they stand.
    EXPECT_STREQ(url, "http://host.example:8080/NameService/x");
    INTsystem_free(url);
    char *path = INTservact_translate_uri("/a/b.html", nullptr);
    EXPECT_STREQ(path, "/srv/docs/a/b.html");
    INTsystem_free(path);
    // One ".." undoes /a and the next would leave the document root, so the answer is null, as it
    // is for a path without a leading slash.
    EXPECT_EQ(INTservact_translate_uri("/a/../../etc/passwd", nullptr), nullptr);
    EXPECT_EQ(INTservact_translate_uri("relative", nullptr), nullptr);
    // Settings are shared by the process, so they are cleared for the tests that follow.
    olhost::clearSettings();
    EXPECT_EQ(conf_findGlobal("ZEBThrottle"), nullptr);
}

} // namespace
