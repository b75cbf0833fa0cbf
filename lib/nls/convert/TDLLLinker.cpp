// The converter-library loader over dlopen/dlsym.
#include "convert/TDLLLinker.h"

#include "NLSStatus.h"
#include "convert/NLSTrustedFile.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Turns entry-point names into function pointers, from a table compiled into the program or from
// shared objects opened on demand. Libraries form a linked list whose head is the built-in one
// made by the constructor; when construction fails the list stays empty, and loads and lookups
// then refuse. A symbol search finds or loads its library, tries that library's cache, then
// searches the table or the open handle and caches what it finds. Success or failure of loading,
// unloading and searching is left in fStatus, which carries results between the methods as well as
// to callers.
const char kNLSStaticLibraryName[] = "@@staticconvertersINTERNAL@@";

namespace {
const char kUnit[] = "linker";

void copyName(char (&field)[64], const char* name)
{
    std::strncpy(field, name ? name : "", sizeof field - 1);
    // strncpy writes no terminator when the name has 63 or more characters.
    field[sizeof field - 1] = '\0';
}

// Does address lie in the object that handle opened? dlsym also searches the libraries
// the object depends on; an entry point must be the object's own.
bool definedInLibrary(void* handle, void* address)
{
    // A loaded object is identified by its link_map, so comparing the two pointers settles whether
    // the address belongs to the opened object itself.
    struct link_map* library = nullptr;
    struct link_map* owner = nullptr;
    Dl_info info;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0) {
        dlerror();
        return false;
    }
    if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0)
        return false;
    return owner != nullptr && owner == library;
}
}  // namespace

TEntryPoint::TEntryPoint(void* function, const char* symbol) : fFunction(function), fSymbol(nullptr)
{
    if (symbol)
        fSymbol = strdup(symbol);
}

TEntryPoint::~TEntryPoint() { std::free(fSymbol); }

const char* TEntryPoint::GetFirstKey() { return fSymbol ? fSymbol : ""; }

// Matches the null second key that NLS_FindSymbolInLibrary passes to the cache lookup.
const char* TEntryPoint::GetSecondKey() { return nullptr; }

TDLLLinker::TDLLLinker(const NLS_StaticConverterEntry* entries, unsigned count,
                       const char* libraryPath)
    : fStatus(NLS_NOT_INITIALIZED), fLibraryPath(nullptr), fLibraries(nullptr)
{
    // A null path is accepted and left unset; only a failed copy is an error.
    if (libraryPath && !(fLibraryPath = strdup(libraryPath))) {
        NLS_ASSERT_LINE(kUnit);
        fStatus = NLS_NO_MEMORY;
        return;
    }
    NLS_Library* builtin = newLibrary(kNLSStaticLibraryName);
    // A count of 0 still gets an array, because a non-null builtinTable is what marks the built-in
    // library when symbols are searched.
    NLS_StaticEntryPoint* table =
        builtin ? new (std::nothrow) NLS_StaticEntryPoint[count ? count : 1] : nullptr;
    if (!table) {
        NLS_ASSERT_LINE(kUnit);
        destroyLibrary(builtin);
        fStatus = NLS_NO_MEMORY;
        return;
    }
    // The name strings are not copied, so they must outlive the linker.
    for (unsigned i = 0; i < count; ++i)
        table[i] = NLS_StaticEntryPoint{entries[i].entryPoint, entries[i].factory};
    builtin->builtinTable = table;
    builtin->builtinCount = count;
    fLibraries = builtin;
    fStatus = NLS_SUCCESS;
}

// Function pointers obtained from a shared object must be out of use by now, since closing the
// library may unmap their code.
TDLLLinker::~TDLLLinker()
{
    while (fLibraries)  // one reference at a time, until each library is gone
        NLS_UnloadLibrary(fLibraries->name);
    std::free(fLibraryPath);
}

NLS_Library* TDLLLinker::newLibrary(const char* name)
{
    // Zeroed memory leaves handle, table and cache null, so destroyLibrary can take a half-built
    // record.
    NLS_Library* library = static_cast<NLS_Library*>(std::calloc(1, sizeof(NLS_Library)));
    if (!library)
        return nullptr;
    library->cache = new (std::nothrow) TRegistry(7);
    if (!library->cache || !library->cache->usable()) {
        destroyLibrary(library);
        return nullptr;
    }
    copyName(library->name, name);
    library->referenceCount = 1;
    return library;
}

// Does not close the handle: Platform_UnloadDynamicLibrary has to run first for a library that was
// opened.
void TDLLLinker::destroyLibrary(NLS_Library* library)
{
    if (!library)
        return;
    delete library->cache;
    delete[] library->builtinTable;
    std::free(library);
}

int TDLLLinker::SetDefaultLibraryPath(const char* path)
{
    // Copying before freeing keeps the old path when memory runs out. A null path takes the same
    // failure branch.
    char* copy = path ? strdup(path) : nullptr;
    if (!copy) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_NO_MEMORY;
    }
    std::free(fLibraryPath);
    fLibraryPath = copy;
    return NLS_SUCCESS;
}

const char* TDLLLinker::GetDefaultLibraryPath()
{
    if (!fLibraryPath)
        NLS_ASSERT_LINE(kUnit);
    return fLibraryPath;
}

NLS_Library* TDLLLinker::NLS_FindLibrary(const char* name)
{
    if (!fLibraries) {
        NLS_ASSERT_LINE(kUnit);
        return nullptr;
    }
    for (NLS_Library* l = fLibraries; l; l = l->next)
        if (name && std::strcmp(l->name, name) == 0)
            return l;
    return nullptr;
}

int TDLLLinker::NLS_LoadLibrary(const char* name)
{
    // Each successful load needs its own unload; a symbol search on a listed library adds no
    // reference.
    if (NLS_Library* found = NLS_FindLibrary(name)) {
        ++found->referenceCount;
        return fStatus = NLS_SUCCESS;
    }
    // Only a plain file name of a length the file name can hold names a library.
    if (!nls_trust::plainFileName(name) || std::strlen(name) > kMaxLibraryName || !fLibraries) {
        NLS_ASSERT_LINE(kUnit);
        return fStatus = NLS_LIBRARY_LOAD_FAILED;
    }
    NLS_Library* library = newLibrary(name);
    if (!library) {
        NLS_ASSERT_LINE(kUnit);
        return fStatus = NLS_LIBRARY_LOAD_FAILED;
    }
    // The outcome comes back through fStatus, as the call returns nothing.
    Platform_LoadDynamicLibrary(library);
    if (fStatus != NLS_SUCCESS) {
        NLS_ASSERT_LINE(kUnit);
        destroyLibrary(library);
        return fStatus;
    }
    // Inserted behind the head, because RegisterStaticConverters takes the head to be the built-in
    // library.
    library->next = fLibraries->next;
    fLibraries->next = library;
    return fStatus;
}

void TDLLLinker::Platform_LoadDynamicLibrary(NLS_Library* library)
{
    // "lib" + name + "30.so": names are at most kMaxLibraryName characters, so it fits.
    char file[sizeof library->name + 8];
    std::snprintf(file, sizeof file, "lib%s30.so", library->name);
    // sizeof file already counts the terminator. Directory and file name are joined without a
    // separator, so the library path must end in "/".
    const size_t pathLength = (fLibraryPath ? std::strlen(fLibraryPath) : 0) + sizeof file;
    char* path = static_cast<char*>(std::malloc(pathLength));
    // Failure is assumed first; only a successful dlopen changes it.
    fStatus = NLS_LIBRARY_LOAD_FAILED;
    if (!path) {
        NLS_ASSERT_LINE(kUnit);
        return;
    }
    std::snprintf(path, pathLength, "%s%s", fLibraryPath ? fLibraryPath : "", file);
    // The check comes before dlopen because opening a library already runs its initialisers.
    if (!nls_trust::trustedFile(path)) {
        NLS_ASSERT_LINE(kUnit);  // missing, or open to changes by others: not loaded
    } else if ((library->handle = dlopen(path, RTLD_LAZY)) != nullptr) {
        fStatus = NLS_SUCCESS;
    } else {
        NLS_ASSERT_LINE(kUnit);
    }
    // Clears the message a failed dlopen leaves, so that it does not surface in a later dlerror
    // call elsewhere.
    dlerror();
    std::free(path);
}

int TDLLLinker::NLS_UnloadLibrary(const char* name)
{
    NLS_Library* library = NLS_FindLibrary(name);
    if (!library) {
        NLS_ASSERT_LINE(kUnit);
        return fStatus = NLS_LIBRARY_LOAD_FAILED;
    }
    if (--library->referenceCount <= 0) {
        Platform_UnloadDynamicLibrary(library);
        // Walking the links rather than the nodes removes the head and a later library in the same
        // way. The loop ends because the library was found in this list.
        NLS_Library** link = &fLibraries;
        while (*link != library)
            link = &(*link)->next;
        *link = library->next;
        destroyLibrary(library);
    }
    return fStatus = NLS_SUCCESS;
}

void TDLLLinker::Platform_UnloadDynamicLibrary(NLS_Library* library)
{
    if (!fLibraries)
        NLS_ASSERT_LINE(kUnit);
    // The built-in library has no handle, so there is nothing to close for it.
    if (library && library->handle) {
        dlclose(library->handle);
        library->handle = nullptr;
    }
}

void* TDLLLinker::NLS_FindSymbolInLibrary(const char* libraryName, const char* symbol)
{
    NLS_Library* library = NLS_FindLibrary(libraryName);
    if (!library) {
        const int loaded = NLS_LoadLibrary(libraryName);
        if (loaded != NLS_SUCCESS) {
            fStatus = loaded;
            NLS_ASSERT_LINE(kUnit);
            return nullptr;
        }
        // NLS_LoadLibrary answers a status, not the record, so the list is searched again.
        library = NLS_FindLibrary(libraryName);
    }
    if (!library || !symbol) {
        NLS_ASSERT_LINE(kUnit);
        return nullptr;
    }
    if (TRegistryEntry* cached = library->cache->lookup(symbol, nullptr)) {
        fStatus = NLS_SUCCESS;
        return static_cast<TEntryPoint*>(cached)->function();
    }
    return Platform_FindSymbolInLibrary(library, symbol);
}

void* TDLLLinker::Platform_FindSymbolInLibrary(NLS_Library* library, const char* symbol)
{
    if (!library || !symbol) {
        NLS_ASSERT_LINE(kUnit);
        return nullptr;
    }
    void* function = nullptr;
    if (library->builtinTable) {
        for (unsigned i = 0; i < library->builtinCount && !function; ++i)
            if (library->builtinTable[i].name && std::strcmp(library->builtinTable[i].name, symbol) == 0)
                function = reinterpret_cast<void*>(library->builtinTable[i].factory);
    } else if (library->handle) {
        function = dlsym(library->handle, symbol);
        dlerror();
        if (function && !definedInLibrary(library->handle, function))
            function = nullptr;  // found in a library it depends on (libc's abort...)
    }
    // A miss is not cached; asking again repeats the whole search.
    if (!function) {
        NLS_ASSERT_LINE(kUnit);
        fStatus = NLS_ENTRY_POINT_MISSING;
        return nullptr;
    }
    TEntryPoint* entry = new (std::nothrow) TEntryPoint(function, symbol);
    if (!entry || !library->cache->addEntry(entry))
        delete entry;  // found all the same; only the cache misses it
    fStatus = NLS_SUCCESS;
    return function;
}

// The factories go into the head's cache and not into its builtinTable, so a later search finds
// them by the cache lookup alone. Records added before a failure stay.
void TDLLLinker::RegisterStaticConverters(const NLS_StaticConverterEntry* table)
{
    if (!table || !fLibraries)
        return;
    for (; table->entryPoint; ++table) {
        TEntryPoint* entry = new (std::nothrow)
            TEntryPoint(reinterpret_cast<void*>(table->factory), table->entryPoint);
        if (!entry || !fLibraries->cache->addEntry(entry)) {
            NLS_ASSERT_LINE(kUnit);
            delete entry;
            return;
        }
    }
}
