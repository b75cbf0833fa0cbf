// Template directive lines and posted form decoding.
#include "session.hpp"

#include <gtest/gtest.h>

namespace {

// A directive counts only if it fills its line: blanks around it, a line end and text after a
// blank behind the name are allowed, while a longer name, other text or a missing close refuses
// it.
TEST(TemplateDirective, RecognisesWholeDirectiveLinesOnly)
{
    struct Case {
        const char *line;
        const char *name;
        bool is;
    };
    const Case cases[] = {
        {"<!--#ZEB_FORM-->\n", "ZEB_FORM", true},
        {"  <!--#ZEB_FORM -->  \r\n", "ZEB_FORM", true},
        {"<!--#ZEB_ENABLED args here-->", "ZEB_ENABLED", true},
        {"<!--#ZEB_FORMX-->\n", "ZEB_FORM", false},
        {"<!--#ZEB_FORM-->trailing\n", "ZEB_FORM", false},
        {"<!-- ZEB_FORM -->\n", "ZEB_FORM", false},
        {"text <!--#ZEB_FORM-->\n", "ZEB_FORM", false},
        {"<!--#ZEB_FORM\n", "ZEB_FORM", false},
        {"<!--#ZEB_FORM-->\n", "", false},
        {"", "ZEB_FORM", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(directive_is(c.line, c.name), c.is) << c.line;
    // Null for either argument answers false, and parse_line accepts a null second argument for
    // directive and plain lines alike.
    EXPECT_FALSE(directive_is(nullptr, "ZEB_FORM"));
    EXPECT_FALSE(directive_is("<!--#ZEB_FORM-->", nullptr));
    EXPECT_EQ(parse_line("<!--#ZEB_FORM-->\n", nullptr), 1);
    EXPECT_EQ(parse_line("<P>text</P>\n", nullptr), 1);
}

TEST(PostedForm, DecodesFieldsInOrder)
{
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *body;
        Fields fields;
    };
    // Names and values are both decoded, so x%41 becomes xA. Plus and %20 give a space, and hex
    // digits may be in either case. Broken escapes such as %zz and a cut-off %4 stay as written.
    // Only the first equals sign splits a field, and empty pieces between ampersands are skipped.
    const Case cases[] = {
        {"ZEBEnabled=1", {{"ZEBEnabled", "1"}}},
        {"", {}},
        {"a=1&&b=&c", {{"a", "1"}, {"b", ""}, {"c", ""}}},
        {"q=a+b%20c%2B%3d&x%41=%zz%4", {{"q", "a b c+="}, {"xA", "%zz%4"}}},
        {"k=v=w", {{"k", "v=w"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vorpalix::parse_form(c.body), c.fields) << c.body;
}

TEST(HtmlText, IsEscaped)
{
    EXPECT_EQ(vorpalix::html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

} // namespace
