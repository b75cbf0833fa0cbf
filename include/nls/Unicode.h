// Character properties of single UTF-16 units (Unicode 2.0 character database) and
// operations on arrays of 16-bit units.
//
// The properties come from three compacted tables (CompactArray.h) compiled into the
// program; each is made into an object the first time an operation needs it and lives
// for the process. Boolean results are 1 or 0; lengths count units.
#ifndef NLS_UNICODE_H
#define NLS_UNICODE_H

#include <atomic>

#include "CompactArray.h"

class Unicode {
public:
    // General categories (getType).
    enum {
        UNASSIGNED = 0, UPPERCASE_LETTER = 1, LOWERCASE_LETTER = 2, TITLECASE_LETTER = 3,
        MODIFIER_LETTER = 4, OTHER_LETTER = 5, NON_SPACING_MARK = 6, ENCLOSING_MARK = 7,
        COMBINING_SPACING_MARK = 8, DECIMAL_DIGIT_NUMBER = 9, LETTER_NUMBER = 10,
        OTHER_NUMBER = 11, SPACE_SEPARATOR = 12, LINE_SEPARATOR = 13, PARAGRAPH_SEPARATOR = 14,
        CONTROL = 15, FORMAT = 16, PRIVATE_USE_CHAR = 17, SURROGATE = 18, DASH_PUNCTUATION = 19,
        START_PUNCTUATION = 20, END_PUNCTUATION = 21, CONNECTOR_PUNCTUATION = 22,
        OTHER_PUNCTUATION = 23, MATH_SYMBOL = 24, CURRENCY_SYMBOL = 25, MODIFIER_SYMBOL = 26,
        OTHER_SYMBOL = 27
    };
    // Bidirectional directions (characterDirection).
    enum {
        LEFT_TO_RIGHT = 0, RIGHT_TO_LEFT = 1, EUROPEAN_NUMBER = 2, EUROPEAN_NUMBER_SEPARATOR = 3,
        EUROPEAN_NUMBER_TERMINATOR = 4, ARABIC_NUMBER = 5, COMMON_NUMBER_SEPARATOR = 6,
        BLOCK_SEPARATOR = 7, SEGMENT_SEPARATOR = 8, WHITE_SPACE_NEUTRAL = 9, OTHER_NEUTRAL = 10
    };
    // Display-width classes (getCellWidth); neutral depends on the caller's context.
    enum { ZERO_WIDTH = 0, HALF_WIDTH = 1, FULL_WIDTH = 2, NEUTRAL = 3 };

    static const unsigned short MIN_VALUE = 0x0000;
    static const unsigned short MAX_VALUE = 0xFFFF;
    static const int isLetterMask = 0x3E;

    Unicode() {}
    Unicode(const Unicode&) {}
    Unicode& operator=(const Unicode&) { return *this; }
    ~Unicode() {}

    // Properties of one unit.
    static int getType(unsigned short c);
    static int isDefined(unsigned short c);
    static int isLowerCase(unsigned short c);
    static int isUpperCase(unsigned short c);
    static int isTitleCase(unsigned short c);
    static int isDigit(unsigned short c);
    static int isLetter(unsigned short c);
    static int isSpaceChar(unsigned short c);
    static int isControl(unsigned short c);
    static int isPrintable(unsigned short c);
    static int isBaseForm(unsigned short c);
    static int isJavaIdentifierStart(unsigned short c);
    static int isJavaIdentifierPart(unsigned short c);
    static int isUnicodeIdentifierStart(unsigned short c);
    static int isUnicodeIdentifierPart(unsigned short c);
    static int isIdentifierIgnorable(unsigned short c);
    static int characterDirection(unsigned short c);
    static int getCellWidth(unsigned short c);
    static unsigned short toLowerCase(unsigned short c);
    static unsigned short toUpperCase(unsigned short c);
    static unsigned short toTitleCase(unsigned short c);

    // Operations on unit arrays.
    static void toUpperCase(unsigned short* s, int len);
    static void toLowerCase(unsigned short* s, int len);
    // 1, -1 or 0; when one array is a prefix of the other the longer is greater.
    static int compare(const unsigned short* a, int lenA, const unsigned short* b, int lenB);
    static int compareIgnoreCase(const unsigned short* a, int lenA, const unsigned short* b, int lenB);
    static int fileNameCompare(const unsigned short* a, unsigned lenA, const unsigned short* b,
                               unsigned lenB);
    // First position at or after from where pat occurs in the first len units, or -1.
    static int indexOf(const unsigned short* s, int len, const unsigned short* pat, int patLen,
                       int from);
    // Last position at or before min(from, len - 1) where pat occurs, or -1.
    static int lastIndexOf(const unsigned short* s, int len, const unsigned short* pat, int patLen,
                           int from);
    // Units before the first zero unit; 0 for null.
    static int length(const unsigned short* s);
    // A new zero-ended copy (empty for null), freed with release; null without memory.
    static unsigned short* copy(const unsigned short* s);
    static void release(unsigned short* s);
    static const unsigned short* strchr(const unsigned short* s, unsigned len, unsigned short c);
    static const unsigned short* strrchr(const unsigned short* s, unsigned len, unsigned short c);
    // Null when a is null; else a new zero-ended array a + b, freed with release.
    static unsigned short* appendString(const unsigned short* a, unsigned lenA,
                                        const unsigned short* b, unsigned lenB);

    // Shell-expression search (RegExp::search); the 8-bit pattern is taken as Latin-1.
    static bool regularExpressionSearch(const unsigned short* text, unsigned textLen,
                                        const unsigned short* pattern, unsigned patternLen);
    static bool regularExpressionSearch(const unsigned short* text, unsigned textLen,
                                        const char* pattern);

    // The constant compacted tables (generated); a lookup of c reads
    // values[index[c >> 7] + (c & 0x7F)].
    static const unsigned short indicies[512];
    static const signed char values[];
    static const int offsetCount;
    static const unsigned short caseIndex[512];
    static const short caseValues[];
    static const int caseCount;
    static const unsigned short fCharDirIndices[512];
    static const signed char fCharDirValues[];
    static const int fCharDirCount;

private:
    // Tested before each lookup and never set: the creators run every time and do
    // nothing once their object exists.
    static bool tablesCreated;
    static bool ulTablesCreated;
    static bool dirTablesCreated;

    static void createTables();
    static void createUlTables();
    static void createDirTables();

    static std::atomic<CompactByteArray*> tables;
    static std::atomic<CompactShortArray*> ulTables;
    static std::atomic<CompactByteArray*> dirTables;

    static int casePartner(unsigned short c);
};

#endif
