// Every BMP unit's category, direction and case partner against the source data (the
// generator's --dump-source view of Python's ucd_3_2_0 and unicode-data, made by the
// test fixture nls_unicode_source_dump), apart from the committed rules of
// lib/nls/tools/unicode_rules.txt, which are applied here independently of the generator.
#include "Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The library's numbering.
const char* const kCategories[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd",
                                   "Nl", "No", "Zs", "Zl", "Zp", "Cc", "Cf", "Co", "Cs", "Pd",
                                   "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So"};
// A name's position is the number the library returns for it, so ON is 10. Reordering either list
// would break the comparison made through numberOf.
const char* const kDirections[] = {"L", "R", "EN", "ES", "ET", "AN", "CS", "B", "S", "WS", "ON"};

// In the source an unassigned unit has the direction "none", which is not in kDirections. The
// rules have to replace it before numberOf sees it.
struct Unit {
    std::string category, direction;
    int partner;  // -1: none
};

// For catmap and dirmap, a is the old name and b the new one. For category, direction and case, a
// is a unit or, except for case, a range, and b is its new value.
struct Rule {
    std::string kind, a, b;
};

// A unit's value is its position in the vector. The code column is read but not used, so the lines
// must come in ascending order without gaps.
std::vector<Unit> readSource() {
    std::ifstream in(NLS_UNICODE_SOURCE);
    std::vector<Unit> units;
    std::string code, cat, dir, partner;
    while (in >> code >> cat >> dir >> partner)
        units.push_back({cat, dir, partner == "-" ? -1 : std::stoi(partner, nullptr, 16)});
    return units;
}

std::vector<Rule> readRules() {
    std::ifstream in(NLS_UNICODE_RULES);
    std::vector<Rule> rules;
    std::string line;
    while (std::getline(in, line)) {
        // Without a # the search gives npos, and substr then keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        Rule r;
        // A line with fewer than three words, such as a blank or comment line, gives no rule;
        // words after the third are ignored.
        if (words >> r.kind >> r.a >> r.b) rules.push_back(r);
    }
    return rules;
}

// Both ends are inclusive hexadecimal values. "0030..0039" gives 0x30 and 0x39, and a single
// "00AD" gives 0xAD twice.
void unitRange(const std::string& text, int* low, int* high) {
    size_t dots = text.find("..");
    *low = std::stoi(text.substr(0, dots), nullptr, 16);
    *high = dots == std::string::npos ? *low : std::stoi(text.substr(dots + 2), nullptr, 16);
}

// Maps first, then the rules for single units.
std::vector<Unit> applyRules(std::vector<Unit> units, const std::vector<Rule>& rules) {
    // Maps take effect in file order, each seeing the result of the one before. They run before
    // the rules for single units, because a map running later could rewrite a value that such a
    // rule had just set.
    for (const Rule& r : rules) {
        if (r.kind != "catmap" && r.kind != "dirmap") continue;
        for (Unit& u : units) {
            std::string& field = r.kind == "catmap" ? u.category : u.direction;
            if (field == r.a) field = r.b;
        }
    }
    for (const Rule& r : rules) {
        if (r.kind == "category" || r.kind == "direction") {
            int low, high;
            // The units are indexed directly by value, so the vector must already hold the full
            // 65536 entries, which SetUp asserts.
            unitRange(r.a, &low, &high);
            for (int c = low; c <= high; ++c)
                (r.kind == "category" ? units[c].category : units[c].direction) = r.b;
        } else if (r.kind == "case") {
            // Only the named unit changes; its partner's own entry is not adjusted in return.
            units[std::stoi(r.a, nullptr, 16)].partner = r.b == "none" ? -1 : std::stoi(r.b, nullptr, 16);
        }
    }
    return units;
}

// The length is deduced from the array, so one function serves both lists. A name that is not
// listed gives -1.
template <size_t N>
int numberOf(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

int partnerOf(unsigned c) {
    short v = Unicode::caseValues[Unicode::caseIndex[c >> 7] + (c & 0x7F)];
    // The table stores signed shorts, with -1 for no partner. Other values go back through
    // unsigned short: 0xFF21 is stored as -223 and returns as 65313.
    return v == -1 ? -1 : static_cast<unsigned short>(v);
}

class UnicodeSource : public ::testing::Test {
protected:
    // This runs anew for each test of the fixture. A failed assertion here keeps the test body
    // from running, so the bodies can index source and expected by unit.
    void SetUp() override {
        source = readSource();
        ASSERT_EQ(source.size(), 65536u) << "source view " << NLS_UNICODE_SOURCE;
        rules = readRules();
        ASSERT_FALSE(rules.empty());
        expected = applyRules(source, rules);
    }
    std::vector<Unit> source, expected;
    std::vector<Rule> rules;
};

TEST_F(UnicodeSource, EveryUnitMatchesTheSourceWithTheRules) {
    int failures = 0;
    // The loop ends after 20 mismatches, which keeps the output readable when a whole range is
    // off.
    for (unsigned c = 0; c <= 0xFFFF && failures < 20; ++c) {
        unsigned short u = static_cast<unsigned short>(c);
        const Unit& want = expected[c];
        int cat = numberOf(kCategories, want.category);
        int dir = numberOf(kDirections, want.direction);
        // An unknown name would be -1, so it is reported as a problem in the data or rules before
        // it is compared with the library.
        ASSERT_GE(cat, 0) << std::hex << c << " category " << want.category;
        ASSERT_GE(dir, 0) << std::hex << c << " direction " << want.direction;
        if (Unicode::getType(u) != cat || Unicode::characterDirection(u) != dir ||
            partnerOf(c) != want.partner) {
            ADD_FAILURE() << std::hex << "U+" << c << ": category " << Unicode::getType(u) << " want "
                          << cat << ", direction " << Unicode::characterDirection(u) << " want " << dir
                          << ", partner " << partnerOf(c) << " want " << want.partner;
            ++failures;
        }
    }
}

// The rules are what the tables differ in: each changes the source somewhere, apart from
// those that only state what the source already holds (listed here).
TEST_F(UnicodeSource, TheRulesAreTheDifferences) {
    // The entries are compared as text with a rule's first value, whatever its kind, so they must
    // be spelled as in the rules file.
    const std::vector<std::string> alreadyInSource = {"00AD", "002B", "002D", "00DF", "0130",
                                                      "0131", "01C6", "01C9", "01CC", "01F3"};
    for (const Rule& r : rules) {
        // Each rule is applied alone to the untouched source, so its effect is not hidden by
        // another rule.
        std::vector<Rule> one = {r};
        std::vector<Unit> changed = applyRules(source, one);
        int n = 0;
        for (unsigned c = 0; c <= 0xFFFF; ++c)
            n += changed[c].category != source[c].category ||
                 changed[c].direction != source[c].direction || changed[c].partner != source[c].partner;
        bool noOp = std::find(alreadyInSource.begin(), alreadyInSource.end(), r.a) != alreadyInSource.end();
        // The check works both ways: a listed rule that changes a unit fails, and so does an
        // unlisted rule that changes nothing.
        EXPECT_EQ(n == 0, noOp) << r.kind << " " << r.a << " " << r.b << " changes " << n;
    }
}

TEST_F(UnicodeSource, UnassignedUnitsAreTheOnesOutsideUnicode20) {
    // The total below requires 18138 unassigned units, since 38885 + 65 + 6400 + 2048 is 47398 of
    // 65536.
    int unassigned = 0;
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        bool none = source[c].direction == "none";
        EXPECT_EQ(none, source[c].category == "Cn") << std::hex << c;
        unassigned += none;
        // Only this direction is asserted: a unit unassigned in the source must have category 0 in
        // the library.
        if (none) {
            ASSERT_EQ(Unicode::getType(static_cast<unsigned short>(c)), 0) << std::hex << c;
        }
    }
    // Unicode 2.0 has 38885 characters, besides 65 controls, 6400 private-use units and
    // 2048 surrogates.
    EXPECT_EQ(65536 - unassigned, 38885 + 65 + 6400 + 2048);
}

}  // namespace
