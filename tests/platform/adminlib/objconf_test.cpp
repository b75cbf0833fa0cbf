// The object configuration model: byte-for-byte round trips, quoting, and where edits go.
#include "objconf.hpp"

#include <gtest/gtest.h>

using vorpalix::ConfError;
using vorpalix::ConfLine;
using vorpalix::ObjConf;
using vorpalix::Params;

namespace {

// Exercises ObjConf, which parses a configuration text into lines, edits them in memory and gives
// the text back through bytes(). The tests cover single lines first, then whole-text edits, mostly
// by comparing the complete result, so a changed line ending or a misplaced blank line shows.
// Editing calls return true if they changed something and false if there was nothing to do; input
// that cannot be stored raises ConfError. kBase is the common starting point: one Init line and a
// default object whose last NameTrans has a comment of its own.
const char *const kBase =
    "# instance configuration\n"
    "Init fn=\"load-types\" mime-types=\"mime.types\"\n"
    "\n"
    "<Object name=\"default\">\n"
    "NameTrans fn=\"pfx2dir\" from=\"/cgi-bin\" dir=\"/x/cgi-bin\" name=\"cgi\"\n"
    "# catch-all\n"
    "NameTrans fn=\"document-root\" root=\"/x/docs\"\n"
    "PathCheck fn=\"unix-uri-clean\"\n"
    "Service fn=\"send-file\"\n"
    "</Object>\n";

TEST(ObjConfText, RoundTripKeepsEveryByte)
{
    // Includes empty text, a last line without an end, CRLF, stray blanks, odd spacing and broken
    // quotes. Lines the parser cannot make sense of still have to come back exactly, or saving
    // would damage what an administrator wrote.
    const std::string cases[] = {
        kBase,
        "",
        "no line end at all",
        "Init fn=\"a\"\r\n# crlf comment\r\n<Object name=\"x\">\r\n</Object>\r\n",
        "   # indented comment   \n\t\n<Object name=\"x\">\nService fn=\"a b\n</Object>\n",
        "Weird = line \"with quotes\n<Object  name=x >\nNameTrans fn=a from=\"q\\\"\\\\\"\n</Object>",
    };
    for (const auto &text : cases)
        EXPECT_EQ(ObjConf(text).bytes(), text);
}

TEST(ObjConfText, ParsesLinesOfEachKind)
{
    struct Case {
        const char *text;
        ConfLine::Kind kind;
    };
    // A line that fits no form becomes Other and raises nothing. The Other rows are near misses:
    // an open quote, text right after a closing quote, a missing key, no space after <Object, text
    // after </Object>, and a name starting with a digit.
    const Case cases[] = {
        {"", ConfLine::Kind::Blank},
        {"  \t", ConfLine::Kind::Blank},
        {"# x=\"y\"", ConfLine::Kind::Comment},
        {"<Object name=\"a\">", ConfLine::Kind::ObjectOpen},
        {"<Object ppath=\"/x/*\" >", ConfLine::Kind::ObjectOpen},
        {"</Object>", ConfLine::Kind::ObjectClose},
        {"Service fn=\"send-file\"", ConfLine::Kind::Directive},
        {"Init fn=load-types mime-types=mime.types", ConfLine::Kind::Directive},
        {"Service fn=\"unterminated", ConfLine::Kind::Other},
        {"Service fn=\"a\"b", ConfLine::Kind::Other},
        {"Service =\"a\"", ConfLine::Kind::Other},
        {"<Objectname=\"a\">", ConfLine::Kind::Other},
        {"</Object> trailing", ConfLine::Kind::Other},
        {"1Service fn=\"a\"", ConfLine::Kind::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vorpalix::parse_conf_line(c.text).kind, c.kind) << c.text;
}

TEST(ObjConfText, QuotesEscapeAndReadBack)
{
    // The value ending in a backslash is the delicate one: left unescaped, that backslash would
    // escape the closing quote.
    const std::string values[] = {"plain", "", "with \"quotes\"", "back\\slash\\", "\\\"", "tab\there",
                                  "a > b < c", "/very/long/" + std::string(3000, 'r')};
    for (const auto &v : values) {
        ConfLine line = vorpalix::make_directive_line("Init", "f", {{"v", v}});
        ASSERT_EQ(line.kind, ConfLine::Kind::Directive) << line.text;
        const std::string *back = vorpalix::find_param(line.params, "v");
        // find_param gives a null pointer for a missing key, which is different from a key with an
        // empty value.
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(*back, v);
    }
    // The five characters a"b\c become nine: a backslash before the quote and one before the
    // backslash, plus the two outer quotes.
    EXPECT_EQ(vorpalix::quote_value("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

TEST(ObjConfText, RefusesWhatTheFormatCannotHold)
{
    // A directive takes one line, so a line break in a value would split it and the rest would be
    // read as a line of its own.
    EXPECT_THROW(vorpalix::quote_value("two\nlines"), ConfError);
    EXPECT_THROW(vorpalix::quote_value("cr\r"), ConfError);
    // A blank, an equals sign or nothing at all as the key could not be read back as the same key.
    EXPECT_THROW(vorpalix::make_directive_line("Init", "f", {{"bad key", "v"}}), ConfError);
    EXPECT_THROW(vorpalix::make_directive_line("Init", "f", {{"k=", "v"}}), ConfError);
    EXPECT_THROW(vorpalix::make_directive_line("Init", "f", {{"", "v"}}), ConfError);
    // The function name already goes out as fn, so a second fn among the parameters is refused.
    EXPECT_THROW(vorpalix::make_directive_line("Init", "f", {{"fn", "v"}}), ConfError);
    EXPECT_THROW(vorpalix::make_directive_line("Bad Dir", "f", {}), ConfError);
    EXPECT_THROW(vorpalix::make_directive_line("Init", "line\nbreak", {}), ConfError);
    ObjConf conf(kBase);
    EXPECT_THROW(conf.add_object("a\nb"), ConfError);
    // The failed add must leave the model as it was, so a caller can go on using it after catching
    // the error.
    EXPECT_EQ(conf.bytes(), kBase);
}

// New NameTrans lines go above document-root and above the comment that belongs to it, so the
// comment stays with its directive. The second addition lands below the first, which keeps the
// order of the calls.
TEST(ObjConfEdit, NameTransGoesBeforeTheCatchAllAndItsComment)
{
    ObjConf conf(kBase);
    EXPECT_TRUE(conf.add_directive("default", "NameTrans", "pfx2dir",
                                   {{"from", "/iiop"}, {"dir", "/iiop"}, {"name", "iiopexec"}}));
    // The empty value must be written as stop="" and not dropped.
    EXPECT_TRUE(conf.add_directive("default", "NameTrans", "assign-name",
                                   {{"from", "/NameService*"}, {"name", "iiopnameservice"}, {"stop", ""}}));
    const std::string expected =
        "# instance configuration\n"
        "Init fn=\"load-types\" mime-types=\"mime.types\"\n"
        "\n"
        "<Object name=\"default\">\n"
        "NameTrans fn=\"pfx2dir\" from=\"/cgi-bin\" dir=\"/x/cgi-bin\" name=\"cgi\"\n"
        "NameTrans fn=\"pfx2dir\" from=\"/iiop\" dir=\"/iiop\" name=\"iiopexec\"\n"
        "NameTrans fn=\"assign-name\" from=\"/NameService*\" name=\"iiopnameservice\" stop=\"\"\n"
        "# catch-all\n"
        "NameTrans fn=\"document-root\" root=\"/x/docs\"\n"
        "PathCheck fn=\"unix-uri-clean\"\n"
        "Service fn=\"send-file\"\n"
        "</Object>\n";
    EXPECT_EQ(conf.bytes(), expected);
}

// The place depends on the directive's kind, not on the order of the calls, which is mixed here on
// purpose. AuthTrans, added third, comes first; send-cgi goes behind the existing Service line;
// and Custom, which has no place in the known order, goes last before </Object>.
TEST(ObjConfEdit, OtherDirectivesFollowTheServersOrder)
{
    ObjConf conf(kBase);
    EXPECT_TRUE(conf.add_directive("default", "ObjectType", "type-by-extension", {}));
    EXPECT_TRUE(conf.add_directive("default", "Service", "send-cgi", {{"type", "x"}}));
    EXPECT_TRUE(conf.add_directive("default", "AuthTrans", "basic", {}));
    EXPECT_TRUE(conf.add_directive("default", "Custom", "thing", {}));
    const std::string expected =
        "# instance configuration\n"
        "Init fn=\"load-types\" mime-types=\"mime.types\"\n"
        "\n"
        "<Object name=\"default\">\n"
        "AuthTrans fn=\"basic\"\n"
        "NameTrans fn=\"pfx2dir\" from=\"/cgi-bin\" dir=\"/x/cgi-bin\" name=\"cgi\"\n"
        "# catch-all\n"
        "NameTrans fn=\"document-root\" root=\"/x/docs\"\n"
        "PathCheck fn=\"unix-uri-clean\"\n"
        "ObjectType fn=\"type-by-extension\"\n"
        "Service fn=\"send-file\"\n"
        "Service fn=\"send-cgi\" type=\"x\"\n"
        "Custom fn=\"thing\"\n"
        "</Object>\n";
    EXPECT_EQ(conf.bytes(), expected);
}

TEST(ObjConfEdit, NoDuplicatesAndMissingObjectsRefused)
{
    ObjConf conf(kBase);
    EXPECT_TRUE(conf.add_object("iiopexec"));
    EXPECT_FALSE(conf.add_object("iiopexec"));
    EXPECT_EQ(conf.objects_named("iiopexec").size(), 1u);
    EXPECT_TRUE(conf.add_directive("iiopexec", "Service", "IIOPexec", {}));
    EXPECT_FALSE(conf.add_directive("iiopexec", "Service", "IIOPexec", {}));
    // Lines that were in the parsed text count as duplicates too, not only those added by a call.
    EXPECT_FALSE(conf.add_directive("default", "PathCheck", "unix-uri-clean", {}));
    std::string before = conf.bytes();
    // A directive for an unknown object is an error; the object is not created on the way.
    EXPECT_THROW(conf.add_directive("nosuch", "Service", "x", {}), ConfError);
    EXPECT_EQ(conf.bytes(), before);
}

// Deleting has to take away the separators that adding brought in, such as the blank line before a
// new object, and use the file's own line ends. Otherwise repeated cycles would let the file grow.
TEST(ObjConfEdit, AddThenDeleteRestoresTheBytes)
{
    // Besides the base text: extra blank lines at the end, CRLF line ends, and a file without any
    // Init line whose object is empty.
    const std::string cases[] = {
        kBase,
        std::string(kBase) + "\n\n",
        "Init fn=\"a\"\r\n<Object name=\"default\">\r\nNameTrans fn=\"document-root\" root=\"/d\"\r\n</Object>\r\n",
        "<Object name=\"default\">\n</Object>\n",
    };
    for (const auto &text : cases) {
        ObjConf conf(text);
        // The second and third arguments pick the line to replace, the list is what gets written.
        // With a null key, as in the next call, the function name alone decides.
        conf.set_init("load-modules", "funcs", "a,b", {{"funcs", "a,b"}, {"shlib", "/l.so"}});
        conf.set_init("IIOPinit", nullptr, nullptr, {{"LateInit", "yes"}});
        conf.add_directive("default", "NameTrans", "pfx2dir", {{"from", "/iiop"}, {"name", "iiopexec"}});
        conf.add_object("iiopexec");
        conf.add_directive("iiopexec", "Service", "IIOPexec", {});
        conf.add_object("iiopnameservice");
        // Without this check the comparison below would also pass if the additions had done
        // nothing.
        ASSERT_NE(conf.bytes(), text);
        EXPECT_TRUE(conf.delete_init("load-modules", "funcs", "a,b"));
        EXPECT_TRUE(conf.delete_init("IIOPinit", nullptr, nullptr));
        // The key matters: the base text has its own pfx2dir line, named "cgi", which has to stay.
        EXPECT_TRUE(conf.delete_directives("default", "NameTrans", "pfx2dir", "name", "iiopexec"));
        // Removed while another added object still follows it, so its separator must go without
        // disturbing its neighbour's.
        EXPECT_TRUE(conf.delete_object("iiopexec"));
        EXPECT_TRUE(conf.delete_object("iiopnameservice"));
        EXPECT_EQ(conf.bytes(), text);
        EXPECT_FALSE(conf.delete_object("iiopexec"));
        EXPECT_FALSE(conf.delete_init("IIOPinit", nullptr, nullptr));
    }
}

TEST(ObjConfEdit, SetInitReplacesInPlaceOrAddsAfterTheLastInit)
{
    ObjConf conf(kBase);
    EXPECT_TRUE(conf.set_init("IIOPinit", nullptr, nullptr, {{"LateInit", "yes"}}));
    // The same parameters again change nothing, hence false; the call after it differs in one
    // value and replaces the line.
    EXPECT_FALSE(conf.set_init("IIOPinit", nullptr, nullptr, {{"LateInit", "yes"}}));
    EXPECT_TRUE(conf.set_init("IIOPinit", nullptr, nullptr, {{"LateInit", "no"}}));
    EXPECT_EQ(conf.lines()[2].text, "Init fn=\"IIOPinit\" LateInit=\"no\"");
    // A key narrows the match: another load-modules line is left alone.
    EXPECT_TRUE(conf.set_init("load-modules", "funcs", "other", {{"funcs", "other"}, {"shlib", "/o.so"}}));
    EXPECT_TRUE(conf.set_init("load-modules", "funcs", "mine", {{"funcs", "mine"}, {"shlib", "/m.so"}}));
    // Replaces only the "mine" line at index 4, in place; "other" at index 3 keeps its text and
    // position.
    EXPECT_TRUE(conf.set_init("load-modules", "funcs", "mine", {{"funcs", "mine"}, {"shlib", "/n.so"}}));
    EXPECT_EQ(conf.lines()[3].text, "Init fn=\"load-modules\" funcs=\"other\" shlib=\"/o.so\"");
    EXPECT_EQ(conf.lines()[4].text, "Init fn=\"load-modules\" funcs=\"mine\" shlib=\"/n.so\"");
    EXPECT_TRUE(conf.delete_init("load-modules", "funcs", "mine"));
    EXPECT_EQ(conf.lines()[3].text, "Init fn=\"load-modules\" funcs=\"other\" shlib=\"/o.so\"");

    // Without Init lines the first goes before the first object.
    ObjConf bare("# c\n\n<Object name=\"default\">\n</Object>\n");
    // An empty parameter list still gives a valid line, with fn alone.
    bare.set_init("IIOPinit", nullptr, nullptr, {});
    EXPECT_EQ(bare.bytes(), "# c\n\nInit fn=\"IIOPinit\"\n<Object name=\"default\">\n</Object>\n");
}

TEST(ObjConfEdit, FindsDirectivesByKey)
{
    ObjConf conf(kBase);
    EXPECT_EQ(conf.find_directives("default", "NameTrans", "pfx2dir", "name", "cgi").size(), 1u);
    EXPECT_TRUE(conf.find_directives("default", "NameTrans", "pfx2dir", "name", "other").empty());
    // document-root has no address parameter at all, and a missing key matches no value.
    EXPECT_TRUE(conf.find_directives("default", "NameTrans", "document-root", "address", "NONE").empty());
    // With a null key the function name is enough to match.
    EXPECT_EQ(conf.find_directives("default", "NameTrans", "document-root", nullptr, nullptr).size(), 1u);
    // Searching an unknown object gives an empty result, whereas add_directive raises for one.
    EXPECT_TRUE(conf.find_directives("nosuch", "Service", "send-file", nullptr, nullptr).empty());
}

} // namespace
