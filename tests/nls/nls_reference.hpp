// Reference converters the tables are compared with: glibc's iconv, Python's codecs
// (Shift_JIS) and Perl's Encode (Mac Symbol, Mac Dingbats), the last two run as real
// processes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nlstest {

// Which reference checks an encoding, and under what name.
struct Reference {
    enum Kind { Iconv, Python, Perl } kind;
    std::string name;
};

// Decodes each code (its bytes) to one UCS-2 unit; codes that do not give exactly one
// unit from all their bytes are absent.
std::map<std::string, unsigned short> referenceDecode(const Reference& ref,
                                                      const std::vector<std::string>& codes);
// Encodes every BMP unit; units the reference cannot encode are absent.
std::map<unsigned short, std::string> referenceEncode(const Reference& ref);

// glibc's name of UCS-2 in the host's byte order.
extern const char kHostUCS2[];

// Converts all of in with glibc's iconv; throws when it cannot.
std::string iconvAll(const char* to, const char* from, const std::string& in);

// Runs a command and answers its standard output; throws when it fails.
std::string runCommand(const std::string& command);

}  // namespace nlstest
