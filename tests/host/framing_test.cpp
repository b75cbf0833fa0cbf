// The server's framing table: a plug-in Service that frames its response wrongly, one way
// per row, writing through INTnet_write_client, each row on a kept-alive connection of its
// own read by the strict client (framingtable.hpp). The server frames the body itself:
// nothing after a head that allows no body, never past a declared length, one
// Content-Length whatever case the plug-in gave it, never the plug-in's Transfer-Encoding.
#include "framingtable.hpp"
#include "serverfixture.hpp"

#include <vector>

using namespace zebtest;
using namespace hosttest;

namespace {

using After = FramingRow::After;

TEST(HostFraming, APluginThatMisframesItsResponseNeverForgesOneOnAKeptConnection)
{
    ServerRoot sr;
    sr.addDocument("hello.txt", "hello world\n");
    sr.setObjConf(
        pluginObjConf("", "NameTrans fn=\"pfx2dir\" from=\"/frame\" dir=\"/x\" name=\"frame\"\n",
                      "<Object name=\"frame\">\nService fn=\"tp_frame\"\n</Object>\n"));
    ASSERT_TRUE(sr.start()) << sr.serverOutput() << sr.errorLog();
    const std::vector<FramingRow> rows{
        {"a body longer than its Content-Length", "GET", "/frame?longer", 200, "hello", false,
         After::Closed, kLengthMismatchLine},
        {"a body shorter than its Content-Length", "GET", "/frame?shorter", 200, "hello", true,
         After::Closed, kLengthMismatchLine},
        {"Content-length in mixed case, body longer", "GET", "/frame?mixedcase", 200, "hello",
         false, After::Closed, kLengthMismatchLine},
        {"Content-Length twice, disagreeing", "GET", "/frame?disagree", 200, "hello world", false,
         After::Kept, "Content-Length headers are no number or disagree"},
        {"Transfer-Encoding beside a length", "GET", "/frame?chunkedlength", 200, "hello", false,
         After::Kept, nullptr},
        {"a body after 100", "GET", "/frame?100", 100, "", false, After::Closed, nullptr},
        {"a body after 204", "GET", "/frame?204", 204, "", false, After::Kept, nullptr},
        {"a body after 304", "GET", "/frame?304", 304, "", false, After::Kept, nullptr},
        {"a body after the head of a HEAD request", "HEAD", "/frame?head", 200, "", false,
         After::Kept, nullptr},
        {"a length and no body from a Service that sent nothing", "GET", "/frame?nostart", 200, "",
         true, After::Closed, kLengthMismatchLine},
    };
    for (const FramingRow& row : rows) {
        SCOPED_TRACE(row.name);
        runFramingRow(
            sr.port(), [&] { return sr.errorLog(); }, row, "/hello.txt", "hello world\n");
    }
}

} // namespace
