// RegExp: validation and matching of shell-style wildcard patterns over UTF-16 text
// ('*', '?', '$', '[...]', '[^...]', letter ranges, '(a|b)' unions, '~' exclusions and
// '\' escapes). A text without special characters is not a pattern and is compared
// literally; any other valid pattern must match the whole subject. Reached through
// Unicode::regularExpressionSearch.
//
// Matching never recurses: each '*' group keeps one frame on a heap stack, so patterns
// with any number of '*' groups cannot exhaust the call stack. Matching reads no unit at
// or past the subject's length or its first U+0000, and stops at a pattern's U+0000 even
// inside an unfinished class or after a trailing backslash.
#ifndef NLS_REGEXP_H
#define NLS_REGEXP_H

class RegExp {
public:
    // Results of validSubExpression.
    static const int kNotAPattern = -1;
    static const int kInvalid = -2;
    // Results of shexpressionMatch.
    static const int kMatch = 0;
    static const int kNoMatch = 1;
    static const int kSubjectEnded = -1;

    // pattern: zero-ended.
    static bool validRegularExpression(const unsigned short* pattern);
    static bool simpleRegularExpression(const unsigned short* pattern);
    // -1 no special character, -2 invalid, else the index at which validation stopped.
    static int validSubExpression(const unsigned short* text, unsigned short stop);

    // Validates the pattern; a non-pattern compares literally, a pattern must match.
    static bool search(const unsigned short* subject, unsigned subjectLength,
                       const unsigned short* pattern, unsigned patternLength);
    // Wildcard match with the '~' exclusion of the last unescaped '~'.
    static bool regularExpressionMatch(const unsigned short* subject, unsigned subjectLength,
                                       const unsigned short* pattern, unsigned patternLength);
    // Both zero-ended: 0 match, 1 no match, -1 the subject ended while the pattern needed
    // more.
    static int shexpressionMatch(const unsigned short* subject, const unsigned short* pattern);
    // Unions never match.
    static int handleUnion(const unsigned short* subject, const unsigned short* pattern);

    // As shexpressionMatch, the subject ending after subjectLength units or at a U+0000.
    static int shexpressionMatch(const unsigned short* subject, unsigned subjectLength,
                                 const unsigned short* pattern);
};

#endif
