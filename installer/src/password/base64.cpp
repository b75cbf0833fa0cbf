// Base64 encoding with optional line folding, and strict decoding.
#include "base64.h"

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes one character, folding the line first when column counting is on.
void put(unsigned char*& out, int& written, int& column, char c)
{
    if (column >= 0) {
        if (column > 76) {
            *out++ = '\n';
            *out++ = ' ';
            written += 2;
            column = 2;
        }
        ++column;
    }
    *out++ = static_cast<unsigned char>(c);
    ++written;
}

// Alphabet value of c, 64 for "=", -1 for anything else.
int value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return 64;
    return -1;
}

} // namespace

int base64_encode(const unsigned char* in, unsigned char* out, unsigned len, int column)
{
    int written = 0;
    for (unsigned i = 0; i < len; i += 3) {
        unsigned left = len - i;
        unsigned b0 = in[i];
        unsigned b1 = left > 1 ? in[i + 1] : 0;
        unsigned b2 = left > 2 ? in[i + 2] : 0;
        put(out, written, column, alphabet[b0 >> 2]);
        put(out, written, column, alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        put(out, written, column, left > 1 ? alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=');
        put(out, written, column, left > 2 ? alphabet[b2 & 63] : '=');
    }
    *out = 0;
    return written;
}

int base64_decode(const char* in, unsigned char* out)
{
    auto text = reinterpret_cast<const unsigned char*>(in);
    int count = 0;
    while (*text) {
        int c[4];
        for (int i = 0; i < 4; ++i) {
            // The end of the text inside a group gives value -1 as well.
            c[i] = text[i] ? value(text[i]) : -1;
            if (c[i] < 0)
                return -1;
        }
        // "=" stands for no value in the first two places, and the fourth must pad too
        // when the third does.
        if (c[0] == 64 || c[1] == 64 || (c[2] == 64 && c[3] != 64))
            return -1;
        out[count++] = static_cast<unsigned char>((c[0] << 2) | (c[1] >> 4));
        if (c[2] == 64)
            return count;
        out[count++] = static_cast<unsigned char>(((c[1] & 15) << 4) | (c[2] >> 2));
        if (c[3] == 64)
            return count;
        out[count++] = static_cast<unsigned char>(((c[2] & 3) << 6) | c[3]);
        text += 4;
    }
    return count;
}
