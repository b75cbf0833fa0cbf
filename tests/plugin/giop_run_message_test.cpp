// The GIOP 1.2 messages of Run on the own connection: the Request as written, and the
// Reply taken apart, including replies that are cut short or lie about their lengths.
#include "plugin/GiopRunMessage.hpp"

#include <orb/service_contexts.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace gateway::giop;

// Copies the bytes because the offset need not suit an integer's alignment. The value is read in
// the host's byte order, so the checks expect a little-endian host.
std::uint32_t get32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// A little-endian writer whose alignment counts from the message's first byte.
struct Writer {
    std::string s;
    // Rounds the length up to a multiple of n and fills with zeros: 13 bytes aligned to 4 become
    // 16.
    void align(std::size_t n) { s.resize((s.size() + n - 1) / n * n, '\0'); }
    void u32(std::uint32_t v)
    {
        align(4);
        s.append(reinterpret_cast<const char*>(&v), 4);
    }
    void octets(const std::string& b)
    {
        u32(static_cast<std::uint32_t>(b.size()));
        s += b;
    }
};

// A Reply: header, request id, status, the given contexts, then the body from an 8-byte
// boundary.
std::string reply(std::uint32_t id, std::uint32_t status, const std::string& context, const std::string& body)
{
    Writer w;
    // Magic, version 1.2, flags 1 for little-endian without further fragments, and type 1 for a
    // Reply.
    w.s = std::string("GIOP\x01\x02\x01\x01", 8);
    // Holds the place of the message size, which is written in at offset 8 once the body is there.
    // The size leaves out the 12 header bytes.
    w.u32(0);
    w.u32(id);
    w.u32(status);
    w.u32(context.empty() ? 0 : 1);
    if (!context.empty()) {
        w.u32(static_cast<std::uint32_t>(ZEBOrb::kReplyContextId));
        w.octets(context);
    }
    w.align(8);
    w.s += body;
    const auto size = static_cast<std::uint32_t>(w.s.size() - kHeaderSize);
    std::memcpy(&w.s[8], &size, 4);
    return w.s;
}

// Adds no padding, so the caller has to see to the alignment of what it joins together.
std::string u32s(std::initializer_list<std::uint32_t> values)
{
    std::string s;
    for (std::uint32_t v : values) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
}

// The fixed offsets follow from the 8-byte key: its length is at 24, the key at 28, the
// operation's length at 36, and the context count at 44. The first context holds 12 bytes from 56,
// so the second begins at 68 and its data at 76. Those 14 bytes end at 90, and the body starts at
// 96.
TEST(GiopRunMessage, RequestCarriesKeyOperationContextsAndAnAlignedBody)
{
    // The lengths are given because the key holds a zero byte, at which a plain literal would end.
    const std::string key("\xffZEB\0key", 8), context("snapshot bytes"), ior("IOR-BYTES-1234", 14);
    RunRequest r;
    r.requestId = 42;
    r.objectKey = &key;
    r.codeSets = true;
    r.fastContext = &context;
    r.ior = &ior;
    std::string m;
    writeRunRequest(r, m);
    Header h;
    ASSERT_TRUE(readHeader(reinterpret_cast<const unsigned char*>(m.data()), h));
    EXPECT_EQ(h.type, kRequest);
    EXPECT_FALSE(h.moreFragments);
    EXPECT_EQ(h.size, m.size() - kHeaderSize);
    EXPECT_EQ(get32(m, 12), 42u);
    EXPECT_EQ(m[16], 3);                   // response expected
    EXPECT_EQ(m.substr(20, 2), std::string(2, '\0'));  // KeyAddr
    EXPECT_EQ(get32(m, 24), key.size());
    EXPECT_EQ(m.substr(28, key.size()), key);
    EXPECT_EQ(get32(m, 36), 4u);
    // The operation's length of 4 counts the closing zero byte.
    EXPECT_EQ(m.substr(40, 4), std::string("Run", 4));
    EXPECT_EQ(get32(m, 44), 2u);  // CodeSets, then the fast path's context
    EXPECT_EQ(get32(m, 48), 1u);
    EXPECT_EQ(get32(m, 52), 12u);
    EXPECT_EQ(get32(m, 68), ZEBOrb::kRequestContextId);
    EXPECT_EQ(get32(m, 72), context.size());
    EXPECT_EQ(m.substr(76, context.size()), context);
    // The body: the reference's bytes from the next 8-byte boundary, to the end.
    EXPECT_EQ(m.size() - ior.size(), (76 + context.size() + 7) / 8 * 8);
    EXPECT_EQ(m.substr(m.size() - ior.size()), ior);

    r.codeSets = false;
    r.fastContext = nullptr;
    // The same string is used again, so the writer has to replace its contents. Without contexts
    // the count ends at 48, already a multiple of 8, and the body follows with no padding.
    writeRunRequest(r, m);
    EXPECT_EQ(get32(m, 44), 0u);
    EXPECT_EQ(m.substr(48), ior);
}

TEST(GiopRunMessage, RepliesAreTakenApart)
{
    Reply r;
    const std::string message = reply(7, kNoException, "record", u32s({0xfffffffe}));  // the context points into it
    ASSERT_TRUE(readReply(message, true, r));
    EXPECT_EQ(r.requestId, 7u);
    EXPECT_EQ(r.status, kNoException);
    EXPECT_EQ(r.result, -2);
    ASSERT_NE(r.context, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.context), r.contextSize), "record");

    // The id has 30 characters; with its closing zero and one byte of padding it fills 32, so the
    // minor code lands on a 4-byte boundary.
    const std::string id = "IDL:omg.org/CORBA/INTERNAL:1.0";
    ASSERT_TRUE(readReply(reply(8, kSystemException, "", u32s({static_cast<std::uint32_t>(id.size() + 1)}) + id +
                                                             std::string(1, '\0') + std::string(1, '\0') + u32s({9, 2})),
                          true, r));
    EXPECT_EQ(r.status, kSystemException);
    EXPECT_EQ(r.context, nullptr);
    EXPECT_EQ(r.repoId, id);
    EXPECT_EQ(r.minor, 9u);
    EXPECT_EQ(r.completed, 2u);
}

TEST(GiopRunMessage, ShortAndLyingRepliesAreRefused)
{
    // The context count is at offset 20, the context's id at 24 and its length at 28; the cases
    // below overwrite the count and the length.
    const std::string whole = reply(7, kNoException, "record", u32s({5}));
    Reply r;
    // Every cut before the end.
    for (std::size_t n = kHeaderSize; n < whole.size(); ++n)
        EXPECT_FALSE(readReply(whole.substr(0, n), true, r)) << n;
    struct Case {
        const char* name;
        std::string message;
    };
    std::string hugeContext = whole;
    std::memcpy(&hugeContext[28], "\xff\xff\xff\x7f", 4);  // the context's length
    std::string manyContexts = whole;
    std::memcpy(&manyContexts[20], "\xff\xff\xff\xff", 4);
    const Case cases[] = {
        {"a context longer than the message", hugeContext},
        {"more contexts than bytes", manyContexts},
        {"a system exception without a repository id", reply(1, kSystemException, "", u32s({0, 1, 1}))},
        {"a repository id longer than the message", reply(1, kSystemException, "", u32s({1000, 1, 1}))},
    };
    for (const Case& c : cases) EXPECT_FALSE(readReply(c.message, true, r)) << c.name;
}

TEST(GiopRunMessage, HeadersOtherThanGiop12AreRefused)
{
    Header h;
    for (const char* bad : {"GIOP\x01\x00\x01\x01\0\0\0\0", "GIOP\x01\x01\x01\x01\0\0\0\0", "HTTP/1.1 200"})
        EXPECT_FALSE(readHeader(reinterpret_cast<const unsigned char*>(bad), h)) << bad;
    // Flags 2 mean big-endian with more fragments to come, so the size bytes 00 00 00 10 read as
    // 16.
    ASSERT_TRUE(readHeader(reinterpret_cast<const unsigned char*>("GIOP\x01\x02\x02\x07\0\0\0\x10"), h));
    EXPECT_FALSE(h.little);
    EXPECT_TRUE(h.moreFragments);
    EXPECT_EQ(h.type, kFragment);
    EXPECT_EQ(h.size, 16u);
}

}  // namespace
