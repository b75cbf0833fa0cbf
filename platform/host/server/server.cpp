// Start-up, listener, acceptor and request threads of olhttpd.
#include "server.hpp"

#include "conn.hpp"
#include "fd.hpp"

#include "hostinternal.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace olhttpd {

// Brings the server up in stages, runs its threads and takes them down again in order. The calls
// go startEarly, then afterFork in a forked worker, startLate, run and finally shutdown. run()
// starts the request threads, which take connections from queue_ under queueLock_, and one event
// loop thread that shutdown() reaches through the wake-up pipe. The extension table filled by the
// constructor answers mimeType().
Server *Server::instance_ = nullptr;

// A constructor has no error to return, so a failed pipe is remembered as -1 and reported by
// startEarly() or run().
Server::Server(ServerConf conf, ObjConf objconf) : conf_(std::move(conf)), objconf_(std::move(objconf))
{
    instance_ = this;
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
        wakePipe_[0] = wakePipe_[1] = -1;
    loadMimeTypes();
}

// Joins no threads, so once run() has started any, shutdown() must be called before the Server
// goes.
Server::~Server()
{
    if (listenFd_ >= 0)
        ::close(listenFd_);
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
    for (int fd : {epollFd_, returnFd_})
        if (fd >= 0)
            ::close(fd);
    instance_ = nullptr;
}

// Runs the Init lines of one phase in file order. Lines with LateInit set to yes, in any case,
// form the late phase; the rest are early.
bool Server::runInits(bool late, bool loadOnly, std::string &error)
{
    for (auto &d : objconf_.inits) {
        const char *lateText = INTpblock_findval("LateInit", d.params.get());
        bool isLate = lateText && strcasecmp(lateText, "yes") == 0;
        if (isLate != late)
            continue;
        const char *name = d.fnName();
        // Looked up just before its turn, not for the whole list at once, because an earlier
        // load-modules line may be what registers the function.
        FuncPtr fn = INTfunc_find(name);
        if (!fn) {
            error = d.file + ":" + std::to_string(d.line) + ": unknown function \"" + name + "\"";
            return false;
        }
        // A check loads the modules (so their functions are found) and runs nothing else.
        if (loadOnly && fn != olhttpd_load_modules)
            continue;
        // Cleared so that text left by an earlier function is not added to this one's failure.
        // Results other than REQ_ABORTED count as success.
        initFailure().clear();
        if (fn(d.params.get(), nullptr, nullptr) == REQ_ABORTED) {
            error = d.file + ":" + std::to_string(d.line) + ": Init function \"" + name + "\" failed";
            if (!initFailure().empty())
                error += ": " + initFailure();
            return false;
        }
    }
    return true;
}

// Must follow both Init phases, since a late load-modules line can still register functions. An
// unknown name thus stops the start instead of turning up during a request.
bool Server::resolveFunctions(std::string &error)
{
    for (auto &o : objconf_.objects)
        for (auto &d : o.directives) {
            d.fn = INTfunc_find(d.fnName());
            if (!d.fn) {
                error = d.file + ":" + std::to_string(d.line) + ": unknown function \"" +
                        d.fnName() + "\"";
                return false;
            }
        }
    return true;
}

bool Server::listenAddress(sockaddr_in &a, std::string &error) const
{
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(conf_.port));
    if (inet_pton(AF_INET, conf_.address.c_str(), &a.sin_addr) != 1) {
        error = "listen address \"" + conf_.address + "\" is not an IPv4 address";
        return false;
    }
    return true;
}

bool Server::openListener(std::string &error)
{
    sockaddr_in a;
    if (!listenAddress(a, error))
        return false;
    // The failing call is named with its errno; the socket is closed then.
    auto failed = [&](const char *call, const char *preposition) {
        // Copied first, because building the message or closing the socket could change errno.
        int err = errno;
        error = std::string(call) + " " + preposition + " " + conf_.address + ":" +
                std::to_string(conf_.port) + " failed: " + std::strerror(err);
        return false;
    };
    // Non-blocking: with several worker processes another one may take a connection first.
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return failed("socket()", "for");
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
    int one = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return failed("setsockopt(SO_REUSEADDR)", "for");
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return failed("bind()", "to");
    if (::listen(fd.get(), conf_.listenQueue) != 0)
        return failed("listen()", "on");
    // Takes the descriptor out of fd, whose destructor would otherwise close the listener on
    // return.
    listenFd_ = fd.release();
    return true;
}

bool Server::startEarly(std::string &error)
{
    if (wakePipe_[0] < 0) {
        error = "cannot make the wake-up pipe";
        return false;
    }
    registerBuiltins();
    // The listener opens after the early Init functions and before main forks, so the worker
    // processes inherit one socket.
    return runInits(false, false, error) && openListener(error);
}

bool Server::startLate(std::string &error)
{
    return runInits(true, false, error) && resolveFunctions(error);
}

bool Server::check(std::string &error)
{
    registerBuiltins();
    sockaddr_in a;
    // Follows the order of a real start, but tests the listen address without opening a socket.
    return runInits(false, true, error) && listenAddress(a, error) && runInits(true, true, error) &&
           resolveFunctions(error);
}

// On failure, threads already started remain in workers_, so the caller must still call shutdown()
// to join them.
bool Server::run(std::string &error)
{
    if (wakePipe_[0] < 0) {
        error = "cannot make the wake-up pipe";
        return false;
    }
    olhost::setSendTimeout(conf_.sendTimeout);
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    returnFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ < 0 || returnFd_ < 0) {
        error = std::string("cannot make the event loop: ") + std::strerror(errno);
        return false;
    }
    for (int i = 0; i < conf_.maxThreads; ++i) {
        PRThread *t = PR_CreateThread(PR_USER_THREAD, workerMain, this, PR_PRIORITY_NORMAL,
                                      PR_GLOBAL_THREAD, PR_JOINABLE_THREAD, 0);
        if (!t) {
            error = "cannot start request threads";
            return false;
        }
        workers_.push_back(t);
    }
    loop_ = PR_CreateThread(PR_USER_THREAD, loopMain, this, PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD,
                            PR_JOINABLE_THREAD, 0);
    if (!loop_) {
        error = "cannot start the event loop thread";
        return false;
    }
    INTlog_ereport(LOG_DEGREE_INFORM, "%s ready on %s:%d", INTsystem_version(),
                   conf_.address.c_str(), conf_.port);
    // Also on standard output, for whoever started the server and waits for it.
    std::printf("olhttpd: ready on %s:%d (pid %ld)\n", conf_.address.c_str(), conf_.port,
                static_cast<long>(::getpid()));
    // Standard output is buffered in full when it goes to a pipe or file, so a waiting program
    // would not see the line yet.
    std::fflush(stdout);
    return true;
}

// A forked worker shares the parent's pipe, and a wake-up written by one process could be read by
// another. Each worker therefore makes its own before run().
void Server::afterFork()
{
    for (int &fd : wakePipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
        wakePipe_[0] = wakePipe_[1] = -1;
}

void Server::wake()
{
    if (wakePipe_[1] >= 0) {
        char c = 'x';
        while (::write(wakePipe_[1], &c, 1) < 0 && errno == EINTR) {
        }
    }
}

// Stops in three steps: no new requests, then the request threads, then the loop. Steps whose
// threads never started are skipped, so it also fits a failed start, and a second call finds
// nothing left to do.
void Server::shutdown()
{
    stopping_.store(true);
    wake();
    // Without a loop thread nobody would set acceptStopped_, and the wait would not end.
    if (loop_) {
        // The loop closes the listener and hands no more requests off before the request
        // threads are told to end, so none is left in the queue.
        std::unique_lock<std::mutex> g(stopLock_);
        stopCond_.wait(g, [this] { return acceptStopped_; });
    }
    {
        // Set under the lock so that a request thread cannot test the flag, miss the notification
        // and then sleep on.
        std::lock_guard<std::mutex> g(queueLock_);
        workersMayEnd_ = true;
    }
    queueCond_.notify_all();
    for (PRThread *t : workers_)
        PR_JoinThread(t);
    workers_.clear();
    // The loop ends once the responses the request threads left have gone out.
    workersDone_.store(true);
    // The loop may be asleep again after the first wake-up, so it is woken once more, after
    // workersDone_ is set.
    wake();
    if (loop_) {
        PR_JoinThread(loop_);
        loop_ = nullptr;
    }
    // Covers a server whose loop never ran, such as the parent of several worker processes.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void Server::workerMain(void *arg) { static_cast<Server *>(arg)->workerLoop(); }

void Server::workerLoop()
{
    for (;;) {
        Conn *c;
        {
            std::unique_lock<std::mutex> g(queueLock_);
            queueCond_.wait(g, [this] { return !queue_.empty() || workersMayEnd_; });
            // Requests read before the stop are still served.
            if (queue_.empty())
                return;
            c = queue_.front();
            queue_.pop_front();
            // Stored while the lock is held, so the count agrees with the queue; being atomic, it
            // can be read without the lock.
            waiting_.store(static_cast<int>(queue_.size()));
        }
        // Called after the lock is released, so a slow request does not keep other threads from
        // the queue.
        serveConnection(*this, c);
    }
}

void Server::loadMimeTypes()
{
    static const char *const builtin[][2] = {
        {"html", "text/html"}, {"htm", "text/html"}, {"txt", "text/plain"},
        {"css", "text/css"}, {"js", "application/javascript"}, {"json", "application/json"},
        {"xml", "text/xml"}, {"gif", "image/gif"}, {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"}, {"pdf", "application/pdf"}, {"zip", "application/zip"},
        {"gz", "application/gzip"}, {"tar", "application/x-tar"}, {"class", "application/java-vm"},
        {"jar", "application/java-archive"}, {"ior", "text/plain"},
    };
    for (auto &e : builtin)
        mime_[e[0]] = e[1];
    // The table's entries add to the built-in ones or replace them.
    if (conf_.mimeTypes.empty())
        return;
    std::ifstream in(conf_.mimeTypes);
    if (!in) {
        int err = errno;
        // A missing optional table is passed over silently. Other failures give a warning, and the
        // server goes on with the built-in types.
        if (!(conf_.mimeTypesOptional && err == ENOENT))
            INTlog_ereport(LOG_DEGREE_WARN, "cannot read the type table %s: %s",
                           conf_.mimeTypes.c_str(), std::strerror(err));
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Semicolons become blanks, so "text/html html htm;" yields the extensions html and htm.
        for (auto &c : line)
            if (c == ';')
                c = ' ';
        std::istringstream words(line);
        std::string type, ext;
        // Skips empty lines, comments and lines whose first word is no type, such as a surrounding
        // "types {" and its closing brace.
        if (!(words >> type) || type[0] == '#' || type.find('/') == std::string::npos)
            continue;
        while (words >> ext)
            mime_[ext] = type;
    }
}

std::string Server::mimeType(const std::string &path) const
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // The dot must lie in the last path segment: "/v1.2/readme" has no extension. In "/a/b.tar.GZ"
    // the last dot counts, giving gz, which the built-in table maps to application/gzip.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot + 1);
    for (auto &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = mime_.find(ext);
    return it == mime_.end() ? std::string() : it->second;
}

} // namespace olhttpd
