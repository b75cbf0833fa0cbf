// olhttpd with the gateway and test services, with short timeouts, for the tests of
// clients that are silent, slow, never read, or keep their connection.
#pragma once

#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace robust {

using namespace std::chrono_literals;

// Some hundred sockets on each side of the test.
inline void allowManyDescriptors(rlim_t wanted = 4096)
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < wanted) {
        r.rlim_cur = std::min(wanted, r.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// The expected body of the test service's "big" mode: size bytes 'a'..'z' repeated.
inline std::string bigBody(size_t size)
{
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

class Server : public ::testing::Test {
public:
    // settings: server.conf lines added to the short timeouts below.
    void startServer(const std::vector<std::pair<std::string, std::string>>& settings = {})
    {
        allowManyDescriptors();
        for (auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"MaxThreads", "32"}, {"ReadTimeout", "10"}, {"RequestTimeout", "15"},
                 {"KeepAliveTimeout", "10"}, {"SendTimeout", "2"}})
            server.setSetting(key, value);
        for (auto& [key, value] : settings)
            server.setSetting(key, value);
        server.addDocument("hello.txt", "hello world\n");
        server.setObjConf(zebtest::gatewayObjConf());
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    }

    // Starts gateway_test_service in a mode under a name and waits until it registered.
    void startService(const std::string& name, const std::string& mode)
    {
        std::string out = scratch.file(name + ".out");
        zebtest::Process::Options options;
        options.stdoutPath = out;
        options.stderrPath = out + ".err";
        services.push_back(zebtest::Process::spawn(
            zebtest::programPath("gateway_test_service"),
            {name, "127.0.0.1:" + std::to_string(server.port()), mode}, options));
        zebtest::Process& p = services.back();
        bool ready = zebtest::waitUntil(
            [&] { return zebtest::readFile(out).find("ready") != std::string::npos || !p.running(); });
        ASSERT_TRUE(ready && p.running()) << "service " << name << ": " << zebtest::readFile(out + ".err");
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    zebtest::ServerRoot server{"robust"};
    zebtest::TempDir scratch{"robust"};
    std::vector<zebtest::Process> services;
};

} // namespace robust
