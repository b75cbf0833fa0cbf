// Independent references the encoding library's tests compare with: glibc's iconv in
// this process, Python's codecs and Perl's Encode run as real child processes (the
// temporary folders and files handed to them are zebtest's). The helpers throw std::runtime_error when a reference
// cannot be run or cannot convert, which fails the test that asked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nlstest {

// glibc's name of UCS-2 in the host's byte order.
extern const char kHostUCS2[];

// One glibc iconv conversion descriptor, reused for many conversions.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // Converts all of in from the initial state, shift sequences closed; false on any
    // error, with what went wrong in *why when it is given.
    bool convert(const std::string& in, std::string& out, std::string* why = nullptr);

private:
    void* fCd;
    std::string fWhat;
};

// Converts all of in with glibc's iconv; throws when it cannot.
std::string iconvAll(const char* to, const char* from, const std::string& in);

// Runs a reference program (an absolute path; "/usr/bin/env" finds one on PATH) with
// args to its end and answers its standard output; throws, with its standard error,
// when it does not exit with 0 within a few minutes.
std::string runReference(const std::string& program, const std::vector<std::string>& args);

// Runs a shell command line the same way and answers its standard output.
std::string runCommand(const std::string& command);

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

// One line of tests/fixtures/nls/table-differences.txt: where the tables differ from
// the references (encoding, direction "to" or "from", code range, rule), with the
// number of differences it explained.
struct Allowed {
    std::string encoding, direction;
    unsigned long first, last;
    std::string rule;
    int uses = 0;
};

// Reads a differences list; throws when it cannot be read.
std::vector<Allowed> readDifferenceList(const std::string& path);
// Is code (the input bytes as one number, or a unit) of the encoding and direction
// covered by a line? Counts the use.
bool differenceAllowed(std::vector<Allowed>& list, const std::string& encoding,
                       const std::string& direction, unsigned long code);

}  // namespace nlstest
