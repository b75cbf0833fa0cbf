// The resource-file parser: a state machine over the token kinds string, '{', '}' and
// ','. A file is a sequence of blocks  name { tag { value } ... }  where a value is one
// string, a comma-separated list, a sequence of rows { a, b } { c, d }, or a tagged
// list  item { value } item { value }.
#include "resources/ResourceTables.h"

#include "resources/ResourceFormatReader.h"

#include <cstdio>
#include <vector>

namespace {

enum Action {
    kNone = 0x100,
    kBeginBlock = 0x200,
    kEndBlock = 0x300,
    kTag = 0x400,
    kBeginList = 0x1100,
    kEndList = 0x1200,
    kAddToList = 0x1300,
    kSingleString = 0x1400,
    kBegin2d = 0x2100,
    kEnd2d = 0x2200,
    kAddToRow = 0x2300,
    kNewRow = 0x2400,
    kBeginTagged = 0x3100,
    kEndTagged = 0x3200,
    kItemTag = 0x3300,
    kItemValue = 0x3400
};

struct Transition {
    int next;
    int action;
};

const Transition E = {0, kNone};

// [state][token kind]; next state 0 is a syntax error.
const Transition kTransitionTable[17][4] = {
    /* 0 error */ {E, E, E, E},
    /* 1 between blocks */ {{2, kBeginBlock}, E, E, E},
    /* 2 after a locale name */ {E, {3, kNone}, E, E},
    /* 3 in a block */ {{4, kTag}, E, {1, kEndBlock}, E},
    /* 4 after a tag */ {E, {5, kNone}, E, E},
    /* 5 after the tag's '{' */ {{6, kNone}, {13, kBegin2d}, E, E},
    /* 6 after a first string */ {E, {9, kBeginTagged}, {3, kSingleString}, {7, kBeginList}},
    /* 7 list, after a comma */ {{8, kAddToList}, E, {3, kEndList}, E},
    /* 8 list, after an element */ {E, E, {3, kEndList}, {7, kNone}},
    /* 9 item's '{' */ {{10, kItemValue}, E, E, E},
    /* 10 after an item value */ {E, E, {11, kNone}, E},
    /* 11 after an item's '}' */ {{12, kNone}, E, {3, kEndTagged}, E},
    /* 12 after an item tag */ {E, {9, kItemTag}, E, E},
    /* 13 in a row */ {{14, kAddToRow}, E, {15, kNone}, E},
    /* 14 after a row element */ {E, E, {15, kNone}, {13, kNone}},
    /* 15 after a row's '}' */ {E, {13, kNewRow}, {3, kEnd2d}, {16, kNone}},
    /* 16 after a row's '}' and ',' */ {E, {13, kNewRow}, {3, kEnd2d}, E},
};

UnicodeString* copies(const std::vector<UnicodeString>& strings, size_t from, size_t count)
{
    UnicodeString* out = new UnicodeString[count > 0 ? count : 1];
    for (size_t i = 0; i < count; ++i)
        out[i] = strings[from + i];
    return out;
}

// Everything one parse builds; what is left at the end is destroyed.
class Parse {
public:
    Parse(ResourceBlockCallback callback, void* context) : fCallback(callback), fContext(context) {}
    ~Parse()
    {
        delete fTable;
        delete fTagged;
    }
    // Performs one action with the last string token; answers the status (0 or 3 or 5).
    int perform(int action, const UnicodeString& string);

private:
    void store(BundleItem* item) { fTable->put(new UnicodeStringKey(fTag), item); }
    StringList* createList()
    {
        return new StringList(copies(fStrings, 0, fStrings.size()),
                              static_cast<int>(fStrings.size()));
    }
    String2dList* create2dList();

    ResourceBlockCallback fCallback;
    void* fContext;
    UnicodeString fLocaleName;
    UnicodeString fTag;
    UnicodeString fItemTag;
    RBHashtable* fTable = nullptr;
    TaggedList* fTagged = nullptr;
    std::vector<UnicodeString> fStrings;
    std::vector<size_t> fRowEnds;
};

String2dList* Parse::create2dList()
{
    fRowEnds.push_back(fStrings.size());
    size_t columns = fRowEnds[0];
    for (size_t r = 1; r < fRowEnds.size(); ++r)
        if (fRowEnds[r] - fRowEnds[r - 1] != columns)
            return nullptr;
    UnicodeString** rows = new UnicodeString*[fRowEnds.size()];
    for (size_t r = 0; r < fRowEnds.size(); ++r)
        rows[r] = copies(fStrings, r * columns, columns);
    return new String2dList(rows, static_cast<int>(fRowEnds.size()), static_cast<int>(columns));
}

int Parse::perform(int action, const UnicodeString& string)
{
    switch (action) {
    case kNone:
        return 0;
    case kBeginBlock:
        if (fTable)
            return 5;
        fLocaleName = string;
        fTable = new RBHashtable;
        return 0;
    case kEndBlock: {
        if (!fTable)
            return 5;
        RBHashtable* table = fTable;
        fTable = nullptr;
        fCallback(fLocaleName, table, fContext);
        return 0;
    }
    case kTag:
        fTag = string;
        return fTable && fTable->item(fTag) ? 3 : 0;
    case kBeginList:
        fStrings.clear();
        fStrings.push_back(string);
        return 0;
    case kEndList:
        store(createList());
        fStrings.clear();
        return 0;
    case kAddToList:
        fStrings.push_back(string);
        return 0;
    case kSingleString:
        fStrings.clear();
        fStrings.push_back(string);
        store(createList());
        fStrings.clear();
        return 0;
    case kBegin2d:
        fStrings.clear();
        fRowEnds.clear();
        return 0;
    case kEnd2d: {
        String2dList* list = create2dList();
        if (!list)
            return 3;
        store(list);
        fStrings.clear();
        fRowEnds.clear();
        return 0;
    }
    case kAddToRow:
        fStrings.push_back(string);
        return 0;
    case kNewRow:
        fRowEnds.push_back(fStrings.size());
        return 0;
    case kBeginTagged:
        if (fTagged)
            return 5;
        fTagged = new TaggedList;
        fItemTag = string;
        return 0;
    case kEndTagged:
        if (!fTagged)
            return 5;
        store(fTagged);
        fTagged = nullptr;
        return 0;
    case kItemTag:
        fItemTag = string;
        return fTagged && fTagged->get(fItemTag) ? 3 : 0;
    case kItemValue:
        if (!fTagged)
            return 5;
        fTagged->put(fItemTag, string);
        return 0;
    default:
        return 5;
    }
}

}  // namespace

void parseResourceFile(const char* fileName, ResourceBlockCallback callback, void* context,
                       int& status)
{
    if (status > 0)
        return;
    FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        status = 4;
        return;
    }
    ResourceFormatReader reader(file, UnicodeStreamReader::kDetect);
    Parse parse(callback, context);
    UnicodeString token;
    int state = 1;
    short readStatus = 0;
    for (;;) {
        int kind = reader.getNextToken(token, readStatus);
        if (kind == ResourceFormatReader::kEndOfInput) {
            status = state == 1 ? 0 : 3;
            return;
        }
        if (kind == ResourceFormatReader::kUnterminatedString) {
            status = 3;
            return;
        }
        const Transition& t = kTransitionTable[state][kind];
        state = t.next;
        if (state == 0) {
            status = 3;
            return;
        }
        int result = parse.perform(t.action, token);
        if (result != 0) {
            status = result;
            return;
        }
    }
}
