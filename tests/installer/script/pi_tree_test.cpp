// Queries and edits of a name/value tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adm_pi.h"
#include "test_util.hpp"

namespace {

// The items joined by commas. A negative count from ADM_pi_list means no such list and gives
// "(none)", while a list without items gives "", so the tests can tell the two apart.
std::string items(ADM_piTree* tree, const char* name)
{
    char** list = nullptr;
    int n = ADM_pi_list(tree, name, &list);
    if (n < 0)
        return "(none)";
    std::string out;
    for (int i = 0; i < n; ++i)
        out += std::string(i ? "," : "") + list[i];
    return out;
}

TEST(InstallerPiTree, ValueLookupIsCaseBlindAndAnswersTheFirst)
{
    ADM_piTree* t = ADM_pi_init(nullptr);
    ADM_pi_setValue(t, "Key", "one");
    ASSERT_EQ(t->nvalues, 1);
    // A second value of the same name can only come from reading; add it the reader's way.
    insttest::TempDir dir;
    // The reader appends each line as it comes, whereas ADM_pi_setValue replaces an entry of the
    // same name.
    insttest::writeFile(dir / "f", "key 1\nKEY 2\n");
    ADM_piTree* r = ADM_pi_init((dir / "f").c_str());
    EXPECT_STREQ(ADM_pi_value(r, "Key"), "1");
    // One call removes one entry, the first that matches. It takes two calls to empty a name that
    // was read twice.
    ADM_pi_delValue(r, "key");
    EXPECT_STREQ(ADM_pi_value(r, "key"), "2");
    ADM_pi_delValue(r, "key");
    EXPECT_EQ(ADM_pi_value(r, "key"), nullptr);
    ADM_pi_done(r);

    EXPECT_STREQ(ADM_pi_value(t, "KEY"), "one");
    // "key" matches the stored "Key", so the text is replaced and the count stays at 1.
    ADM_pi_setValue(t, "key", "two");
    EXPECT_EQ(t->nvalues, 1);
    EXPECT_STREQ(ADM_pi_value(t, "key"), "two");
    // Setting a value to its own text pointer changes nothing.
    ADM_pi_setValue(t, "key", ADM_pi_value(t, "key"));
    EXPECT_STREQ(ADM_pi_value(t, "key"), "two");
    // A null name or a null text is ignored; it neither adds an entry nor removes one.
    ADM_pi_setValue(t, nullptr, "x");
    ADM_pi_setValue(t, "x", nullptr);
    EXPECT_EQ(t->nvalues, 1);
    ADM_pi_done(t);
}

TEST(InstallerPiTree, ValueTurnedIntoList)
{
    ADM_piTree* t = ADM_pi_init(nullptr);
    ADM_pi_setValue(t, "L", "a, b,c");
    // Splitting drops the blank after a comma, so "a, b,c" gives a, b and c. The value is removed
    // once it has become a list.
    ADM_pi_2List(t, "l");
    EXPECT_EQ(ADM_pi_value(t, "L"), nullptr);
    EXPECT_EQ(items(t, "L"), "a,b,c");
    // Items are compared without regard to case, so "B" is already there as "b" and nothing is
    // added.
    ADM_pi_setCapability(t, "L", "B");
    EXPECT_EQ(items(t, "L"), "a,b,c");
    // Three answers: 1 when the item is in the list, 0 when the list lacks it, and -1 when there
    // is no such list. Testing the result as a plain truth value would take a missing list for a
    // yes.
    EXPECT_EQ(ADM_pi_canDo(t, "L", "C"), 1);
    EXPECT_EQ(ADM_pi_canDo(t, "L", "d"), 0);
    EXPECT_EQ(ADM_pi_canDo(t, "M", "d"), -1);
    ADM_pi_delCapability(t, "l", "B");
    EXPECT_EQ(items(t, "L"), "a,c");
    ADM_pi_delCapability(t, "l", "a");
    ADM_pi_delCapability(t, "l", "c");
    EXPECT_EQ(items(t, "L"), ""); // the list stays, empty
    ADM_pi_delList(t, "L");
    EXPECT_EQ(items(t, "L"), "(none)");

    // An empty text makes no list, but the value goes.
    ADM_pi_setValue(t, "E", "");
    ADM_pi_2List(t, "E");
    EXPECT_EQ(items(t, "E"), "(none)");
    EXPECT_EQ(ADM_pi_value(t, "E"), nullptr);
    ADM_pi_done(t);
}

TEST(InstallerPiTree, Booleans)
{
    ADM_piTree* t = ADM_pi_init(nullptr);
    // With a null item, ADM_pi_canDo asks for the boolean of that name instead of a list; -1 again
    // means that it does not exist.
    EXPECT_EQ(ADM_pi_canDo(t, "b", nullptr), -1);
    ADM_pi_setBoolean(t, "b", "TRUE");
    EXPECT_EQ(ADM_pi_canDo(t, "B", nullptr), 1);
    // A text that is neither true nor false leaves the earlier value in place, here 1.
    ADM_pi_setBoolean(t, "b", "maybe");
    EXPECT_EQ(ADM_pi_canDo(t, "b", nullptr), 1);
    ADM_pi_setBoolean(t, "b", "false");
    EXPECT_EQ(ADM_pi_canDo(t, "b", nullptr), 0);
    EXPECT_EQ(t->nbooleans, 1);
    ADM_pi_done(t);
}

TEST(InstallerPiTree, SectionsAndRename)
{
    insttest::TempDir dir;
    insttest::writeFile(dir / "f", "[halvorn]\na 1\n[Halvorn]\na 2\n[Other]\n");
    ADM_piTree* t = ADM_pi_init((dir / "f").c_str());
    // Of two sections with the same name the lookup answers the later one, so "a" is 2. Values
    // work the other way round and answer the first.
    EXPECT_STREQ(ADM_pi_value(ADM_pi_section(t, "HALVORN"), "a"), "2");
    EXPECT_STREQ(ADM_pi_sectName(t, 2), "Other");
    EXPECT_EQ(ADM_pi_nsection(t, 3), nullptr);
    EXPECT_EQ(ADM_pi_nsection(t, -1), nullptr);
    // Deletion starts from the front, so it does not remove the section that the lookup above
    // returned: the one with a = 1 goes, and "Other" moves from index 2 to 1.
    ADM_pi_delSection(t, "Halvorn"); // the first of that name
    EXPECT_STREQ(ADM_pi_value(ADM_pi_section(t, "halvorn"), "a"), "2");

    ADM_pi_rename(t, "other", "Renamed");
    EXPECT_STREQ(ADM_pi_sectName(t, 1), "Renamed");
    ADM_pi_setValue(t, "v", "x");
    ADM_pi_setBoolean(t, "v", "true");
    // Each call renames one entry, and a value is taken before a boolean. The kinds have separate
    // names, so the second call may use "w" although a value already has it.
    ADM_pi_rename(t, "v", "w"); // the value only
    EXPECT_STREQ(ADM_pi_value(t, "w"), "x");
    EXPECT_EQ(ADM_pi_canDo(t, "v", nullptr), 1);
    ADM_pi_rename(t, "v", "w"); // then the boolean
    EXPECT_EQ(ADM_pi_canDo(t, "w", nullptr), 1);

    ADM_piTree* added = ADM_pi_addSection(t, "New");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->format, 0);
    // The returned node is the one held in the tree, not a copy, so edits through it are edits of
    // t, and it goes when t is released.
    EXPECT_EQ(ADM_pi_section(t, "new"), added);
    ADM_pi_timeStamp(t, "a b c d e");
    EXPECT_STREQ(ADM_pi_when(t), "a b c d e");
    ADM_pi_done(t);
}

// Compares two trees entry by entry, in order and with exact spelling, and goes down into the
// sections. The format is left out, because a copy keeps the target's own.
bool sameTree(ADM_piTree* a, ADM_piTree* b)
{
    // Two nulls are equal, but a null and an empty text are not.
    auto eq = [](const char* x, const char* y) { return (!x && !y) || (x && y && strcmp(x, y) == 0); };
    // The counts are compared first, so that the loops below can use one index for both trees.
    if (!eq(a->timestamp, b->timestamp) || a->nvalues != b->nvalues || a->nbooleans != b->nbooleans ||
        a->nlists != b->nlists || a->nsections != b->nsections)
        return false;
    for (int i = 0; i < a->nvalues; ++i)
        if (!eq(a->valueNames[i], b->valueNames[i]) || !eq(a->valueTexts[i], b->valueTexts[i]))
            return false;
    for (int i = 0; i < a->nbooleans; ++i)
        if (!eq(a->booleanNames[i], b->booleanNames[i]) || a->booleanValues[i] != b->booleanValues[i])
            return false;
    for (int i = 0; i < a->nlists; ++i) {
        if (!eq(a->lists[i].name, b->lists[i].name) || a->lists[i].count != b->lists[i].count)
            return false;
        for (int k = 0; k < a->lists[i].count; ++k)
            if (!eq(a->lists[i].items[k], b->lists[i].items[k]))
                return false;
    }
    for (int i = 0; i < a->nsections; ++i)
        if (!eq(a->sections[i].name, b->sections[i].name) || !sameTree(a->sections[i].node, b->sections[i].node))
            return false;
    return true;
}

// The source holds every kind of entry, a section nested two deep and an empty one, so a copy that
// skipped a kind or stopped at the first level would differ.
TEST(InstallerPiTree, CopyGivesAnEqualTree)
{
    ADM_piTree* src = ADM_pi_init(nullptr, 2);
    ADM_pi_timeStamp(src, "t1 t2 t3 t4 t5");
    ADM_pi_setValue(src, "a", "1");
    ADM_pi_setBoolean(src, "b", "true");
    ADM_pi_setCapability(src, "L1", "x");
    ADM_pi_setCapability(src, "L1", "y");
    ADM_pi_setCapability(src, "L2", "z");
    ADM_piTree* s1 = ADM_pi_addSection(src, "S1");
    ADM_pi_setValue(s1, "k", "v");
    ADM_pi_setCapability(ADM_pi_addSection(s1, "Deep"), "L", "i");
    ADM_pi_addSection(src, "S2");

    // Given another format than the source on purpose: after the copy it must still be 1, not 2.
    ADM_piTree* dst = ADM_pi_init(nullptr, 1);
    ADM_pi_copy(dst, src);
    EXPECT_TRUE(sameTree(dst, src));
    EXPECT_EQ(dst->format, 1);
    ADM_pi_copy(dst, dst); // nothing
    ADM_pi_copy(nullptr, src);
    // The source is released before the copy is read again, so any text or node shared between
    // them would be freed memory by then.
    ADM_pi_done(src);
    EXPECT_STREQ(ADM_pi_value(ADM_pi_section(dst, "S1"), "k"), "v"); // no sharing with the source
    ADM_pi_done(dst);
    ADM_pi_done(nullptr);
}

} // namespace
