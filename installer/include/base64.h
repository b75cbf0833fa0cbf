// Base64 text (MIME alphabet, "=" padding) for the installer's password hashes.
#ifndef ZEB_INSTALLER_BASE64_H
#define ZEB_INSTALLER_BASE64_H

// Encodes len bytes into out, followed by a zero byte; answers the characters written.
// column < 0: one line. Otherwise column is the count of characters already on the line,
// and a newline and a space are written before a character when the count is above 76.
// out must hold 4 * ((len + 2) / 3) characters, the folding and the zero byte.
int base64_encode(const unsigned char* in, unsigned char* out, unsigned len, int column);

// Decodes the zero-terminated text in groups of four characters into out; answers the
// bytes written, or -1 for a character outside the alphabet, a misplaced "=" or a group
// cut short by the end of the text. Decoding ends after a group with padding. out must
// hold 3 bytes for every 4 characters of the text.
int base64_decode(const char* in, unsigned char* out);

#endif
