/* The conversion interface of the encoding library for callers that hold converters and
 * lists as opaque handles: library start and stop, module registration, conversion,
 * enumeration, encoding names and detection. Plain functions with C linkage; each
 * answers a status of NLSStatus.h unless it says otherwise.
 *
 * Converters, lists and the names they answer borrow from the library's registry:
 * destroy them before NLS_EncTerminate. Start, stop and register modules from one
 * thread; use each handle from one thread at a time. */
#ifndef NLS_NLSENCODING_H
#define NLS_NLSENCODING_H

#include "NLSAutoDetectResult.h"
#include "NLSConverterModules.h"
#include "NLSStatus.h"

#ifdef __cplusplus
class EncodingConverter;
class EncondingConverterList;
struct MutexImplementation;
extern "C" {
#else
typedef struct EncodingConverter EncodingConverter;
typedef struct EncondingConverterList EncondingConverterList;
typedef struct MutexImplementation MutexImplementation;
#endif

/* Installs a copy of impl when given; the converter directory becomes dataDirectory, else
 * $OL_NLS_DATADIRECTORY, else ".", followed by "/conv30/"; builds the registry and reads
 * its files. Always 1. */
int NLS_EncInitialize(const MutexImplementation* impl, const char* dataDirectory);
int NLS_EncTerminate(void);
int NLS_RegisterStaticLibrary(const NLS_StaticConverterEntry* table);
int NLS_EncodingConverterExists(const char* from, const char* to);  /* 1 or 0 */
int NLS_ConvertBuffer(const char* from, const char* to, const unsigned char* src, unsigned srcLen,
                      unsigned char* dst, unsigned dstLen, unsigned* written);
int NLS_NewEncodingConverter(const char* from, const char* to, EncodingConverter** out);
int NLS_DeleteEncodingConverter(EncodingConverter* handle);
int NLS_ConvertStreamBuffer(EncodingConverter* handle, const unsigned char* src, unsigned srcLen,
                            unsigned char* dst, unsigned dstLen, unsigned* written);
int NLS_GetConversionOverflowSize(EncodingConverter* handle, unsigned* size);
int NLS_ConverterGetOverflow(EncodingConverter* handle, unsigned char* dst, unsigned dstLen,
                             unsigned* written);
int NLS_ResetEncodingConverter(EncodingConverter* handle);
int NLS_GetConversionRemSize(EncodingConverter* handle, unsigned* size);
int NLS_GetConversionRem(EncodingConverter* handle, unsigned char* buf, unsigned len,
                         unsigned* copied);
int NLS_NewEncodingConverterEnumeration(const char* fromPattern, const char* toPattern,
                                        EncondingConverterList** out);
int NLS_DeleteEncodingConverterEnumeration(EncondingConverterList* list);
int NLS_CountEncodingConverters(EncondingConverterList* list, unsigned* count);
/* from and to need 64 bytes each. */
int NLS_GetEncodingConverterListItem(EncondingConverterList* list, unsigned index, char* from,
                                     char* to);
/* The output size a conversion of src needs (0 when there is no converter). */
unsigned NLS_GetResultBufferSize(const unsigned char* src, unsigned len, const char* from,
                                 const char* to);
/* Name services: "*" for a null name; the Java ones answer null when javareg.txt has no
 * entry. */
const char* NLS_GetNormalizedEncodingName(const char* name);
const char* NLS_GetEncodingNameFromJava(const char* javaName);
const char* NLS_GetJavaEncodingName(const char* name);
/* One result (results needs room for one; max is not consulted). */
int NLS_DetectEncodingForBuffer(const char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* results,
                                unsigned max, unsigned* count);
int NLS_DetectEncodingForUCS2(const char* buf, unsigned len, _NLS_AUTO_DETECT_RESULT* results,
                              unsigned max, unsigned* count);

#ifdef __cplusplus
}
#endif

#endif
