// The olhttpd server: configuration, Init directives, listener and request threads.
#pragma once

#include "objconf.hpp"
#include "serverconf.hpp"

#include <prthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace olhttpd {

class Server {
public:
    Server(ServerConf conf, ObjConf objconf);
    ~Server();

    // Runs the Init directives (LateInit ones after the listener is open) and resolves the
    // functions of every directive. On failure: false with error naming file and line.
    bool start(std::string &error) { return startEarly(error) && startLate(error); }
    // The two halves of start: Init directives and listener; LateInit and functions. In
    // multi-process mode each worker process runs the second half.
    bool startEarly(std::string &error);
    bool startLate(std::string &error);
    // Starts the request threads and the acceptor.
    bool run(std::string &error);
    // In a new worker process: its own wake-up pipe, so stopping one process wakes no other.
    void afterFork();
    // Stops accepting, lets requests in progress finish, joins all threads.
    void shutdown();

    const ServerConf &conf() const { return conf_; }
    const ObjConf &objconf() const { return objconf_; }
    bool stopping() const { return stopping_.load(); }
    int wakeFd() const { return wakePipe_[0]; }
    // Accepted connections that wait for a request thread.
    int waitingConnections() const { return waiting_.load(); }
    // Content type of a file name by its extension, or "".
    std::string mimeType(const std::string &path) const;

    static Server *instance() { return instance_; }

private:
    bool runInits(bool late, std::string &error);
    bool openListener(std::string &error);
    bool resolveFunctions(std::string &error);
    void loadMimeTypes();
    static void acceptorMain(void *arg);
    static void workerMain(void *arg);
    void acceptLoop();
    void workerLoop();

    ServerConf conf_;
    ObjConf objconf_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::mutex queueLock_;
    std::condition_variable queueCond_;
    std::deque<int> queue_;
    std::atomic<int> waiting_{0};
    std::vector<PRThread *> workers_;
    PRThread *acceptor_ = nullptr;
    std::map<std::string, std::string> mime_;
    static Server *instance_;
};

// Serves one client connection until it closes (connection.cpp).
void serveConnection(Server &server, int fd);
// Runs the directives of a request and answers it (dispatch.cpp). Answers false when the
// connection must be closed.
int dispatchRequest(Server &server, Session *sn, Request *rq);
// Sends the answer for a failed Service from the status it set (dispatch.cpp).
void sendErrorResponse(Session *sn, Request *rq);
// Registers the built-in functions (builtins.cpp, cgi.cpp, modules.cpp).
void registerBuiltins();
// Text of the last Init failure reported by a built-in (load-modules).
std::string &initFailure();

} // namespace olhttpd
