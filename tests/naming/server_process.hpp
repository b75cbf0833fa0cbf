// Starts and stops the naming test server as a real process on a loopback port.
// (A stand-in until the shared test-support library offers the same.)
#ifndef ZEB_TESTS_NAMING_SERVER_PROCESS_HPP
#define ZEB_TESTS_NAMING_SERVER_PROCESS_HPP

#include <sys/types.h>

#include <string>
#include <vector>

namespace namingtest {

int freeLoopbackPort();
std::string makeTempDir();
void removeTree(const std::string& dir);
std::string readText(const std::string& path);

class ServerProcess {
public:
    // root: a server root holding zeb/; the server works in root/https-x/config.
    ServerProcess(std::string root, std::string serverId, int port);
    ~ServerProcess();                 // kills the process if it still runs
    // Starts the server and waits until it published its root reference; false on timeout.
    bool start(int timeoutMs = 10000);
    void kill(int signal);            // signals and reaps it
    pid_t pid() const { return _pid; }
    const std::string& rootIor() const { return _ior; }
    std::string logText() const { return readText(_logPath); }

private:
    std::string _root, _serverId, _iorPath, _logPath, _ior;
    int _port;
    pid_t _pid = -1;
};

// Runs a command line without a shell; answers its exit status and standard output.
int runCommand(const std::vector<std::string>& argv, std::string& out);

}  // namespace namingtest

#endif
