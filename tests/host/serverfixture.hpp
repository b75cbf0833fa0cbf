// Shared pieces of the olhttpd tests.
#pragma once

#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hosttest {

// Builds the obj.conf text that loads the test plug-in and counts whole lines in a text, for tests
// that start a server.
inline std::string pluginPath() { return zebtest::libraryPath("libzeb_host_testplugin.so"); }

// obj.conf loading the test plug-in, with extra Init lines, default-object NameTrans
// lines and objects.
inline std::string pluginObjConf(const std::string &inits, const std::string &nameTrans,
                                 const std::string &objects)
{
    // Order matters: load-modules comes before the Init lines that call its functions, and the
    // caller's NameTrans lines come before the document root.
    return "Init fn=\"load-modules\" shlib=\"" + pluginPath() +
           "\" funcs=\"tp_init,tp_init_fail,tp_echo,tp_fail,tp_unsized,tp_slow,tp_held,tp_frame\"\n" +
           inits + "<Object name=\"default\">\n" + nameTrans +
           "NameTrans fn=\"document-root\" root=\"@DOCS@\"\n"
           "PathCheck fn=\"unix-uri-clean\"\n"
           "ObjectType fn=\"type-by-extension\"\n"
           "Service fn=\"send-file\"\n"
           "</Object>\n" +
           objects;
}

inline int countLines(const std::string &text, const std::string &line)
{
    int n = 0;
    size_t pos = 0;
    while ((pos = text.find(line + "\n", pos)) != std::string::npos) {
        // Counts only matches that fill a line: for "ab" in "xab\nab\n" the match at 1 follows an
        // 'x' and is skipped, the one at 4 counts.
        if (pos == 0 || text[pos - 1] == '\n')
            ++n;
        pos += line.size() + 1;
    }
    return n;
}

} // namespace hosttest
