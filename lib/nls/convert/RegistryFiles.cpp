// Reading the registry files "encreg.txt", "aliasreg.txt" and "javareg.txt": white-space
// separated tokens, a fixed number per record; where a record would begin, a token
// starting with '/' makes the rest of its line a comment.
#include "convert/TEncodingRegistry.h"

#include "NLSMutex.h"
#include "NLSStatus.h"
#include "convert/NLSTrustedFile.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

namespace {
const char kUnit[] = "reg";
const unsigned kTokenSize = 64;  // 63 characters and the terminator

bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int skipWhite(FILE* file)
{
    int c;
    do
        c = std::fgetc(file);
    while (c != EOF && isWhite(c));
    return c;
}

// Reads the token whose first character is c into buf (64 bytes); false when it is
// longer than 63 characters (the rest of it is read and dropped).
bool readToken(FILE* file, int c, char* buf)
{
    unsigned n = 0;
    bool fits = true;
    for (; c != EOF && !isWhite(c); c = std::fgetc(file)) {
        if (n < kTokenSize - 1)
            buf[n++] = static_cast<char>(c);
        else
            fits = false;
    }
    buf[n] = '\0';
    return fits;
}

// Opens directory + name when it may be trusted; null otherwise (an untrusted file
// also prints an assertion line).
FILE* openRegistryFile(const char* directory, const char* name, bool checkTrust)
{
    std::string path;
    try {
        path = std::string(directory) + name;
    } catch (const std::bad_alloc&) {
        NLS_ASSERT_LINE(kUnit);
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), "r");
    if (file && checkTrust && !nls_trust::trustedOpenFile(fileno(file), path.c_str())) {
        NLS_ASSERT_LINE(kUnit);  // writable by others than its owner, or a stranger's
        std::fclose(file);
        return nullptr;
    }
    return file;
}
}  // namespace

bool TEncodingRegistry::ReadRecord(FILE* file, char* const* tokens, unsigned count)
{
    for (;;) {
        int c = skipWhite(file);
        if (c == EOF)
            return false;
        if (c == '/') {
            while (c != EOF && c != '\n')
                c = std::fgetc(file);
            continue;
        }
        bool fits = readToken(file, c, tokens[0]);
        for (unsigned i = 1; i < count; ++i) {
            c = skipWhite(file);
            if (c == EOF)
                return false;  // a cut final record is dropped
            fits = readToken(file, c, tokens[i]) && fits;
        }
        if (fits)
            return true;
        NLS_ASSERT_LINE(kUnit);  // a token longer than 63 characters: skip the record
    }
}

bool TEncodingRegistry::ReadOneEncodingLine(FILE* file, char* source, char* target,
                                            char* library, char* converterEntry,
                                            char* detectorEntry)
{
    char* const tokens[] = {source, target, library, converterEntry, detectorEntry};
    return ReadRecord(file, tokens, 5);
}

bool TEncodingRegistry::ReadOneAliasLine(FILE* file, char* first, char* second)
{
    char* const tokens[] = {first, second};
    return ReadRecord(file, tokens, 2);
}

int TEncodingRegistry::ReadEncodingRegistry(FILE* file)
{
    char source[kTokenSize], target[kTokenSize], library[kTokenSize], entry[kTokenSize],
        detector[kTokenSize];
    while (ReadOneEncodingLine(file, source, target, library, entry, detector)) {
        if (!nls_trust::plainFileName(library) || std::strlen(library) > TDLLLinker::kMaxLibraryName) {
            NLS_ASSERT_LINE(kUnit);  // a library is a plain file name in the converter directory
            continue;
        }
        if (!AddEncoding(source, target, library, entry, detector, false)) {
            NLS_ASSERT_LINE(kUnit);
            return fStatus = NLS_NO_MEMORY;
        }
    }
    return fStatus = NLS_SUCCESS;
}

int TEncodingRegistry::ReadAliasRegistry(FILE* file)
{
    char alias[kTokenSize], canonical[kTokenSize];
    while (ReadOneAliasLine(file, alias, canonical))
        if (!AddAlias(fAliases, alias, canonical)) {
            NLS_ASSERT_LINE(kUnit);
            return fStatus = NLS_NO_MEMORY;
        }
    return fStatus;
}

int TEncodingRegistry::ReadJavaAliasRegistry(FILE* file)
{
    char java[kTokenSize], canonical[kTokenSize];
    while (ReadOneAliasLine(file, java, canonical))
        if (!AddAlias(fJavaToCanonical, java, canonical) ||
            !AddAlias(fCanonicalToJava, canonical, java)) {
            NLS_ASSERT_LINE(kUnit);
            return fStatus = NLS_NO_MEMORY;
        }
    return fStatus;
}

int TEncodingRegistry::Initialize(const char* directory)
{
    NLSMutex lock;
    if (!fEncodings)
        return fStatus;  // construction failed: nothing to read into
    fStatus = NLS_SUCCESS;
    char* copy = new (std::nothrow) char[std::strlen(directory ? directory : "") + 1];
    if (!copy) {
        NLS_ASSERT_LINE(kUnit);
        return fStatus;
    }
    std::strcpy(copy, directory ? directory : "");
    delete[] fDirectory;
    fDirectory = copy;

    struct Step {
        const char* name;
        bool checkTrust;
        int (TEncodingRegistry::*read)(FILE*);
    };
    static const Step steps[] = {
        {"encreg.txt", true, &TEncodingRegistry::ReadEncodingRegistry},
        {"aliasreg.txt", true, &TEncodingRegistry::ReadAliasRegistry},
        {"javareg.txt", false, &TEncodingRegistry::ReadJavaAliasRegistry},
    };
    for (const Step& step : steps) {
        if (fStatus != NLS_SUCCESS)
            break;
        FILE* file = openRegistryFile(fDirectory, step.name, step.checkTrust);
        if (!file)
            break;  // a missing file ends the chain; the status stays 1
        (this->*step.read)(file);
        std::fclose(file);
    }
    return fStatus;
}
