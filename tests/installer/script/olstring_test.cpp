// The installer string: sharing, freeing, comparison and concatenation (run under ASan/LSan
// in the sanitizer build, which catches a double free or a leaked representation).
#include <gtest/gtest.h>

#include <cstring>

#include "OLString.hpp"

namespace {

TEST(InstallerOLString, EmptyTextHasNoStorage)
{
    OLString s("");
    EXPECT_EQ(s.chars(), nullptr);
    EXPECT_EQ(s.charCount(), 0);
    EXPECT_TRUE(s == static_cast<const char*>(nullptr));
    EXPECT_TRUE(s == "");
    OLString n(static_cast<const char*>(nullptr));
    EXPECT_EQ(n.chars(), nullptr);
    OLString d;
    EXPECT_TRUE(d == s);
}

TEST(InstallerOLString, BoundedConstructor)
{
    struct { const char* text; int count; const char* holds; int length; } rows[] = {
        {"abcdef", 3, "abc", 3},
        {"ab", 10, "ab", 2},
        {"", 4, "", 0},      // one-byte representation holding the terminator
        {"abc", 0, nullptr, 0},
        {"abc", -2, nullptr, 0},
    };
    for (const auto& r : rows) {
        OLString s(r.text, r.count);
        EXPECT_EQ(s.charCount(), r.length) << r.text << "/" << r.count;
        if (r.holds)
            EXPECT_STREQ(s.chars(), r.holds);
        else
            EXPECT_EQ(s.chars(), nullptr);
    }
    // The text need not be terminated within the count.
    char raw[3] = {'x', 'y', 'z'};
    OLString u(raw, 3);
    EXPECT_STREQ(u.chars(), "xyz");
}

TEST(InstallerOLString, CopiesShareAndFreeOnce)
{
    OLString last;
    {
    OLString owner("shared");
    OLString* a = &owner;
    const char* buffer = a->chars();
    {
        OLString b(*a);
        EXPECT_EQ(b.chars(), buffer); // shared, not copied
        OLString c;
        c = b;
        EXPECT_EQ(c.chars(), buffer);
        c.clear();
        EXPECT_EQ(c.chars(), nullptr);
        EXPECT_STREQ(b.chars(), "shared");
    }
    EXPECT_STREQ(a->chars(), "shared");
    last = *a;
    }
    EXPECT_STREQ(last.chars(), "shared"); // the last holder keeps the text alive
}

TEST(InstallerOLString, AssignmentEdgeCases)
{
    OLString s("abc");
    const char* before = s.chars();
    s = s.chars(); // its own characters: unchanged
    EXPECT_EQ(s.chars(), before);
    OLString& self = s;
    s = self;
    EXPECT_STREQ(s.chars(), "abc");

    // A text inside the string's own buffer stays readable until it is copied.
    s = s.chars() + 1;
    EXPECT_STREQ(s.chars(), "bc");
    EXPECT_EQ(s.charCount(), 2);

    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.chars(), nullptr);
    s = "";
    EXPECT_EQ(s.chars(), nullptr);

    OLString t("x");
    OLString u(t);
    t = u; // same representation: must not be freed under either
    EXPECT_STREQ(t.chars(), "x");
    EXPECT_STREQ(u.chars(), "x");
}

TEST(InstallerOLString, Comparison)
{
    OLString ab("ab");
    EXPECT_TRUE(ab == "ab");
    EXPECT_FALSE(ab == "abc");
    EXPECT_FALSE(ab == "ba");
    EXPECT_FALSE(ab == static_cast<const char*>(nullptr));
    EXPECT_TRUE(ab != static_cast<const char*>(nullptr));
    EXPECT_TRUE(ab == OLString("ab"));
    EXPECT_TRUE(ab != OLString("a"));
    EXPECT_TRUE(OLString() == OLString(""));
}

TEST(InstallerOLString, Concatenation)
{
    OLString empty;
    OLString e2 = empty + empty;
    EXPECT_EQ(e2.chars(), nullptr);
    EXPECT_EQ(e2.charCount(), 0);
    OLString ab("ab");
    OLString r = ab + static_cast<const char*>(nullptr);
    EXPECT_STREQ(r.chars(), "ab");
    EXPECT_STREQ((ab + "cd").chars(), "abcd");
    EXPECT_STREQ(("x" + ab).chars(), "xab");
    EXPECT_STREQ((ab + ab).chars(), "abab");
    EXPECT_EQ((ab + ab).charCount(), 4);
    // A span stops at a zero byte and the rest of it is zero-filled.
    OLString z("a\0b", 3, "c", 1);
    EXPECT_EQ(z.charCount(), 4);
    EXPECT_EQ(memcmp(z.chars(), "a\0\0c", 5), 0);
}

} // namespace
