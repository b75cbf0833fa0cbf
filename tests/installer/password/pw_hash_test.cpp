// Password hashes: SHA-1 against the FIPS 180-1 vectors and openssl, the "{SHA}" form
// against openssl and htpasswd, the crypt form against perl's crypt, and base64.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "pw_hash.h"
#include "sha1.h"
#include "testsupport.hpp"

namespace {

// Runs the hash and base64 routines in process and sets each result beside a literal or beside
// what an external program makes of the same bytes. Digests go through hex to become comparable
// text. Input for a pipeline travels through shell on standard input, while run hands over an
// argument list with no shell between, so quotes and spaces in passwords need no escaping. The
// {SHA} and crypt tests share one password list.
std::string hex(const unsigned char* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half comes first and leading zeros stay: 0xa9 gives "a9", 0x05 gives "05", and
        // 20 bytes always give 40 digits.
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// A piece of 0 means one update with the whole message; otherwise the last update takes the
// remainder, so 57 bytes in pieces of 7 make eight updates of 7 and one of 1. For an empty message
// the step is 0, but the loop never starts and the digest is made without any update.
std::string sha1Hex(const std::string& message, size_t piece = 0)
{
    SHA1Context ctx;
    sha1_init(&ctx);
    auto data = reinterpret_cast<const unsigned char*>(message.data());
    size_t step = piece ? piece : message.size();
    for (size_t at = 0; at < message.size(); at += step)
        sha1_update(&ctx, data + at, static_cast<unsigned>(std::min(step, message.size() - at)));
    unsigned char digest[20];
    unsigned length = 0;
    sha1_final(&ctx, digest, &length, sizeof digest);
    EXPECT_EQ(length, 20u);
    return hex(digest, length);
}

// Runs a shell command line with text on its standard input; answers its standard output.
std::string shell(const std::string& command, const std::string& input)
{
    zebtest::Process::Options options;
    options.stdinText = input;
    options.feedStdin = true;
    zebtest::RunResult r = zebtest::runProgram("/bin/sh", {"-c", command}, options);
    // A pipeline's status is that of its last command, so a failing openssl shows in the compared
    // text rather than here.
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    return r.out;
}

std::string run(const std::string& program, const std::vector<std::string>& args)
{
    zebtest::RunResult r = zebtest::runProgram(program, args);
    EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
    return r.out;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The long entries sit around SHA-1's 64-byte block: 55 bytes still fit with the 9 bytes of
// minimum padding, 64 fill a block and push the padding into a second, and 200 span several.
const std::vector<std::string> passwords = {
    "secret", "a", "Passw0rd!", "with space", "colon:inside", "quote\"and'", "\xc3\xbcml\xc3\xa4ut",
    std::string(55, 'x'), std::string(64, 'y'), std::string(200, 'z'),
};

TEST(Sha1, FipsVectors)
{
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string message448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // 448 bits are 56 bytes, one too many for the padding to fit in the same block, so this vector
    // needs a second one.
    ASSERT_EQ(message448.size() * 8, 448u);
    EXPECT_EQ(sha1Hex(message448), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1000 is not a multiple of 64, so the updates leave partly filled blocks for the next call to
    // complete.
    EXPECT_EQ(sha1Hex(std::string(1000000, 'a'), 1000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, BlockBoundariesMatchOpenssl)
{
    // 55 and 119 are the longest messages whose padding fits in one and two blocks (55 + 9 = 64,
    // 119 + 9 = 128); 56 and 120 each need one block more.
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        std::string message(length, 'q');
        // The letters run a, h, o, v, c and repeat after 26, which does not divide 64, so
        // neighbouring blocks differ and mixing them up would change the digest.
        for (size_t i = 0; i < length; ++i)
            message[i] = static_cast<char>('a' + i * 7 % 26);
        std::string expected = shell("openssl dgst -sha1 -r | cut -d' ' -f1", message);
        // cut leaves the line's newline in place, hence the one added here.
        EXPECT_EQ(sha1Hex(message) + "\n", expected) << "length " << length;
        EXPECT_EQ(sha1Hex(message, 7), sha1Hex(message)) << "pieces, length " << length;
    }
}

TEST(Sha1, ContextHousekeeping)
{
    SHA1Context* ctx = sha1_newContext();
    ASSERT_NE(ctx, nullptr);
    sha1_update(ctx, reinterpret_cast<const unsigned char*>("ab"), 2);
    // The clone is taken in mid-message: only the copy receives "c", so its digest must be that of
    // "abc" while the original still holds "ab".
    SHA1Context* copy = sha1_cloneContext(ctx);
    ASSERT_NE(copy, nullptr);
    sha1_update(copy, reinterpret_cast<const unsigned char*>("c"), 1);
    unsigned char digest[20];
    unsigned length = 0;
    sha1_final(copy, digest, &length, sizeof digest);
    EXPECT_EQ(hex(digest, length), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A digest buffer shorter than 20 bytes is left alone.
    unsigned char small[8] = {};
    sha1_final(ctx, small, &length, sizeof small);
    // length held 20 from the call before, so the 0 must come from this one.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(hex(small, sizeof small), std::string(16, '0'));
    EXPECT_EQ(sha1_cloneContext(nullptr), nullptr);
    sha1_destroyContext(copy, 1);
    sha1_destroyContext(ctx, 1);
}

TEST(Sha1, HashOfText)
{
    unsigned char digest[20];
    EXPECT_EQ(https_SHA1_Hash(digest, "abc"), 0);
    EXPECT_EQ(hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Empty text is refused here, although the context functions do hash a message of length 0.
    EXPECT_EQ(https_SHA1_Hash(digest, ""), 1);
    EXPECT_EQ(https_SHA1_Hash(digest, nullptr), 1);
    EXPECT_EQ(https_SHA1_Hash(nullptr, "abc"), 1);
}

TEST(ShaPassword, EqualsOpensslAndHtpasswd)
{
    for (const std::string& password : passwords) {
        char* encoded = https_sha1_pw_enc(password.c_str());
        ASSERT_NE(encoded, nullptr) << password;
        std::string ours = encoded;
        free(encoded);
        // 5 characters of prefix and 28 of base64: 20 bytes make seven groups of four, and the
        // last group carries only two bytes, so it ends in a single '='.
        EXPECT_EQ(ours.size(), 33u);
        EXPECT_EQ(ours.substr(0, 5), "{SHA}");
        EXPECT_EQ(ours.back(), '=');
        std::string openssl = trimmed(shell("openssl dgst -sha1 -binary | base64", password));
        EXPECT_EQ(ours.substr(5), openssl) << password;
        std::string line = trimmed(run("/usr/bin/htpasswd", {"-nbs", "admin", password}));
        ASSERT_EQ(line.rfind("admin:", 0), 0u) << line;
        // Base64 has no colon, so the first one in the line ends the user name.
        EXPECT_EQ(ours, line.substr(line.find(':') + 1)) << password;

        // The comparison takes the stored text without its "{SHA}" prefix and, like strcmp,
        // answers 0 for a match.
        EXPECT_EQ(https_sha1_pw_cmp(password.c_str(), ours.c_str() + 5), 0) << password;
        EXPECT_NE(https_sha1_pw_cmp((password + "!").c_str(), ours.c_str() + 5), 0) << password;
    }
    EXPECT_EQ(https_sha1_pw_enc(""), nullptr);
    EXPECT_EQ(https_sha1_pw_enc(nullptr), nullptr);
}

TEST(ShaPassword, StoredTextsThatNeverMatch)
{
    char* encoded = https_sha1_pw_enc("secret");
    ASSERT_NE(encoded, nullptr);
    std::string stored = encoded + 5;
    free(encoded);
    struct Case {
        const char* password;
        std::string stored;
    } cases[] = {
        {"secret", stored + "AA"},                 // 30 characters: refused before hashing
        {"secret", stored + std::string(40, 'A')}, // long text, no overflow
        {"secret", stored.substr(0, 24)},          // decodes to 18 bytes
        {"secret", stored.substr(0, 27) + "A"},    // decodes to 21 bytes
        {"secret", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}, // 29 characters, cut short
        {"secret", "@" + stored.substr(1)},        // outside the alphabet
        {"", stored},                              // empty password cannot be hashed
        {nullptr, stored},
        {"secret", ""},
    };
    // A digest is exactly 20 bytes, so the decoded size alone rules out two of these: 24
    // characters give 6 * 3 = 18 bytes, and 28 without padding give 7 * 3 = 21.
    for (const Case& c : cases)
        EXPECT_EQ(https_sha1_pw_cmp(c.password, c.stored.c_str()), 1) << c.stored;
    EXPECT_EQ(https_sha1_pw_cmp("secret", nullptr), 1);
    EXPECT_EQ(https_sha1_pw_cmp("secret", stored.c_str()), 0);
    // Decoding ends at the padding: what follows it within 29 characters is not read.
    EXPECT_EQ(https_sha1_pw_cmp("secret", (stored + "A").c_str()), 0);
}

TEST(CryptPassword, VerifiedWithPerl)
{
    const std::string saltChars = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (const std::string& password : passwords) {
        const char* made = pw_enc(password.c_str());
        ASSERT_NE(made, nullptr);
        std::string hash = made;
        // Two characters of salt and eleven of hash.
        ASSERT_EQ(hash.size(), 13u) << hash;
        EXPECT_NE(saltChars.find(hash[0]), std::string::npos);
        EXPECT_NE(saltChars.find(hash[1]), std::string::npos);
        // perl must get the salt that pw_enc chose, as another salt would give another hash for
        // the same password.
        std::string perl = run("/usr/bin/perl", {"-e", "print crypt($ARGV[0], $ARGV[1])", password, hash.substr(0, 2)});
        EXPECT_EQ(hash, perl) << password;
        EXPECT_EQ(pw_cmp(password.c_str(), hash.c_str()), 0) << password;
        // Traditional crypt reads only the first eight characters, so adding one to a long
        // password would still match; the wrong password here differs from the start.
        EXPECT_NE(pw_cmp("not the password", hash.c_str()), 0) << password;
    }
    EXPECT_EQ(pw_enc(nullptr), nullptr);
    EXPECT_NE(pw_cmp(nullptr, "abNANd1rDfiNc"), 0);
    EXPECT_NE(pw_cmp("secret", nullptr), 0);
    // A fixed hash checks pw_cmp independently of pw_enc.
    EXPECT_EQ(pw_cmp("secret", "abNANd1rDfiNc"), 0);
}

TEST(Base64, EncodeCases)
{
    struct Case {
        std::string bytes;
        int column;
        std::string text;
    } cases[] = {
        {"", -1, ""},
        {"\xff\xfe", -1, "//4="},
        {"A", -1, "QQ=="},
        {"AB", -1, "QUI="},
        {"ABC", -1, "QUJD"},
        {"\x80\x81\x82\xfb\xff", -1, "gIGC+/8="},
        {"abc", 75, "YW\n Jj"},
    };
    // A column of -1 turns folding off. Otherwise it is the position where the text starts: from
    // 75, "YW" reaches 77, then a newline and a blank are put in before "Jj", and both count in
    // the answer of 6.
    for (const Case& c : cases) {
        // The filler is not zero, so reading the result as a C string shows that the encoder wrote
        // the terminator itself.
        std::vector<unsigned char> out(c.text.size() + 8, 0xAA);
        int n = base64_encode(reinterpret_cast<const unsigned char*>(c.bytes.data()), out.data(),
                              static_cast<unsigned>(c.bytes.size()), c.column);
        EXPECT_EQ(n, static_cast<int>(c.text.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), c.text);
    }
}

TEST(Base64, FoldsAfter77Characters)
{
    std::string bytes(60, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 37 + 11);
    unsigned char out[100];
    int n = base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), out, 60, 0);
    // 60 bytes make 80 characters without padding, and the one fold adds two.
    ASSERT_EQ(n, 82);
    std::string text(reinterpret_cast<char*>(out));
    EXPECT_EQ(text.size(), 82u);
    // -w0 stops the program from wrapping lines itself.
    std::string plain = trimmed(shell("base64 -w0", bytes));
    EXPECT_EQ(text, plain.substr(0, 77) + "\n " + plain.substr(77));
}

TEST(Base64, DecodeCases)
{
    struct Case {
        const char* text;
        int answer;
        std::string bytes;
    } cases[] = {
        {"QQ==", 1, "A"},
        {"QUI=", 2, "AB"},
        {"QUJD", 3, "ABC"},
        {"//4=", 2, "\xff\xfe"},
        {"", 0, ""},
        {"QQ==QUJD", 1, "A"}, // decoding ends at the padding
        {"Q@==", -1, ""},
        {"QUJ", -1, ""},  // group cut short by the end of the text
        {"QU", -1, ""},
        {"Q", -1, ""},
        {"QUJDQ", -1, ""},
        {"=QJD", -1, ""},
        {"Q=JD", -1, ""},
        {"QU=D", -1, ""},
        {"QUJ@", -1, ""},
        {"QUJ\x80", -1, ""},
        {"QQ==\n", 1, "A"},
        {"QUJD\n", -1, ""},
    };
    // A newline after padding is never reached, but after a full group such as "QUJD" it starts a
    // new group and makes the whole text fail.
    for (const Case& c : cases) {
        unsigned char out[16] = {};
        int n = base64_decode(c.text, out);
        EXPECT_EQ(n, c.answer) << c.text;
        // A failed decode answers -1, which as a size would be huge, so bytes are compared only
        // for a positive count.
        if (n > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.bytes) << c.text;
        }
    }
}

TEST(Base64, RoundTripsEveryByte)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // 17 leaves 2 when divided by 3, so successive lengths go through all three padding cases,
    // from 0 up to 255.
    for (size_t length = 0; length <= bytes.size(); length += 17) {
        // Integer division leaves at least four characters for each started group of three bytes,
        // and the 8 more leave room for the terminator that base64_decode needs, as it is given no
        // length.
        std::vector<unsigned char> text(4 * (length + 2) / 3 + 8);
        int n = base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), text.data(),
                              static_cast<unsigned>(length), -1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data()), n),
                  trimmed(shell("base64 -w0", bytes.substr(0, length))));
        std::vector<unsigned char> back(length + 3);
        EXPECT_EQ(base64_decode(reinterpret_cast<char*>(text.data()), back.data()), static_cast<int>(length));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), length), bytes.substr(0, length));
    }
}

} // namespace
