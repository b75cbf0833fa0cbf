/*
 * Drives UriUnEscape and FormHandler against an in-memory FakeRequest: a test puts a body,
 * CONTENT_LENGTH or QUERY_STRING into the request, builds the handler on it and reads the pairs
 * back through Get or the InitIterator/Next walk. The body has to be in place before the handler
 * is constructed, since IsValid reports on it straight afterwards, while the query string adds its
 * pairs only when ParseQueryString is called. Get and Next move one shared cursor, so the order of
 * calls within a test is part of what it checks.
 */
#include "FakeRequest.hpp"
#include "iiop/formHandler.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Rewinds the cursor first, so earlier Get or Next calls do not affect the result, and leaves it
// at the end. Duplicates and their order are kept. Once a pair has been read, the two null checks
// show that the failing Next cleared both pointers.
Pairs allPairs(FormHandler& form)
{
    Pairs out;
    const char* name = nullptr;
    const char* value = nullptr;
    form.InitIterator();
    while (form.Next(name, value))
        out.emplace_back(name, value);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value, nullptr);
    return out;
}

// Announces exactly the bytes supplied. Tests that need a length and a body that disagree set the
// two fields themselves.
void post(FakeRequest& req, const std::string& body)
{
    req.body = body;
    req.info["CONTENT_LENGTH"] = std::to_string(body.size());
}

TEST(UriUnEscape, Cases)
{
    struct Case { const char* in; const char* out; };
    // In the "%%41" row the second '%' (37) is taken as a digit: 37 - 48 = -11, then -176 + 4 =
    // -172, which is 84 ('T') modulo 256. The '1' left over is copied as it is.
    const Case cases[] = {
        {"a+b", "a b"},
        {"%2B", "+"},
        {"%2b", "+"},
        {"%41%61", "Aa"},
        {"100%", "100%"},     // '%' at the end
        {"x%4", "x%4"},       // one character after '%'
        {"%", "%"},
        {"%%41", "T1"},       // "%%4" is one escape: (-11 * 16 + 4) mod 256 = 'T'
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        // An exact-size heap copy lets the sanitizer catch a read past the end.
        std::unique_ptr<char[]> buf(new char[std::strlen(c.in) + 1]);
        // Decoding happens in place, so the buffer needs no more room than the escaped text and
        // its NUL.
        std::strcpy(buf.get(), c.in);
        UriUnEscape(buf.get());
        EXPECT_STREQ(buf.get(), c.out) << c.in;
    }
}

TEST(FormHandler, BodiesGivePairs)
{
    struct Case { const char* body; Pairs expect; };
    // Pairs are split before they are decoded, so an escaped '+' stays a plus while a bare one
    // becomes a space. A name runs to the first '=', which puts the '&' of "a&b=2" into the name
    // and the second '=' of "k==v" into the value. A tail without '=' gives no pair.
    const Case cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"x=a+b%2Bc", {{"x", "a b+c"}}},
        {"a=1&b", {{"a", "1"}}},
        {"a&b=2", {{"a&b", "2"}}},
        {"k==v", {{"k", "=v"}}},
        {"t=50%", {{"t", "50%"}}},
        {"%6Bey=v%", {{"key", "v%"}}},
        {"q=%2B%2B+1&q=two", {{"q", "++ 1"}, {"q", "two"}}},
        {"=v&e=", {{"", "v"}, {"e", ""}}},
    };
    for (const auto& c : cases) {
        FakeRequest req;
    post(req, c.body);
        FormHandler form(&req);
        EXPECT_EQ(form.IsValid(), ZEB_TRUE) << c.body;
        EXPECT_EQ(allPairs(form), c.expect) << c.body;
    }
}

TEST(FormHandler, RepeatedNameIsWalkedByGet)
{
    FakeRequest req;
    post(req, "a=1&b=x&a=2");
    FormHandler form(&req);
    EXPECT_STREQ(form.Get("a"), "1");
    EXPECT_STREQ(form.Get("a"), "2");
    // The second call went on past b to the last pair, so nothing is left to find here. This miss
    // rewinds the cursor, which is why the next call gives "1" again; the miss on "missing"
    // likewise lets b be found.
    EXPECT_EQ(form.Get("a"), nullptr);
    EXPECT_STREQ(form.Get("a"), "1");
    EXPECT_EQ(form.Get("missing"), nullptr);
    EXPECT_STREQ(form.Get("b"), "x");
}

TEST(FormHandler, PairBeforeTheCursorIsFoundOnlyAfterAReset)
{
    FakeRequest req;
    post(req, "a=1&b=2");
    FormHandler form(&req);
    EXPECT_STREQ(form.Get("b"), "2");
    EXPECT_EQ(form.Get("a"), nullptr);    // a lies before the cursor; the miss resets it
    EXPECT_STREQ(form.Get("a"), "1");
    const char* name = nullptr;
    const char* value = nullptr;
    EXPECT_EQ(form.Next(name, value), ZEB_TRUE);   // the cursor walks on from a
    EXPECT_STREQ(name, "b");
    EXPECT_STREQ(value, "2");
}

// A variable that is present but empty still counts as parsed; an absent one makes
// ParseQueryString return ZEB_FALSE, as MissingQueryStringAddsNothing checks.
TEST(FormHandler, EmptyQueryStringGivesNoPairsAndTrue)
{
    FakeRequest req;
    req.info["QUERY_STRING"] = "";
    FormHandler form(&req);
    EXPECT_EQ(form.ParseQueryString(), ZEB_TRUE);
    EXPECT_TRUE(allPairs(form).empty());
}

TEST(FormHandler, InvalidContentLengths)
{
    // logged: a length over the limit is refused with one warning line, unread.
    struct Case {
        const char* length;
        const char* body;
        bool logged;
    };
    // The large values catch narrowing: -4294967295 cut to 32 bits would be 1 and pass as a tiny
    // body, and 4294967295 would be -1 and miss the log line. The twenty nines do not fit in 64
    // bits and must still count as over the limit.
    const Case cases[] = {
        {nullptr, "a=1", false},  // no CONTENT_LENGTH
        {"0", "a=1", false},
        {"-1", "a=1", false},  // negative
        {"-4294967295", "a=1", false},
        {"junk", "a=1", false},
        {"10", "a=1", false},       // body ends early
        {"16777217", "a=1", true},  // one byte over the limit
        {"1000000000", "a=1", true},
        {"4294967295", "a=1", true},
        {"99999999999999999999", "a=1", true},
    };
    for (const auto& c : cases) {
        FakeRequest req;
        req.body = c.body;
        if (c.length)
            req.info["CONTENT_LENGTH"] = c.length;
        FormHandler form(&req);
        const char* what = c.length ? c.length : "(none)";
        EXPECT_EQ(form.IsValid(), ZEB_FALSE) << what;
        EXPECT_TRUE(allPairs(form).empty());
        if (c.logged) {
            ASSERT_EQ(req.logs.size(), 1u) << what;
            // The message repeats the length as the text that was sent, so even the twenty-digit
            // value appears in full.
            EXPECT_EQ(req.logs[0],
                      std::string("4 FormHandler: request body of ") + c.length +
                          " bytes is over the limit of 16777216 bytes; the form is not read.");
            EXPECT_TRUE(req.readAsks.empty()) << what;
        } else {
            EXPECT_TRUE(req.logs.empty()) << what;
        }
    }
    EXPECT_EQ(FormHandler::kBodyLimit, 16u << 20);
}

// Heap bytes in use (0 under a sanitizer that keeps its own heap).
std::size_t heapInUse()
{
    // glibc counts blocks it maps separately in hblkhd, not in uordblks; a large body buffer could
    // be missed without the sum.
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A request that notes the most heap in use while the handler reads its body.
class MeasuringRequest : public FakeRequest {
public:
    // Sampled when the request is constructed, so whatever is allocated later, the handler's
    // buffer included, counts as growth.
    std::size_t base = heapInUse();
    std::size_t most = 0;
    long ReadClient(unsigned char* buffer, unsigned int buffsize) override
    {
        const std::size_t now = heapInUse();
        // The sizes are unsigned: if the heap has shrunk below base, the difference would wrap to
        // a huge value, so it counts as 0.
        most = std::max(most, now > base ? now - base : 0);
        return FakeRequest::ReadClient(buffer, buffsize);
    }
};

// The buffer grows with the bytes that arrive, not with the length announced: a client
// that announces the limit and sends a few bytes costs a few bytes; one that sends the
// whole body gets it whole.
TEST(FormHandler, MemoryGrowsWithTheBytesThatArrive)
{
    {
        MeasuringRequest req;
        req.body = "a=1";
        req.info["CONTENT_LENGTH"] = std::to_string(FormHandler::kBodyLimit);
        FormHandler form(&req);
        EXPECT_EQ(form.IsValid(), ZEB_FALSE);
        // With no read there would be no sample, most would stay 0 and the bound below would pass
        // without measuring.
        EXPECT_FALSE(req.readAsks.empty());
        EXPECT_LT(req.most, std::size_t(1) << 20) << "heap taken before the body arrived";
    }
    FakeRequest whole;
    // "k=" takes two bytes, so the body is exactly kBodyLimit long: the limit itself is accepted,
    // one byte more is not.
    post(whole, "k=" + std::string(FormHandler::kBodyLimit - 2, 'v'));
    whole.deliverAtMost = 100000;
    FormHandler form(&whole);
    ASSERT_EQ(form.IsValid(), ZEB_TRUE);
    EXPECT_EQ(std::strlen(form.Get("k")), FormHandler::kBodyLimit - 2);
    EXPECT_TRUE(whole.logs.empty());
}

TEST(FormHandler, QueryStringOfGetRequest)
{
    FakeRequest req;
    req.info["QUERY_STRING"] = "q=1&r=%7E";
    FormHandler form(&req);
    // Without a body the form is invalid, yet the query string can still be parsed and searched.
    EXPECT_EQ(form.IsValid(), ZEB_FALSE);
    EXPECT_EQ(form.ParseQueryString(), ZEB_TRUE);
    EXPECT_STREQ(form.Get("q"), "1");
    EXPECT_STREQ(form.Get("r"), "~");
    char* qs = form.GetQueryString();
    // The text comes back still escaped, even after parsing. The caller owns the copy and frees it
    // with string_free.
    EXPECT_STREQ(qs, "q=1&r=%7E");
    CORBA::string_free(qs);
}

TEST(FormHandler, MissingQueryStringAddsNothing)
{
    FakeRequest req;
    FormHandler form(&req);
    EXPECT_EQ(form.ParseQueryString(), ZEB_FALSE);
    EXPECT_TRUE(allPairs(form).empty());
    char* qs = form.GetQueryString();
    EXPECT_STREQ(qs, "");
    CORBA::string_free(qs);
}

TEST(FormHandler, BodyAndQueryStringTogether)
{
    FakeRequest req;
    post(req, "a=body");
    req.info["QUERY_STRING"] = "a=query";
    FormHandler form(&req);
    EXPECT_EQ(form.ParseQueryString(), ZEB_TRUE);
    // Query pairs are appended after those of the body, and an equal name replaces nothing.
    EXPECT_EQ(allPairs(form), (Pairs{{"a", "body"}, {"a", "query"}}));
}

TEST(FormHandler, BodyArrivingInPiecesIsReadWhole)
{
    FakeRequest req;
    post(req, "name=" + std::string(300000, 'z') + "&x=1");
    // The body is 300009 bytes long, so it takes at least 43 reads; a short read must not be taken
    // for the end.
    req.deliverAtMost = 7000;
    FormHandler form(&req);
    ASSERT_EQ(form.IsValid(), ZEB_TRUE);
    EXPECT_EQ(std::strlen(form.Get("name")), 300000u);
    EXPECT_STREQ(form.Get("x"), "1");
}

TEST(FormHandler, AddDeleteAndNullArguments)
{
    FakeRequest req;
    post(req, "a=1&b=2&a=3");
    FormHandler form(&req);
    EXPECT_EQ(form.Add(nullptr, "v"), ZEB_FALSE);
    // A null value is stored as an empty string, whereas a null name is refused.
    EXPECT_EQ(form.Add("c", nullptr), ZEB_TRUE);
    form.Delete(nullptr);
    form.Delete("a");                        // removes the first a
    EXPECT_EQ(allPairs(form), (Pairs{{"b", "2"}, {"a", "3"}, {"c", ""}}));
    // allPairs left the cursor at the end; rewinding lets the first Delete search from the start.
    form.InitIterator();
    form.Delete("a");
    form.Delete("a");                        // none left: cursor reset, nothing removed
    EXPECT_EQ(allPairs(form), (Pairs{{"b", "2"}, {"c", ""}}));
}

// Without a request the handler still works as a plain list of pairs filled through Add.
TEST(FormHandler, NullRequestIsInvalid)
{
    FormHandler form(nullptr);
    EXPECT_EQ(form.IsValid(), ZEB_FALSE);
    EXPECT_EQ(form.ParseQueryString(), ZEB_FALSE);
    EXPECT_EQ(form.Add("k", "v"), ZEB_TRUE);
    EXPECT_STREQ(form.Get("k"), "v");
}

} // namespace
