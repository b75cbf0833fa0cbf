// The encoding registry: built-in converters and aliases, name normalisation, converter
// creation and enumeration. The registry files are read in RegistryFiles.cpp.
#include "convert/TEncodingRegistry.h"

#include "EncodingConverter.h"
#include "NLSMutex.h"
#include "NLSStatus.h"
#include "TEncodingConverter.h"
#include "TEncodingDetector.h"

#include <strings.h>

#include <cstring>
#include <new>

namespace {
// Maps pairs of encoding names to converter factories and creates converters from them. Both names
// go through the alias table to their canonical form, the pair is looked up among the encodings,
// and the entry found names a library and a symbol that the linker turns into a factory to call.
// The constructor fills the tables from the two static lists, and later registrations add to the
// same tables. If construction fails, the tables and the linker are deleted and their pointers
// nulled, which the other methods check for. Looking up an unknown name adds an alias, so even a
// query can change the registry.
const char kUnit[] = "reg";
const char kUCS2[] = "ISO-10646-UCS-2";
const char kLatin1[] = "ISO_8859-1:1987";

// Stored names are cut to 63 characters, and a lookup key has to be cut the same way to match one.
void copyName(char (&field)[64], const char* name)
{
    std::strncpy(field, name ? name : "", sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// Only the first character counts, so "*abc" is as much a wildcard as "*" or a null pointer.
bool isWildcard(const char* pattern) { return !pattern || pattern[0] == '*'; }
}  // namespace

// Both names are copied into the entry, so callers may pass temporary buffers.
TAliasEntry::TAliasEntry(const char* alias, const char* canonical)
{
    copyName(fAlias, alias);
    copyName(fCanonical, canonical);
}

TEncodingEntry::TEncodingEntry(const char* source, const char* target, const char* library,
                               const char* converterEntry, const char* detectorEntry)
{
    copyName(fTarget, target);
    copyName(fSource, source);
    copyName(fLibrary, library);
    copyName(fConverterEntry, converterEntry);
    copyName(fDetectorEntry, detectorEntry);
}

// UCS-2 is one side of every record: seven encodings with one record for each direction make 14.
// The list has no terminating record, so the length below must change with it.
const NLS_StaticConverterEntry TEncodingRegistry::fStaticEntryList[] = {
    {kLatin1, kUCS2, "NewLatin1ToUnicodeEncodingConverter", NEWLATIN1TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin1, "NewUnicodeToLatin1EncodingConverter", NEWUNICODETOLATIN1ENCODINGCONVERTER},
    {"x-mac-roman", kUCS2, "NewMacRomanToUnicodeEncodingConverter", NEWMACROMANTOUNICODEENCODINGCONVERTER},
    {kUCS2, "x-mac-roman", "NewUnicodeToMacRomanEncodingConverter", NEWUNICODETOMACROMANENCODINGCONVERTER},
    {"ISO-10646-UCS-4", kUCS2, "NewUCS4ToUnicodeEncodingConverter", NEWUCS4TOUNICODEENCODINGCONVERTER},
    {kUCS2, "ISO-10646-UCS-4", "NewUnicodeToUCS4EncodingConverter", NEWUNICODETOUCS4ENCODINGCONVERTER},
    {"ESCAPED_UNICODE", kUCS2, "NewEUCSToUnicodeEncodingConverter", NEWEUCSTOUNICODEENCODINGCONVERTER},
    {kUCS2, "ESCAPED_UNICODE", "NewUnicodeToEUCSEncodingConverter", NEWUNICODETOEUCSENCODINGCONVERTER},
    {"UTF-8", kUCS2, "NewUTF8ToUnicodeEncodingConverter", NEWUTF8TOUNICODEENCODINGCONVERTER},
    {kUCS2, "UTF-8", "NewUnicodeToUTF8EncodingConverter", NEWUNICODETOUTF8ENCODINGCONVERTER},
    {"UNICODE-1-1-UTF-7", kUCS2, "NewUTF7ToUnicodeEncodingConverter", NEWUTF7TOUNICODEENCODINGCONVERTER},
    {kUCS2, "UNICODE-1-1-UTF-7", "NewUnicodeToUTF7EncodingConverter", NEWUNICODETOUTF7ENCODINGCONVERTER},
    {"IMAP-MODIFIED-UTF-7", kUCS2, "NewModifiedUTF7ToUnicodeEncodingConverter",
     NEWMODIFIEDUTF7TOUNICODEENCODINGCONVERTER},
    {kUCS2, "IMAP-MODIFIED-UTF-7", "NewUnicodeToModifiedUTF7EncodingConverter",
     NEWUNICODETOMODIFIEDUTF7ENCODINGCONVERTER},
};
const unsigned TEncodingRegistry::fStaticEntryListLength = 14;

// The ASCII names lead to Latin-1, so "us-ascii" gets the Latin-1 converter. The two euc-jp names
// lead to an encoding without a record in the static converter list; they are of use only once
// such a record is registered. The length below must follow this list too.
const NLS_StaticAlias TEncodingRegistry::fStaticAliasList[] = {
    {"us-ascii", kLatin1}, {"ansi_x3.4-1968", kLatin1}, {"iso-ir-6", kLatin1},
    {"ansi_x3.4-1986", kLatin1}, {"iso_646.irv:1991", kLatin1}, {"ascii", kLatin1},
    {"iso646-us", kLatin1}, {"us", kLatin1}, {"ibm367", kLatin1}, {"cp367", kLatin1},
    {"csascii", kLatin1}, {"latin1", kLatin1}, {"iso-ir-100", kLatin1}, {"l1", kLatin1},
    {"ibm819", kLatin1}, {"cp819", kLatin1}, {"ISO-8859-1-Windows-3.0-Latin-1", kLatin1},
    {"ISO-8859-1-Windows-3.1-Latin-1", kLatin1}, {"iso_8859-1", kLatin1}, {"iso-8859-1", kLatin1},
    {"UTF_8", "UTF-8"}, {"UNICODE-1-1-UTF-8", "UTF-8"},
    {"UTF_7", "UNICODE-1-1-UTF-7"}, {"UTF-7", "UNICODE-1-1-UTF-7"},
    {"csUnicode11UTF7", "UNICODE-1-1-UTF-7"},
    {"IMAP-UTF-7", "IMAP-MODIFIED-UTF-7"}, {"IMAP_UTF_7", "IMAP-MODIFIED-UTF-7"},
    {"ISO-10646-UCS-4", "ISO-10646-UCS-4"}, {"ESCAPED_UNICODE", "ESCAPED_UNICODE"},
    {kUCS2, kUCS2}, {"csUnicode11", kUCS2}, {"ISO-10646-UCS-BASIC", kUCS2},
    {"csUnicodeASCII", kUCS2}, {"ISO-10646-Unicode-Latin1", kUCS2}, {"csUnicodeLatin1", kUCS2},
    {"ISO-10646", kUCS2}, {"ISO-10646-J-1", kUCS2},
    {"euc-jp", "Extended_UNIX_Code_Packed_Format_for_Japanese"},
    {"euc_jp", "Extended_UNIX_Code_Packed_Format_for_Japanese"},
};
const unsigned TEncodingRegistry::fStaticAliasListLength = 39;

TEncodingRegistry::TEncodingRegistry()
    : fEncodings(nullptr), fAliases(nullptr), fJavaToCanonical(nullptr), fCanonicalToJava(nullptr),
      fLinker(nullptr), fDirectory(nullptr), fStatus(NLS_NOT_INITIALIZED)
{
    NLSMutex lock;
    fEncodings = new (std::nothrow) TRegistry(91);
    fAliases = new (std::nothrow) TRegistry(91);
    fJavaToCanonical = new (std::nothrow) TRegistry(91);
    fCanonicalToJava = new (std::nothrow) TRegistry(91);
    // A table can be allocated and still be unusable, so both are checked before anything is
    // added.
    bool ok = fEncodings && fEncodings->usable() && fAliases && fAliases->usable() &&
              fJavaToCanonical && fJavaToCanonical->usable() && fCanonicalToJava &&
              fCanonicalToJava->usable();
    if (ok) {
        // The linker gets the same list, so that the entry-point names stored below can be
        // resolved to their factories. Its constructor cannot return an error, hence the status
        // check.
        fLinker = new (std::nothrow) TDLLLinker(fStaticEntryList, fStaticEntryListLength,
                                                EncodingConverter::getDataDirectory());
        ok = fLinker && fLinker->GetStatus() == NLS_SUCCESS;
    }
    // ok is part of both loop conditions, so the first failure ends the filling and leads to the
    // cleanup. The "#" says that the encoding has no detector.
    for (unsigned i = 0; ok && i < fStaticEntryListLength; ++i) {
        const NLS_StaticConverterEntry& e = fStaticEntryList[i];
        ok = AddEncoding(e.source, e.target, kNLSStaticLibraryName, e.entryPoint, "#", true);
    }
    for (unsigned i = 0; ok && i < fStaticAliasListLength; ++i)
        ok = AddAlias(fAliases, fStaticAliasList[i].alias, fStaticAliasList[i].canonical);
    if (!ok) {
        NLS_ASSERT_LINE(kUnit);
        DestroyTables();
        // Any failure above is reported with this one status, whatever its cause.
        fStatus = NLS_NO_MEMORY;
        return;
    }
    fStatus = NLS_SUCCESS;
}

TEncodingRegistry::~TEncodingRegistry()
{
    DestroyTables();
    delete[] fDirectory;
    fStatus = NLS_SUCCESS;
}

// Runs a second time when an object whose construction failed is destroyed; the nulled pointers
// make that harmless.
void TEncodingRegistry::DestroyTables()
{
    delete fEncodings;
    delete fAliases;
    delete fJavaToCanonical;
    delete fCanonicalToJava;
    // Deleting the linker closes its shared libraries, so converters created from them must be
    // gone before.
    delete fLinker;
    fEncodings = fAliases = fJavaToCanonical = fCanonicalToJava = nullptr;
    fLinker = nullptr;
}

// On success the entry is left to the table; on failure it is deleted here and the table is
// unchanged by this method.
bool TEncodingRegistry::AddAlias(TRegistry* table, const char* alias, const char* canonical)
{
    if (!table)
        return false;
    TAliasEntry* entry = new (std::nothrow) TAliasEntry(alias, canonical);
    if (entry && table->addEntry(entry))
        return true;
    delete entry;
    return false;
}

// Besides the pair itself, the source, and the target if asked for, become aliases of themselves,
// so that normalising a canonical name finds it. A false result can come after the encoding was
// added, when only an alias failed.
bool TEncodingRegistry::AddEncoding(const char* source, const char* target, const char* library,
                                    const char* converterEntry, const char* detectorEntry,
                                    bool targetAlias)
{
    if (!fEncodings)
        return false;
    TEncodingEntry* entry =
        new (std::nothrow) TEncodingEntry(source, target, library, converterEntry, detectorEntry);
    if (!entry || !fEncodings->addEntry(entry)) {
        delete entry;
        return false;
    }
    return AddAlias(fAliases, source, source) &&
           (!targetAlias || AddAlias(fAliases, target, target));
}

// With the static aliases "l1" gives "ISO_8859-1:1987", while an unknown "foo" is added as its own
// alias and comes back as "foo". The result points into the alias entry, so the caller must not
// free it or use it after the registry is gone. An empty string is the answer for a null name or a
// failed addition.
const char* TEncodingRegistry::NormalizeEncodingName(const char* name)
{
    if (!name || !fAliases)
        return "";
    // Names are kept to 63 characters: a longer one is looked up as it is stored, so
    // that its alias is added once.
    char cut[64];
    copyName(cut, name);
    if (TRegistryEntry* found = fAliases->lookup(cut, nullptr))
        return static_cast<TAliasEntry*>(found)->canonical();
    NLSMutex lock;
    TAliasEntry* entry = new (std::nothrow) TAliasEntry(cut, cut);
    if (!entry || !fAliases->addEntry(entry)) {
        delete entry;
        NLS_ASSERT_LINE(kUnit);
        return "";
    }
    return entry->canonical();
}

// Aliases work on both sides: "latin1" to "csUnicode11" is looked up as "ISO_8859-1:1987" to
// "ISO-10646-UCS-2", which is the first static record.
TEncodingEntry* TEncodingRegistry::FindEncodingEntry(const char* from, const char* to)
{
    if (!fEncodings)
        return nullptr;
    const char* source = NormalizeEncodingName(from);
    const char* target = NormalizeEncodingName(to);
    return static_cast<TEncodingEntry*>(fEncodings->lookup(source, target));
}

// Only a direct pair is served. With just the static list, "latin1" to "UTF-8" has no record and
// ends in NLS_NO_ROUTE, although each half exists by way of UCS-2.
TEncodingConverter* TEncodingRegistry::CreateEncodingConverter(const char* from, const char* to)
{
    TEncodingEntry* entry = FindEncodingEntry(from, to);
    if (!entry) {
        fStatus = NLS_NO_ROUTE;
        return nullptr;
    }
    return CreateEncodingConverter(entry);
}

TEncodingConverter* TEncodingRegistry::CreateEncodingConverter(TEncodingEntry* entry)
{
    if (!entry || !fLinker) {
        NLS_ASSERT_LINE(kUnit);
        return nullptr;
    }
    char library[64], symbol[64];
    copyName(library, entry->library());
    copyName(symbol, entry->converterEntry());
    // This may load the library from disk on first use, so a missing file shows up here and not
    // when the encoding was registered.
    void* function = fLinker->NLS_FindSymbolInLibrary(library, symbol);
    if (!function) {
        NLS_ASSERT_LINE(kUnit);
        fStatus = fLinker->GetStatus();
        return nullptr;
    }
    // The symbol must have exactly this function type, as the cast cannot check it. fStatus is not
    // reset on success, so callers judge by the returned pointer.
    return reinterpret_cast<NLS_ConverterFactory>(function)();
}

TEncodingDetector* TEncodingRegistry::CreateEncodingDetector(const char* name)
{
    TEncodingEntry* entry = FindEncodingEntry(name, "");
    if (!entry || !fLinker) {
        NLS_ASSERT_LINE(kUnit);
        if (fLinker)
            fStatus = fLinker->GetStatus();
        return nullptr;
    }
    char library[64], symbol[64];
    copyName(library, entry->library());
    copyName(symbol, entry->detectorEntry());
    // An encoding without a detector is a normal case: null comes back with no assertion line and
    // no change of status.
    if (symbol[0] == '#')
        return nullptr;
    void* function = fLinker->NLS_FindSymbolInLibrary(library, symbol);
    if (!function) {
        NLS_ASSERT_LINE(kUnit);
        fStatus = fLinker->GetStatus();
        return nullptr;
    }
    return reinterpret_cast<TEncodingDetector* (*)()>(function)();
}

// Adds to *count without resetting it, so the caller sets the starting value. Matches beyond
// capacity are counted but not stored: from 0, with capacity 2 and five matches, two are written
// and *count ends at 5. The stored pointers belong to the entries.
void TEncodingRegistry::ApplyCompare(const char* from, const char* to, const char** sources,
                                     const char** targets, unsigned capacity, unsigned* count)
{
    if (!count || !fEncodings)
        return;
    // With two concrete names there is at most one answer, found by the normalising lookup, so
    // aliases are accepted here.
    if (!isWildcard(from) && !isWildcard(to)) {
        if (TEncodingEntry* entry = FindEncodingEntry(from, to)) {
            if (sources && targets && *count < capacity) {
                sources[*count] = entry->source();
                targets[*count] = entry->target();
            }
            ++*count;
        }
        return;
    }
    // With a wildcard the other name is compared as given with the stored names, ignoring case but
    // not resolving aliases. "utf-8" matches the stored "UTF-8", while "latin1" does not match
    // "ISO_8859-1:1987".
    TRegistryEnumeration walk(fEncodings);
    while (TRegistryEntry* e = walk.next()) {
        TEncodingEntry* entry = static_cast<TEncodingEntry*>(e);
        const bool matches = (isWildcard(from) || strcasecmp(entry->source(), from) == 0) &&
                             (isWildcard(to) || strcasecmp(entry->target(), to) == 0);
        if (!matches)
            continue;
        if (sources && targets && *count < capacity) {
            sources[*count] = entry->source();
            targets[*count] = entry->target();
        }
        ++*count;
    }
}

void TEncodingRegistry::ListEncodingConverters(const char* from, const char* to,
                                               const char** sources, const char** targets,
                                               unsigned capacity, unsigned* count)
{
    ApplyCompare(from, to, sources, targets, capacity, count);
}

unsigned TEncodingRegistry::EnumerateEncodingConverters(const char* from, const char* to)
{
    unsigned count = 0;
    // Null arrays and capacity 0 make this a pure count.
    ApplyCompare(from, to, nullptr, nullptr, 0, &count);
    // Without a direct pair, a route in two steps through UCS-2 counts as one: "latin1" to "UTF-8"
    // gives 1 because both halves are in the static list. Wildcards are left out, since they name
    // no single route.
    if (count == 0 && !isWildcard(from) && !isWildcard(to))
        return FindEncodingEntry(from, kUCS2) && FindEncodingEntry(kUCS2, to) ? 1 : 0;
    return count;
}

unsigned TEncodingRegistry::EncodingCount()
{
    return fEncodings ? static_cast<unsigned>(fEncodings->count()) : 0;
}

// Includes the self-aliases made by AddEncoding and the unknown names that NormalizeEncodingName
// has added, so the number can grow through lookups.
unsigned TEncodingRegistry::AliasCount()
{
    return fAliases ? static_cast<unsigned>(fAliases->count()) : 0;
}

// Unlike the static list, this table must end with a record whose entryPoint is null. The linker
// gets the factories first, so that an encoding added below can already be resolved. A failure
// stops the loop and leaves the earlier records registered.
void TEncodingRegistry::RegisterStaticConverters(const NLS_StaticConverterEntry* table)
{
    if (!fLinker)
        return;
    fLinker->RegisterStaticConverters(table);
    if (!table)
        return;
    for (; table->entryPoint; ++table)
        if (!AddEncoding(table->source, table->target, kNLSStaticLibraryName, table->entryPoint,
                         "#", true)) {
            NLS_ASSERT_LINE(kUnit);
            return;
        }
}

// An unknown name gives null; nothing is added, in contrast to NormalizeEncodingName.
const char* TEncodingRegistry::JavaToCanonical(const char* javaName)
{
    TRegistryEntry* e = fJavaToCanonical ? fJavaToCanonical->lookup(javaName, nullptr) : nullptr;
    return e ? static_cast<TAliasEntry*>(e)->canonical() : nullptr;
}

// Uses a table of its own, in whose entries canonical() holds the Java name. The given name is not
// normalised first, so an alias has to be resolved by the caller.
const char* TEncodingRegistry::CanonicalToJava(const char* name)
{
    TRegistryEntry* e = fCanonicalToJava ? fCanonicalToJava->lookup(name, nullptr) : nullptr;
    return e ? static_cast<TAliasEntry*>(e)->canonical() : nullptr;
}
