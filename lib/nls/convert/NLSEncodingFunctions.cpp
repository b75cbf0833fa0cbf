// The NLS_ functions: the library's C interface over EncodingConverter and
// EncondingConverterList.
#include "NLSEncoding.h"

#include "EncodingConverter.h"
#include "detect/EncodingDetection.h"
#include "NLSMutex.h"

#include <cstdlib>
#include <new>

namespace {
const char kUnit[] = "nlsenc";
}

extern "C" {

// Can be called again: a new registry then replaces the current one, which is retired rather than
// deleted. A non-empty dataDirectory wins over the environment variable, and that over the current
// directory; OL_NLS_DATADIRECTORY=/opt/nls leads to "/opt/nls/conv30/".
int NLS_EncInitialize(const MutexImplementation* impl, const char* dataDirectory)
{
    // The mutex implementation must be in place before the registry is made, because reading the
    // registry files takes an NLSMutex.
    if (impl)
        NLSMutex::SetImplementation(impl);
    const char* directory = dataDirectory;
    if (!directory || !*directory) {
        const char* env = std::getenv("OL_NLS_DATADIRECTORY");
        directory = env && *env ? env : nullptr;
    }
    // The directory has to be set first, since initializeEncodingRegistry reads its files from the
    // stored path.
    EncodingConverter::setDataDirectory(directory);
    EncodingConverter::initializeEncodingRegistry();
    return NLS_SUCCESS;
}

// Undoes the initialisation in reverse order: the registry goes while the mutex implementation is
// still installed. Converter handles should be deleted before this call.
int NLS_EncTerminate(void)
{
    EncodingConverter::deleteEncodingRegistry();
    NLSMutex::ReleaseImplementation();
    return NLS_SUCCESS;
}

int NLS_RegisterStaticLibrary(const NLS_StaticConverterEntry* table)
{
    if (!table) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_INVALID_ARGUMENT;
    }
    EncodingConverter::registerStaticLibrary(table);
    return NLS_SUCCESS;
}

int NLS_EncodingConverterExists(const char* from, const char* to)
{
    return EncodingConverter::exists(from, to) ? 1 : 0;
}

// One-shot conversion with a temporary converter. Input that does not fit into dst is lost with
// that converter, so callers who need the rest should use a handle and NLS_ConvertStreamBuffer.
int NLS_ConvertBuffer(const char* from, const char* to, const unsigned char* src, unsigned srcLen,
                      unsigned char* dst, unsigned dstLen, unsigned* written)
{
    if (!from || !to || !src || !dst || !written || !dstLen) {
        if (written)
            *written = 0;
        return NLS_INVALID_ARGUMENT;
    }
    EncodingConverter* converter = new (std::nothrow) EncodingConverter(from, to);
    if (!converter) {
        *written = 0;
        return NLS_NO_CONVERTER;
    }
    *written = converter->convert(src, srcLen, dst, dstLen);
    // The status lives in the converter and must be read before the delete. When no route was
    // found, convert has already replaced the constructor's status with NLS_NO_CONVERTER.
    const int status = converter->status();
    delete converter;
    return status;
}

// On success the caller owns the handle and ends it with NLS_DeleteEncodingConverter.
int NLS_NewEncodingConverter(const char* from, const char* to, EncodingConverter** out)
{
    // Cleared before the other checks, so each failure leaves a null handle if out was given.
    if (out)
        *out = nullptr;
    if (!from || !to || !out)
        return NLS_INVALID_ARGUMENT;
    EncodingConverter* converter = new (std::nothrow) EncodingConverter(from, to);
    if (!converter)
        return NLS_NO_MEMORY;
    const int status = converter->status();
    // The object exists even when no converter was found; it is deleted here so that a handle
    // given out always has a working status at the start.
    if (status != NLS_SUCCESS) {
        delete converter;
        return status;
    }
    *out = converter;
    return NLS_SUCCESS;
}

int NLS_DeleteEncodingConverter(EncodingConverter* handle)
{
    if (!handle)
        return NLS_INVALID_ARGUMENT;
    delete handle;
    return NLS_SUCCESS;
}

// Each call converts only src and overwrites the stored remainder. Drain it with
// NLS_ConverterGetOverflow before passing the next block, or the unread bytes of this one are
// gone.
int NLS_ConvertStreamBuffer(EncodingConverter* handle, const unsigned char* src, unsigned srcLen,
                            unsigned char* dst, unsigned dstLen, unsigned* written)
{
    if (!handle || !written)
        return NLS_INVALID_ARGUMENT;
    *written = handle->convert(src, srcLen, dst, dstLen);
    return handle->status();
}

// Multiplies the unread input bytes by 7 without converting anything: 3 bytes left give 21. A
// result of 0 means nothing is pending.
int NLS_GetConversionOverflowSize(EncodingConverter* handle, unsigned* size)
{
    if (!handle || !size)
        return NLS_INVALID_ARGUMENT;
    *size = 7 * handle->remainderSize();
    return NLS_SUCCESS;
}

// Converts pending input into dst and keeps what still does not fit, so it can be repeated until
// NLS_GetConversionOverflowSize gives 0. A null or empty dst yields NLS_INVALID_ARGUMENT with 0
// written.
int NLS_ConverterGetOverflow(EncodingConverter* handle, unsigned char* dst, unsigned dstLen,
                             unsigned* written)
{
    if (!handle || !written)
        return NLS_INVALID_ARGUMENT;
    *written = handle->nextBuffer(dst, dstLen);
    return handle->status();
}

int NLS_ResetEncodingConverter(EncodingConverter* handle)
{
    if (!handle)
        return NLS_INVALID_ARGUMENT;
    handle->reset();
    return NLS_SUCCESS;
}

int NLS_GetConversionRemSize(EncodingConverter* handle, unsigned* size)
{
    if (!handle || !size)
        return NLS_INVALID_ARGUMENT;
    *size = handle->leftoverSize();
    return NLS_SUCCESS;
}

int NLS_GetConversionRem(EncodingConverter* handle, unsigned char* buf, unsigned len,
                         unsigned* copied)
{
    if (!handle || !copied)
        return NLS_INVALID_ARGUMENT;
    *copied = handle->leftover(buf, len);
    return handle->status();
}

// Null patterns are accepted and match any name. Only a failed allocation of the list object is
// reported here; a list that could not be filled is still returned and counts 0 entries.
int NLS_NewEncodingConverterEnumeration(const char* fromPattern, const char* toPattern,
                                        EncondingConverterList** out)
{
    if (!out)
        return NLS_INVALID_ARGUMENT;
    *out = new (std::nothrow) EncondingConverterList(fromPattern, toPattern);
    if (!*out) {
        NLS_ASSERT_LINE(kUnit);
        return NLS_ENUMERATION_FAILED;
    }
    return NLS_SUCCESS;
}

int NLS_DeleteEncodingConverterEnumeration(EncondingConverterList* list)
{
    if (!list)
        return NLS_INVALID_ARGUMENT;
    delete list;
    return NLS_SUCCESS;
}

int NLS_CountEncodingConverters(EncondingConverterList* list, unsigned* count)
{
    if (!list || !count)
        return NLS_INVALID_ARGUMENT;
    *count = list->count();
    return NLS_SUCCESS;
}

// from and to must each hold 64 bytes, because the names are copied with zero padding. Unlike the
// list's own index(), null buffers are refused.
int NLS_GetEncodingConverterListItem(EncondingConverterList* list, unsigned index, char* from,
                                     char* to)
{
    if (!list || !from || !to)
        return NLS_INVALID_ARGUMENT;
    list->index(index, from, to);
    return list->status() == NLS_SUCCESS ? NLS_SUCCESS : NLS_INVALID_ARGUMENT;
}

// A result of 0 can also mean that no converter exists for the pair.
unsigned NLS_GetResultBufferSize(const unsigned char* src, unsigned len, const char* from,
                                 const char* to)
{
    return EncodingConverter::resultBufferSize(src, len, from, to);
}

const char* NLS_GetNormalizedEncodingName(const char* name)
{
    return EncodingConverter::normalizedEncodingName(name);
}

const char* NLS_GetEncodingNameFromJava(const char* javaName)
{
    return EncodingConverter::normalizedJavaName(javaName);
}

const char* NLS_GetJavaEncodingName(const char* name)
{
    return EncodingConverter::javaEncodingName(name);
}

// Runs a Japanese detector and a UTF-8 detector and reports at most one result, so a single entry
// in results is enough.
int NLS_DetectEncodingForBuffer(const char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* results,
                                unsigned, unsigned* count)
{
    if (!buf || !results || !count) {
        if (count)
            *count = 0;
        return NLS_INVALID_ARGUMENT;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buf);
    // The Japanese detector takes a signed length, so a larger buffer is examined only up to
    // 0x7FFFFFFF bytes; the UTF-8 detector gets the full len.
    const int signedLen = len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len);
    const short csid = static_cast<short>(detect_JCSID(261, bytes, signedLen));
    // Works on a copy, so results[0] stays as the caller left it when nothing is detected.
    _NLS_AUTO_DETECT_RESULT utf8 = results[0];
    AutoDetect_UTF8(bytes, len, &utf8);
    const char* name = nullptr;
    unsigned score = 1;
    // UTF-8 is preferred whenever it found no invalid sequence and has a positive score: score 3
    // with csid 260 gives "UTF-8" with 3. With score 0 the same csid gives "Shift_JIS" with the
    // fixed score 1.
    if (utf8.invalid == 0 && utf8.score > 0) {
        name = "UTF-8";
        score = utf8.score;
    } else if (csid == 260) {
        name = "Shift_JIS";
    } else if (csid == 261) {
        name = "Extended_UNIX_Code_Packed_Format_for_Japanese";
    } else if (csid == 515) {
        name = "ISO-2022-JP";
    }
    if (!name) {
        *count = 0;
        return NLS_NOT_DETECTED;
    }
    results[0].encoding = name;
    results[0].score = score;
    results[0].invalid = 0;
    *count = 1;
    return NLS_SUCCESS;
}

int NLS_DetectEncodingForUCS2(const char*, unsigned, _NLS_AUTO_DETECT_RESULT* results, unsigned,
                              unsigned* count)
{
    if (!results || !count)
        return NLS_INVALID_ARGUMENT;
    results[0].encoding = "ISO_8859-1:1987";
    results[0].score = 1;
    results[0].invalid = 0;
    *count = 1;
    return NLS_SUCCESS;
}

}  // extern "C"
