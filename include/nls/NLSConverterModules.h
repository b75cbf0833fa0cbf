// Converter modules: the records of a module table, the three built-in module tables
// (single-byte, Japanese, Chinese/Korean) with the words that hold their addresses, and
// the factory functions of every built-in converter and detector. All with C linkage.
//
// A host registers a module by passing its word's value to NLS_RegisterStaticLibrary:
//     NLS_RegisterStaticLibrary(_STATICLINK_OLJPN_);
#ifndef NLS_NLSCONVERTERMODULES_H
#define NLS_NLSCONVERTERMODULES_H

#ifdef __cplusplus
class TEncodingConverter;
class TEncodingDetector;
extern "C" {
#else
typedef struct TEncodingConverter TEncodingConverter;
typedef struct TEncodingDetector TEncodingDetector;
#endif

// A factory: takes nothing, answers a new converter or null when it cannot be allocated.
typedef TEncodingConverter* (*NLS_ConverterFactory)(void);

// One record of a module table. A table ends with a record whose names and factory are
// null; readers stop at the first record whose entry-point name is null.
typedef struct NLS_StaticConverterEntry {
    const char* source;      // source encoding name
    const char* target;      // target encoding name
    const char* entryPoint;  // the name under which the factory is found
    NLS_ConverterFactory factory;
} NLS_StaticConverterEntry;

extern const NLS_StaticConverterEntry _EXPORT_STATICLINK_OLSB_[];   // 20 records and the end
extern const NLS_StaticConverterEntry _EXPORT_STATICLINK_OLJPN_[];  // 6 records and the end
extern const NLS_StaticConverterEntry _EXPORT_STATICLINK_OLCCK_[];  // 8 records and the end

extern const NLS_StaticConverterEntry* _STATICLINK_OLSB_;
extern const NLS_StaticConverterEntry* _STATICLINK_OLJPN_;
extern const NLS_StaticConverterEntry* _STATICLINK_OLCCK_;

// Built-in group: the converters of the registry's own table and the UTF-8 detector.
TEncodingConverter* NEWLATIN1TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN1ENCODINGCONVERTER(void);
TEncodingConverter* NEWMACROMANTOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOMACROMANENCODINGCONVERTER(void);
TEncodingConverter* NEWUTF8TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOUTF8ENCODINGCONVERTER(void);
TEncodingConverter* NEWUCS4TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOUCS4ENCODINGCONVERTER(void);
TEncodingConverter* NEWEUCSTOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOEUCSENCODINGCONVERTER(void);
TEncodingConverter* NEWUTF7TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOUTF7ENCODINGCONVERTER(void);
TEncodingConverter* NEWMODIFIEDUTF7TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOMODIFIEDUTF7ENCODINGCONVERTER(void);
TEncodingDetector* NEWUTF8ENCODINGDETECTOR(void);

// Japanese module.
TEncodingConverter* NEWSJISTOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOSJISENCODINGCONVERTER(void);
TEncodingConverter* NEWEUCJPTOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOEUCJPENCODINGCONVERTER(void);
TEncodingConverter* NEWISO2022JPTOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOISO2022JPENCODINGCONVERTER(void);
TEncodingDetector* NEWSHIFTJISDETECTOR(void);
TEncodingDetector* NEWEUCJPDETECTOR(void);
TEncodingDetector* NEWJISDETECTOR(void);

// Chinese and Korean module.
TEncodingConverter* NEWBIG5TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOBIG5ENCODINGCONVERTER(void);
TEncodingConverter* NEWGB23121TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOGB23121ENCODINGCONVERTER(void);
TEncodingConverter* NEWCNS116431TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOCNS116431ENCODINGCONVERTER(void);
TEncodingConverter* NEWKSC5601TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOKSC5601ENCODINGCONVERTER(void);

// Single-byte module (the digit after LATIN is the part number of ISO 8859).
TEncodingConverter* NEWLATIN2TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN2ENCODINGCONVERTER(void);
TEncodingConverter* NEWLATIN3TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN3ENCODINGCONVERTER(void);
TEncodingConverter* NEWLATIN4TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN4ENCODINGCONVERTER(void);
TEncodingConverter* NEWLATIN5TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN5ENCODINGCONVERTER(void);
TEncodingConverter* NEWLATIN6TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN6ENCODINGCONVERTER(void);
TEncodingConverter* NEWLATIN7TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN7ENCODINGCONVERTER(void);
TEncodingConverter* NEWLATIN8TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN8ENCODINGCONVERTER(void);
TEncodingConverter* NEWLATIN9TOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOLATIN9ENCODINGCONVERTER(void);
TEncodingConverter* NEWDINGBATTOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETODINGBATENCODINGCONVERTER(void);
TEncodingConverter* NEWSYMBOLTOUNICODEENCODINGCONVERTER(void);
TEncodingConverter* NEWUNICODETOSYMBOLENCODINGCONVERTER(void);

#ifdef __cplusplus
}
#endif

#endif
