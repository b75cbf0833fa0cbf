// The names FreshFile draws: each is a name isFreshName accepts, and the suffix letters
// come from the whole alphabet, not from a favoured part of it.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/FreshFile.hpp"
#include "testsupport.hpp"

namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(FreshFileNameTest, NamesAreFreshDistinctAndUseTheWholeAlphabet)
{
    zebtest::TempDir dir("zebfresh");
    const std::string prefix = dir.file("store-");
    std::set<std::string> names;
    std::set<char> letters;
    for (int i = 0; i < 3000; ++i) {
        zebfiles::FreshFile file(prefix, 0600);
        ASSERT_FALSE(file.failure()) << file.failure().describe();
        ASSERT_TRUE(zebfiles::isFreshName(file.path(), prefix)) << file.path();
        names.insert(file.path());
        letters.insert(file.path().begin() + prefix.size(), file.path().end());
    }
    // 24000 letters drawn: a letter missing from them would take a bias, not chance.
    EXPECT_EQ(names.size(), 3000u);
    EXPECT_EQ(letters, std::set<char>(kAlphabet.begin(), kAlphabet.end()));
}

}  // namespace
