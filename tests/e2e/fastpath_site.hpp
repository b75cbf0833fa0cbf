// One olhttpd with the gateway and the fast-path test service (fastpath_test_service)
// registered with it, set up as the fast-path and framing tests run it: fast path on, off
// in the gateway, or off in the service only.
#pragma once

#include "testsupport.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace zebtest {

struct Config {
    std::string name;
    std::string initOptions;              // IIOPinit parameters
    std::vector<std::string> serviceEnv;  // the service's environment
    int requestThreads = 0;               // server.conf MaxThreads; 0: the default
};

inline const Config kOff{"off", R"(ZEBFastPath="off")", {}};
inline const Config kOn{"on", "", {}};
// The fast path on with Run over the ORB's client instead of the gateway's own
// connections.
inline const Config kOnOrb{"on, ORB's client", R"(ZEBOwnConnection="off")", {}};
inline const Config kServiceOff{"service-off", "", {"ZEB_FASTPATH=off"}};

class Site {
public:
    explicit Site(const Config& config) : _server("fp")
    {
        GatewayConfig gw;
        gw.initOptions = config.initOptions;
        _server.setObjConf(gatewayObjConf(gw));
        if (config.requestThreads > 0)
            _server.setSetting("MaxThreads", std::to_string(config.requestThreads));
        _ok = _server.start();
        if (!_ok)
            return;
        startService(config.serviceEnv);
    }
    // Starts (again) the test service; with an ORB port its references survive a restart;
    // with a published port as well they name that port (a relay in front of the service).
    void startService(const std::vector<std::string>& env, int orbPort = 0, int publishedPort = 0)
    {
        _service.stop();
        const std::string out = _scratch.file("service" + std::to_string(++_starts) + ".out");
        Process::Options o;
        o.stdoutPath = out;
        o.stderrPath = out + ".err";
        o.env = env;
        o.env.push_back("OL_SERVER_ROOT=" + _scratch.path());
        o.env.push_back("OL_SERVER_ID=none");
        std::vector<std::string> args{"fast", "127.0.0.1:" + std::to_string(_server.port())};
        if (orbPort != 0)
            args.push_back(std::to_string(orbPort));
        if (orbPort != 0 && publishedPort != 0)
            args.push_back(std::to_string(publishedPort));
        _service = Process::spawn(programPath("fastpath_test_service"), args, o);
        _ok = waitUntil(
                  [&] {
                      return readFile(out).find("registered") != std::string::npos ||
                             !_service.running();
                  },
                  std::chrono::seconds(30)) &&
              _service.running();
        if (!_ok)
            _why = readFile(out + ".err") + _server.errorLog();
    }
    void stopService() { _service.stop(); }
    bool ok() const { return _ok; }
    const std::string& why() const { return _why; }
    int port() const { return _server.port(); }
    const std::string& root() const { return _server.root(); }
    std::string errorLog() const { return _server.errorLog(); }

private:
    ServerRoot _server;
    TempDir _scratch{"fastpath"};
    Process _service;
    int _starts = 0;
    bool _ok = false;
    std::string _why;
};

// The error log's lines about requests (the service's and the gateway's), without their
// time stamps, process ids and port numbers.
inline std::vector<std::string> requestLogLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        if (line.find("fastsvc") == std::string::npos && line.find("IIOPexec") == std::string::npos) continue;
        const std::size_t stamp = line.find("] ");
        if (stamp != std::string::npos) line = line.substr(stamp + 2);
        // The process id: " (digits)".
        const std::size_t open = line.find(" (");
        const std::size_t close = open == std::string::npos ? open : line.find(')', open);
        if (close != std::string::npos &&
            line.find_first_not_of("0123456789", open + 2) == close && close > open + 2)
            line.erase(open, close - open + 1);
        // Addresses of the processes: "127.0.0.1:port".
        for (std::size_t at = 0; (at = line.find("127.0.0.1:", at)) != std::string::npos;) {
            at += 10;
            const std::size_t end = line.find_first_not_of("0123456789", at);
            line.replace(at, (end == std::string::npos ? line.size() : end) - at, "PORT");
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zebtest
