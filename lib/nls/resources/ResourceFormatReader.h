// ResourceFormatReader: the lexical rules of the locale resource files over a
// UnicodeStreamReader: whitespace, '//' and '/* */' comments, quoted and unquoted string
// pieces joined by one space, backslash escapes (\n \t \uXXXX \xXX, others literal) and
// the punctuation tokens '{', '}' and ','.
#ifndef NLS_RESOURCEFORMATREADER_H
#define NLS_RESOURCEFORMATREADER_H

#include "resources/UnicodeStreamReader.h"
#include "UnicodeString.h"

class ResourceFormatReader : public UnicodeStreamReader {
public:
    // Token kinds of getNextToken.
    enum TokenKind {
        kString = 0,
        kOpenBrace = 1,
        kCloseBrace = 2,
        kComma = 3,
        kEndOfInput = 4,
        kUnterminatedString = 5
    };

    ResourceFormatReader(FILE* file, CharFormat format) : UnicodeStreamReader(file, format) {}

    // The next token; a string's text goes to token (punctuation leaves it untouched).
    int getNextToken(UnicodeString& token, short& status);
    // A string token starting with first: kind 0, or 5 when a quote is left open.
    int getStringToken(unsigned short first, UnicodeString& token, short& status);
    // The next unit with comments removed.
    unsigned short getNextChar(char skipWhitespace, short& status);
    void seekUntilNewline(short& status);
    void seekUntilEndOfComment(short& status);
    // The unit an escape stands for, read after its backslash.
    unsigned short convertEscapeSequence(short& status);

    static bool isWhitespace(unsigned short c);
    static bool isNewline(unsigned short c);
    static bool isHexDigit(unsigned short c);

    static const unsigned short kOPENBRACE = 0x007B;
    static const unsigned short kCLOSEBRACE = 0x007D;
    static const unsigned short kCOMMA = 0x002C;
    static const unsigned short kQUOTE = 0x0022;
    static const unsigned short kESCAPE = 0x005C;
    static const unsigned short kSLASH = 0x002F;
    static const unsigned short kASTERISK = 0x002A;
    static const unsigned short kSPACE = 0x0020;
};

#endif
