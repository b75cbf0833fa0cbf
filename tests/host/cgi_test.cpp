// The send-cgi Service: CGI environment, request body and the program's header.
#include "serverfixture.hpp"
#include "procusage.hpp"

using namespace zebtest;

namespace {

// Each test gets a running server of its own. SetUp writes small shell scripts into a cgi-bin
// folder, maps the URL prefix /cgi-bin to that folder under the object "cgi", and starts the
// server. A request then goes over a real socket to send-cgi, which runs the script, and the test
// compares the HTTP answer with what that script is known to print. The scripts must exist and the
// configuration must be set before the start.
class Cgi : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string bin = sr.root() + "/cgi-bin";
        makeDirs(bin);
        // Prints one NAME=value line per CGI variable so that a test can search for whole lines.
        // BODY comes from $(cat), which reads until end of file, so the script ends only once its
        // standard input has been closed.
        writeFile(bin + "/env.sh",
                  "#!/bin/sh\n"
                  "echo 'Content-type: text/plain'\n"
                  "echo 'X-Cgi: yes'\n"
                  "echo\n"
                  "echo \"METHOD=$REQUEST_METHOD\"\n"
                  "echo \"QUERY=$QUERY_STRING\"\n"
                  "echo \"LENGTH=$CONTENT_LENGTH\"\n"
                  "echo \"TYPE=$CONTENT_TYPE\"\n"
                  "echo \"SCRIPT=$SCRIPT_NAME\"\n"
                  "echo \"ROOT=$PELLMAR_ROOT\"\n"
                  "echo \"AGENT=$HTTP_USER_AGENT\"\n"
                  "echo \"PROTOCOL=$SERVER_PROTOCOL\"\n"
                  "echo \"BODY=$(cat)\"\n",
                  0755);
        // This header uses CR LF line ends while the other scripts use a bare LF, so both forms
        // get parsed.
        writeFile(bin + "/status.sh", "#!/bin/sh\nprintf 'Status: 404 Nope\\r\\nContent-type: text/html\\r\\n\\r\\ngone'\n", 0755);
        writeFile(bin + "/plain.txt", "not a program\n", 0644);
        // cat copies its input as it arrives, so reading and writing overlap.
        // LargeBodyIsPumpedThroughTheProgram depends on that.
        writeFile(bin + "/echo.sh",
                  "#!/bin/sh\nprintf 'Content-type: application/octet-stream\\n\\n'\nexec cat\n",
                  0755);
        writeFile(bin + "/moved.sh", "#!/bin/sh\nprintf 'Location: /elsewhere\\n\\n'\n", 0755);
        // The output ends without a blank line, so the header is never complete.
        writeFile(bin + "/nohead.sh", "#!/bin/sh\nprintf 'no blank line ends this'\n", 0755);
        // Standard output is closed two seconds before the script exits, which makes the end of
        // the output and the end of the program two separate events.
        writeFile(bin + "/linger.sh",
                  "#!/bin/sh\nprintf 'Content-type: text/plain\\n\\ndone'\nexec 1>&-\nsleep 2\n",
                  0755);
        // Standard input is closed before anything is printed, so the request body may meet a pipe
        // that nobody reads.
        writeFile(bin + "/deaf.sh",
                  "#!/bin/sh\nexec 0<&-\nprintf 'Content-type: text/plain\\n\\nignored'\n", 0755);
        // The prefix mapping stands before document-root, which would otherwise take the /cgi-bin
        // paths too. Its name="cgi" brings in the second object, so send-cgi serves these requests
        // and send-file the rest.
        sr.setObjConf("<Object name=\"default\">\n"
                      "NameTrans fn=\"pfx2dir\" from=\"/cgi-bin\" dir=\"" + bin + "\" name=\"cgi\"\n"
                      "NameTrans fn=\"document-root\" root=\"@DOCS@\"\n"
                      "Service fn=\"send-file\"\n"
                      "</Object>\n"
                      "<Object name=\"cgi\">\nService fn=\"send-cgi\"\n</Object>\n");
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a server
        // that is not there.
        ASSERT_TRUE(sr.start()) << sr.serverOutput();
    }
    ServerRoot sr;
};

TEST_F(Cgi, ProgramGetsTheCgiEnvironmentAndBody)
{
    // Content-Length is the exact size of "ZEBEnabled=1": ten letters, the equals sign and one
    // digit make 12.
    HttpResponse r = httpExchange(sr.port(), "POST /cgi-bin/env.sh?a=b&c=d HTTP/1.0\r\n"
                                             "User-Agent: tester\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                             "Content-Length: 12\r\n\r\nZEBEnabled=1");
    ASSERT_TRUE(r.complete) << r.raw;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.header("x-cgi"), "yes");
    // The newline at the end of each wanted text pins the end of the value: LENGTH=12 would not be
    // satisfied by LENGTH=123.
    for (const std::string &want : std::vector<std::string>{"METHOD=POST\n", "QUERY=a=b&c=d\n", "LENGTH=12\n",
                             "TYPE=application/x-www-form-urlencoded\n", "SCRIPT=/cgi-bin/env.sh\n",
                             "ROOT=" + sr.root() + "\n", "AGENT=tester\n", "PROTOCOL=HTTP/1.0\n",
                             "BODY=ZEBEnabled=1\n"})
        EXPECT_NE(r.body.find(want), std::string::npos) << want << " in " << r.body;
}

TEST_F(Cgi, GetWithoutBodyAndStatusHeader)
{
    // With no request body the script's cat must still see end of file, or this exchange would
    // hang.
    HttpResponse r = httpGet(sr.port(), "/cgi-bin/env.sh");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("METHOD=GET\n"), std::string::npos);
    r = httpGet(sr.port(), "/cgi-bin/status.sh");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.reason, "Nope");
    EXPECT_EQ(r.body, "gone");
}

// The program's header decides the status; its output after the blank line is the body.
TEST_F(Cgi, ProgramHeaderBecomesTheResponse)
{
    // A null body means the body is not compared. moved.sh prints a Location and no Status, and
    // its row expects 302 from that alone.
    struct Case {
        const char *path;
        int status;
        const char *header; // name=value the response must carry ("" for none)
        const char *body;
    } cases[] = {
        {"/cgi-bin/status.sh", 404, "content-type=text/html", "gone"},
        {"/cgi-bin/moved.sh", 302, "location=/elsewhere", nullptr},
        {"/cgi-bin/nohead.sh", 500, "", nullptr},
        {"/cgi-bin/deaf.sh", 200, "content-type=text/plain", "ignored"},
    };
    for (const Case &c : cases) {
        // Every row posts five bytes although none of these four scripts reads its input, so an
        // unread body must not spoil the answer.
        HttpResponse r = httpExchange(sr.port(), std::string("POST ") + c.path +
                                                     " HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello");
        ASSERT_TRUE(r.complete) << c.path << ": " << r.raw;
        EXPECT_EQ(r.status, c.status) << c.path;
        std::string h = c.header;
        if (!h.empty()) {
            // "location=/elsewhere" splits at index 8 into the header name and the value it must
            // have.
            size_t eq = h.find('=');
            EXPECT_EQ(r.header(h.substr(0, eq)), h.substr(eq + 1)) << c.path;
        }
        if (c.body) {
            EXPECT_EQ(r.body, c.body) << c.path;
        }
    }
}

// A body far larger than a pipe holds goes to the program while its answer comes back.
TEST_F(Cgi, LargeBodyIsPumpedThroughTheProgram)
{
    std::string body;
    // Numbered lines make every part of the body different, so a lost, repeated or swapped block
    // shows up in the comparison. The loop ends with the first whole line that reaches 614400
    // bytes.
    for (int i = 0; body.size() < 600 * 1024; ++i)
        body += "line " + std::to_string(i) + "\n";
    // If the whole body were written before any output was read, cat would block on its full
    // output pipe and stop reading, and both sides would wait for each other until the 30 seconds
    // ran out.
    HttpResponse r = httpExchange(sr.port(),
                                  "POST /cgi-bin/echo.sh HTTP/1.0\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body,
                                  30s);
    ASSERT_TRUE(r.complete) << r.raw.substr(0, 200);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), body.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both large strings on a failure.
    EXPECT_TRUE(r.body == body);
}

// A program that closes its output and goes on running is waited for asleep: the server
// wakes up a handful of times while it waits, not hundreds.
TEST_F(Cgi, ServerSleepsWhileAProgramThatClosedItsOutputRuns)
{
    // The counter grows over the life of the process, so it is read before and after the request
    // and only the difference is judged.
    const ProcessUsage before = processUsage(sr.process().pid());
    const auto start = std::chrono::steady_clock::now();
    HttpResponse r = httpGet(sr.port(), "/cgi-bin/linger.sh", 30s);
    const auto took = std::chrono::steady_clock::now() - start;
    const ProcessUsage after = processUsage(sr.process().pid());
    ASSERT_TRUE(before.valid && after.valid);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "done");
    // linger.sh sleeps for 2 seconds. At least 1.5 seconds must have passed, or the switch count
    // below would not cover the wait and would prove nothing.
    EXPECT_GE(took, 1500ms);
    // Polling every 10 ms for 2 seconds would already give about 200 switches and fail here.
    EXPECT_LT(after.voluntarySwitches - before.voluntarySwitches, 200)
        << "wake-ups while the program ran";
}

TEST_F(Cgi, MissingOrNonExecutableProgram)
{
    // A file that does not exist gives 404. plain.txt exists, but its mode 0644 has no execute
    // bit, and that gives 403.
    EXPECT_EQ(httpGet(sr.port(), "/cgi-bin/none.sh").status, 404);
    EXPECT_EQ(httpGet(sr.port(), "/cgi-bin/plain.txt").status, 403);
}

} // namespace
