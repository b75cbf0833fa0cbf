// The crypt(3) and "{SHA}" password hashes.
#include "pw_hash.h"

#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base64.h"
#include "sha1.h"

namespace {

const char saltChars[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char shaMarker[] = "{SHA}";
// The marker takes 5 characters, the base64 text of a 20-byte digest 28 and the terminator 1,
// which makes 34.
constexpr size_t shaBufferSize = 35;
// Stored texts this long or longer are refused before decoding.
constexpr size_t shaEncodedLimit = 30;

} // namespace

// The result lies in crypt's own static storage: the caller must not free it, and the next crypt
// call, also one made by pw_cmp, overwrites it.
char* pw_enc(const char* password)
{
    if (!password)
        return nullptr;
    srand(static_cast<unsigned>(time(nullptr)));
    int r = rand();
    // Two groups of six bits each pick one of the 64 salt characters: r = 1000 gives indexes 40
    // and 15, so the salt is "cD".
    char salt[3] = {saltChars[r & 63], saltChars[(r >> 6) & 63], 0};
    return crypt(password, salt);
}

int pw_cmp(const char* password, const char* hash)
{
    if (!password || !hash)
        return 1;
    // crypt takes the salt from the front of the stored hash, so the right password reproduces the
    // whole string.
    const char* made = crypt(password, hash);
    return made ? strcmp(hash, made) : 1;
}

// Returns 0 on success. Empty text counts as an error, so an empty password gets no "{SHA}" hash
// and matches none.
int https_SHA1_Hash(unsigned char* digest, const char* text)
{
    if (!digest || !text || !*text)
        return 1;
    SHA1Context ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(strlen(text)));
    unsigned length = 0;
    sha1_final(&ctx, digest, &length, SHA1_DIGEST_LENGTH);
    return 0;
}

char* https_sha1_pw_enc(const char* password)
{
    unsigned char digest[SHA1_DIGEST_LENGTH];
    if (https_SHA1_Hash(digest, password) != 0)
        return nullptr;
    auto* result = static_cast<char*>(malloc(shaBufferSize));
    if (!result)
        return nullptr;
    memcpy(result, shaMarker, sizeof shaMarker - 1);
    // Column -1 turns line folding off; the encoder also writes the terminator.
    base64_encode(digest, reinterpret_cast<unsigned char*>(result) + sizeof shaMarker - 1,
                  SHA1_DIGEST_LENGTH, -1);
    return result;
}

// Expects the base64 text without its "{SHA}" marker, since "{" fails to decode. 0 means a match;
// other values carry no order.
int https_sha1_pw_cmp(const char* password, const char* encoded)
{
    if (!encoded || strlen(encoded) >= shaEncodedLimit)
        return 1;
    unsigned char digest[SHA1_DIGEST_LENGTH];
    if (https_SHA1_Hash(digest, password) != 0)
        return 1;
    // What the longest accepted text (29 characters) can decode to, with room to spare.
    unsigned char stored[3 * ((shaEncodedLimit + 3) / 4)];
    if (base64_decode(encoded, stored) != static_cast<int>(SHA1_DIGEST_LENGTH))
        return 1;
    return memcmp(digest, stored, SHA1_DIGEST_LENGTH);
}
