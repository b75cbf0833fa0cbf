// RegExp: shell-expression validation and matching.
#include "string/RegExp.h"

#include "Unicode.h"
#include "UnicodeString.h"

#include <new>
#include <vector>

namespace {

const unsigned short kStar = '*';
const unsigned short kQuestion = '?';
const unsigned short kDollar = '$';
const unsigned short kCaret = '^';
const unsigned short kTilde = '~';
const unsigned short kOpenBracket = '[';
const unsigned short kCloseBracket = ']';
const unsigned short kOpenParen = '(';
const unsigned short kCloseParen = ')';
const unsigned short kBar = '|';
const unsigned short kBackslash = '\\';
const unsigned short kDash = '-';

// Each nested '(' group is checked one call deeper; deeper nesting than this is refused
// so that a long pattern cannot exhaust the stack.
const int kMaxGroupNesting = 256;
thread_local int t_groupNesting = 0;

struct GroupNesting {
    GroupNesting() { ++t_groupNesting; }
    ~GroupNesting() { --t_groupNesting; }
    GroupNesting(const GroupNesting&) = delete;
    GroupNesting& operator=(const GroupNesting&) = delete;
};

// A new zero-ended copy of length units; null without memory.
unsigned short* terminatedCopy(const unsigned short* text, unsigned length)
{
    unsigned short* copy = new (std::nothrow) unsigned short[length + 1];
    if (copy == nullptr)
        return nullptr;
    for (unsigned i = 0; i < length; ++i)
        copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

// Tests one subject unit against the class whose '[' is at pattern[y]. Sets y to the
// class's ']' and answers 0 or 1; answers 1 with y at the terminator when the class is
// unfinished.
int matchClass(const unsigned short* pattern, unsigned& y, unsigned short c)
{
    unsigned p = y + 1;
    bool negate = false;
    if (pattern[p] == kCaret && pattern[p + 1] != kCloseBracket) {
        negate = true;
        ++p;
    }
    if (pattern[p] == 0) {
        y = p;
        return 1;
    }
    bool inside = false;
    if (pattern[p + 1] == kDash && pattern[p + 2] != 0 && pattern[p + 3] == kCloseBracket &&
        Unicode::isLetter(pattern[p]) && Unicode::isLetter(pattern[p + 2])) {
        inside = c >= pattern[p] && c <= pattern[p + 2];
        p += 3;
    } else {
        for (; pattern[p] != kCloseBracket; ++p) {
            if (pattern[p] == 0) {
                y = p;
                return 1;
            }
            if (pattern[p] == c)
                inside = true;
        }
    }
    y = p;
    return inside != negate ? 0 : 1;
}

// One '*' group being tried: the pattern after the stars and the next subject position.
struct StarFrame {
    unsigned restOfPattern;
    unsigned nextSubject;
};

}  // namespace

int RegExp::validSubExpression(const unsigned short* text, unsigned short stop)
{
    int x = 0;
    int specials = 0;
    int tildes = 0;
    for (; text[x] != 0 && text[x] != stop; ++x) {
        switch (text[x]) {
        case kStar:
        case kQuestion:
        case kCaret:
        case kDollar:
            ++specials;
            break;
        case kTilde:
            if (tildes)
                return kInvalid;
            ++tildes;
            ++specials;
            break;
        case kOpenBracket:
            ++specials;
            if (text[x + 1] == 0 || text[x + 1] == kCloseBracket)
                return kInvalid;
            for (x += 2; text[x] != kCloseBracket; ++x) {
                if (text[x] == 0)
                    return kInvalid;
                if (text[x] == kBackslash && text[++x] == 0)
                    return kInvalid;
            }
            break;
        case kOpenParen: {
            ++specials;
            int bars = 0;
            do {
                ++x;  // past '(' or '|'
                if (text[x] == kCloseParen)
                    return kInvalid;
                int y = x;
                for (; text[y] != kBar && text[y] != kCloseParen; ++y) {
                    if (text[y] == 0)
                        return kInvalid;
                    if (text[y] == kBackslash && text[++y] == 0)
                        return kInvalid;
                }
                if (text[y] == kBar)
                    ++bars;
                if (t_groupNesting >= kMaxGroupNesting)
                    return kInvalid;
                GroupNesting nested;
                int r = validSubExpression(&text[x], text[y]);
                if (r == kInvalid)
                    return kInvalid;
                x += r;
            } while (text[x] == kBar);
            if (bars == 0)
                return kInvalid;
            break;
        }
        case kCloseParen:
        case kCloseBracket:
            return kInvalid;
        case kBackslash:
            if (text[++x] == 0)
                return kInvalid;
            break;
        default:
            break;
        }
    }
    if (stop == 0)
        return specials == 0 ? kNotAPattern : x;
    return text[x] == stop ? x : kInvalid;
}

bool RegExp::validRegularExpression(const unsigned short* pattern)
{
    return validSubExpression(pattern, 0) != kInvalid;
}

bool RegExp::simpleRegularExpression(const unsigned short* pattern)
{
    return validSubExpression(pattern, 0) == kNotAPattern;
}

int RegExp::handleUnion(const unsigned short*, const unsigned short*)
{
    return kNoMatch;
}

int RegExp::shexpressionMatch(const unsigned short* subject, const unsigned short* pattern)
{
    return shexpressionMatch(subject, 0xFFFFFFFFu, pattern);
}

// The walk of the pattern from (x, y). A '*' pushes a frame and starts an attempt at
// its first position; an attempt's result goes to the frame on top: 0 answers 0 for
// every enclosing walk, 1 tries the next position, -1 (or no position left) ends that
// '*' group's walk with -1 (or 0 for a trailing '$' at the subject's end).
int RegExp::shexpressionMatch(const unsigned short* subject, unsigned subjectLength,
                              const unsigned short* pattern)
{
    unsigned end = 0;
    while (end < subjectLength && subject[end] != 0)
        ++end;
    std::vector<StarFrame> stars;
    unsigned x = 0;
    unsigned y = 0;
    for (;;) {
        int result = kMatch;
        bool startedAttempt = false;
        for (; pattern[y] != 0; ++y, ++x) {
            unsigned short p = pattern[y];
            if (x >= end && p != kOpenParen && p != kDollar && p != kStar) {
                result = kSubjectEnded;
                break;
            }
            if (p == kDollar) {
                if (x < end) {
                    result = kNoMatch;
                    break;
                }
                --x;  // the subject position stays
            } else if (p == kStar) {
                while (pattern[y + 1] == kStar)
                    ++y;
                if (pattern[y + 1] == 0)
                    return kMatch;
                if (x < end) {
                    stars.push_back(StarFrame{y + 1, x + 1});
                    y = y + 1;
                    startedAttempt = true;
                    break;
                }
                result = pattern[y + 1] == kDollar && pattern[y + 2] == 0 ? kMatch : kSubjectEnded;
                break;
            } else if (p == kOpenBracket) {
                result = matchClass(pattern, y, subject[x]);
                if (result != kMatch)
                    break;
            } else if (p == kOpenParen) {
                result = handleUnion(subject + x, pattern + y);
                break;
            } else if (p == kBackslash) {
                if (pattern[y + 1] == 0) {
                    result = kNoMatch;
                    break;
                }
                if (pattern[++y] != subject[x]) {
                    result = kNoMatch;
                    break;
                }
            } else if (p != kQuestion && p != subject[x]) {
                result = kNoMatch;
                break;
            }
        }
        if (startedAttempt)
            continue;
        if (result == kMatch && pattern[y] == 0 && x < end)
            result = kNoMatch;
        if (result == kMatch && stars.empty())
            return kMatch;
        // Hand the attempt's result to the '*' groups that are waiting for it.
        for (;;) {
            if (stars.empty())
                return result;
            if (result == kMatch)
                return kMatch;
            StarFrame& top = stars.back();
            if (result == kNoMatch && top.nextSubject < end) {
                x = top.nextSubject++;
                y = top.restOfPattern;
                break;
            }
            if (result == kNoMatch && pattern[top.restOfPattern] == kDollar &&
                pattern[top.restOfPattern + 1] == 0)
                result = kMatch;  // "*$": every position answered 1, the subject has ended
            else
                result = kSubjectEnded;
            stars.pop_back();
        }
    }
}

bool RegExp::regularExpressionMatch(const unsigned short* subject, unsigned subjectLength,
                                    const unsigned short* pattern, unsigned patternLength)
{
    unsigned short* copy = terminatedCopy(pattern, patternLength);
    if (copy == nullptr)
        return false;
    bool matched = true;
    for (unsigned i = patternLength; i-- > 1;) {
        if (copy[i] == kTilde && copy[i - 1] != kBackslash) {
            copy[i] = 0;
            if (shexpressionMatch(subject, subjectLength, copy + i + 1) == kMatch)
                matched = false;
            break;
        }
    }
    if (matched)
        matched = shexpressionMatch(subject, subjectLength, copy) == kMatch;
    delete[] copy;
    return matched;
}

bool RegExp::search(const unsigned short* subject, unsigned subjectLength,
                    const unsigned short* pattern, unsigned patternLength)
{
    // Validation reads up to a U+0000: validate a terminated copy, never the caller's
    // units past patternLength.
    unsigned short* copy = terminatedCopy(pattern, patternLength);
    if (copy == nullptr)
        return false;
    int r = validSubExpression(copy, 0);
    delete[] copy;
    if (r == kInvalid)
        return false;
    if (r == kNotAPattern)
        return Unicode::compare(subject, static_cast<int>(subjectLength), pattern,
                                static_cast<int>(patternLength)) == 0;
    return regularExpressionMatch(subject, subjectLength, pattern, patternLength);
}

bool Unicode::regularExpressionSearch(const unsigned short* text, unsigned textLen,
                                      const unsigned short* pattern, unsigned patternLen)
{
    return RegExp::search(text, textLen, pattern, patternLen);
}

bool Unicode::regularExpressionSearch(const unsigned short* text, unsigned textLen,
                                      const char* pattern)
{
    UnicodeString converted(pattern, "ISO_8859-1:1987");
    if (!converted.inBogusState())
        return RegExp::search(text, textLen, converted, static_cast<unsigned>(converted.length()));
    // Not converted: the bogus string holds the bytes widened one to one but hands out
    // no buffer, so its units are read one by one.
    std::vector<unsigned short> widened(static_cast<size_t>(converted.length()));
    for (size_t i = 0; i < widened.size(); ++i)
        widened[i] = converted.unitAt(static_cast<int>(i));
    return RegExp::search(text, textLen, widened.data(), static_cast<unsigned>(widened.size()));
}
