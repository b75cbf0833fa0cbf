// Compound names of the naming library: LNameComponent, LName, NameFromString.
#include "iiop/NameLib.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Returns the ids in component order for comparison with the expected list. The checks on kind are
// non-fatal, so a wrong kind is reported and the ids are still collected.
std::vector<std::string> ids(const CosNaming::Name& name) {
    std::vector<std::string> out;
    for (CORBA::ULong i = 0; i < name.length(); ++i) {
        EXPECT_NE(nullptr, name[i].kind.in());
        EXPECT_STREQ("", name[i].kind.in());
        out.push_back(name[i].id.in());
    }
    return out;
}

struct SplitCase {
    const char* text;
    char separator;
    std::vector<std::string> ids;
};

// GoogleTest calls this to show the parameter of a failing row. A null text needs the guard,
// because streaming a null char pointer is undefined.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << (c.text ? c.text : "(null)"); }


class NameFromStringTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NameFromStringTable, OneComponentPerPiece) {
    const SplitCase& c = GetParam();
    // The caller owns the returned name; the unique_ptr frees it even when the fatal assertion
    // below leaves the test.
    std::unique_ptr<CosNaming::Name> name(NameFromString(c.text, c.separator));
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(c.ids, ids(*name));
}

// A text gives one component more than it has separators: "a//b" has two slashes and gives "a",
// "", "b". Empty pieces are kept at both ends too, so "" is one component with an empty id. Only
// the given separator splits: "x/y" with '.' stays whole.
INSTANTIATE_TEST_SUITE_P(
    Table, NameFromStringTable,
    ::testing::Values(SplitCase{"a", '/', {"a"}}, SplitCase{"a", '.', {"a"}}, SplitCase{"", '/', {""}},
                      SplitCase{"WAS/svc", '/', {"WAS", "svc"}}, SplitCase{"a//b", '/', {"a", "", "b"}},
                      SplitCase{"/svc", '/', {"", "svc"}}, SplitCase{"a/", '/', {"a", ""}},
                      SplitCase{"x.y", '.', {"x", "y"}}, SplitCase{"x/y", '.', {"x/y"}}));

TEST(NameFromString, NullGivesNull) { EXPECT_EQ(nullptr, NameFromString(nullptr, '/')); }

TEST(LNameComponent, NullTextsRaiseNotSet) {
    LNameComponent empty;
    EXPECT_THROW(empty.get_id(), LNameComponent::NotSet);
    EXPECT_THROW(empty.get_kind(), LNameComponent::NotSet);
    EXPECT_STREQ("a", empty.set_id("a"));
    EXPECT_STREQ("a", empty.get_id());
    // Setting null returns null and makes the id unset again, so the getter throws instead of
    // handing out a null pointer.
    EXPECT_EQ(nullptr, empty.set_id(nullptr));
    EXPECT_THROW(empty.get_id(), LNameComponent::NotSet);

    LNameComponent full("id", "kind");
    LNameComponent copy(full);
    // The copy must hold texts of its own: destroying the original unsets its id, while the copy
    // still reads "id" and "kind".
    full.destroy();
    EXPECT_THROW(full.get_id(), LNameComponent::NotSet);
    EXPECT_STREQ("id", copy.get_id());
    EXPECT_STREQ("kind", copy.get_kind());
    // Self-assignment must keep the texts; releasing the old text before copying would lose them.
    copy = copy;
    EXPECT_STREQ("id", copy.get_id());
    LNameComponent assigned;
    assigned = copy;
    EXPECT_STREQ("kind", assigned.get_kind());
}

TEST(LName, ComponentsByPosition) {
    LName name;
    EXPECT_EQ(0u, name.num_components());
    EXPECT_THROW(name.get_component(0), LName::NoComponent);
    EXPECT_THROW(name.to_idl_form(), LName::InvalidName);
    name.insert_component(0, new LNameComponent("b", ""));
    name.insert_component(0, new LNameComponent("a", "k"));
    // Position 2 equals the current count, so this appends. The two inserts at 0 put "a" before
    // "b", giving a, b, c.
    name.insert_component(2, new LNameComponent("c", ""));
    ASSERT_EQ(3u, name.num_components());
    EXPECT_STREQ("a", name.get_component(0)->get_id());
    EXPECT_STREQ("k", name.get_component(0)->get_kind());
    EXPECT_THROW(name.get_component(3), LName::NoComponent);
    // Position 5 is past the end of three components. The component is on the stack, so a refused
    // insert must not take ownership of it.
    LNameComponent outside("x", "");
    EXPECT_THROW(name.insert_component(5, &outside), LName::NoComponent);

    std::unique_ptr<CosNaming::Name> idl(name.to_idl_form());
    ASSERT_EQ(3u, idl->length());
    EXPECT_STREQ("a", (*idl)[0].id.in());
    EXPECT_STREQ("k", (*idl)[0].kind.in());
    EXPECT_STREQ("c", (*idl)[2].id.in());

    // Removing "b" moves "c" from position 2 to 1. Position 2 is then the count, which an insert
    // accepts but a delete refuses. The IDL form made earlier keeps its three components, hence 3
    // + 1 = 4 in the copy below.
    name.delete_component(1);
    EXPECT_EQ(2u, name.num_components());
    EXPECT_STREQ("c", name.get_component(1)->get_id());
    EXPECT_THROW(name.delete_component(2), LName::NoComponent);

    LName copy;
    copy.insert_component(0, new LNameComponent("z", ""));
    copy.from_idl_form(*idl);  // copies go first, what was there follows
    ASSERT_EQ(4u, copy.num_components());
    EXPECT_STREQ("a", copy.get_component(0)->get_id());
    EXPECT_STREQ("z", copy.get_component(3)->get_id());
    copy.destroy();
    EXPECT_EQ(0u, copy.num_components());
}

// The index equals the number of components inserted so far, so each pair is appended in list
// order.
std::unique_ptr<LName> make(const std::vector<std::pair<const char*, const char*>>& parts) {
    std::unique_ptr<LName> n(new LName);
    unsigned long i = 0;
    for (const auto& p : parts) n->insert_component(i++, new LNameComponent(p.first, p.second));
    return n;
}

TEST(LName, EqualityIgnoresKindsAndOrderComparesIds) {
    auto ab = make({{"a", "x"}, {"b", ""}});
    auto ab2 = make({{"a", "y"}, {"b", "z"}});
    auto ac = make({{"a", ""}, {"c", ""}});
    auto ba = make({{"b", ""}, {"a", ""}});
    // The id "z" sorts after "a" and "b", so only the smaller component count can place this name
    // first.
    auto a = make({{"z", ""}});
    EXPECT_TRUE(ab->equal(*ab2));
    EXPECT_FALSE(ab->equal(*ac));
    // Names that compare equal are not less than each other, as a strict ordering requires.
    EXPECT_FALSE(ab->less_than(*ab2));
    EXPECT_TRUE(ab->less_than(*ac));
    EXPECT_FALSE(ac->less_than(*ab));
    EXPECT_FALSE(ba->less_than(*ab));  // the first id compares greater
    EXPECT_TRUE(a->less_than(*ab));    // fewer components first
    EXPECT_FALSE(ab->less_than(*a));
}

TEST(NameServicePrefix, EnvironmentOrDefault) {
    // An inherited value would hide the default, so the variable is cleared first.
    unsetenv("OL_NAMESERVICE_PREFIX");
    EXPECT_STREQ("/NameService", getNameServicePrefix());
    setenv("OL_NAMESERVICE_PREFIX", "/Names", 1);
    EXPECT_STREQ("/Names", getNameServicePrefix());
    EXPECT_STREQ("/Names", NameServicePrefix);
    // The environment belongs to the whole process, so the test removes its value. The last check
    // also shows that the variable is read again and "/Names" is not kept.
    unsetenv("OL_NAMESERVICE_PREFIX");
    EXPECT_STREQ("/NameService", getNameServicePrefix());
}

} // namespace
