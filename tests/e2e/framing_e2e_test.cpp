// The gateway's framing table: a service that frames its response wrongly, one way per
// row, through olhttpd and the gateway with the fast path on and off, each row on a
// kept-alive connection of its own read by the strict client (framingtable.hpp).
#include "fastpath_site.hpp"
#include "framingtable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zebtest;

namespace {

using After = FramingRow::After;

// Run in the test service splits the query at its first "&", so "misframe&longer" arrives as mode
// "misframe" with "longer" as the case. A further "&" in how would cut the case off there.
std::string misframe(const std::string& how)
{
    return "/iiop/fast?misframe&" + how;
}

const std::vector<FramingRow>& rows()
{
    // Each case name must match a branch of the service's own misframe(). A name it doesn't know
    // matches no branch and gives a plain "hello" without a declared length, so the row would test
    // nothing. In the "longer" row the service declares 5 bytes and writes "hello" plus a complete
    // forged response, and only "hello" may come back. In the "disagree" row the lengths 5 and 11
    // are both dropped and all 11 bytes of "hello world" arrive.
    static const std::vector<FramingRow> table{
        {"a body longer than its Content-Length", "GET", misframe("longer"), 200, "hello", false,
         After::Closed, kLengthMismatchLine},
        {"a body shorter than its Content-Length", "GET", misframe("shorter"), 200, "hello", true,
         After::Closed, kLengthMismatchLine},
        {"a body after 100", "GET", misframe("100"), 100, "", false, After::Closed, nullptr},
        {"a body after 204", "GET", misframe("204"), 204, "", false, After::Kept, nullptr},
        {"a body after 304", "GET", misframe("304"), 304, "", false, After::Kept, nullptr},
        {"a body after the head of a HEAD request", "HEAD", misframe("head"), 200, "", false,
         After::Kept, nullptr},
        {"Content-length in mixed case, body longer", "GET", misframe("mixedcase"), 200, "hello",
         false, After::Closed, kLengthMismatchLine},
        {"CONTENT-LENGTH in capitals", "GET", misframe("uppercase"), 200, "hello", false,
         After::Kept, nullptr},
        {"Content-Length twice, the same", "GET", misframe("twice"), 200, "hello", false,
         After::Kept, nullptr},
        {"Content-Length twice, disagreeing", "GET", misframe("disagree"), 200, "hello world",
         false, After::Kept, "Content-Length headers are no number or disagree"},
        {"Transfer-Encoding set by the service", "GET", misframe("chunked"), 200, "hello", false,
         After::Kept, nullptr},
        {"Transfer-Encoding beside a length", "GET", misframe("chunkedlength"), 200, "hello", false,
         After::Kept, nullptr},
        {"status 1000", "GET", misframe("status1000"), 200, "setResponseStatus=1\n", false,
         After::Kept, "setResponseStatus refused status 1000"},
        {"a write before StartResponse", "GET", misframe("early"), 200, "early\nlate\n", false,
         After::Kept, nullptr},
    };
    return table;
}

TEST(Framing, AMisframingServiceNeverForgesAResponseOnAKeptConnection)
{
    // Each configuration gets a server of its own, while all rows of the table share it. The log
    // is passed as a function, so a row can read what has been logged by then. The plain request
    // at the end has a known answer, "plain body\n", that bytes left over from a misframed
    // response would spoil.
    for (const Config& config : {kOff, kOn}) {
        Site site(config);
        ASSERT_TRUE(site.ok()) << config.name << ": " << site.why();
        for (const FramingRow& row : rows()) {
            SCOPED_TRACE(config.name + std::string(" fast path: ") + row.name);
            runFramingRow(
                site.port(), [&] { return site.errorLog(); }, row, "/iiop/fast?plain",
                "plain body\n");
        }
    }
}

}  // namespace
