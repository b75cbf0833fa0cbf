// Support of the registry and conversion-interface tests: a private data directory with
// its converter directory "conv30/" (mode 0755), registry files written into it, the
// test converter library copied into it, and a library session over it.
#ifndef NLS_TESTS_REGISTRY_SUPPORT_H
#define NLS_TESTS_REGISTRY_SUPPORT_H

#include "NLSEncoding.h"
#include "testsupport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace nls_registry_test {

class DataDirectory {
public:
    DataDirectory() : fDir("nls-registry"), fRoot(fDir.path())
    {
        chmod(fRoot.c_str(), 0755);
        mkdir(conv().c_str(), 0755);
        chmod(conv().c_str(), 0755);
    }

    const std::string& root() const { return fRoot; }
    std::string conv() const { return fRoot + "/conv30/"; }

    // Writes conv30/name with mode 0644.
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(conv() + name, std::ios::binary) << text;
        chmod((conv() + name).c_str(), 0644);
    }
    // Copies the test converter library into conv30/ as libNAME30.so (mode 0755).
    void installLibrary(const std::string& name = "nlstestconv") const
    {
        const std::string to = conv() + "lib" + name + "30.so";
        std::filesystem::copy_file(NLS_TEST_CONVERTER_LIBRARY, to,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(to.c_str(), 0755);
    }
    static mode_t mode(const std::string& path)
    {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

private:
    zebtest::TempDir fDir;  // removed with all it holds when the object goes
    std::string fRoot;
};

// NLS_EncInitialize over a data directory (or none) with the three modules registered
// when asked; NLS_EncTerminate at the end.
class Session {
public:
    explicit Session(const char* dataDirectory, bool modules = false)
    {
        NLS_EncInitialize(nullptr, dataDirectory);
        if (modules) {
            NLS_RegisterStaticLibrary(_STATICLINK_OLJPN_);
            NLS_RegisterStaticLibrary(_STATICLINK_OLCCK_);
            NLS_RegisterStaticLibrary(_STATICLINK_OLSB_);
        }
    }
    ~Session() { NLS_EncTerminate(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// A directory that certainly has no registry files.
inline const char* emptyDirectory() { return "/nonexistent-nls-data"; }

}  // namespace nls_registry_test

#endif
