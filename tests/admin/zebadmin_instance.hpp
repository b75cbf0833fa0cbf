// One server instance with its obj.conf, and zebadmin run against it as a CGI process.
#pragma once

#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace admintest {

// The blank in the path means that runs with the default root also cover a value containing a
// space.
inline const std::string kLibRoot = "/opt/server root";

inline std::string fixture(const std::string &name)
{
    return zebtest::readFile(std::string(ZEB_ADMIN_FIXTURES) + "/" + name);
}

// The instance's obj.conf with the gateway off, and with it on for that library root.
inline std::string off_conf() { return fixture("obj.conf"); }

// lib_root goes in as it stands, without escaping. For a root with quotes or backslashes the
// result would differ from the escaped text zebadmin writes, so such a root has to be checked by
// parsing the file.
inline std::string on_conf(const std::string &lib_root = kLibRoot)
{
    std::string text = fixture("obj-on.conf");
    const std::string mark = "@PELLMAR_ROOT@";
    // The fixture must contain the mark: without it find gives npos and replace throws
    // std::out_of_range. Only the first mark is replaced.
    text.replace(text.find(mark), mark.size(), lib_root);
    return text;
}

// A final newline ends the last line and does not start an empty one: "a\nb\n" gives "a" and "b",
// while "a\n\nb" gives "a", "" and "b". Empty text gives no lines.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // Without a further newline nl is npos, and substr cuts the oversized count down to the
        // rest of the text.
        out.push_back(text.substr(pos, nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

// The children inherit the test's environment; the cases set exactly what they need.
class CgiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *v : {"PELLMAR_ROOT", "REQUEST_METHOD", "CONTENT_LENGTH", "ADM_SERVER_ROOT", "ADM_SERVER_ID",
                              "SERVER_ID", "ADM_TEMPLATE_DIR", "ADM_CHANGE_LOG", "SCRIPT_NAME"})
            unsetenv(v);
    }
};

// A temporary server root for one instance. The folder https-test has to match ADM_SERVER_ID=test
// in options(). No obj.conf exists until set_obj_conf is called, which the case of a missing file
// relies on.
class Instance {
public:
    Instance()
        : dir_("zebadmin")
    {
        zebtest::makeDirs(dir_.file("https-test/config"));
        zebtest::makeDirs(dir_.file("https-test/logs"));
    }
    const std::string &root() const { return dir_.path(); }
    std::string config_dir() const { return dir_.file("https-test/config"); }
    std::string obj_conf_path() const { return config_dir() + "/obj.conf"; }
    std::string obj_conf() const { return zebtest::readFile(obj_conf_path()); }
    void set_obj_conf(const std::string &text) { zebtest::writeFile(obj_conf_path(), text); }
    std::string change_log_path() const { return dir_.file("https-test/logs/changes"); }
    std::string change_log() const { return zebtest::readFile(change_log_path()); }

    // The options of a zebadmin run. method nullptr: no REQUEST_METHOD; lib_root nullptr:
    // no PELLMAR_ROOT; extra_env replaces or adds variables.
    zebtest::Process::Options options(const char *method, const std::string &body,
                                      const char *lib_root = kLibRoot.c_str(),
                                      const std::vector<std::string> &extra_env = {}) const
    {
        zebtest::Process::Options o;
        // CONTENT_LENGTH follows from the body, so "ZEBEnabled=1" gives 12. A case that needs a
        // wrong length overrides it through extra_env.
        o.env = {"ADM_SERVER_ROOT=" + dir_.path(), "ADM_SERVER_ID=test",
                 std::string("ADM_TEMPLATE_DIR=") + ZEB_ADMIN_TEMPLATES,
                 "CONTENT_LENGTH=" + std::to_string(body.size()), "SCRIPT_NAME=/admin/zebadmin"};
        if (method)
            o.env.push_back(std::string("REQUEST_METHOD=") + method);
        if (lib_root)
            o.env.push_back(std::string("PELLMAR_ROOT=") + lib_root);
        for (auto &e : extra_env) {
            // The name keeps its '=', so that only the same variable matches and not a longer name
            // with the same beginning. An entry must therefore contain '=': without one the name
            // would be empty and match every variable set so far.
            std::string name = e.substr(0, e.find('=') + 1);
            for (auto it = o.env.begin(); it != o.env.end();)
                it = it->compare(0, name.size(), name) == 0 ? o.env.erase(it) : it + 1;
            o.env.push_back(e);
        }
        o.stdinText = body;
        o.feedStdin = true;
        return o;
    }

    zebtest::RunResult run(const char *method, const std::string &body, const char *lib_root = kLibRoot.c_str(),
                           std::vector<std::string> extra_env = {})
    {
        // Each run is a new process, so what one run passes on to the next is only what it left on
        // disk.
        return zebtest::runProgram(zebtest::programPath("zebadmin"), {},
                                   options(method, body, lib_root, extra_env), std::chrono::seconds(20));
    }

    // olhttpd -t on the instance's configuration (a minimal server.conf is written first).
    zebtest::RunResult check_with_server() const
    {
        // The error log goes to the folder the constructor made. server.conf is written anew on
        // each call, while obj.conf is checked as the last run left it.
        zebtest::writeFile(config_dir() + "/server.conf",
                           "Port 8080\nAddress 127.0.0.1\nServerID test\nServerName 127.0.0.1\n"
                           "DocumentRoot " + dir_.path() + "\nErrorLog " + dir_.file("https-test/logs/errors") + "\n");
        return zebtest::runProgram(zebtest::programPath("olhttpd"), {"-t", "-d", config_dir()});
    }

private:
    zebtest::TempDir dir_;
};

} // namespace admintest
