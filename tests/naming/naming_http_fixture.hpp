// The real host server (olhttpd) with the gateway plug-in on a fixed ORB port: the plug-in's
// start-up restores or creates the naming service and IIOPNameService serves it.
#ifndef ZEB_TESTS_NAMING_HTTP_FIXTURE_HPP
#define ZEB_TESTS_NAMING_HTTP_FIXTURE_HPP

#include "naming_fixture.hpp"
#include "testsupport.hpp"

#include <chrono>
#include <string>

namespace namingtest {

class NamingHttp : public ::testing::Test {
protected:
    void SetUp() override {
        testOrb();
        oaPort = zebtest::freePort();
        zebtest::GatewayConfig conf;
        conf.initOptions = "OAport=\"" + std::to_string(oaPort) + "\"";
        server.setObjConf(zebtest::gatewayObjConf(conf));
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
        waitForNaming();
    }
    // The plug-in's start-up may still run when the port accepts: the naming service is
    // complete (and saved) once its root is served.
    void waitForNaming() {
        using namespace std::chrono_literals;
        ASSERT_TRUE(zebtest::waitUntil([&] { return request("GET", "/NameService").status == 200; }, 15s))
            << server.errorLog();
    }
    zebtest::HttpResponse request(const std::string& method, const std::string& target, const std::string& body = "",
                                  const std::string& extraHeaders = "") {
        std::string raw = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders;
        if ((!body.empty() || method == "PUT" || method == "POST") &&
            extraHeaders.find("Content-Length") == std::string::npos)
            raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        raw += "\r\n" + body;
        return zebtest::httpExchange(server.port(), raw);
    }
    std::string sav() const { return server.root() + "/zeb/NameService/" + server.serverId() + ".sav"; }
    bool logHas(const std::string& text) {
        using namespace std::chrono_literals;
        return zebtest::waitUntil([&] { return server.errorLog().find(text) != std::string::npos; }, 5s);
    }

    zebtest::ServerRoot server;
    int oaPort = 0;
};

inline CosNaming::NamingContext_ptr contextFrom(const std::string& ior) {
    CORBA::Object_var obj = testOrb()->string_to_object(ior.c_str());
    return CosNaming::NamingContext::_narrow(obj);
}

}  // namespace namingtest

#endif
