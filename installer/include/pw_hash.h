// Administrator password hashes: the crypt(3) form with a random two-character salt, and
// the "{SHA}" form (base64 of the password's SHA-1 digest behind the marker "{SHA}").
#ifndef ZEB_INSTALLER_PW_HASH_H
#define ZEB_INSTALLER_PW_HASH_H

// crypt(3) of the password with a salt drawn after srand(time(NULL)); crypt's own static
// buffer, overwritten by the next crypt call. Null for a null password or when crypt fails.
char* pw_enc(const char* password);
// 0 when crypt(password, hash) reproduces hash (crypt takes the salt from it), else not 0.
int pw_cmp(const char* password, const char* hash);

// 0 and the 20-byte SHA-1 digest of the text's bytes; 1 for a null digest or text, or an
// empty text.
int https_SHA1_Hash(unsigned char* digest, const char* text);
// A new 35-byte buffer (malloc; the caller frees it) holding "{SHA}" and the 28 base64
// characters of the password's digest; null for a null or empty password or when memory
// is short.
char* https_sha1_pw_enc(const char* password);
// encoded is the base64 text without "{SHA}". 1 (no match) when it is null or 30
// characters or longer, when the password cannot be hashed or when the text does not
// decode to exactly 20 bytes; otherwise memcmp of the digests (0 = match).
int https_sha1_pw_cmp(const char* password, const char* encoded);

#endif
