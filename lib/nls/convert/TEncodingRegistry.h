// The encoding registry: the library's catalogue of converters (source, target, the
// library and entry point of the factory), aliases of encoding names and Java encoding
// names. Filled from the built-in converters and aliases, the registry files
// "encreg.txt", "aliasreg.txt" and "javareg.txt" of the converter directory, and the
// built-in converter modules; in every table the newest registration of a key wins.
//
// encreg.txt and aliasreg.txt are read only when the file and its directory are owned by
// the superuser or the effective user and writable by neither group nor others. A record
// with a token longer than 63 characters, or a library name that is not a plain file
// name, is skipped with an assertion line; a final record with too few tokens is dropped.
#ifndef NLS_TENCODINGREGISTRY_H
#define NLS_TENCODINGREGISTRY_H

#include "NLSConverterModules.h"
#include "convert/TDLLLinker.h"
#include "convert/TRegistry.h"

#include <cstdio>

// One alias: alias name -> canonical name (also Java name <-> canonical name).
class TAliasEntry : public TRegistryEntry {
public:
    TAliasEntry(const char* alias, const char* canonical);
    const char* GetFirstKey() override { return fAlias; }
    const char* GetSecondKey() override { return nullptr; }
    const char* canonical() const { return fCanonical; }

private:
    char fAlias[64];
    char fCanonical[64];
};

// One converter registration, keyed by (source, target).
class TEncodingEntry : public TRegistryEntry {
public:
    TEncodingEntry(const char* source, const char* target, const char* library,
                   const char* converterEntry, const char* detectorEntry);
    const char* GetFirstKey() override { return fSource; }
    const char* GetSecondKey() override { return fTarget; }
    const char* source() const { return fSource; }
    const char* target() const { return fTarget; }
    const char* library() const { return fLibrary; }
    const char* converterEntry() const { return fConverterEntry; }
    const char* detectorEntry() const { return fDetectorEntry; }

private:
    char fTarget[64];
    char fSource[64];
    char fLibrary[64];
    char fConverterEntry[64];
    char fDetectorEntry[64];
};

class TEncodingConverter;
class TEncodingDetector;

struct NLS_StaticAlias {
    const char* alias;
    const char* canonical;
};

class TEncodingRegistry {
public:
    // Builds the tables and the loader and registers the built-in converters and
    // aliases (status 1), under NLSMutex; -1002 when something cannot be allocated.
    TEncodingRegistry();
    virtual ~TEncodingRegistry();

    TEncodingRegistry(const TEncodingRegistry&) = delete;
    TEncodingRegistry& operator=(const TEncodingRegistry&) = delete;

    // Reads encreg.txt, then aliasreg.txt, then javareg.txt from directory (which ends
    // in '/'); the chain stops at the first file that is missing. Under NLSMutex.
    int Initialize(const char* directory);
    int ReadEncodingRegistry(FILE* file);
    // The next record into five 64-byte buffers; false at the end of the file.
    bool ReadOneEncodingLine(FILE* file, char* source, char* target, char* library,
                             char* converterEntry, char* detectorEntry);
    int ReadAliasRegistry(FILE* file);
    int ReadJavaAliasRegistry(FILE* file);
    bool ReadOneAliasLine(FILE* file, char* first, char* second);

    // The canonical name of name; an unknown name becomes its own alias. Names longer
    // than 63 characters are cut to 63, looked up and stored so. "" for null.
    const char* NormalizeEncodingName(const char* name);
    TEncodingConverter* CreateEncodingConverter(const char* from, const char* to);
    TEncodingConverter* CreateEncodingConverter(TEncodingEntry* entry);
    TEncodingDetector* CreateEncodingDetector(const char* name);
    unsigned EnumerateEncodingConverters(const char* from, const char* to);
    void ListEncodingConverters(const char* from, const char* to, const char** sources,
                                const char** targets, unsigned capacity, unsigned* count);
    void ApplyCompare(const char* from, const char* to, const char** sources,
                      const char** targets, unsigned capacity, unsigned* count);
    unsigned EncodingCount();
    unsigned AliasCount();
    int GetStatus() { return fStatus; }
    void RegisterStaticConverters(const NLS_StaticConverterEntry* table);

    // The entry (from, to) with both names normalised, or null.
    TEncodingEntry* FindEncodingEntry(const char* from, const char* to);
    // Java name -> canonical name, and canonical name -> Java name; null when none.
    const char* JavaToCanonical(const char* javaName);
    const char* CanonicalToJava(const char* name);
    TDLLLinker* Linker() { return fLinker; }

    static const NLS_StaticConverterEntry fStaticEntryList[];
    static const unsigned fStaticEntryListLength;
    static const NLS_StaticAlias fStaticAliasList[];
    static const unsigned fStaticAliasListLength;

private:
    // Reads count tokens of one record; false at the end of the file. A record with a
    // token too long is skipped (assertion line); a cut final record ends the file.
    bool ReadRecord(FILE* file, char* const* tokens, unsigned count);
    bool AddEncoding(const char* source, const char* target, const char* library,
                     const char* converterEntry, const char* detectorEntry, bool targetAlias);
    bool AddAlias(TRegistry* table, const char* alias, const char* canonical);
    void DestroyTables();

    TRegistry* fEncodings;
    TRegistry* fAliases;
    TRegistry* fJavaToCanonical;
    TRegistry* fCanonicalToJava;
    TDLLLinker* fLinker;
    char* fDirectory;
    int fStatus;
};

#endif
