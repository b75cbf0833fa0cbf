// Helpers for tests that cross process, socket and file boundaries.
//
// Everything listens on 127.0.0.1 only; ports are picked free at run time and temporary
// folders come from mkdtemp, so tests can run in parallel (ctest -j).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zebtest {

using namespace std::chrono_literals;

// Folders of the build: programs (build/bin) and shared libraries (build/lib).
std::string binDir();
std::string libDir();
std::string programPath(const std::string &name); // binDir()/name
std::string libraryPath(const std::string &file);  // libDir()/file, e.g. "libfoo.so"

// A fresh folder from mkdtemp under $TMPDIR (or /tmp), removed with its contents when the
// object dies unless keep() was called.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "zebtest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &relative) const { return path_ + "/" + relative; }
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// Files.
void writeFile(const std::string &path, const std::string &content, int mode = 0644);
std::string readFile(const std::string &path); // empty when missing
bool fileExists(const std::string &path);
void makeDirs(const std::string &path, int mode = 0755); // mkdir -p
void removeTree(const std::string &path);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int freePort();
// Polls until 127.0.0.1:port accepts a connection; false on timeout.
bool waitForPort(int port, std::chrono::milliseconds timeout = 10s);
// Polls until pred() is true; false on timeout.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 10s);

// A child process, stopped by its process id (SIGTERM, then SIGKILL after a grace time)
// when stop() is called or the object dies.
class Process {
public:
    struct Options {
        std::vector<std::string> env;     // "NAME=value" added to (or replacing in) ours
        std::string workdir;              // empty: ours
        std::string stdoutPath;           // empty: inherit
        std::string stderrPath;           // empty: inherit
        std::string stdinText;            // written to the child's standard input
        bool feedStdin = false;           // when false the child's stdin is /dev/null
    };
    Process() = default;
    ~Process();
    Process(Process &&other) noexcept;
    Process &operator=(Process &&other) noexcept;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Starts program (path) with args (argv[1..]); throws std::runtime_error on failure.
    static Process spawn(const std::string &program, const std::vector<std::string> &args,
                         const Options &options);
    static Process spawn(const std::string &program, const std::vector<std::string> &args = {});

    pid_t pid() const { return pid_; }
    bool running();                 // false once the child has ended (and was reaped)
    void signal(int sig);           // sends sig when the child still runs
    // Waits for the child to end; its wait status, or -1 on timeout (child left running).
    int wait(std::chrono::milliseconds timeout = 10s);
    // SIGTERM, wait up to grace, then SIGKILL; answers the wait status (-1 when unknown).
    int stop(std::chrono::milliseconds grace = 5s);
    // Exit code of a finished child (-1 when it did not exit normally or still runs).
    int exitCode() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
};

// Runs a program to its end with a time limit; answers its exit code (-1 on signal or
// time-out) and what it wrote on stdout and stderr.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     Process::Options options = {}, std::chrono::milliseconds timeout = 30s);

// An HTTP response as read from the wire.
struct HttpResponse {
    bool complete = false;          // a whole response was read
    std::string version;            // "HTTP/1.1"
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;
    std::string raw;                // every byte read for this response
    // First header of that name (case-insensitive), or "".
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

// One client connection to 127.0.0.1:port made with plain sockets, so tests can send
// any bytes (garbage, partial requests, pipelined requests).
class HttpConnection {
public:
    HttpConnection() = default;
    explicit HttpConnection(int port, std::chrono::milliseconds timeout = 5s,
                            const std::string &sourceAddress = "");
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    // sourceAddress: a loopback address of 127.0.0.0/8 the connection comes from (for
    // example 127.0.0.2); empty: the system's choice.
    bool connect(int port, std::chrono::milliseconds timeout = 5s,
                 const std::string &sourceAddress = "");
    bool isOpen() const { return fd_ >= 0; }
    bool send(const std::string &bytes);
    // Reads one response: by content-length, chunked, or until close; headOnly for HEAD.
    HttpResponse readResponse(std::chrono::milliseconds timeout = 10s, bool headOnly = false);
    // Reads whatever arrives until the peer closes or timeout; the bytes read.
    std::string readUntilClose(std::chrono::milliseconds timeout = 10s);
    // True when the peer closed the connection (read gives end of input) within timeout.
    bool peerClosed(std::chrono::milliseconds timeout = 5s);
    void shutdownWrite();
    void close();
    int fd() const { return fd_; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::string pending_; // bytes read past the previous response
    bool eof_ = false;
};

// A strict HTTP/1.x client for framing tests: it reads exactly the bytes a response's
// framing announces and refuses what a careful client must refuse (a status outside
// 100-599, bare line feeds, a header name that is no token, more than one Content-Length,
// a length that is no number, Content-Length beside Transfer-Encoding, a transfer coding
// other than chunked, a malformed chunk).
struct StrictResponse {
    enum Outcome {
        Complete,   // a whole response
        Closed,     // the connection ended before a byte of it arrived
        Cut,        // the connection ended inside the head or the body
        Malformed,  // refused: see problem
        TimedOut,   // the rest did not come in time
    };
    Outcome outcome = TimedOut;
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    bool closes = false;  // the connection ends after it (Connection: close, HTTP/1.0, or a
                          // body that runs to the close)
    std::string problem;  // why it was refused
    std::string raw;      // the bytes read for it
    // Values of that header (case-insensitive), in order.
    std::vector<std::string> all(const std::string &name) const;
};

class StrictHttpClient {
public:
    explicit StrictHttpClient(int port) : conn_(port) {}
    bool isOpen() const { return conn_.isOpen(); }
    bool send(const std::string &bytes) { return conn_.send(bytes); }
    // Reads one response; headRequest: it answers a HEAD request (no body follows).
    StrictResponse read(bool headRequest = false, std::chrono::milliseconds timeout = 10s);
    // True when the server closes the connection with no further byte within timeout;
    // extra holds what came instead.
    bool closesWithNothingMore(std::string &extra, std::chrono::milliseconds timeout = 10s);

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    HttpConnection conn_;
    std::string pending_;
    bool eof_ = false;
};

// One request on a new connection: sends raw, reads one response. sourceAddress as for
// HttpConnection::connect.
HttpResponse httpExchange(int port, const std::string &raw,
                          std::chrono::milliseconds timeout = 10s,
                          const std::string &sourceAddress = "");
// GET path with HTTP/1.0 (the connection closes afterwards).
HttpResponse httpGet(int port, const std::string &path,
                     std::chrono::milliseconds timeout = 10s);

// A server root for olhttpd under a temporary folder:
//   <root>/https-<id>/config/{server.conf,obj.conf}   <root>/https-<id>/logs/errors
//   <root>/docs/                                      <root>/zeb/NameService/
// Typical use:
//   zebtest::ServerRoot sr;                 // picks a free port
//   sr.addDocument("index.html", "<p>hi</p>");
//   sr.setObjConf(sr.defaultObjConf());     // or any text; "@DOCS@" is replaced
//   ASSERT_TRUE(sr.start()) << sr.errorLog();
//   auto r = zebtest::httpGet(sr.port(), "/index.html");
// The server is stopped by pid when the object dies (or with stop()).
class ServerRoot {
public:
    explicit ServerRoot(const std::string &serverId = "test");
    ~ServerRoot();
    ServerRoot(const ServerRoot &) = delete;
    ServerRoot &operator=(const ServerRoot &) = delete;

    const std::string &root() const { return root_; }
    std::string instanceDir() const;  // <root>/https-<id>
    std::string configDir() const;    // <root>/https-<id>/config
    std::string logsDir() const;
    std::string docsDir() const;      // <root>/docs
    std::string errorLogPath() const; // <root>/https-<id>/logs/errors
    const std::string &serverId() const { return id_; }
    int port() const { return port_; }

    // server.conf lines ("Key value"): replaces a default (Port, Address, ServerID,
    // ServerName, DocumentRoot, ErrorLog, LogDegree) or adds a line; "Port" also changes port().
    void setSetting(const std::string &key, const std::string &value);
    // obj.conf text; "@DOCS@" becomes the document root, "@ROOT@" the server root,
    // "@LIB@" the build's library folder, "@BIN@" the build's program folder.
    void setObjConf(const std::string &text);
    // The minimal configuration: document root and static files.
    std::string defaultObjConf() const;
    void addDocument(const std::string &relative, const std::string &content);
    // Writes server.conf and obj.conf (start() does this too).
    void writeConfig();

    // Starts olhttpd (working folder: configDir(); extra args appended) and waits until
    // the port accepts. False when the server ended or did not listen in time.
    bool start(std::chrono::milliseconds timeout = 15s, const std::vector<std::string> &extraArgs = {},
               const std::vector<std::string> &extraEnv = {});
    // Starts the server through a launcher program with its arguments (for example
    // {"/usr/sbin/ip", "netns", "exec", "ns1"}); the port is then not probed from here:
    // the server's ready line alone counts.
    void setLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
    // SIGTERM (then SIGKILL after grace); answers the wait status.
    int stop(std::chrono::milliseconds grace = 10s);
    Process &process() { return server_; }
    std::string errorLog() const;       // contents of the error log
    std::string serverOutput() const;   // what the server wrote on stdout and stderr

private:
    TempDir dir_;
    std::string root_;
    std::string id_;
    int port_;
    std::map<std::string, std::string> settings_;
    std::vector<std::string> settingOrder_;
    std::string objConf_;
    std::vector<std::string> launcher_;
    Process server_;
};

// The gateway's object configuration as an installation has it: libULMiiop10 loaded from
// the build ("@LIB@"), IIOPinit at LateInit, "/iiop" to IIOPexec (object "iiopexec"),
// "/NameService*" to IIOPNameService (object "iiopnameservice"), static files for the rest.
// For ServerRoot::setObjConf.
struct GatewayConfig {
    bool iiopInit = true;       // false: the IIOPinit line is left out
    std::string initOptions;    // more IIOPinit parameters, e.g. OAport="9000"
    // More prefixes served by IIOPexec: an assign-name from "from" to an object "name"
    // whose IIOPexec line carries params (e.g. name="svc" namelistmax="2").
    struct ExecRoute {
        std::string from;
        std::string name;
        std::string params;
    };
    std::vector<ExecRoute> execRoutes;
};
std::string gatewayObjConf(const GatewayConfig &config = {});

template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        struct timespec ts{0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

} // namespace zebtest
