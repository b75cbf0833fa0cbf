// The fast path's encoding: snapshot and record round trips, damaged input refused.
#include "common/FastPathWire.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fastpath;

// One filled Snapshot is encoded, decoded and compared field by field, then its bytes are cut
// short, extended or altered so that decode has to refuse them. The second half drives a Record
// through its operation calls and replays the resulting bytes with RecordReader into Lines, which
// turns order and arguments into one comparable string. sample() builds an equal value on each
// call, so a test can encode one copy and compare the result with another.
Snapshot sample()
{
    Snapshot s;
    s.variables = {{"REQUEST_METHOD", "POST"}, {"PATH_INFO", ""}};
    s.headers = {{"host", "127.0.0.1"}, {"cookie", "a=b"}, {"x-dup", "1"}, {"x-dup", "2"}};
    s.config = {{"fn", "IIOPexec"}, {"name", "svc"}};
    s.hasContext = true;
    s.host = "h";
    s.serverId = "id";
    s.software = "olhttpd/4.0";
    s.port = 8080;
    s.secure = true;
    s.headOnly = false;
    s.hasBody = true;
    // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
    // end at "a". The body therefore has to travel by length, not by terminator.
    s.body = std::string("a\0b", 3);
    return s;
}

TEST(FastPathWire, SnapshotRoundTripAndFirstValueWins)
{
    const std::string bytes = encode(sample());
    Snapshot back;
    ASSERT_TRUE(decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), back));
    EXPECT_EQ(back.variables, sample().variables);
    EXPECT_EQ(back.headers, sample().headers);
    EXPECT_EQ(back.config, sample().config);
    EXPECT_EQ(back.host, "h");
    EXPECT_EQ(back.serverId, "id");
    EXPECT_EQ(back.port, 8080);
    EXPECT_TRUE(back.secure && back.hasContext && back.hasBody && !back.headOnly);
    EXPECT_EQ(back.body, std::string("a\0b", 3));
    ASSERT_NE(findPair(back.headers, "x-dup"), nullptr);
    EXPECT_EQ(*findPair(back.headers, "x-dup"), "1");
    // Lookup is case-sensitive: the name must be asked for in the spelling it was stored under.
    EXPECT_EQ(findPair(back.headers, "X-Dup"), nullptr);
}

TEST(FastPathWire, DamagedSnapshotsAreRefused)
{
    const std::string bytes = encode(sample());
    // Tries each proper prefix, from no bytes at all to one byte short, so decode has to check
    // what is left before each read.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        Snapshot s;
        EXPECT_FALSE(decode(reinterpret_cast<const unsigned char*>(bytes.data()), n, s)) << n;
    }
    // One surplus byte is enough for a refusal: the snapshot must account for the whole input.
    std::string longer = bytes + "x";
    Snapshot s;
    EXPECT_FALSE(decode(reinterpret_cast<const unsigned char*>(longer.data()), longer.size(), s));
    std::string otherVersion = bytes;
    otherVersion[0] = 9;
    EXPECT_FALSE(decode(reinterpret_cast<const unsigned char*>(otherVersion.data()), otherVersion.size(), s));
}

// Writes each operation as one text line.
struct Lines {
    std::string out;
    void status(long s, const char* r) { out += "status " + std::to_string(s) + " " + r + "\n"; }
    void contentType(const char* t) { out += std::string("type ") + t + "\n"; }
    void contentLength(unsigned long n) { out += "length " + std::to_string(n) + "\n"; }
    void addHeader(const char* h, const char* v) { out += std::string("header ") + h + "=" + v + "\n"; }
    void cookie(const char* n, const char* v, const char* e, const char* d, const char* p, bool s)
    {
        out += std::string("cookie ") + n + "," + v + "," + e + "," + d + "," + p + "," + (s ? "1" : "0") + "\n";
    }
    void redirect(const char* u) { out += std::string("redirect ") + u + "\n"; }
    void start() { out += "start\n"; }
    // Takes exactly n bytes, so the data needs no terminator, and an empty write still leaves a
    // line.
    void write(const unsigned char* d, std::size_t n) { out += "write " + std::string(reinterpret_cast<const char*>(d), n) + "\n"; }
    void log(long g, const char* f, const char* m, bool c) { out += "log " + std::to_string(g) + " " + f + " " + m + (c ? " 1" : " 0") + "\n"; }
};

TEST(FastPathWire, RecordReplaysEveryOperationInOrder)
{
    Record r;
    r.status(-5, "Odd");
    r.contentType("text/plain");
    // Above 2147483647, so a signed 32-bit length would not survive the round trip.
    r.contentLength(4000000000UL);
    r.addHeader("x", "y");
    r.cookie("n", "v", "", "d", "/", true);
    r.redirect("http://h/");
    r.start();
    r.write(reinterpret_cast<const unsigned char*>("abc"), 3);
    // Adds nothing to written(), which stays at 3 + 0 = 3, yet is replayed as a write of its own.
    r.write(nullptr, 0);
    // The %s must come back verbatim: the message is data, not a format string.
    r.log(4, "f", "m %s", false);
    EXPECT_EQ(r.written(), 3u);
    Lines lines;
    ASSERT_TRUE(RecordReader(reinterpret_cast<const unsigned char*>(r.bytes().data()), r.bytes().size()).replay(lines));
    EXPECT_EQ(lines.out,
              "status -5 Odd\ntype text/plain\nlength 4000000000\nheader x=y\ncookie n,v,,d,/,1\n"
              "redirect http://h/\nstart\nwrite abc\nwrite \nlog 4 f m %s 0\n");

    // A cut record stops at the damage; an unknown operation is refused.
    const std::string cut = r.bytes().substr(0, r.bytes().size() - 2);
    // Its text is not compared, so the test fixes the refusal but not how much was replayed before
    // it.
    Lines partial;
    EXPECT_FALSE(RecordReader(reinterpret_cast<const unsigned char*>(cut.data()), cut.size()).replay(partial));
    const unsigned char unknown[] = {77};
    EXPECT_FALSE(RecordReader(unknown, 1).replay(partial));
}

}  // namespace
