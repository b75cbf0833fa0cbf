// The olhttpd server: configuration, Init directives, listener and request threads.
#pragma once

#include "conn.hpp"
#include "objconf.hpp"
#include "serverconf.hpp"

#include <prthread.h>

#include <netinet/in.h>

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
    // What start checks, short of listening: the modules are loaded and every function is
    // found, but no Init function runs. On failure: false with error as start gives it.
    bool check(std::string &error);
    // Starts the request threads and the event loop.
    bool run(std::string &error);
    // In a new worker process: its own wake-up pipe, so stopping one process wakes no other.
    void afterFork();
    // Stops accepting, lets requests in progress finish (and the responses they leave to
    // the event loop go out, each within SendTimeout of progress), joins all threads.
    void shutdown();

    const ServerConf &conf() const { return conf_; }
    const ObjConf &objconf() const { return objconf_; }
    bool stopping() const { return stopping_.load(); }
    // Connections with a complete request head that wait for a request thread.
    int waitingConnections() const { return waiting_.load(); }
    // A request thread is done with a connection: the event loop takes it over (or it is
    // closed when the loop has ended).
    void giveBack(Conn *c);
    // Reads (without waiting) and parses the next request head of a connection, with the
    // start of its body.
    Conn::Step readHead(Conn *c, long long now);
    // Content type of a file name by its extension, or "".
    std::string mimeType(const std::string &path) const;

    static Server *instance() { return instance_; }

private:
    // With loadOnly, load-modules runs and other Init functions are only looked up.
    bool runInits(bool late, bool loadOnly, std::string &error);
    bool listenAddress(sockaddr_in &a, std::string &error) const;
    bool openListener(std::string &error);
    bool resolveFunctions(std::string &error);
    void loadMimeTypes();
    static void loopMain(void *arg);
    static void workerMain(void *arg);
    void workerLoop();
    // The event loop (eventloop.cpp): accepts, reads request heads, holds idle, draining
    // and closing connections, and hands complete heads to the request threads.
    void eventLoop();
    void acceptAll();
    void adopt(Conn *c, long long now);
    void process(Conn *c, long long now);
    bool readMore(Conn *c, long long now);
    void handOff(Conn *c);
    void drop(Conn *c);
    void refuse(Conn *c, int status, const char *why, long long now);
    void linger(Conn *c, long long now);
    void sweep(long long now);
    void hold(Conn *c);
    void unhold(Conn *c);
    bool sendRest(Conn *c, long long now);
    // Stopping: closes the listener, ends the connections waiting for a request, and lets
    // shutdown() go on.
    void stopAccepting();
    // When no connection waits to be adopted: from now on connections given back are
    // closed (answers true).
    bool closeReturns();
    void wake();

    ServerConf conf_;
    ObjConf objconf_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> workersDone_{false}; // stopping: the request threads have ended
    std::mutex stopLock_;
    std::condition_variable stopCond_;
    bool acceptStopped_ = false; // under stopLock_: the loop hands no more requests off
    bool workersMayEnd_ = false; // under queueLock_: the request threads end once idle
    std::mutex queueLock_;
    std::condition_variable queueCond_;
    std::deque<Conn *> queue_;
    std::atomic<int> waiting_{0};
    std::vector<PRThread *> workers_;
    PRThread *loop_ = nullptr;
    int epollFd_ = -1;
    int returnFd_ = -1; // eventfd: connections given back
    std::mutex returnLock_;
    std::vector<Conn *> returned_;
    bool loopDone_ = false;
    std::vector<Conn *> draining_;     // returned_ being adopted (loop thread only)
    Conn *held_ = nullptr;             // connections the loop holds (loop thread only)
    int sending_ = 0;                  // of them, those in Phase::Send (loop thread only)
    BufferStock buffers_;
    bool acceptPaused_ = false;       // listener unwatched after running out of descriptors
    std::map<std::string, std::string> mime_;
    static Server *instance_;
};

// Runs the request whose head the connection holds, then gives the connection back to
// the event loop or closes it (connection.cpp).
void serveConnection(Server &server, Conn *c);
// A short answer the server makes itself (errors before a Service runs).
std::string plainResponse(int status);
// Runs the directives of a request and answers it (dispatch.cpp): when the Service sent
// no header, the server sends it (an error page when the Service failed); a chunked body
// gets its last chunk. Answers the result of the directives (REQ_PROCEED, REQ_NOACTION,
// REQ_ABORTED or REQ_EXIT). Whether the connection may stay open is left in the request's
// RqHost::keepAlive: REQ_EXIT, a failure after the header went out and a body that does
// not match its declared length (logged) clear it.
int dispatchRequest(Server &server, Session *sn, Request *rq);
// Sends the answer for a failed Service from the status it set (dispatch.cpp).
void sendErrorResponse(Session *sn, Request *rq);
// Registers the built-in functions (builtins.cpp, cgi.cpp, modules.cpp).
void registerBuiltins();
// Init load-modules (modules.cpp).
extern "C" int olhttpd_load_modules(pblock *pb, Session *sn, Request *rq);
// Text of the last Init failure reported by a built-in (load-modules).
std::string &initFailure();

} // namespace olhttpd
