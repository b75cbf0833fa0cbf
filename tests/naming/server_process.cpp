/*
 * Runs the naming test server and other commands as child processes through posix_spawn, with
 * helpers for a port, a temporary folder and file text. ServerProcess lays out the folders under
 * its root, and start() polls for the reference file that the server is told to write. The process
 * id ties the calls together: it is positive from a successful spawn until the child is reaped,
 * and kill() and the destructor act only while it is.
 */
#include "server_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace namingtest {

int freeLoopbackPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port, which getsockname() then reads back. When
    // either call fails the answer stays -1.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

std::string makeTempDir() {
    char tmpl[] = "/tmp/zeb-naming-proc-XXXXXX";
    if (!::mkdtemp(tmpl)) return std::string();
    return tmpl;
}

void removeTree(const std::string& dir) {
    // An empty name, which makeTempDir() answers on failure, removes nothing.
    if (dir.empty()) return;
    pid_t pid;
    const char* argv[] = {"rm", "-rf", dir.c_str(), nullptr};
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        int st;
        ::waitpid(pid, &st, 0);
    }
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

static std::string programDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<std::size_t>(n));
    // "/a/b/tests" gives "/a/b", so the server program is looked for beside the test program,
    // whatever the working directory is.
    return p.substr(0, p.rfind('/'));
}

ServerProcess::ServerProcess(std::string root, std::string serverId, int port)
    : _root(std::move(root)), _serverId(std::move(serverId)), _port(port) {
    ::mkdir((_root + "/zeb").c_str(), 0775);
    ::mkdir((_root + "/https-x").c_str(), 0775);
    ::mkdir((_root + "/https-x/config").c_str(), 0775);
    _iorPath = _root + "/root.ior";
    _logPath = _root + "/server.log";
}

ServerProcess::~ServerProcess() {
    if (_pid > 0) kill(SIGKILL);
}

// The old reference file goes first, or a second start() would read the previous process's
// reference and answer true too early.
bool ServerProcess::start(int timeoutMs) {
    ::unlink(_iorPath.c_str());
    std::string program = programDir() + "/naming_test_server";
    std::string portText = std::to_string(_port);
    std::string dir = _root + "/https-x/config";
    const char* argv[] = {program.c_str(), dir.c_str(), _serverId.c_str(), portText.c_str(),
                          _iorPath.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Appending keeps the output of earlier starts, so logText() covers all runs of this object.
    // Standard error joins the same file.
    posix_spawn_file_actions_addopen(&fa, 1, _logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    int rc = ::posix_spawn(&_pid, program.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        _pid = -1;
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        _ior = readText(_iorPath);
        // A file that is missing or still empty reads as an empty string, which lacks the prefix,
        // so the polling goes on.
        if (_ior.rfind("IOR:", 0) == 0) return true;
        int st;
        // The server ended before it published anything. It is reaped here, so the id is reset to
        // keep kill() from signalling a process that is gone.
        if (::waitpid(_pid, &st, WNOHANG) == _pid) {
            _pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On timeout _pid stays set, so the slow process can still be stopped by kill() or the
    // destructor.
    return false;
}

void ServerProcess::kill(int signal) {
    if (_pid <= 0) return;
    ::kill(_pid, signal);
    int st;
    ::waitpid(_pid, &st, 0);
    _pid = -1;
}

int runCommand(const std::vector<std::string>& args, std::string& out) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the spawn.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid;
    int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    // Reading to the end comes before waiting: a child with more output than the pipe holds would
    // otherwise block forever. The end is seen only because the parent closed its own writing end
    // above.
    out.clear();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A command ended by a signal has no exit status and answers -1, as a failed spawn does.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace namingtest
