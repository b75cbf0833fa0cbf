// IGlobalLocales: the table of the LCID map, its building and its lookups.
#include "locale/IGlobalLocales.h"

#include <cstring>
#include <mutex>
#include <new>

// Translates between locale numbers and POSIX-style ids through one shared table. Constant arrays
// describe the languages and their regions; the first lookup turns them into ILcidPosixMap objects
// and publishes the array through an atomic pointer. A lookup picks the language's map here and
// leaves the choice of region to that map. Building and freeing take a lock, while lookups read
// the published table without one. If the table cannot be allocated, lookups answer with the
// wildcard or 0, and a later one tries again.
std::atomic<ILcidPosixMap*> IGlobalLocales::fgPosixIDmap{nullptr};
unsigned int IGlobalLocales::fgLocaleCount = 0;

namespace {

struct Region {
    unsigned int lcid;
    const char* localeId;
};

// number equals the low byte of the language's region numbers; convertToPosix relies on this to
// find the row for a full LCID.
struct Language {
    const char* code;
    unsigned int number;
    const Region* regions;
    unsigned int regionCount;
};

const Region kAf[] = {{0x0436, "af_ZA"}};
// Regions are listed by id, not by number, because hostID searches them by halves in that order. A
// new region must go in its sorted place.
const Region kAr[] = {{0x3801, "ar_AE"}, {0x3C01, "ar_BH"}, {0x1401, "ar_DZ"}, {0x0C01, "ar_EG"},
                      {0x0801, "ar_IQ"}, {0x2C01, "ar_JO"}, {0x3401, "ar_KW"}, {0x3001, "ar_LB"},
                      {0x1001, "ar_LY"}, {0x1801, "ar_MA"}, {0x2001, "ar_OM"}, {0x4001, "ar_QA"},
                      {0x0401, "ar_SA"}, {0x2801, "ar_SY"}, {0x1C01, "ar_TN"}, {0x2401, "ar_YE"}};
const Region kBe[] = {{0x0423, "be_BY"}};
const Region kBg[] = {{0x0402, "bg_BG"}};
const Region kCa[] = {{0x0403, "ca_ES"}};
const Region kCs[] = {{0x0405, "cs_CS"}};
const Region kDa[] = {{0x0406, "da_DK"}};
const Region kDe[] = {{0x0C07, "de_AT"}, {0x0807, "de_CH"}, {0x0407, "de_DE"}, {0x1407, "de_LI"},
                      {0x1007, "de_LU"}};
const Region kEl[] = {{0x0408, "el_GR"}};
const Region kEn[] = {{0x0C09, "en_AU"}, {0x1009, "en_CA"}, {0x0809, "en_GB"}, {0x1809, "en_IE"},
                      {0x2009, "en_JM"}, {0x1409, "en_NZ"}, {0x0409, "en_US"}, {0x2409, "en_VI"},
                      {0x1C09, "en_ZA"}};
const Region kEs[] = {{0x2C0A, "es_AR"}, {0x400A, "es_BO"}, {0x340A, "es_CL"}, {0x240A, "es_CO"},
                      {0x140A, "es_CR"}, {0x1C0A, "es_DO"}, {0x300A, "es_EC"}, {0x0C0A, "es_ES"},
                      {0x040A, "es_ES_T"}, {0x100A, "es_GT"}, {0x080A, "es_MX"}, {0x180A, "es_PA"},
                      {0x280A, "es_PE"}, {0x3C0A, "es_PY"}, {0x380A, "es_UY"}, {0x200A, "es_VE"}};
const Region kEt[] = {{0x0425, "et_EE"}};
const Region kEu[] = {{0x042D, "eu_ES"}};
const Region kFa[] = {{0x0429, "fa_IR"}};
const Region kFi[] = {{0x040B, "fi_FI"}};
const Region kFr[] = {{0x080C, "fr_BE"}, {0x0C0C, "fr_CA"}, {0x100C, "fr_CH"}, {0x040C, "fr_FR"},
                      {0x140C, "fr_LU"}};
const Region kHr[] = {{0x041A, "hr_HR"}};
const Region kHu[] = {{0x040E, "hu_HU"}};
const Region kIn[] = {{0x0421, "in_ID"}};
const Region kIs[] = {{0x040F, "is_IS"}};
const Region kIt[] = {{0x0810, "it_CH"}, {0x0410, "it_IT"}};
const Region kIw[] = {{0x040D, "iw_IL"}};
const Region kJa[] = {{0x0411, "ja_JP"}};
// Two numbers share one id. Both turn into "ko_KR", but the way back finds the first element its
// search meets, which is 0x0812.
const Region kKo[] = {{0x0812, "ko_KR"}, {0x0412, "ko_KR"}};
const Region kLt[] = {{0x0427, "lt_LT"}};
const Region kLv[] = {{0x0426, "lv_LV"}};
const Region kNl[] = {{0x0813, "nl_BE"}, {0x0413, "nl_NL"}};
// The second id has eight characters and is stored as its first seven.
const Region kNo[] = {{0x0414, "no_NO"}, {0x0814, "no_NO_NY"}};
const Region kPl[] = {{0x0415, "pl_PL"}};
const Region kPt[] = {{0x0416, "pt_BR"}, {0x0816, "pt_PT"}};
const Region kRo[] = {{0x0418, "ro_RO"}};
const Region kRu[] = {{0x0419, "ru_RU"}};
const Region kSk[] = {{0x041B, "sk_SK"}};
const Region kSl[] = {{0x0424, "sl_SI"}};
const Region kSq[] = {{0x041C, "sq_AL"}};
const Region kSv[] = {{0x041D, "sv_SE"}};
const Region kTh[] = {{0x041E, "th_TH"}};
const Region kTr[] = {{0x041F, "tr_TR"}};
const Region kUk[] = {{0x0422, "uk_UA"}};
const Region kZh[] = {{0x0804, "zh_CN"}, {0x0C04, "zh_HK"}, {0x1004, "zh_SG"}, {0x0404, "zh_TW"}};

// The count comes from the size of the array, so regions must be the array itself and not a
// pointer to it.
#define NLS_LANGUAGE(code, number, regions) \
    { code, number, regions, sizeof(regions) / sizeof(regions[0]) }

// Sorted by language code: convertToLCID searches it by halves.
const Language kLanguages[IGlobalLocales::kMapSize] = {
    NLS_LANGUAGE("af", 0x36, kAf), NLS_LANGUAGE("ar", 0x01, kAr), NLS_LANGUAGE("be", 0x23, kBe),
    NLS_LANGUAGE("bg", 0x02, kBg), NLS_LANGUAGE("ca", 0x03, kCa), NLS_LANGUAGE("cs", 0x05, kCs),
    NLS_LANGUAGE("da", 0x06, kDa), NLS_LANGUAGE("de", 0x07, kDe), NLS_LANGUAGE("el", 0x08, kEl),
    NLS_LANGUAGE("en", 0x09, kEn), NLS_LANGUAGE("es", 0x0A, kEs), NLS_LANGUAGE("et", 0x25, kEt),
    NLS_LANGUAGE("eu", 0x2D, kEu), NLS_LANGUAGE("fa", 0x29, kFa), NLS_LANGUAGE("fi", 0x0B, kFi),
    NLS_LANGUAGE("fr", 0x0C, kFr), NLS_LANGUAGE("hr", 0x1A, kHr), NLS_LANGUAGE("hu", 0x0E, kHu),
    NLS_LANGUAGE("in", 0x21, kIn), NLS_LANGUAGE("is", 0x0F, kIs), NLS_LANGUAGE("it", 0x10, kIt),
    NLS_LANGUAGE("iw", 0x0D, kIw), NLS_LANGUAGE("ja", 0x11, kJa), NLS_LANGUAGE("ko", 0x12, kKo),
    NLS_LANGUAGE("lt", 0x27, kLt), NLS_LANGUAGE("lv", 0x26, kLv), NLS_LANGUAGE("nl", 0x13, kNl),
    NLS_LANGUAGE("no", 0x14, kNo), NLS_LANGUAGE("pl", 0x15, kPl), NLS_LANGUAGE("pt", 0x16, kPt),
    NLS_LANGUAGE("ro", 0x18, kRo), NLS_LANGUAGE("ru", 0x19, kRu), NLS_LANGUAGE("sk", 0x1B, kSk),
    NLS_LANGUAGE("sl", 0x24, kSl), NLS_LANGUAGE("sq", 0x1C, kSq), NLS_LANGUAGE("sv", 0x1D, kSv),
    NLS_LANGUAGE("th", 0x1E, kTh), NLS_LANGUAGE("tr", 0x1F, kTr), NLS_LANGUAGE("uk", 0x22, kUk),
    NLS_LANGUAGE("zh", 0x04, kZh),
};

#undef NLS_LANGUAGE

// Serialises building and freeing the table (first lookups may race).
std::mutex gTableLock;

// The built table; built now when it does not exist yet.
const ILcidPosixMap* table() {
    // The acquire load pairs with the release store in initializeMapRegions: a thread that sees
    // the pointer also sees the filled maps.
    ILcidPosixMap* maps = IGlobalLocales::fgPosixIDmap.load(std::memory_order_acquire);
    if (maps == nullptr) {
        IGlobalLocales::initializeMapRegions();
        maps = IGlobalLocales::fgPosixIDmap.load(std::memory_order_acquire);
    }
    // Still null when the build failed to get memory, so callers must check.
    return maps;
}

}  // namespace

void IGlobalLocales::initializeMapRegions() {
    // This first check spares the lock once the table exists. The second, under the lock, stops a
    // thread that waited there from building another table; relaxed order is enough for it because
    // the mutex already orders the accesses.
    if (fgPosixIDmap.load(std::memory_order_acquire) != nullptr) return;
    std::lock_guard<std::mutex> guard(gTableLock);
    if (fgPosixIDmap.load(std::memory_order_relaxed) != nullptr) return;
    ILcidPosixMap* maps = new (std::nothrow) ILcidPosixMap[kMapSize];
    if (maps == nullptr) return;
    unsigned int rows = 0;
    for (int i = 0; i < kMapSize; ++i) {
        const Language& language = kLanguages[i];
        // A lone region is passed whole, and initialize fills it in itself: for "af_ZA" it takes
        // 0x36 and "af" as the language and stores 0x0436 as element 1. With several regions the
        // bare language goes first and addRegion appends the rest in order.
        if (language.regionCount == 1) {
            maps[i].initialize(language.regions[0].lcid, language.regions[0].localeId, 1);
        } else {
            maps[i].initialize(language.number, language.code, language.regionCount);
            for (unsigned int r = 0; r < language.regionCount; ++r)
                maps[i].addRegion(language.regions[r].lcid, language.regions[r].localeId);
            // German adds 5 regions and its own row, 6 in all; Afrikaans adds 1. The full table
            // comes to 105.
            rows += language.regionCount;
        }
        ++rows;
    }
    // Set before the pointer is published, so that whoever sees the table also sees its count.
    fgLocaleCount = rows;
    fgPosixIDmap.store(maps, std::memory_order_release);
}

void IGlobalLocales::terminateLibrary() {
    std::lock_guard<std::mutex> guard(gTableLock);
    // Lookups take no lock, so call this when none is running and no text from convertToPosix is
    // still in use. Without a table the delete does nothing.
    delete[] fgPosixIDmap.exchange(nullptr);
}

const char* IGlobalLocales::convertToPosix(unsigned int lcid) {
    const ILcidPosixMap* maps = table();
    if (maps == nullptr) return ILcidPosixMap::fgWildCard;
    unsigned int language = languageLCID(lcid);
    for (int i = 0; i < kMapSize; ++i)
        if (maps[i].languageLcid == language) return maps[i].posixID(lcid);
    return ILcidPosixMap::fgWildCard;
}

unsigned int IGlobalLocales::convertToLCID(const char* localeId) {
    // The search compares two characters, so shorter ids are turned away before the table is
    // built.
    if (localeId == nullptr || localeId[0] == '\0' || localeId[1] == '\0') return 0;
    const ILcidPosixMap* maps = table();
    if (maps == nullptr) return 0;
    int low = 0;
    int high = kMapSize - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        // Just the first two characters count, and case matters. "de_AT" is compared with "is",
        // "en", "ca", "da" and then "de", whose map resolves the region. An id with a known
        // language but no known region gives the bare language number, so 0 means the language was
        // not found.
        int order = std::strncmp(localeId, maps[middle].languageCode, 2);
        if (order == 0) return maps[middle].hostID(localeId);
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return 0;
}
