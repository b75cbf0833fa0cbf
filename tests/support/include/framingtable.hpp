// Rows of a framing table: a request whose answer is framed wrongly by the Service (or the
// service behind the gateway), sent on a kept-alive HTTP/1.1 connection of its own and
// read with the strict client. After the row's response the connection either answers a
// second request well, or the server closed it with nothing after the response: never
// bytes a client could take for a response. For GoogleTest tests.
#pragma once

#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zebtest {

struct FramingRow {
    enum class After { Kept, Closed };
    const char* name;
    const char* method;
    std::string target;  // request target
    int status;          // what the client must see
    const char* body;
    bool cut;  // the connection ends inside the body (its length is not met)
    After after;
    const char* logLine;  // in the error log once for this request (nullptr: no framing line)
};

// The log line of a body that does not match its declared length.
inline const char* const kLengthMismatchLine = "body bytes where its Content-Length says";

inline std::string framingRequest(const std::string& method, const std::string& target)
{
    return method + " " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: framing-test\r\n\r\n";
}

// Runs one row against the server at port; a request to next must then answer nextBody
// on the same connection when the row keeps it. errorLog gives the server's error log.
inline void runFramingRow(int port, const std::function<std::string()>& errorLog,
                          const FramingRow& row, const std::string& next,
                          const std::string& nextBody)
{
    const size_t logBefore = errorLog().size();
    StrictHttpClient c(port);
    ASSERT_TRUE(c.isOpen());
    ASSERT_TRUE(c.send(framingRequest(row.method, row.target)));
    const StrictResponse r = c.read(std::string(row.method) == "HEAD");
    ASSERT_NE(r.outcome, StrictResponse::Malformed) << r.problem << "\n" << r.raw;
    ASSERT_EQ(r.outcome, row.cut ? StrictResponse::Cut : StrictResponse::Complete) << r.raw;
    EXPECT_EQ(r.status, row.status) << r.raw;
    EXPECT_EQ(r.body, row.body) << r.raw;

    std::string extra;
    if (row.after == FramingRow::After::Closed) {
        EXPECT_TRUE(c.closesWithNothingMore(extra)) << "after the response came: " << extra;
    } else {
        EXPECT_FALSE(r.closes) << r.raw;
        ASSERT_TRUE(c.send(framingRequest("GET", next)));
        const StrictResponse after = c.read();
        EXPECT_EQ(after.outcome, StrictResponse::Complete) << after.problem << "\n" << after.raw;
        EXPECT_EQ(after.status, 200) << after.raw;
        EXPECT_EQ(after.body, nextBody) << after.raw;
    }

    // The request's lines are in the log before its connection is done with.
    const std::string log = errorLog().substr(logBefore);
    auto count = [&](const std::string& part) {
        int n = 0;
        for (size_t at = 0; (at = log.find(part, at)) != std::string::npos; at += part.size())
            ++n;
        return n;
    };
    if (row.logLine != nullptr) {
        EXPECT_EQ(count(row.logLine), 1) << log;
    }
    if (row.logLine != kLengthMismatchLine) {
        EXPECT_EQ(count(kLengthMismatchLine), 0) << log;
    }
}

}  // namespace zebtest
