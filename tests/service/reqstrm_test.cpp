/*
 * Checks the input and output streams that wrap a request, using a FakeRequest that records the
 * size of each read and the bytes of each write. Input is pulled through the stream buffer in
 * pieces of up to 8192 bytes, either up to the content-length header once setContentLengthLimit is
 * called, or until the client delivers nothing. Output collects in a buffer of the same size and
 * reaches the request when that fills, on flush, or when the stream is destroyed.
 */
#include "FakeRequest.hpp"
#include "iiop/reqstrm.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

std::string readAll(ireqstream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReqStream, LimitedInputAsksInBufferSizedPiecesThenEnds)
{
    FakeRequest req;
    req.body = std::string(10000, 'x') + "beyond the limit";
    req.headers["content-length"] = "10000";
    ireqstream in(req);
    in.rdbuf()->setContentLengthLimit();
    EXPECT_EQ(readAll(in), std::string(10000, 'x'));
    // The last ask is trimmed to 10000 - 8192 = 1808, so the bytes beyond the limit are not even
    // requested.
    EXPECT_EQ(req.readAsks, (std::vector<unsigned>{8192, 1808}));
    EXPECT_EQ(in.rdbuf()->getTotalGetCount(), 10000u);
}

TEST(ReqStream, ContentLengthHeaderValues)
{
    struct Case { const char* header; std::size_t expect; };
    // Once the limit is set, a missing or unusable header means no input at all, not unlimited
    // input.
    const Case cases[] = {
        {nullptr, 0},        // no header: input ends at once
        {"0", 0},
        {"-5", 0},           // client sent a negative length
        {"junk", 0},
        {"3", 3},
        {" 4 ", 4},
    };
    for (const auto& c : cases) {
        FakeRequest req;
        req.body = "abcdefgh";
        if (c.header)
            req.headers["content-length"] = c.header;
        ireqstream in(req);
        in.rdbuf()->setContentLengthLimit();
        EXPECT_EQ(readAll(in), req.body.substr(0, c.expect)) << (c.header ? c.header : "(none)");
        if (c.expect == 0) {
            EXPECT_TRUE(req.readAsks.empty());
        }
    }
}

TEST(ReqStream, UnlimitedInputEndsWhenClientHasNothingMore)
{
    FakeRequest req;
    req.body = std::string(20000, 'y');
    req.deliverAtMost = 5000;
    ireqstream in(req);
    EXPECT_EQ(readAll(in).size(), 20000u);
    EXPECT_EQ(req.readAsks.size(), 5u);   // four pieces, then 0
}

TEST(ReqStream, ByteFFIsDataNotEndOfFile)
{
    FakeRequest req;
    // The explicit length keeps the embedded NUL. Where char is signed, 0xFF is -1, which equals
    // eof unless it is converted through unsigned char.
    req.body = std::string("\xff\x00\xff", 3);
    ireqstream in(req);
    EXPECT_EQ(in.get(), 255);
    EXPECT_EQ(in.get(), 0);
    EXPECT_EQ(in.get(), 255);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST(ReqStream, OutputIsWrittenInBufferSizedPiecesAndFlushedOnDestruction)
{
    FakeRequest req;
    std::string data;
    for (int i = 0; i < 20000; ++i)
        data += static_cast<char>(i % 251);
    {
        oreqstream out(req);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out << '\xff';
        // Of 20001 bytes, 2 * 8192 have gone out; the remaining 3617 wait for the destructor at
        // the end of this block.
        EXPECT_EQ(req.written().size(), 16384u);   // two full buffers so far
    }
    ASSERT_EQ(req.writes.size(), 3u);
    EXPECT_EQ(req.writes[0].size(), 8192u);
    EXPECT_EQ(req.writes[2].size(), 20001u - 16384u);
    EXPECT_EQ(req.written(), data + '\xff');
}

TEST(ReqStream, FlushWritesPendingBytesAndCountsThem)
{
    FakeRequest req;
    oreqstream out(req);
    out << "hello " << 42;
    EXPECT_TRUE(req.writes.empty());
    out.flush();
    EXPECT_EQ(req.written(), "hello 42");
    EXPECT_EQ(out.rdbuf()->getTotalPutCount(), 8u);
    out.flush();   // nothing waiting: no empty write
    EXPECT_EQ(req.writes.size(), 1u);
}

} // namespace
