// Build-time tool: writes the lookup index of every generated mapping table as C++.
// Each index entry is what MapUTableCode answers for that code (a first-hit linear
// search of the items), so the index means exactly what the table means.
// Usage: make_utable_index OUTPUT.cpp
#include "UnicodeTables.h"
#include "generated/UnicodeMappingTables.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Named {
    const char* name;
    const unsigned short* table;
};

const Named kTables[] = {
#define NLS_MAPPING_TABLE(name) {#name, name},
#include "generated/UnicodeMappingTableNames.inc"
#undef NLS_MAPPING_TABLE
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::map<std::vector<unsigned short>, int> pageIds;
    std::vector<const std::vector<unsigned short>*> pages;
    std::vector<std::vector<int>> tablePages;
    for (const Named& t : kTables) {
        std::vector<int> ids;
        for (unsigned high = 0; high < 256; ++high) {
            std::vector<unsigned short> page(256);
            for (unsigned low = 0; low < 256; ++low)
                MapUTableCode(t.table, static_cast<unsigned short>(high << 8 | low), &page[low]);
            auto it = pageIds.emplace(page, static_cast<int>(pageIds.size())).first;
            if (it->second == static_cast<int>(pages.size()))
                pages.push_back(&it->first);
            ids.push_back(it->second);
        }
        tablePages.push_back(ids);
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// GENERATED at build time by make_utable_index; do not edit.\n"
                      "#include \"tables/UTableIndex.h\"\n#include \"generated/UnicodeMappingTables.h\"\n\n"
                      "namespace {\n\n");
    for (size_t p = 0; p < pages.size(); ++p) {
        std::fprintf(out, "const unsigned short kPage%zu[256] = {", p);
        for (size_t i = 0; i < 256; ++i)
            std::fprintf(out, "%s0x%04X,", i % 16 ? "" : "\n    ", (*pages[p])[i]);
        std::fprintf(out, "\n};\n");
    }
    for (size_t t = 0; t < tablePages.size(); ++t) {
        std::fprintf(out, "const unsigned short* const kPagesOf_%s[256] = {", kTables[t].name);
        for (size_t i = 0; i < 256; ++i)
            std::fprintf(out, "%skPage%d,", i % 12 ? " " : "\n    ", tablePages[t][i]);
        std::fprintf(out, "\n};\n");
    }
    std::fprintf(out, "\nconst UTableIndex kIndexes[] = {\n");
    for (const Named& t : kTables)
        std::fprintf(out, "    {%s, kPagesOf_%s},\n", t.name, t.name);
    std::fprintf(out, "};\n\n}  // namespace\n\n"
                      "const UTableIndex* FindUTableIndex(const unsigned short* table)\n{\n"
                      "    for (const UTableIndex& index : kIndexes)\n"
                      "        if (index.table == table)\n"
                      "            return &index;\n"
                      "    return nullptr;\n}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
