// A server installation as the gateway's installer (zebsetup) finds it: the folders zeb/
// and zeb/NameService, https-admserv/ and setup/ with a package record, and a stub of the
// index program that records its arguments, one call a line, in bin/https/perl/calls.
#ifndef ZEB_TESTS_INSTALLER_ZEBSETUP_ROOT_HPP
#define ZEB_TESTS_INSTALLER_ZEBSETUP_ROOT_HPP

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "test_util.hpp"

namespace insttest {

// The package record before the gateway is installed: the server core only.
inline const char* const PKG_BEFORE = "1:0:0:0:0:0:0:0:";

inline void buildZebsetupRoot(const std::string& root, bool admserv, bool setup = true)
{
    for (const char* d : {"", "/zeb", "/zeb/NameService", "/bin", "/bin/https", "/bin/https/perl"})
        ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0) << d;
    if (admserv) {
        ASSERT_EQ(mkdir((root + "/https-admserv").c_str(), 0755), 0);
    }
    if (setup) {
        ASSERT_EQ(mkdir((root + "/setup").c_str(), 0755), 0);
        writeFile(root + "/setup/installed.pkg", PKG_BEFORE);
    }
    writeFile(root + "/bin/https/perl/perl",
              "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/calls\"\necho >> \"$(dirname \"$0\")/calls\"\n");
    chmod((root + "/bin/https/perl/perl").c_str(), 0755);
}

} // namespace insttest

#endif
