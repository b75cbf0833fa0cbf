// The LCID map: all 134 elements (40 languages, 94 regions) against the table below, the
// lookups in both directions and their edge cases.
#include "locale/IGlobalLocales.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One line per language in table order: code, language number, then the regions as
// decimal LCID and POSIX id as listed (the stored id is cut to 7 characters).
const char* const kTable[] = {
    "af 54 1078 af_ZA",
    "ar 1 14337 ar_AE 15361 ar_BH 5121 ar_DZ 3073 ar_EG 2049 ar_IQ 11265 ar_JO 13313 ar_KW "
    "12289 ar_LB 4097 ar_LY 6145 ar_MA 8193 ar_OM 16385 ar_QA 1025 ar_SA 10241 ar_SY 7169 ar_TN "
    "9217 ar_YE",
    "be 35 1059 be_BY", "bg 2 1026 bg_BG", "ca 3 1027 ca_ES", "cs 5 1029 cs_CS", "da 6 1030 da_DK",
    "de 7 3079 de_AT 2055 de_CH 1031 de_DE 5127 de_LI 4103 de_LU",
    "el 8 1032 el_GR",
    "en 9 3081 en_AU 4105 en_CA 2057 en_GB 6153 en_IE 8201 en_JM 5129 en_NZ 1033 en_US 9225 en_VI "
    "7177 en_ZA",
    "es 10 11274 es_AR 16394 es_BO 13322 es_CL 9226 es_CO 5130 es_CR 7178 es_DO 12298 es_EC "
    "3082 es_ES 1034 es_ES_T 4106 es_GT 2058 es_MX 6154 es_PA 10250 es_PE 15370 es_PY "
    "14346 es_UY 8202 es_VE",
    "et 37 1061 et_EE", "eu 45 1069 eu_ES", "fa 41 1065 fa_IR", "fi 11 1035 fi_FI",
    "fr 12 2060 fr_BE 3084 fr_CA 4108 fr_CH 1036 fr_FR 5132 fr_LU",
    "hr 26 1050 hr_HR", "hu 14 1038 hu_HU", "in 33 1057 in_ID", "is 15 1039 is_IS",
    "it 16 2064 it_CH 1040 it_IT", "iw 13 1037 iw_IL", "ja 17 1041 ja_JP",
    "ko 18 2066 ko_KR 1042 ko_KR", "lt 39 1063 lt_LT", "lv 38 1062 lv_LV",
    "nl 19 2067 nl_BE 1043 nl_NL", "no 20 1044 no_NO 2068 no_NO_NY", "pl 21 1045 pl_PL",
    "pt 22 1046 pt_BR 2070 pt_PT", "ro 24 1048 ro_RO", "ru 25 1049 ru_RU", "sk 27 1051 sk_SK",
    "sl 36 1060 sl_SI", "sq 28 1052 sq_AL", "sv 29 1053 sv_SE", "th 30 1054 th_TH",
    "tr 31 1055 tr_TR", "uk 34 1058 uk_UA",
    "zh 4 2052 zh_CN 3076 zh_HK 4100 zh_SG 1028 zh_TW",
};

// One language as the map should hold it: its code, its language number and its regions in table
// order. The order matters, since the element test compares by index. Region ids are kept in their
// stored form, at most 7 characters.
struct Row {
    std::string code;
    unsigned number;
    std::vector<std::pair<unsigned, std::string>> regions;
};

// Splits each table line at white space: the code and number first, then pairs of LCID and id
// until the line runs out. The line "no 20 1044 no_NO 2068 no_NO_NY" gives number 20 and the
// regions 1044 no_NO and 2068 no_NO_N.
std::vector<Row> rows() {
    std::vector<Row> out;
    for (const char* line : kTable) {
        std::istringstream in(line);
        Row row;
        in >> row.code >> row.number;
        unsigned lcid;
        std::string id;
        while (in >> lcid >> id) row.regions.push_back({lcid, id.substr(0, 7)});
        out.push_back(row);
    }
    return out;
}

TEST(LcidMap, EveryElementAsTabled) {
    // The table is built on demand, so it must be requested before the map pointer is read
    // directly; the lookup functions build it themselves.
    IGlobalLocales::initializeMapRegions();
    const ILcidPosixMap* maps = IGlobalLocales::fgPosixIDmap;
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(IGlobalLocales::fgLocaleCount, 105u);
    std::vector<Row> table = rows();
    // Checked with ASSERT because the loop below indexes these rows.
    ASSERT_EQ(table.size(), 40u);
    unsigned elements = 0, regions = 0;
    for (int i = 0; i < IGlobalLocales::kMapSize; ++i) {
        const Row& row = table[i];
        const ILcidPosixMap& map = maps[i];
        SCOPED_TRACE(row.code);
        EXPECT_EQ(map.languageCode, row.code);
        EXPECT_EQ(map.languageLcid, row.number);
        // Element 0 stands for the language itself, so the array is one longer than the region
        // list and the last filled index equals the number of regions. These two stop the test on
        // a mismatch, before the elements are read.
        ASSERT_EQ(map.elementCount, row.regions.size() + 1);
        ASSERT_EQ(map.lastFilled, row.regions.size());
        EXPECT_EQ(map.elements[0].lcid, row.number);
        EXPECT_EQ(std::string(map.elements[0].localeId), row.code + "_??");
        ++elements;
        for (size_t r = 0; r < row.regions.size(); ++r) {
            EXPECT_EQ(map.elements[r + 1].lcid, row.regions[r].first);
            EXPECT_EQ(std::string(map.elements[r + 1].localeId), row.regions[r].second);
            ++elements;
            ++regions;
            // Both directions for every region (ko_KR finds its first LCID).
            EXPECT_EQ(std::string(IGlobalLocales::convertToPosix(row.regions[r].first)), row.regions[r].second);
            unsigned back = IGlobalLocales::convertToLCID(row.regions[r].second.c_str());
            EXPECT_EQ(back, row.code == "ko" ? 2066u : row.regions[r].first) << row.regions[r].second;
        }
        EXPECT_EQ(std::string(IGlobalLocales::convertToPosix(row.number)), row.code + "_??");
        EXPECT_EQ(IGlobalLocales::convertToLCID(row.code.c_str()), row.number);
    }
    // One language element for each of the 40 maps plus 94 regions makes 134.
    EXPECT_EQ(elements, 134u);
    EXPECT_EQ(regions, 94u);
}

TEST(LcidMap, ConvertToPosixEdgeCases) {
    const struct {
        unsigned lcid;
        const char* want;
    } cases[] = {{1033, "en_US"}, {13321, "en_??"}, {9, "en_??"}, {1091, "??_??"}, {2068, "no_NO_N"},
                 {1042, "ko_KR"}, {2066, "ko_KR"}, {0, "??_??"}, {0x0436, "af_ZA"}, {0x0804, "zh_CN"}};
    for (const auto& k : cases) EXPECT_STREQ(IGlobalLocales::convertToPosix(k.lcid), k.want) << k.lcid;
}

// An id must match a stored one in full, else its language number is returned, or 0 if the
// language is unknown too. That is why "no_NO_NY" gives 20: the stored id is cut to "no_NO_N", and
// only that spelling finds 2068. "en_U" is likewise no match for "en_US".
TEST(LcidMap, ConvertToLCIDEdgeCases) {
    const struct {
        const char* id;
        unsigned want;
    } cases[] = {{"en_US", 1033}, {"en_XX", 9}, {"de", 7}, {"af_ZA", 1078}, {"xx", 0}, {"e", 0},
                 {"", 0}, {"ko_KR", 2066}, {"es_ES_T", 1034}, {"no_NO_NY", 20}, {"no_NO_N", 2068},
                 {"zh_TW", 1028}, {"zh", 4}, {"af", 54}, {"en_U", 9}, {"es_ES", 3082}};
    for (const auto& k : cases) EXPECT_EQ(IGlobalLocales::convertToLCID(k.id), k.want) << k.id;
    EXPECT_EQ(IGlobalLocales::convertToLCID(nullptr), 0u);
    EXPECT_EQ(IGlobalLocales::languageLCID(0x0C0A), 10u);
}

TEST(LcidMap, TerminateFreesAndTheNextLookupBuildsAgain) {
    IGlobalLocales::initializeMapRegions();
    const ILcidPosixMap* first = IGlobalLocales::fgPosixIDmap;
    // A second call must keep the existing table, so pointers into it stay good until
    // terminateLibrary.
    IGlobalLocales::initializeMapRegions();
    EXPECT_EQ(IGlobalLocales::fgPosixIDmap.load(), first);
    IGlobalLocales::terminateLibrary();
    EXPECT_EQ(IGlobalLocales::fgPosixIDmap.load(), nullptr);
    EXPECT_STREQ(IGlobalLocales::convertToPosix(1049), "ru_RU");
    EXPECT_NE(IGlobalLocales::fgPosixIDmap.load(), nullptr);
    IGlobalLocales::terminateLibrary();
}

// Run alone (one process per test): the first lookups race to build the table.
TEST(LcidMap, FirstLookupsFromManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes only its own slot and the vector never
    // reallocates under them. The answers are read after all the joins.
    std::vector<unsigned> answers(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &answers] { answers[t] = IGlobalLocales::convertToLCID("fr_CA"); });
    for (auto& thread : threads) thread.join();
    for (unsigned a : answers) EXPECT_EQ(a, 3084u);
}

TEST(LcidMap, ElementsAndMaps) {
    ILcidPosixElement two(9, "en");
    EXPECT_STREQ(two.localeId, "en_??");
    ILcidPosixElement longId(1, "abcdefghij");
    EXPECT_STREQ(longId.localeId, "abcdefg");
    EXPECT_EQ(longId.setId("xy_ZZ"), 5);
    EXPECT_EQ(longId.setId(nullptr), 0);
    ILcidPosixElement copy(two);
    EXPECT_EQ(copy.lcid, 9u);
    EXPECT_STREQ(copy.localeId, "en_??");
    ILcidPosixElement empty;
    EXPECT_EQ(empty.lcid, 0u);
    EXPECT_STREQ(empty.localeId, "");

    ILcidPosixMap fresh;
    EXPECT_STREQ(fresh.languageCode, "??");
    EXPECT_EQ(fresh.elementCount, 0u);
    fresh.addRegion(1, "xx_YY");  // no array: ignored
    EXPECT_EQ(fresh.lastFilled, 0u);

    ILcidPosixMap map;
    // The 2 counts regions; the language's own element comes on top of it, so two regions fit and
    // the third is dropped. Looking up "fr_CA" therefore falls back to the language number 0x0C.
    map.initialize(0x0C, "fr", 2);
    map.addRegion(0x080C, "fr_BE");
    map.addRegion(0x040C, "fr_FR");
    map.addRegion(0x0C0C, "fr_CA");  // full: ignored
    EXPECT_EQ(map.lastFilled, 2u);
    EXPECT_EQ(map.hostID("fr_FR"), 0x040Cu);
    EXPECT_EQ(map.hostID("fr_CA"), 0x0Cu);
    EXPECT_STREQ(map.posixID(0x080C), "fr_BE");
    EXPECT_STREQ(map.posixID(0x100C), "fr_??");

    // A copy takes the language number and code but not the elements, so its lookups can only give
    // the language's answer.
    ILcidPosixMap copied(map);
    EXPECT_EQ(copied.languageLcid, 0x0C);
    EXPECT_STREQ(copied.languageCode, "fr");
    EXPECT_EQ(copied.elements, nullptr);
    EXPECT_EQ(copied.hostID("fr_FR"), 0x0Cu);
    // Self-assignment must keep the regions, while assignment from a map without elements leaves
    // the target without them as well.
    map = map;
    EXPECT_EQ(map.lastFilled, 2u);
    map = copied;
    EXPECT_EQ(map.elementCount, 0u);
}

}  // namespace
