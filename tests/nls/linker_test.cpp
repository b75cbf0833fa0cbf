// TDLLLinker and TEntryPoint: the built-in pseudo library and its cache, registered
// modules, loading, reference counting and unloading of a converter library built in the
// tree, missing libraries and entry points, and the refusal of libraries open to others.
#include "convert/TDLLLinker.h"
#include "TEncodingConverter.h"
#include "convert/TEncodingRegistry.h"
#include "registry_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

using nls_registry_test::DataDirectory;

// Looks up converter factories by library and symbol name in the built-in pseudo library, in
// registered modules and in a shared library installed for the test. NLS_FindSymbolInLibrary loads
// the library if needed, consults its cache of entry points, and only then searches the built-in
// table or the shared object. Results are cached per linker, so a fresh linker shows what a lookup
// finds without earlier hits. A lookup leaves its outcome in GetStatus, which has to be read
// before the next call.
const char kStatic[] = "@@staticconvertersINTERNAL@@";

// Only its address is used, as a pointer for an entry point; it is never called.
void someFunction() {}

TEST(Linker, BuiltInTableNeedsTheExactSpellingAndTheCacheIgnoresCase)
{
    TDLLLinker linker(TEncodingRegistry::fStaticEntryList, 14, "./conv30/");
    ASSERT_EQ(linker.GetStatus(), NLS_SUCCESS);
    // This exact spelling has to come first: it puts the entry into the cache, where the
    // all-capitals spelling then finds it. The fresh linker below has no such entry, so the same
    // capitals fail there.
    void* f = linker.NLS_FindSymbolInLibrary(kStatic, "NewUTF8ToUnicodeEncodingConverter");
    EXPECT_EQ(f, reinterpret_cast<void*>(NEWUTF8TOUNICODEENCODINGCONVERTER));
    EXPECT_EQ(linker.NLS_FindSymbolInLibrary(kStatic, "NEWUTF8TOUNICODEENCODINGCONVERTER"), f);
    EXPECT_EQ(linker.GetStatus(), NLS_SUCCESS);

    TDLLLinker fresh(TEncodingRegistry::fStaticEntryList, 14, "./conv30/");
    EXPECT_EQ(fresh.NLS_FindSymbolInLibrary(kStatic, "NEWUTF8TOUNICODEENCODINGCONVERTER"), nullptr);
    EXPECT_EQ(fresh.GetStatus(), NLS_ENTRY_POINT_MISSING);
    // A name not in the table: the search stops after its last entry.
    EXPECT_EQ(fresh.NLS_FindSymbolInLibrary(kStatic, "NewSJISToUnicodeEncodingConverter"), nullptr);
    EXPECT_EQ(fresh.GetStatus(), NLS_ENTRY_POINT_MISSING);
    EXPECT_STREQ(fresh.GetDefaultLibraryPath(), "./conv30/");
    EXPECT_EQ(fresh.SetDefaultLibraryPath("/elsewhere/conv30/"), NLS_SUCCESS);
    EXPECT_STREQ(fresh.GetDefaultLibraryPath(), "/elsewhere/conv30/");
}

TEST(Linker, RegisteredModulesAreFoundInTheBuiltInCache)
{
    TDLLLinker linker(TEncodingRegistry::fStaticEntryList, 14, "/nonexistent/conv30/");
    // Registration fills the built-in library's cache directly, with six entries for this module.
    // The library path does not exist and the handle is null, so the hits below cannot come from a
    // shared object.
    linker.RegisterStaticConverters(_STATICLINK_OLJPN_);
    NLS_Library* builtin = linker.NLS_FindLibrary(kStatic);
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->cache->count(), 6);
    EXPECT_EQ(builtin->handle, nullptr);
    EXPECT_EQ(linker.NLS_FindSymbolInLibrary(kStatic, "NewSJISToUnicodeEncodingConverter"),
              reinterpret_cast<void*>(NEWSJISTOUNICODEENCODINGCONVERTER));
    EXPECT_EQ(linker.NLS_FindSymbolInLibrary(kStatic, "NewEUCJPToUnicodeConverter"),
              reinterpret_cast<void*>(NEWEUCJPTOUNICODEENCODINGCONVERTER));
    EXPECT_EQ(builtin->cache->count(), 6);  // found in the cache, nothing added
}

TEST(Linker, MissingLibraryGivesMinus1300AndNoListEntryEveryTime)
{
    DataDirectory dir;
    TDLLLinker linker(TEncodingRegistry::fStaticEntryList, 14, dir.conv().c_str());
    // The second round shows that a failed load leaves nothing behind that a later lookup could
    // mistake for a loaded library.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(linker.NLS_FindSymbolInLibrary("nosuchlib", "Anything"), nullptr);
        EXPECT_EQ(linker.GetStatus(), NLS_LIBRARY_LOAD_FAILED);
        EXPECT_EQ(linker.NLS_FindLibrary("nosuchlib"), nullptr);
    }
    EXPECT_EQ(linker.NLS_UnloadLibrary("nosuchlib"), NLS_LIBRARY_LOAD_FAILED);
}

TEST(Linker, LoadsTheTestLibraryCountsReferencesAndUnloads)
{
    // Declared before the linker, so it is destroyed after it.
    DataDirectory dir;
    dir.installLibrary();
    EXPECT_EQ(DataDirectory::mode(dir.conv()), 0755u);
    TDLLLinker linker(TEncodingRegistry::fStaticEntryList, 14, dir.conv().c_str());
    // Each successful load adds a reference, even when the library is already in the list, and
    // each needs its own unload.
    EXPECT_EQ(linker.NLS_LoadLibrary("nlstestconv"), NLS_SUCCESS);
    EXPECT_EQ(linker.NLS_LoadLibrary("nlstestconv"), NLS_SUCCESS);
    NLS_Library* lib = linker.NLS_FindLibrary("nlstestconv");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->referenceCount, 2);
    EXPECT_NE(lib->handle, nullptr);
    EXPECT_STREQ(linker.NLS_FindLibrary(kStatic)->next->name, "nlstestconv");  // after the head

    void* f = linker.NLS_FindSymbolInLibrary("nlstestconv", "NewRot13ToUnicodeConverter");
    ASSERT_NE(f, nullptr);
    TEncodingConverter* c = reinterpret_cast<NLS_ConverterFactory>(f)();
    ASSERT_NE(c, nullptr);
    unsigned char out[16];
    unsigned written = 0, consumed = 0;
    EXPECT_EQ(c->Convert(out, &written, sizeof out, reinterpret_cast<const unsigned char*>("a"), 1,
                         &consumed),
              NLS_SUCCESS);
    unsigned short unit = 0;
    // The output is a byte buffer, so the 16-bit unit is copied out instead of being read through
    // a cast pointer. ROT13 moves a by 13 letters to n.
    std::memcpy(&unit, out, 2);
    EXPECT_EQ(unit, 'n');
    // The converter must be released while the library is still loaded, because its code lives
    // there.
    c->ReleaseEncodingConverter();

    EXPECT_EQ(linker.NLS_FindSymbolInLibrary("nlstestconv", "NoSuchEntry"), nullptr);
    EXPECT_EQ(linker.GetStatus(), NLS_ENTRY_POINT_MISSING);

    // The count goes from 2 to 1 and the library stays listed; the next unload takes it to 0 and
    // removes it. The symbol lookups in between added no references, or it would still be listed.
    EXPECT_EQ(linker.NLS_UnloadLibrary("nlstestconv"), NLS_SUCCESS);
    ASSERT_NE(linker.NLS_FindLibrary("nlstestconv"), nullptr);
    EXPECT_EQ(linker.NLS_UnloadLibrary("nlstestconv"), NLS_SUCCESS);
    EXPECT_EQ(linker.NLS_FindLibrary("nlstestconv"), nullptr);
    EXPECT_EQ(linker.NLS_UnloadLibrary("nlstestconv"), NLS_LIBRARY_LOAD_FAILED);
}

// A library's entry points are its own symbols: the dynamic loader's search would also
// find those of the libraries it depends on (libc's abort, malloc), which are no
// factories. They count as missing, and nothing is cached for them.
TEST(Linker, OnlySymbolsDefinedInTheLibraryItselfAreEntryPoints)
{
    DataDirectory dir;
    dir.installLibrary();
    TDLLLinker linker(TEncodingRegistry::fStaticEntryList, 14, dir.conv().c_str());
    struct Case {
        const char* symbol;
        bool found;
    };
    // No explicit load precedes these lookups; the first one brings the library in. The second
    // "abort" row checks that an earlier miss does not turn into a hit.
    const Case cases[] = {
        {"NewRot13ToUnicodeConverter", true},
        {"abort", false},
        {"malloc", false},
        {"printf", false},
        {"_Znwm", false},
        {"abort", false},
    };
    for (const Case& c : cases) {
        void* f = linker.NLS_FindSymbolInLibrary("nlstestconv", c.symbol);
        EXPECT_EQ(f != nullptr, c.found) << c.symbol;
        EXPECT_EQ(linker.GetStatus(), c.found ? NLS_SUCCESS : NLS_ENTRY_POINT_MISSING) << c.symbol;
    }
    EXPECT_EQ(linker.NLS_FindLibrary("nlstestconv")->cache->count(), 1);
}

// One way to be refused: either a file or directory mode that lets group or others write, or a
// name that is not acceptable. The name also becomes the test's suffix, so it must be unique and
// use only characters that GoogleTest allows.
struct RefusalCase {
    const char* name;
    const char* library;  // name asked for
    mode_t fileMode;
    mode_t dirMode;
};

class LinkerRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(LinkerRefusal, LibrariesOpenToOthersOrOutsideTheDirectoryAreNotLoaded)
{
    const RefusalCase& c = GetParam();
    DataDirectory dir;
    dir.installLibrary();
    // The modes are set after installation and with chmod, which the umask does not alter. A
    // failed chmod must stop the test, or the library would be tried with modes other than those
    // in the row.
    ASSERT_EQ(chmod((dir.conv() + "libnlstestconv30.so").c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(dir.conv().c_str(), c.dirMode), 0);
    TDLLLinker linker(TEncodingRegistry::fStaticEntryList, 14, dir.conv().c_str());
    EXPECT_EQ(linker.NLS_LoadLibrary(c.library), NLS_LIBRARY_LOAD_FAILED);
    EXPECT_EQ(linker.NLS_FindLibrary(c.library), nullptr);
    // The symbol lookup tries to load the library again, so it has to meet the same refusal.
    EXPECT_EQ(linker.NLS_FindSymbolInLibrary(c.library, "NewRot13ToUnicodeConverter"), nullptr);
    EXPECT_EQ(linker.GetStatus(), NLS_LIBRARY_LOAD_FAILED);
}

// The mode rows change one of the two modes and leave the other at 0755; the name rows keep both
// at 0755.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkerRefusal,
    testing::Values(RefusalCase{"FileGroupWritable", "nlstestconv", 0775, 0755},
                    RefusalCase{"FileOtherWritable", "nlstestconv", 0757, 0755},
                    RefusalCase{"DirectoryGroupWritable", "nlstestconv", 0755, 0775},
                    RefusalCase{"DirectoryOtherWritable", "nlstestconv", 0755, 0777},
                    RefusalCase{"NameWithSlash", "../conv30/nlstestconv", 0755, 0755},
                    RefusalCase{"NameWithDots", "..nlstestconv", 0755, 0755},
                    RefusalCase{"NameTooLong", "nlstestconvnlstestconvnlstestconvnlstestconvnlstestconvX",
                                0755, 0755}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// Is the library at path mapped into this process? (RTLD_NOLOAD finds it without
// loading it; the reference that finding takes is given back.)
bool isLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    // Without this the probe's own reference would keep the library mapped, and the check after
    // the linker's destruction would fail.
    dlclose(handle);
    return true;
}

TEST(Linker, DestructorUnloadsEveryLibrary)
{
    DataDirectory dir;
    dir.installLibrary();
    const std::string path = dir.conv() + "libnlstestconv30.so";
    {
        TDLLLinker linker(TEncodingRegistry::fStaticEntryList, 14, dir.conv().c_str());
        ASSERT_EQ(linker.NLS_LoadLibrary("nlstestconv"), NLS_SUCCESS);
        ASSERT_EQ(linker.NLS_LoadLibrary("nlstestconv"), NLS_SUCCESS);
        // Gives the built-in library a reference too, so the destructor also has to deal with an
        // entry that has no shared object to close.
        linker.NLS_LoadLibrary(kStatic);
        // Shows that the probe recognises this path, so a negative answer after the block means
        // the library was unloaded.
        ASSERT_TRUE(isLoaded(path));
    }  // two references to the test library, one to the built-in one
    EXPECT_FALSE(isLoaded(path));
}

TEST(Linker, EntryPointKeepsItsOwnCopyOfTheName)
{
    // An array rather than a pointer to the literal, because the test overwrites its first letter
    // to show that the entry point does not refer to the caller's buffer.
    char name[] = "SomeSymbol";
    TEntryPoint e(reinterpret_cast<void*>(&someFunction), name);
    name[0] = 'X';
    EXPECT_STREQ(e.GetFirstKey(), "SomeSymbol");
    EXPECT_EQ(e.GetSecondKey(), nullptr);
}

}  // namespace
