// The table engine (ScanUTable, GenerateUTable, MapUTableCode, FindUTable...), the
// lookup index, and the table-driven conversion's contract and edge cases.
#include "tables/UTableIndex.h"
#include "generated/UnicodeMappingTables.h"
#include "test_converters.h"

#include <gtest/gtest.h>

#include <string>

namespace nlstest {
namespace {

struct NamedTable {
    const char* name;
    const unsigned short* table;
};

// Each entry of the included list expands to the table's name as text and the table itself, so a
// table listed there is tested here without another edit.
const NamedTable kAllTables[] = {
#define NLS_MAPPING_TABLE(name) {#name, name},
#include "generated/UnicodeMappingTableNames.inc"
#undef NLS_MAPPING_TABLE
};

TEST(UTableIndexTest, AnswersAsAFirstHitLinearSearchForEveryCodeOfEveryTable)
{
    for (const NamedTable& t : kAllTables) {
        const UTableIndex* index = FindUTableIndex(t.table);
        ASSERT_NE(index, nullptr) << t.name;
        int mismatches = 0;
        for (unsigned code = 0; code < 0x10000; ++code) {
            unsigned short linear;
            // The return value can be ignored: on a miss 0xFFFD is stored, and the index has to
            // answer the same. Mismatches are counted so that a bad table fails once, not up to
            // 65536 times.
            MapUTableCode(t.table, static_cast<unsigned short>(code), &linear);
            if (LookupUTableIndex(index, static_cast<unsigned short>(code)) != linear)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << t.name;
    }
}

// A hand-made table: a range, a mapped range with a U+FFFD hole, a single, and an item
// that a earlier one shadows (first hit wins), plus one of an unknown format.
const unsigned short kSmallTable[] = {
    5, 4, 6, 21,
    0x2210, 0x0003,                 // formats: 0, 1, 2, 2 | 3 (unknown)
    0x0041, 0x0043, 0x0061,         // 'A'-'C' -> 'a'-'c'
    0x0050, 0x0052, 0x0000,         // 'P'-'R' -> map[0..2]
    0x0058, 0x0000, 0x2126,         // 'X' -> U+2126
    0x0041, 0x0000, 0x00C0,         // 'A' again: never reached
    0x005A, 0x005A, 0x0000,         // unknown format: never matches
    0x3042, 0xFFFD, 0x3044,         // map
};

TEST(MapUTableCodeTest, FollowsItemFormatsAndFirstHitWins)
{
    // The table's header gives 5 items and the offsets, in 16-bit units, of formats (4), items (6)
    // and map (21). Formats are packed four bits each from the low end, so 0x2210 reads 0, 1, 2,
    // 2. 'C' takes the first item: 0x43 - 0x41 + 0x61 = 0x63, 'c'. 'Q' is the second code of
    // 'P'-'R' and meets 0xFFFD in map[1], which counts as not found.
    struct Case {
        unsigned short in;
        bool found;
        unsigned short out;
    } cases[] = {
        {'A', true, 'a'}, {'C', true, 'c'}, {'P', true, 0x3042}, {'Q', false, 0xFFFD},
        {'R', true, 0x3044}, {'X', true, 0x2126}, {'D', false, 0xFFFD},
    };
    for (const Case& c : cases) {
        // Cleared each time, so an expected 0xFFFD must have been stored by the call.
        unsigned short out = 0;
        EXPECT_EQ(MapUTableCode(kSmallTable, c.in, &out), c.found) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    // No earlier item matches 'Z', so the search gets to the item of unknown format and reports it
    // on stderr. The \a in the expected text is the bell character, a single byte.
    testing::internal::CaptureStderr();
    unsigned short out = 0;
    EXPECT_FALSE(MapUTableCode(kSmallTable, 'Z', &out));
    EXPECT_EQ(out, 0xFFFD);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("file utblfunc\a"), std::string::npos);

    // With no items the search must stop at the count: the array ends where the offsets point.
    const unsigned short empty[] = {0, 4, 4, 4};
    EXPECT_FALSE(MapUTableCode(empty, 'A', &out));
    EXPECT_EQ(out, 0xFFFD);
}

TEST(ShiftTableTest, ScanAndGenerateByClassAndCell)
{
    // The low six bits of the id pick the shift table: 260 gives index 4, 286 gives 30. For 281,
    // 282 and 286 the code has the high bits off, B0 A1 becoming 0x3021, and a prefix (8E A2 or
    // 8F) is left out of it.
    struct Case {
        unsigned short id;           // gShiftTables[id & 63]
        std::string bytes;           // what is read / written
        unsigned short code;
    } cases[] = {
        {260, "A", 0x0041},            {260, "\xB1", 0x00B1},
        {260, "\x82\xA0", 0x82A0},     {260, "\xE0\x40", 0xE040},
        {263, "\xA4\x40", 0xA440},     {282, "\xB0\xA1", 0x3021},
        {286, "\x8F\xB0\xA1", 0x3021}, {281, "\x8E\xA2\xA1\xA1", 0x2121},
        {27, "\x8E\xB1", 0x00B1},      {27, "A", 0x0041},
        {290, "\xC3\xA9", 0x00E9},     {290, "\xE3\x81\x82", 0x3042},
        {10, "\xE9", 0x00E9},
    };
    for (const Case& c : cases) {
        const unsigned short* shift = gShiftTables[c.id & 63];
        ASSERT_NE(shift, nullptr);
        unsigned short code = 0, length = 0;
        const auto* in = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // The exact size is the limit and must also come back as the length used, so a scan that
        // asks for more bytes or stops short fails.
        ASSERT_TRUE(ScanUTable(shift, 0, in, &code, static_cast<unsigned short>(c.bytes.size()),
                               &length)) << c.id;
        EXPECT_EQ(code, c.code) << c.id;
        EXPECT_EQ(length, c.bytes.size()) << c.id;
        unsigned char out[8] = {};
        // Generation gets only the code, which must lead back to the same bytes: under 260, 0x00B1
        // is one byte and 0x82A0 two. length is reused for the number of bytes written.
        ASSERT_TRUE(GenerateUTable(shift, 0, c.code, out, 8, &length)) << c.id;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.bytes) << c.id;
    }
}

// Every index's class ({cell count, class, cells...}), or none.
TEST(ShiftTableTest, ClassOfEveryIndex)
{
    int expected[64];
    for (int& c : expected)
        c = -1;  // null: 3, 5, 9, 13, 32, 33, 35, 36, 38, 47-63
    for (int i : {0, 1, 2, 6, 10, 11, 29})
        expected[i] = 0;
    for (int i = 14; i <= 23; ++i)
        expected[i] = 0;
    for (int i = 39; i <= 46; ++i)
        expected[i] = 0;
    for (int i : {4, 7, 27, 34, 37})
        expected[i] = 2;
    for (int i : {8, 12, 24, 26, 28, 31})
        expected[i] = 3;
    expected[30] = 4;
    expected[25] = 5;
    for (int i = 0; i < 64; ++i) {
        const unsigned short* shift = gShiftTables[i];
        // The conditional promotes shift[1] to int, so -1 stays distinct from every class value.
        EXPECT_EQ(shift ? shift[1] : -1, expected[i]) << "index " << i;
        // Only tables of class 2 may have cells; in the others the count in shift[0] must be 0.
        if (shift && expected[i] != 2) {
            EXPECT_EQ(shift[0], 0) << "index " << i;
        }
    }
}

TEST(ShiftTableTest, RefusesShortInputWrongPrefixesAndUnknownClasses)
{
    unsigned short code, length;
    // Where a wrong prefix is the point, the 3 or 4 bytes of a full sequence are offered, so the
    // refusal cannot come from the length.
    const auto* b = reinterpret_cast<const unsigned char*>("\x82\xA0\x8F\x8E\xA1\xA1\xA1");
    EXPECT_FALSE(ScanUTable(gShiftTables[260 & 63], 0, b, &code, 1, &length));    // pair cut
    EXPECT_FALSE(ScanUTable(gShiftTables[260 & 63], 0,
                            reinterpret_cast<const unsigned char*>("\x80"), &code, 1, &length));
    EXPECT_FALSE(ScanUTable(gShiftTables[286 & 63], 0, b, &code, 3, &length));    // not 0x8F
    EXPECT_FALSE(ScanUTable(gShiftTables[281 & 63], 0, b + 3, &code, 4, &length));  // 8E A1
    EXPECT_FALSE(ScanUTable(nullptr, 0, b, &code, 2, &length));
    unsigned char out[4];
    EXPECT_FALSE(GenerateUTable(gShiftTables[260 & 63], 0, 0x82A0, out, 1, &length));
    EXPECT_FALSE(GenerateUTable(gShiftTables[286 & 63], 0, 0x3021, out, 2, &length));
    EXPECT_FALSE(GenerateUTable(gShiftTables[260 & 63], 0, 0x0080, out, 4, &length));  // no cell

    // No cells, and a class that no entry of gShiftTables has. The line number in the message is
    // not compared.
    const unsigned short badClass[] = {0, 9};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ScanUTable(badClass, 0, b, &code, 2, &length));
    EXPECT_FALSE(GenerateUTable(badClass, 0, 0x41, out, 4, &length));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("assert: line "), std::string::npos);
    EXPECT_NE(err.find(", file utblfunc\a\n"), std::string::npos);
}

TEST(TableListTest, FindsTablesAndResourceNamesById)
{
    EXPECT_EQ(FindUTable(260, gJPNUnicodeToTableList), SJISToTbl);
    EXPECT_EQ(FindUTable(2, gCCKUnicodeFromTableList), _cck_iso88591FromTbl);
    EXPECT_EQ(FindUTable(515, gJPNUnicodeToTableList), nullptr);
    // The last argument picks the direction of the name, 1 for from Unicode and 0 for to Unicode.
    // The answer is a pointer to the name, or null when the id is not in the map, so it is tested
    // before use.
    const char** name = FindUTableName(260, resourceTableJPN, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(*name, "SJIS.UF");
    EXPECT_STREQ(*FindUTableName(263, resourceTableCCK, 0), "BIG5.UT");
    EXPECT_EQ(FindUTableName(6, resourceTableJPN, 0), nullptr);
}

// Exposes the loaded slots.
class SlotView : public TEncodingConverter {
public:
    using TEncodingConverter::TEncodingConverter;
    const uTableSet& toSlots() const { return fToUnicodeSlots; }
    const uTableSet& fromSlots() const { return fFromUnicodeSlots; }
    // The 1 asks for the from-Unicode tables, which a converter constructed with a last argument
    // of 0 has not loaded.
    int loadFromSlots() { return LoadUCS2TableSet(fCSID, &fFromUnicodeSlots, 1); }
};

TEST(TableLoadTest, LoadsTheSlotsOfItsDirectionAndReportsMissingTables)
{
    SlotView euc("EUC-JP", "ISO-10646-UCS-2", &eucunicodetableset, gJPNUnicodeFromTableList,
                 gJPNUnicodeToTableList, 261, 2, resourceTableJPN, 0, 0);
    EXPECT_EQ(euc.GetStatus(), NLS_SUCCESS);
    EXPECT_EQ(euc.toSlots().mappingTable[0], JIS0208ToTbl);
    EXPECT_EQ(euc.toSlots().shiftTable[3], gShiftTables[286 & 63]);
    EXPECT_EQ(euc.toSlots().range[2].firstByte, 0x8E);
    // The slots of the other direction stay empty: a null table, and a first range that starts at
    // 0xFF.
    EXPECT_EQ(euc.fromSlots().mappingTable[0], nullptr);
    EXPECT_EQ(euc.fromSlots().range[0].firstByte, 0xFF);

    // jisunicodetableset names table 515, which no list has.
    SlotView jis("ISO-2022-JP", "ISO-10646-UCS-2", &jisunicodetableset, gJPNUnicodeFromTableList,
                 gJPNUnicodeToTableList, 515, 2, resourceTableJPN, 0, 0);
    EXPECT_EQ(jis.GetStatus(), NLS_TABLE_MISSING);
    // Without a resource map nothing is loaded and the converter is usable.
    SlotView none("A", "B", &eucunicodetableset, nullptr, nullptr, 261, 2, nullptr, 0, 0);
    EXPECT_EQ(none.GetStatus(), NLS_SUCCESS);
    EXPECT_EQ(none.toSlots().mappingTable[0], nullptr);

    // Loading the other direction's slots too leaves the conversion as it was.
    EXPECT_EQ(euc.loadFromSlots(), NLS_SUCCESS);
    EXPECT_EQ(euc.fromSlots().mappingTable[0], JIS0208FromTbl);
    const Converted r = convert(euc, "\xB0\xA1\x8E\xB1");
    EXPECT_EQ(units(r.bytes), (std::vector<unsigned short>{0x4E9C, 0xFF71}));

    // The cast only undoes the accessor's const; euc itself is not const, so writing through it is
    // defined. This step comes last because it takes away the tables that the conversion above
    // needs.
    euc.UnloadUCS2TableSet(const_cast<uTableSet*>(&euc.toSlots()), 0);
    EXPECT_EQ(euc.toSlots().mappingTable[0], nullptr);
    EXPECT_EQ(euc.toSlots().range[0].tableId, 0);
}

}  // namespace
}  // namespace nlstest
