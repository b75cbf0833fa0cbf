// ResourceFormatReader: comments, escapes and string tokens of the resource files.
#include "resources/ResourceFormatReader.h"

// Turns the characters of a resource file into tokens: braces, commas and strings. getNextToken
// takes its first character from getNextChar, which drops comments and, on request, whitespace;
// what is not a brace or comma goes to getStringToken, which puts the delimiter that ends a string
// back for the next call. A nonzero status means that reading stopped, for example at the end of
// input or in an open comment. Once it is set getNextChar reads nothing more, so the caller must
// look at status as well as at the token.
bool ResourceFormatReader::isWhitespace(unsigned short c)
{
    return c == 0x0009 || c == 0x000A || c == 0x000D || c == 0x0020 || c == 0x2029;
}

bool ResourceFormatReader::isNewline(unsigned short c)
{
    return c == 0x000A || c == 0x000D || c == 0x2029;
}

bool ResourceFormatReader::isHexDigit(unsigned short c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned short ResourceFormatReader::getNextChar(char skipWhitespace, short& status)
{
    if (status != 0)
        return 0;
    for (;;) {
        unsigned short c = get(status);
        if (skipWhitespace)
            while (status == 0 && isWhitespace(c))
                c = get(status);
        if (status != 0)
            return 0;
        if (c != kSLASH)
            return c;
        unsigned short next = get(status);
        if (status != 0)
            return kSLASH;  // the input ends after the slash: the slash is the answer
        // After a comment the loop starts over and nothing stands in for its text, even inside an
        // unquoted word: ab and cd with only a comment between them read as abcd.
        if (next == kASTERISK) {
            seekUntilEndOfComment(status);
        } else if (next == kSLASH) {
            seekUntilNewline(status);
        } else {
            putback(next, status);
            return kSLASH;
        }
        if (status != 0)
            return 0;
    }
}

// Consumes the newline as well; status becomes 3 when the input ends first.
void ResourceFormatReader::seekUntilNewline(short& status)
{
    while (status == 0)
        if (isNewline(get(status)) && status == 0)
            return;
    status = 3;
}

void ResourceFormatReader::seekUntilEndOfComment(short& status)
{
    unsigned short c = get(status);
    while (status == 0) {
        if (c == kASTERISK) {
            c = get(status);
            if (status == 0 && c == kSLASH)
                return;
            continue;  // another '*' may start the end
        }
        c = get(status);
    }
    status = 3;
}

// Called after the escape character. The u and x forms take up to four or two hex digits and stop
// early at another character, which is put back: u41} gives 0x0041 and leaves the brace. A
// character with no meaning of its own stands for itself, which is how a brace or comma gets into
// an unquoted string.
unsigned short ResourceFormatReader::convertEscapeSequence(short& status)
{
    unsigned short c = get(status);
    if (status != 0)
        return 0;
    int digits;
    switch (c) {
    case 'n':
    case 'N':
        return 0x000A;
    case 't':
    case 'T':
        return 0x0009;
    case 'u':
    case 'U':
        digits = 4;
        break;
    case 'x':
    case 'X':
        digits = 2;
        break;
    default:
        return c;
    }
    unsigned short value = 0;
    for (int i = 0; i < digits; ++i) {
        unsigned short d = get(status);
        if (status != 0)
            break;
        if (!isHexDigit(d)) {
            putback(d, status);
            break;
        }
        int digit = d <= '9' ? d - '0' : (d <= 'F' ? d - 'A' + 10 : d - 'a' + 10);
        value = static_cast<unsigned short>(value * 16 + digit);
    }
    return value;
}

int ResourceFormatReader::getNextToken(UnicodeString& token, short& status)
{
    unsigned short c = getNextChar(1, status);
    if (status != 0)
        return kEndOfInput;
    switch (c) {
    case kOPENBRACE:
        return kOpenBrace;
    case kCLOSEBRACE:
        return kCloseBrace;
    case kCOMMA:
        return kComma;
    default:
        return getStringToken(c, token, status);
    }
}

int ResourceFormatReader::getStringToken(unsigned short c, UnicodeString& token, short& status)
{
    status = 0;
    token = UnicodeString();
    for (;;) {
        // Neighbouring pieces become one string with a single space between them: both foo bar and
        // foo"bar" give foo bar.
        if (token.length() > 0)
            token += kSPACE;
        if (c == kQUOTE) {
            for (;;) {
                // Read with get, not getNextChar, so slashes and whitespace inside quotes are kept
                // as they are.
                unsigned short u = get(status);
                if (status != 0)
                    return kUnterminatedString;
                if (u == kQUOTE)
                    break;
                if (u == kESCAPE) {
                    u = convertEscapeSequence(status);
                    if (status != 0)
                        return kUnterminatedString;
                }
                token += u;
            }
        } else {
            token += c == kESCAPE ? convertEscapeSequence(status) : c;
            if (status != 0)
                return kString;
            for (;;) {
                unsigned short u = getNextChar(0, status);
                if (status != 0)
                    return kString;
                if (isWhitespace(u))
                    break;
                if (u == kQUOTE || u == kOPENBRACE || u == kCLOSEBRACE || u == kCOMMA) {
                    putback(u, status);
                    break;
                }
                token += u == kESCAPE ? convertEscapeSequence(status) : u;
                if (status != 0)
                    return kString;
            }
        }
        c = getNextChar(1, status);
        // The input ended after a complete string: the token is valid though status is not 0.
        if (status != 0)
            return kString;
        if (c == kOPENBRACE || c == kCLOSEBRACE || c == kCOMMA) {
            putback(c, status);
            return kString;
        }
    }
}
