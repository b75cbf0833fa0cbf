// A host server instance whose form /admin/zebadmin runs zebadmin as CGI on the
// instance's own obj.conf.
#pragma once

#include "testsupport.hpp"

#include <unistd.h>

#include <string>

namespace admintest {

// Makes root/zeb/lib the build's library folder, so the server loads the gateway (with its
// sibling libraries) from the Init line zebadmin writes for that root.
inline bool linkLibraryFolder(const std::string &root)
{
    zebtest::makeDirs(root + "/zeb");
    return symlink(zebtest::libDir().c_str(), (root + "/zeb/lib").c_str()) == 0;
}

class AdminServer {
public:
    AdminServer()
    {
        zebtest::makeDirs(sr_.root() + "/zeb/admin/html");
        zebtest::writeFile(sr_.root() + "/zeb/admin/html/zebadmin.html",
                           zebtest::readFile(std::string(ZEB_ADMIN_TEMPLATES) + "/zebadmin.html"));
        sr_.addDocument("index.html", "<p>static</p>\n");
        sr_.setObjConf(initialObjConf());
    }

    static std::string initialObjConf()
    {
        return "# instance of the administration test\n"
               "<Object name=\"default\">\n"
               "NameTrans fn=\"assign-name\" from=\"/admin/zebadmin\" name=\"zebadmin\"\n"
               "NameTrans fn=\"document-root\" root=\"@DOCS@\"\n"
               "PathCheck fn=\"unix-uri-clean\"\n"
               "ObjectType fn=\"type-by-extension\"\n"
               "Service fn=\"send-file\"\n"
               "</Object>\n"
               "\n"
               "<Object name=\"zebadmin\">\n"
               "Service fn=\"send-cgi\" program=\"@BIN@/zebadmin\"\n"
               "</Object>\n";
    }

    zebtest::ServerRoot &root() { return sr_; }
    std::string objConfPath() const { return sr_.configDir() + "/obj.conf"; }
    std::string objConf() const { return zebtest::readFile(objConfPath()); }
    std::string formUrl() const { return "http://127.0.0.1:" + std::to_string(sr_.port()) + "/admin/zebadmin"; }

    // The server root's library folder is the build's (see linkLibraryFolder).
    bool provideGatewayLibrary() const { return linkLibraryFolder(sr_.root()); }

    bool start() { return sr_.start(); }
    // Stops the server and starts it again on the obj.conf as it is on disk now.
    bool restart()
    {
        sr_.stop();
        sr_.setObjConf(objConf());
        return sr_.start();
    }

    zebtest::HttpResponse post(const std::string &body)
    {
        return zebtest::httpExchange(sr_.port(), "POST /admin/zebadmin HTTP/1.0\r\n"
                                                 "Content-Type: application/x-www-form-urlencoded\r\n"
                                                 "Content-Length: " +
                                                     std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    zebtest::HttpResponse get(const std::string &path) { return zebtest::httpGet(sr_.port(), path); }

private:
    zebtest::ServerRoot sr_;
};

} // namespace admintest
