// EncodingConverter: converters for pairs of named encodings, and the library's static
// services over the global registry.
#include "EncodingConverter.h"

#include "NLSEncoding.h"
#include "NLSStatus.h"
#include "TEncodingConverter.h"
#include "convert/TEncodingRegistry.h"
#include "convert/TTwoStageConverter.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
const char kUnit[] = "enconv";
const char kUCS2[] = "ISO-10646-UCS-2";

// Registries replaced by a repeated initialisation: converters made from them may still
// be alive, so they are kept until the library is terminated.
std::vector<TEncodingRegistry*>& retiredRegistries()
{
    // A function-local static is constructed on first use, so the list is ready even when another
    // file's static initialiser gets here first.
    static std::vector<TEncodingRegistry*> retired;
    return retired;
}
}  // namespace

TEncodingRegistry* EncodingConverter::fgRegistry = nullptr;
char* EncodingConverter::fgConverterPath = nullptr;
const char EncodingConverter::kDefaultConverterPath[] = "conv30/";

// Lazy start with the default mutex and directory. Only a null fgRegistry triggers it: a registry
// that exists but failed to read its files is kept and not tried again here. Callers still test
// fgRegistry afterwards, because allocation can fail.
void EncodingConverter::ensureInitialized()
{
    if (!fgRegistry)
        NLS_EncInitialize(nullptr, nullptr);
}

// Looks for a direct converter first and, failing that, joins two converters through UCS-2. The
// constructor cannot return an error, so the outcome is left in fStatus, and fConverter stays null
// on each failure path.
EncodingConverter::EncodingConverter(const char* from, const char* to)
    : fStatus(NLS_SUCCESS), fSourceName(nullptr), fTargetName(nullptr), fLeftoverSize(0),
      fLeftoverCapacity(0), fLeftover(nullptr), fRemainderSize(0), fRemainderCapacity(0),
      fRemainder(nullptr), fConverter(nullptr)
{
    // The names are normalised before fgRegistry is read, because normalising a non-null name
    // creates the registry when there is none yet.
    fSourceName = normalizedEncodingName(from);
    fTargetName = normalizedEncodingName(to);
    TEncodingRegistry* registry = fgRegistry;
    if (registry)
        fConverter = registry->CreateEncodingConverter(fSourceName, fTargetName);
    // No direct converter: both halves must be registered, source to UCS-2 and UCS-2 to target.
    // For example, Shift_JIS to UTF-8 can be served by Shift_JIS to UCS-2 followed by UCS-2 to
    // UTF-8. With one half missing, the code falls through to NLS_NO_ROUTE.
    if (registry && !fConverter) {
        TEncodingEntry* toUnicode = registry->FindEncodingEntry(fSourceName, kUCS2);
        TEncodingEntry* fromUnicode = registry->FindEncodingEntry(kUCS2, fTargetName);
        if (toUnicode && fromUnicode) {
            TEncodingConverter* first = registry->CreateEncodingConverter(toUnicode);
            if (!first) {
                NLS_ASSERT_LINE(kUnit);
                fStatus = NLS_FIRST_STAGE_FAILED;
                return;
            }
            TEncodingConverter* second = registry->CreateEncodingConverter(fromUnicode);
            if (!second) {
                NLS_ASSERT_LINE(kUnit);
                // The first stage has no other owner yet, so it must be released before leaving.
                first->ReleaseEncodingConverter();
                fStatus = NLS_SECOND_STAGE_FAILED;
                return;
            }
            fConverter = new (std::nothrow) TTwoStageConverter(fSourceName, fTargetName, first, second);
            // Without the joining object both stages are still held here and both are released.
            // Once it exists, only fConverter is kept, and the destructor releases that alone.
            if (!fConverter) {
                NLS_ASSERT_LINE(kUnit);
                first->ReleaseEncodingConverter();
                second->ReleaseEncodingConverter();
                fStatus = NLS_NO_ROUTE;
                return;
            }
        }
    }
    if (!fConverter) {
        NLS_ASSERT_LINE(kUnit);
        fStatus = NLS_NO_ROUTE;
        return;
    }
    // A converter can exist and still report an error of its own; NLS_NewEncodingConverter then
    // deletes this object and returns that status.
    fStatus = fConverter->GetStatus();
}

// The converter is given back through ReleaseEncodingConverter, not delete; the two buffers come
// from malloc and therefore go to free.
EncodingConverter::~EncodingConverter()
{
    if (fConverter)
        fConverter->ReleaseEncodingConverter();
    std::free(fLeftover);
    std::free(fRemainder);
}

// Converts src alone and keeps the bytes that were not consumed as the new remainder, which
// replaces the previous one. With srcLen 10 and 7 bytes consumed, the last 3 are stored for
// nextBuffer. An earlier remainder is not put in front of src, so it has to be drained before new
// input is passed.
unsigned EncodingConverter::convert(const unsigned char* src, unsigned srcLen, unsigned char* dst,
                                    unsigned dstCap)
{
    if (!fConverter) {
        fStatus = NLS_NO_CONVERTER;
        return 0;
    }
    unsigned written = 0, consumed = 0;
    fStatus = fConverter->Convert(dst, &written, dstCap, src, srcLen, &consumed);
    // Keeps the subtraction below from wrapping round to a huge unsigned tail.
    if (consumed > srcLen)
        consumed = srcLen;
    const unsigned tail = srcLen - consumed;
    if (tail != 0) {
        if (fRemainder && fRemainderCapacity > tail) {
            std::memmove(fRemainder, src + consumed, tail);  // src may be the buffer itself
        } else {
            // src may point into fRemainder when called from nextBuffer, so the tail is copied to
            // the new block before the old one is freed. Reversing these steps would read freed
            // memory.
            unsigned char* fresh = static_cast<unsigned char*>(std::malloc(tail));
            if (!fresh) {
                NLS_ASSERT_LINE(kUnit);
                // The unread tail cannot be kept, so it is dropped and NLS_NO_MEMORY replaces the
                // converter's status. The bytes already written to dst are still counted in the
                // result.
                fRemainderSize = 0;
                fStatus = NLS_NO_MEMORY;
                return written;
            }
            std::memcpy(fresh, src + consumed, tail);
            std::free(fRemainder);
            fRemainder = fresh;
            fRemainderCapacity = tail;
        }
    }
    // With nothing left over the size becomes 0 but the buffer stays allocated for later calls.
    fRemainderSize = tail;
    return written;
}

// Continues with the bytes the last convert left unread. The remainder is both input and
// destination here, which convert allows for. A null or zero-sized dst is refused before anything
// is touched, so the remainder survives the mistake.
unsigned EncodingConverter::nextBuffer(unsigned char* dst, unsigned dstCap)
{
    if (!dst || !dstCap) {
        fStatus = NLS_INVALID_ARGUMENT;
        return 0;
    }
    return convert(fRemainder, fRemainderSize, dst, dstCap);
}

// Forgets pending bytes and the converter's own state so that an unrelated text can follow. The
// buffers keep their capacity.
void EncodingConverter::reset()
{
    fLeftoverSize = 0;
    fRemainderSize = 0;
    if (fConverter)
        fConverter->Reset();
    fStatus = NLS_SUCCESS;
}

unsigned EncodingConverter::remainderSize()
{
    fStatus = NLS_SUCCESS;
    return fRemainderSize;
}

unsigned EncodingConverter::leftoverSize()
{
    fStatus = NLS_SUCCESS;
    return fLeftoverSize <= fLeftoverCapacity ? fLeftoverSize : 0;
}

unsigned EncodingConverter::leftover(unsigned char* buf, unsigned len)
{
    const unsigned size = fLeftoverSize;
    const unsigned n = size < len ? size : len;
    if (n && buf)
        std::memcpy(buf, fLeftover, n);
    fLeftoverSize = 0;
    fStatus = size <= len ? NLS_SUCCESS : NLS_PARTIAL;
    return size <= len ? size : len;
}

// Initialises explicitly because normalizedEncodingName returns "*" for a null name without
// creating the registry; with two null names nothing else would create it.
bool EncodingConverter::exists(const char* from, const char* to)
{
    ensureInitialized();
    return fgRegistry && fgRegistry->EnumerateEncodingConverters(normalizedEncodingName(from),
                                                                  normalizedEncodingName(to)) > 0;
}

// Builds a complete converter only to ask it for the size, then deletes it, so repeated calls are
// costly. The result is 0 when no converter could be made.
unsigned EncodingConverter::resultBufferSize(const unsigned char* src, unsigned len,
                                             const char* from, const char* to)
{
    ensureInitialized();
    EncodingConverter* temporary = new (std::nothrow) EncodingConverter(from, to);
    unsigned size = 0;
    if (temporary && temporary->fConverter)
        temporary->fConverter->TargetBufferSize(src, len, &size);
    delete temporary;
    return size;
}

// Null means "any" and becomes the pattern "*"; without a registry the answer is an empty name,
// not null, so callers may look at its first character.
const char* EncodingConverter::normalizedEncodingName(const char* name)
{
    if (!name)
        return "*";
    ensureInitialized();
    return fgRegistry ? fgRegistry->NormalizeEncodingName(name) : "";
}

const char* EncodingConverter::normalizedJavaName(const char* javaName)
{
    if (!javaName)
        return "*";
    ensureInitialized();
    return fgRegistry ? fgRegistry->JavaToCanonical(javaName) : nullptr;
}

const char* EncodingConverter::javaEncodingName(const char* name)
{
    if (!name)
        return "*";
    ensureInitialized();
    return fgRegistry ? fgRegistry->CanonicalToJava(name) : nullptr;
}

// Falls back to the current directory when no path was set. Can return null when memory runs out,
// and the pointer is valid only until the next setDataDirectory.
const char* EncodingConverter::getDataDirectory()
{
    if (!fgConverterPath)
        setDataDirectory(nullptr);
    return fgConverterPath;
}

const char* EncodingConverter::setDataDirectory(const char* dir)
{
    // The old path is freed before dir is read, so dir must not point into a string obtained from
    // getDataDirectory.
    std::free(fgConverterPath);
    fgConverterPath = nullptr;
    // An empty dir is treated like null. The base therefore has at least one character, which the
    // look at its last character below relies on.
    const char* base = dir && *dir ? dir : ".";
    const size_t length = std::strlen(base);
    const bool slash = base[length - 1] == '/';
    // Room for the base, a possible slash, and the subdirectory with its terminator. "/opt/x"
    // needs 6 + 1 + 8 = 15 bytes for "/opt/x/conv30/"; when the base already ends in a slash, one
    // byte stays unused.
    char* path = static_cast<char*>(std::malloc(length + 1 + sizeof kDefaultConverterPath));
    if (!path) {
        NLS_ASSERT_LINE(kUnit);
        return nullptr;
    }
    std::memcpy(path, base, length);
    std::strcpy(path + length, slash ? "" : "/");
    std::strcat(path, kDefaultConverterPath);
    fgConverterPath = path;
    return fgConverterPath;
}

TEncodingRegistry* EncodingConverter::getEncodingRegistry() { return fgRegistry; }

int EncodingConverter::initializeEncodingRegistry()
{
    TEncodingRegistry* registry = new (std::nothrow) TEncodingRegistry();
    if (!registry) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_NO_MEMORY;
    }
    // The old registry is put on the retired list before the pointer is replaced. If the list
    // cannot grow, the new registry is deleted and the old one remains current, so neither is
    // lost.
    if (fgRegistry) {
        try {
            retiredRegistries().push_back(fgRegistry);
        } catch (const std::bad_alloc&) {
            NLS_ASSERT_LINE(kUnit);  // cannot keep it: it stays in use instead
            delete registry;
            return NLS_NO_MEMORY;
        }
    }
    fgRegistry = registry;
    // A registry whose construction failed has no tables: it answers no converter and
    // no alias, and there is nothing to read its files into.
    if (registry->GetStatus() != NLS_SUCCESS)
        return registry->GetStatus();
    return registry->Initialize(getDataDirectory());
}

// Deletes the current registry and the retired ones, so converters made from them must be gone
// first. fgRegistry becomes null, and a later call that needs a registry starts a new one.
void EncodingConverter::deleteEncodingRegistry()
{
    delete fgRegistry;
    fgRegistry = nullptr;
    for (TEncodingRegistry* old : retiredRegistries())
        delete old;
    retiredRegistries().clear();
}

// The table goes to the registry that is current at the time of the call.
void EncodingConverter::registerStaticLibrary(const NLS_StaticConverterEntry* table)
{
    ensureInitialized();
    if (fgRegistry)
        fgRegistry->RegisterStaticConverters(table);
}

// Counts 16-bit units before the zero unit, so a surrogate pair counts as 2. Null gives 0.
unsigned EncodingConverter::unicodeStringLength(const unsigned short* s)
{
    unsigned n = 0;
    while (s && s[n])
        ++n;
    return n;
}

// NLS_DetectEncodingForBuffer reports 515 as ISO-2022-JP and 260 as Shift_JIS, so the first pair
// leads from one to the other. Ids without an entry give 0.
int EncodingConverter::intermidiateCSIDForUnicodeConversion(short csid)
{
    return csid == 515 ? 260 : csid == 525 ? 1292 : 0;
}
