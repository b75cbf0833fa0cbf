// An independent HTTP server for tests: python3 -m http.server on 127.0.0.1, serving a
// folder. The port is picked free and probed; when another process took it in the
// meantime, the server is started again on a new port.
#ifndef TESTS_PYTHON_SERVER_HPP
#define TESTS_PYTHON_SERVER_HPP

#include "testsupport.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace servantstest {

class PythonHttpServer {
public:
    // Serves dir; dir/.probe is written to tell our server from a stranger on the port.
    explicit PythonHttpServer(const std::string& dir) {
        const std::string token = "probe-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
        zebtest::writeFile(dir + "/.probe", token);
        for (int attempt = 0; attempt < 5 && _port == 0; ++attempt) {
            const int port = zebtest::freePort();
            zebtest::Process::Options options;
            options.workdir = dir;
            options.stdoutPath = dir + "/.server.out";
            options.stderrPath = dir + "/.server.err";
            _process = zebtest::Process::spawn(
                "/usr/bin/env", {"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)},
                options);
            if (zebtest::waitForPort(port) && _process.running() &&
                zebtest::httpGet(port, "/.probe").body == token)
                _port = port;
            else
                _process.stop();
        }
    }
    ~PythonHttpServer() { _process.stop(); }
    // 0 when no server could be started.
    int port() const { return _port; }

private:
    zebtest::Process _process;
    int _port = 0;
};

} // namespace servantstest

#endif
