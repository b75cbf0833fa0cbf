// EncodingConverter: a converter for one pair of named encodings, made from the
// encoding registry: directly when the registry lists a converter for the pair, else in
// two stages through UCS-2 ("ISO-10646-UCS-2"). Also the library's static services
// (the global registry, the converter directory, name normalisation).
//
// The converter, and the names it answers, borrow from the global registry: destroy it
// before NLS_EncTerminate.
#ifndef NLS_ENCODINGCONVERTER_H
#define NLS_ENCODINGCONVERTER_H

#include "NLSConverterModules.h"

class TEncodingConverter;
class TEncodingRegistry;

class EncodingConverter {
public:
    // Builds the converter (initialising the library with defaults when needed); the
    // status is 1 when it is usable, else -1007, -1008, -1301 or the converter's status.
    EncodingConverter(const char* from, const char* to);
    ~EncodingConverter();

    EncodingConverter(const EncodingConverter&) = delete;
    EncodingConverter& operator=(const EncodingConverter&) = delete;

    int status() const { return fStatus; }
    const char* sourceName() const { return fSourceName; }
    const char* targetName() const { return fTargetName; }

    // One conversion call; the source tail the converter did not consume is kept as the
    // remainder (replacing any earlier one). Answers the bytes written; the status is
    // the converter's answer, or -1014 without a converter.
    unsigned convert(const unsigned char* src, unsigned srcLen, unsigned char* dst, unsigned dstCap);
    // Converts the kept remainder into dst; -1009 and 0 for a null dst or zero dstCap.
    unsigned nextBuffer(unsigned char* dst, unsigned dstCap);
    void reset();
    unsigned remainderSize();
    // Leftover output: nothing deposits any, so its size stays 0.
    unsigned leftoverSize();
    unsigned leftover(unsigned char* buf, unsigned len);

    static bool exists(const char* from, const char* to);
    static unsigned resultBufferSize(const unsigned char* src, unsigned len, const char* from,
                                     const char* to);
    static const char* normalizedEncodingName(const char* name);
    static const char* normalizedJavaName(const char* javaName);
    static const char* javaEncodingName(const char* name);
    static const char* getDataDirectory();
    static const char* setDataDirectory(const char* dir);
    static int initializeEncodingRegistry();
    static TEncodingRegistry* getEncodingRegistry();
    static void deleteEncodingRegistry();
    static void registerStaticLibrary(const NLS_StaticConverterEntry* table);

    unsigned unicodeStringLength(const unsigned short* s);
    int intermidiateCSIDForUnicodeConversion(short csid);

    static const char kDefaultConverterPath[];  // "conv30/"

private:
    static void ensureInitialized();

    int fStatus;
    const char* fSourceName;
    const char* fTargetName;
    unsigned fLeftoverSize;
    unsigned fLeftoverCapacity;
    unsigned char* fLeftover;
    unsigned fRemainderSize;
    unsigned fRemainderCapacity;
    unsigned char* fRemainder;
    TEncodingConverter* fConverter;

    static TEncodingRegistry* fgRegistry;
    static char* fgConverterPath;
};

// The registered converters whose names match two patterns ("*" matches any name;
// otherwise names match case-insensitively after normalisation). With no match for two
// plain names, the route through UCS-2 is its one item when both legs exist.
class EncondingConverterList {
public:
    EncondingConverterList(const char* fromPattern, const char* toPattern);
    ~EncondingConverterList();

    EncondingConverterList(const EncondingConverterList&) = delete;
    EncondingConverterList& operator=(const EncondingConverterList&) = delete;

    int status() const { return fStatus; }
    unsigned count();
    // Copies the i-th pair's names (at most 63 characters each) into from and to;
    // empty strings and status -1009 when i is not below the count.
    void index(unsigned i, char* from, char* to);

private:
    int fStatus;
    const char* fFromPattern;
    const char* fToPattern;
    unsigned fCount;
    const char** fSources;
    const char** fTargets;
    TEncodingRegistry* fRegistry;
};

#endif
