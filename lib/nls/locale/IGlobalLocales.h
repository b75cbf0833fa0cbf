// The LCID map: Windows-style locale numbers (language number in the low byte, the
// sublanguage above it) to POSIX-style locale ids (language_COUNTRY) and back.
//
// A fixed table of 40 languages, sorted by language code, built on first use (or by
// initializeMapRegions) and freed by terminateLibrary. Element 0 of each language is the
// language itself (its number, and the code followed by "_??"); its regions follow,
// sorted by POSIX id. Ids are kept to 7 characters.
#ifndef NLS_IGLOBALLOCALES_H
#define NLS_IGLOBALLOCALES_H

#include <atomic>

// One LCID and its POSIX id.
class ILcidPosixElement {
public:
    ILcidPosixElement();
    // Stores both; an id of exactly two characters gets "_??" appended.
    ILcidPosixElement(unsigned int lcid, const char* localeId);
    ILcidPosixElement(const ILcidPosixElement& that);
    ILcidPosixElement& operator=(const ILcidPosixElement& that);
    ~ILcidPosixElement() {}

    // Stores the first min(length, 7) characters and a NUL; answers the number stored.
    int setId(const char* localeId);

    unsigned int lcid;
    char localeId[8];
};

// One language and its regions.
class ILcidPosixMap {
public:
    ILcidPosixMap();
    // Copies the language number and code only: the copy has no elements.
    ILcidPosixMap(const ILcidPosixMap& that);
    ILcidPosixMap& operator=(const ILcidPosixMap& that);
    ~ILcidPosixMap();

    // Language number and code from lcid and localeId, room for regionCount regions;
    // a single region with a full id (5 characters or more) is filled in at once.
    void initialize(unsigned int lcid, const char* localeId, unsigned int regionCount);
    // Appends a region; ignored without an array or when the array is full.
    void addRegion(unsigned int lcid, const char* localeId);
    // The LCID of a full POSIX id of this language, else the language number.
    unsigned int hostID(const char* localeId) const;
    // The POSIX id of lcid in this language, else the language's code_?? id.
    const char* posixID(unsigned int lcid) const;

    // The answer for an LCID whose language is not in the table.
    static const char* const fgWildCard;

    unsigned short languageLcid;
    char languageCode[3];
    ILcidPosixElement* elements;
    unsigned int elementCount;
    unsigned int lastFilled;
};

class IGlobalLocales {
public:
    // Builds the table once; later calls do nothing.
    static void initializeMapRegions();
    // Frees the table; the next lookup builds it again.
    static void terminateLibrary();
    // The POSIX id of an LCID (text owned by the table, or the wildcard "??_??").
    static const char* convertToPosix(unsigned int lcid);
    // The LCID of a POSIX id; 0 when its language is not in the table.
    static unsigned int convertToLCID(const char* localeId);
    // lcid & 0xFF.
    static unsigned int languageLCID(unsigned int lcid) { return lcid & 0xFF; }

    static const int kMapSize = 40;
    // The table: kMapSize maps, null until built.
    static std::atomic<ILcidPosixMap*> fgPosixIDmap;
    // Rows of the built table: the languages and the regions added to those with several.
    static unsigned int fgLocaleCount;
};

#endif
