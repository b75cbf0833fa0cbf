// The converter-library loader: a list of libraries, each with a cache of the entry
// points found in it. The first library is always the built-in pseudo library
// "@@staticconvertersINTERNAL@@", which stands for the factories compiled into the
// program; the others are shared objects "lib<name>30.so" in the converter directory,
// opened with dlopen on first need.
//
// A converter library is loaded only when the file and its directory are owned by the
// superuser or the effective user and are writable by neither group nor others, and
// its name is a plain file name (no "/", no ".."). A library builds objects derived
// from TEncodingConverter: a program that loads one exports that class (linked with
// -rdynamic), or the library carries its own copy of it.
#ifndef NLS_TDLLLINKER_H
#define NLS_TDLLLINKER_H

#include "NLSConverterModules.h"
#include "convert/TRegistry.h"

// Name of the built-in pseudo library.
extern const char kNLSStaticLibraryName[];  // "@@staticconvertersINTERNAL@@"

// One cached entry point.
class TEntryPoint : public TRegistryEntry {
public:
    // Keeps the function and a copy of the symbol name (empty when it cannot be copied).
    TEntryPoint(void* function, const char* symbol);
    ~TEntryPoint() override;
    const char* GetFirstKey() override;
    const char* GetSecondKey() override;  // null
    void* function() const { return fFunction; }

private:
    void* fFunction;
    char* fSymbol;
};

// One {entry-point name, factory} pair of the built-in pseudo library's table.
struct NLS_StaticEntryPoint {
    const char* name;
    NLS_ConverterFactory factory;
};

// One library of the loader's list.
struct NLS_Library {
    char name[64];
    int referenceCount;
    NLS_Library* next;
    void* handle;                         // null for the built-in pseudo library
    NLS_StaticEntryPoint* builtinTable;   // only the built-in pseudo library has one
    unsigned builtinCount;
    TRegistry* cache;                     // 7 buckets of TEntryPoint
};

class TDLLLinker {
public:
    // Makes the built-in pseudo library from the count records of entries; status 1, or
    // -1002 with an assertion line. Keeps a copy of libraryPath.
    TDLLLinker(const NLS_StaticConverterEntry* entries, unsigned count, const char* libraryPath);
    // Unloads every library, the built-in pseudo library included.
    virtual ~TDLLLinker();

    TDLLLinker(const TDLLLinker&) = delete;
    TDLLLinker& operator=(const TDLLLinker&) = delete;

    int SetDefaultLibraryPath(const char* path);
    const char* GetDefaultLibraryPath();

    // Loads "lib<name>30.so" from the library path, or adds a reference when it is
    // loaded; 1 or -1300.
    int NLS_LoadLibrary(const char* name);
    NLS_Library* NLS_FindLibrary(const char* name);
    void Platform_LoadDynamicLibrary(NLS_Library* library);
    // Drops one reference; at none the library is closed and removed. 1 or -1300.
    int NLS_UnloadLibrary(const char* name);
    void Platform_UnloadDynamicLibrary(NLS_Library* library);
    // The entry point symbol of the library (loaded when needed), or null with status
    // -1300 (library) or -1306 (symbol).
    void* NLS_FindSymbolInLibrary(const char* library, const char* symbol);
    void* Platform_FindSymbolInLibrary(NLS_Library* library, const char* symbol);
    int GetStatus() { return fStatus; }
    // Caches each record's factory under its entry-point name in the built-in pseudo
    // library, up to the first record whose entry-point name is null.
    void RegisterStaticConverters(const NLS_StaticConverterEntry* table);

    // Longest library name: "lib" + name + "30.so" must fit 64 characters.
    static const unsigned kMaxLibraryName = 55;

private:
    NLS_Library* newLibrary(const char* name);
    static void destroyLibrary(NLS_Library* library);

    int fStatus;
    char* fLibraryPath;
    NLS_Library* fLibraries;
};

#endif
