// Shell-expression matching: the documented examples, validation, agreement with
// Python's fnmatch.fnmatchcase on generated cases, patterns with thousands of '*'
// groups, and reads bounded by the subject's length and an unfinished pattern's end.
#include "string/RegExp.h"
#include "Unicode.h"
#include "UnicodeString.h"
#include "registry_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds patterns and subjects to the matcher as 16-bit units and compares the answers with tables,
// with an external script and with limits on nesting, size and memory access. Test text starts as
// 8-bit strings, which are widened here and then handed over with a unit count or with a zero
// appended, as the called entry point needs. The validator answers with a length or a negative
// code, search with a bool and the raw matcher with 0 for a match, so the expectations differ in
// sense.
std::vector<unsigned short> units(const std::string& s)
{
    // Each char converts by value, so where char is signed a byte from 0x80 up is sign-extended:
    // 0xE9 turns into 0xFFE9. Text with such bytes has to be masked afterwards.
    std::vector<unsigned short> u(s.begin(), s.end());
    return u;
}

bool search(const std::string& subject, const std::string& pattern)
{
    std::vector<unsigned short> s = units(subject), p = units(pattern);
    // Both buffers go in by count alone. An empty string gives count 0 with a pointer that must
    // not be read.
    return RegExp::search(s.data(), static_cast<unsigned>(s.size()), p.data(),
                          static_cast<unsigned>(p.size()));
}

int valid(const std::string& pattern)
{
    std::vector<unsigned short> p = units(pattern);
    // The validator takes no length, so it can find the end of the pattern only by this zero.
    p.push_back(0);
    return RegExp::validSubExpression(p.data(), 0);
}

struct MatchCase {
    const char* pattern;
    const char* subject;
    bool match;
};

TEST(RegExp, DocumentedMatches) {
    // A pattern without special expressions is compared unit by unit, so "\*" matches a backslash
    // and a star, and "~a" matches itself. In "a\*b*" the last star is special, so the escape is
    // decoded and the subject needs a plain '*'. Letters form ranges in brackets but digits do
    // not: "[0-9]" accepts '0', '-' and '9' but not '5'. Search answers false for groups such as
    // "(a|b)" although they are valid, and for an invalid pattern such as "*~a~b".
    const MatchCase cases[] = {
        {"*.txt", "a.txt", true},   {"*.txt", ".txt", true},    {"*.txt", "a.txtx", false},
        {"a?c", "abc", true},       {"a?c", "ac", false},       {"abc$", "abc", true},
        {"abc$", "abcd", false},    {"abc", "abcd", false},     {"[a-c]x", "bx", true},
        {"[^a-c]x", "bx", false},   {"[^a-c]x", "dx", true},    {"[0-9]", "5", false},
        {"[0-9]", "-", true},       {"[0-9]", "9", true},       {"*~*.bak", "a.txt", true},
        {"*~*.bak", "a.bak", false}, {"(a|b)", "a", false},     {"x(a|b)", "xa", false},
        {"[^]", "^", true},         {"\\*", "\\*", true},       {"\\*", "*", false},
        {"", "", true},             {"", "a", false},           {"*$", "abc", true},
        {"a*$", "a", true},         {"a\\*b*", "a*bc", true},   {"~a", "~a", true},
        {"^a", "^a", true},         {"a**b", "axxb", true},     {"a*b", "a", false},
        {"*~a~b", "x", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(search(c.subject, c.pattern), c.match) << c.pattern << " / " << c.subject;
}

TEST(RegExp, Validation) {
    struct Case { const char* pattern; int result; };
    // The result is -1 when nothing in the pattern is special, -2 when it is malformed, and
    // otherwise the number of units accepted: "a*b" gives 3 and "((a|b)|c)" gives 9. An escaped
    // star alone is not special, hence -1.
    const Case cases[] = {
        {"", -1},        {"abc", -1},    {"\\*", -1},   {"*", 1},       {"a*b", 3},
        {"(a|b)", 5},    {"()", -2},     {"(a)", -2},   {"(a|)", -2},   {"[]", -2},
        {"[", -2},       {"a]", -2},     {"a)", -2},    {"[^]", 3},     {"a~b~c", -2},
        {"[ab", -2},     {"a\\", -2},    {"[a\\", -2},  {"(a\\", -2},   {"(a|b", -2},
        {"((a|b)|c)", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid(c.pattern), c.result) << c.pattern;
    std::vector<unsigned short> p = units("[a-c]");
    p.push_back(0);
    EXPECT_TRUE(RegExp::validRegularExpression(p.data()));
    EXPECT_FALSE(RegExp::simpleRegularExpression(p.data()));
}

TEST(RegExp, EightBitEntryPointAgreesWithTheSixteenBitOne) {
    for (const char* subject : {"a.txt", ".txt", "a.txtx", "b.TXT"}) {
        std::vector<unsigned short> s = units(subject), p = units("*.txt");
        // The 8-bit overload takes its pattern without a count. The two answers are compared with
        // each other and not with a fixed value, so this test does not settle whether "b.TXT"
        // matches.
        EXPECT_EQ(Unicode::regularExpressionSearch(s.data(), static_cast<unsigned>(s.size()),
                                                   "*.txt"),
                  Unicode::regularExpressionSearch(s.data(), static_cast<unsigned>(s.size()),
                                                   p.data(), static_cast<unsigned>(p.size())))
            << subject;
    }
}

// When Latin-1 cannot be converted (here a registry entry names a converter library that
// does not exist), the pattern's bytes are matched as they are, widened to units.
TEST(RegExp, EightBitPatternWithoutALatin1Converter)
{
    // Declared before the session so that it is destroyed after it: the library is terminated
    // while its data directory still exists.
    nls_registry_test::DataDirectory dir;
    dir.write("encreg.txt", "ISO_8859-1:1987 ISO-10646-UCS-2 nosuchlib NewNothing #\n");
    nls_registry_test::Session session(dir.root().c_str());
    // Proves that the conversion really fails here. If it worked, the cases below would pass
    // without reaching the byte-widening path.
    ASSERT_TRUE(UnicodeString("*.txt", "ISO_8859-1:1987").inBogusState());
    struct Case {
        const char* subject;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"a.txt", "*.txt", true},  {"a.txtx", "*.txt", false}, {"caf\xE9", "caf\xE9", true},
        {"caf\xE9", "caf?", true}, {"cafe", "caf\xE9", false}, {"", "", true},
    };
    for (const Case& c : cases) {
        std::vector<unsigned short> s = units(c.subject);
        // Undoes the sign extension of units(), turning 0xFFE9 back into 0x00E9, the value the
        // widened pattern byte must have to match.
        for (unsigned short& u : s)
            u &= 0xFF;
        EXPECT_EQ(
            Unicode::regularExpressionSearch(s.data(), static_cast<unsigned>(s.size()), c.pattern),
            c.match)
            << c.subject << " " << c.pattern;
    }
}

TEST(RegExp, SubjectEndsAtZeroUnitForWildcardsButNotForLiterals) {
    // With count 3, "a*" matches because the wildcard matcher takes the zero as the end of the
    // subject, and "a?b" fails because '?' does not accept that zero. The literal "a" is compared
    // with all 3 units and fails, but matches with count 1.
    const unsigned short subject[] = {'a', 0, 'b'};
    std::vector<unsigned short> star = units("a*"), plain = units("a");
    EXPECT_TRUE(RegExp::search(subject, 3, star.data(), 2));
    std::vector<unsigned short> whole = units("a?b");
    EXPECT_FALSE(RegExp::search(subject, 3, whole.data(), 3));
    EXPECT_FALSE(RegExp::search(subject, 3, plain.data(), 1));
    EXPECT_TRUE(RegExp::search(subject, 1, plain.data(), 1));
}

TEST(RegExp, AgreesWithPythonFnmatch) {
    std::string command = std::string(NLS_PYTHON) + " " + NLS_FNMATCH_CASES + " 23 6000";
    FILE* cases = popen(command.c_str(), "r");
    ASSERT_NE(cases, nullptr);
    char line[256];
    int checked = 0;
    while (fgets(line, sizeof line, cases)) {
        std::string text(line);
        // A line holds pattern, tab, subject, tab and the flag. If the first tab is missing, t1 +
        // 1 wraps to 0 and the second search fails as well, so checking t2 covers both tabs.
        size_t t1 = text.find('\t'), t2 = text.find('\t', t1 + 1);
        ASSERT_NE(t2, std::string::npos) << text;
        // For "a*", tab, "ab", tab, "1" the tabs are at 2 and 5, so the subject starts at 3 and is
        // 5 - 2 - 1 = 2 units long.
        std::string pattern = text.substr(0, t1), subject = text.substr(t1 + 1, t2 - t1 - 1);
        bool want = text[t2 + 1] == '1';
        EXPECT_EQ(search(subject, pattern), want) << "pattern '" << pattern << "' subject '"
                                                  << subject << "'";
        ++checked;
    }
    // popen succeeds once a shell starts, even if the script cannot run, so its exit status is
    // needed too. The count below catches output that stops early.
    EXPECT_EQ(pclose(cases), 0);
    EXPECT_EQ(checked, 6000);
}

// Groups nest one check deeper each: up to 256 levels are valid, deeper nesting is
// refused without exhausting the stack.
TEST(RegExp, DeeplyNestedGroupsAreRefusedNotACrash) {
    auto nested = [](int levels) {
        std::string p(static_cast<std::size_t>(levels), '(');   // "((b|a)|a)" at two
        p += "b";
        for (int i = 0; i < levels; ++i)
            p += "|a)";
        return p;
    };
    EXPECT_GT(valid(nested(2)), 0);
    EXPECT_GT(valid(nested(256)), 0);
    EXPECT_EQ(valid(nested(257)), -2);
    EXPECT_EQ(valid(nested(200000)), -2);
    EXPECT_FALSE(search("b", nested(200000)));
}

// Thousands of '*' groups: one heap frame each, no recursion; "*a*a...*a" needs as
// many 'a' as groups.
TEST(RegExp, ThousandsOfStarGroups) {
    const int groups = 20000;
    std::string pattern, enough(groups, 'a'), fewer(groups - 1, 'a');
    for (int i = 0; i < groups; ++i)
        pattern += "*a";
    EXPECT_TRUE(search(enough, pattern));
    // The last star has to absorb the 'b' so that the final 'a' can end the match.
    EXPECT_TRUE(search(enough + "b" + "a", pattern));
    EXPECT_FALSE(search(fewer, pattern));
    EXPECT_FALSE(search(enough + "b", pattern));
    std::string stars = pattern + "*";
    // There are 20001 'a' before the 'b': 20000 serve the groups, and the trailing star takes the
    // remaining "ab".
    EXPECT_TRUE(search(fewer + "aab", stars));
}

// A subject without a terminator: the units after its length lie outside the heap
// block, so any read past it is caught under AddressSanitizer.
TEST(RegExp, NeverReadsPastTheSubjectLength) {
    const char* patterns[] = {"a*", "*b", "a?", "a??", "[a-c]*", "*$", "a$", "*~x*", "(a|b)"};
    const unsigned short justA[] = {'a', 0};
    for (const char* pattern : patterns) {
        // A new block of exactly one unit for each pattern, so that index 1 already lies outside
        // it.
        std::unique_ptr<unsigned short[]> subject(new unsigned short[1]);
        subject[0] = 'a';
        std::vector<unsigned short> p = units(pattern);
        // The answer is dropped on purpose: the patterns differ in whether they match, and what
        // counts here is which units are read.
        RegExp::search(subject.get(), 1, p.data(), static_cast<unsigned>(p.size()));
        EXPECT_EQ(RegExp::shexpressionMatch(subject.get(), 1, justA), 0);
    }
}

// Unfinished patterns, exactly sized on the heap without a terminator (search) or
// ending at their terminator (the matcher, which does not validate).
TEST(RegExp, UnfinishedPatternsStayInBounds) {
    const char* patterns[] = {"[abc", "a\\", "[", "[^", "[a-", "[a-c", "\\", "(a|b", "*[ab"};
    for (const char* pattern : patterns) {
        std::string text(pattern);
        std::unique_ptr<unsigned short[]> exact(new unsigned short[text.size()]);
        for (size_t i = 0; i < text.size(); ++i)
            exact[i] = static_cast<unsigned char>(text[i]);
        const unsigned short subject[] = {'a', 'b', 'c', 0};
        EXPECT_FALSE(RegExp::search(subject, 3, exact.get(),
                                    static_cast<unsigned>(text.size())))
            << pattern;
        std::unique_ptr<unsigned short[]> terminated(new unsigned short[text.size() + 1]);
        for (size_t i = 0; i < text.size(); ++i)
            terminated[i] = exact[i];
        terminated[text.size()] = 0;
        // The matcher reports a match as 0, so any other value will do here. The overload without
        // a count finds the end of the subject by the zero at index 3.
        EXPECT_NE(RegExp::shexpressionMatch(subject, 3, terminated.get()), 0) << pattern;
        EXPECT_NE(RegExp::shexpressionMatch(subject, terminated.get()), 0) << pattern;
    }
}

}  // namespace
