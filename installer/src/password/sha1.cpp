// SHA-1 as FIPS 180-1 gives it: 64-byte blocks, an 80-word schedule and four round functions.
#include "sha1.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined. Example: rotl(0x80000001, 1) is 3.
inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

} // namespace

void sha1_init(SHA1Context* ctx)
{
    ctx->position = 0;
    ctx->bitsHigh = 0;
    ctx->bitsLow = 0;
    ctx->H[0] = 0x67452301u;
    ctx->H[1] = 0xEFCDAB89u;
    ctx->H[2] = 0x98BADCFEu;
    ctx->H[3] = 0x10325476u;
    ctx->H[4] = 0xC3D2E1F0u;
    memset(ctx->W, 0, sizeof ctx->W);
}

// Mixes the block in W[0] to W[15] into H. Words 16 to 79 are derived afresh here for each block.
void sha1_compress(SHA1Context* ctx)
{
    uint32_t* W = ctx->W;
    for (int t = 16; t < 80; ++t)
        W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
    uint32_t a = ctx->H[0], b = ctx->H[1], c = ctx->H[2], d = ctx->H[3], e = ctx->H[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            // Each bit of b chooses between the bits of c and d.
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            // Majority: a result bit is set when at least two of the three are.
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t temp = rotl(a, 5) + f + e + W[t] + k;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    // The block's result is added to the earlier state, which chains the blocks together.
    ctx->H[0] += a;
    ctx->H[1] += b;
    ctx->H[2] += c;
    ctx->H[3] += d;
    ctx->H[4] += e;
}

namespace {

// Shifts one byte into the block; a full block is compressed and the block starts over.
void addByte(SHA1Context* ctx, unsigned char byte)
{
    // Four shifts fill a word with its first byte on top, whatever the host's byte order: 61 62 63
    // 80 becomes 0x61626380.
    uint32_t& word = ctx->W[ctx->position / 4];
    word = (word << 8) | byte;
    if (++ctx->position == 64) {
        sha1_compress(ctx);
        ctx->position = 0;
        memset(ctx->W, 0, 16 * sizeof ctx->W[0]);
    }
}

} // namespace

void sha1_update(SHA1Context* ctx, const unsigned char* data, unsigned len)
{
    for (unsigned i = 0; i < len; ++i) {
        addByte(ctx, data[i]);
        ctx->bitsLow += 8;
        // The count grows in steps of 8, so it is below 8 only after wrapping to 0, and then a
        // carry is due.
        if (ctx->bitsLow < 8)
            ++ctx->bitsHigh;
    }
}

void sha1_final(SHA1Context* ctx, unsigned char* digest, unsigned* digestLen, unsigned maxLen)
{
    // Too small a buffer leaves both digest and context untouched.
    if (maxLen < SHA1_DIGEST_LENGTH) {
        *digestLen = 0;
        return;
    }
    uint32_t high = ctx->bitsHigh, low = ctx->bitsLow;
    addByte(ctx, 0x80);
    // The last 8 bytes of the block are for the length. After "abc" and 0x80 the position is 4, so
    // 52 zeros follow; after 60 bytes it is 61, so 3 zeros finish that block and 56 start another.
    while (ctx->position != 56)
        addByte(ctx, 0);
    // The bit length goes in high word first. Its eighth byte fills the block, so H is final after
    // this loop.
    for (uint32_t word : {high, low})
        for (int shift = 24; shift >= 0; shift -= 8)
            addByte(ctx, static_cast<unsigned char>(word >> shift));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(ctx->H[i] >> (24 - 8 * j));
    *digestLen = SHA1_DIGEST_LENGTH;
    // Leaves the context ready for a new message.
    sha1_init(ctx);
}

SHA1Context* sha1_newContext()
{
    auto* ctx = static_cast<SHA1Context*>(malloc(sizeof(SHA1Context)));
    if (ctx)
        sha1_init(ctx);
    return ctx;
}

// The copy continues independently of the original, so a common beginning needs hashing only once.
SHA1Context* sha1_cloneContext(const SHA1Context* ctx)
{
    if (!ctx)
        return nullptr;
    auto* copy = static_cast<SHA1Context*>(malloc(sizeof(SHA1Context)));
    if (copy)
        memcpy(copy, ctx, sizeof *copy);
    return copy;
}

// With freeIt 0 nothing happens, which suits a context that was not allocated with malloc.
void sha1_destroyContext(SHA1Context* ctx, int freeIt)
{
    if (freeIt)
        free(ctx);
}
