// SHA-1 message digest (FIPS 180-1) for the installer's password hashes.
#ifndef ZEB_INSTALLER_SHA1_H
#define ZEB_INSTALLER_SHA1_H

#include <cstdint>

constexpr unsigned SHA1_DIGEST_LENGTH = 20;

// Hashing context: chaining words, the message schedule whose first 16 words collect the
// current 64-byte block big-endian, the byte position in the block and the message length
// in bits (high word, then low word).
struct SHA1Context {
    uint32_t H[5];
    uint32_t W[80];
    int32_t  position;
    uint32_t bitsHigh;
    uint32_t bitsLow;
};

// Starts a new message: empty block, zero length, the initial chaining words.
void sha1_init(SHA1Context* ctx);
// Appends len bytes of data; every full block is compressed.
void sha1_update(SHA1Context* ctx, const unsigned char* data, unsigned len);
// Pads the message, writes the 20-byte digest, sets *digestLen to 20 and starts a new
// message. When maxLen is below 20 nothing is written and *digestLen is 0.
void sha1_final(SHA1Context* ctx, unsigned char* digest, unsigned* digestLen, unsigned maxLen);
// Compresses the collected block into the chaining words.
void sha1_compress(SHA1Context* ctx);

// A new initialised context from the system allocator (null when memory is short).
SHA1Context* sha1_newContext();
// A new context holding a copy of ctx (null when memory is short or ctx is null).
SHA1Context* sha1_cloneContext(const SHA1Context* ctx);
// Frees ctx when freeIt is not 0.
void sha1_destroyContext(SHA1Context* ctx, int freeIt);

#endif
