// Temporary folders, files, ports and child processes for tests.
#include "testsupport.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of environ to the program; spawn walks it to build the child's
// environment.
extern char **environ;

namespace zebtest {

std::string binDir() { return ZEB_BIN_DIR; }
std::string libDir() { return ZEB_LIB_DIR; }
std::string programPath(const std::string &name) { return binDir() + "/" + name; }
std::string libraryPath(const std::string &file) { return libDir() + "/" + file; }

TempDir::TempDir(const std::string &prefix)
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would land in the file system root.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable copy with its own
    // terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + tmpl + ": " + std::strerror(errno));
    path_ = buf.data();
}

TempDir::~TempDir()
{
    if (!keep_ && !path_.empty())
        removeTree(path_);
}

void writeFile(const std::string &path, const std::string &content, int mode)
{
    // The umask cuts the mode given here, and open ignores it for a file that exists. The fchmod
    // after the writing sets the exact mode in both cases.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < content.size()) {
        // write may take only part of the data, so the loop goes on from done until the whole
        // content is out.
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, static_cast<mode_t>(mode));
    ::close(fd);
}

// A file that can't be opened reads as an empty string, with no exception. ServerRoot::start
// relies on this when it looks for output before the child has created the file.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string &path, int mode)
{
    std::string sofar;
    std::stringstream in(path);
    std::string part;
    if (!path.empty() && path[0] == '/')
        sofar = "";
    size_t pos = 0;
    // Makes each leading part in turn: "/a/b" gives "", which is skipped, then "/a", then "/a/b".
    // A part that exists already is accepted, so repeated calls do no harm.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        sofar = path.substr(0, next);
        if (!sofar.empty() && ::mkdir(sofar.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make folder " + sofar + ": " + std::strerror(errno));
        pos = next + 1;
    }
}

// Returning 0 keeps nftw going after an entry that could not be removed, so the rest of the tree
// is still cleared.
static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

// FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed.
// FTW_PHYS keeps links from being followed, so a link goes but its target stays.
void removeTree(const std::string &path)
{
    ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Binding to port 0 lets the kernel pick an unused loopback port, and getsockname reads it back.
// The socket is closed before the return so that a server can bind the number; nothing reserves it
// in the meantime.
int freePort()
{
    int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(sd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(sd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(sd);
        throw std::runtime_error("cannot bind a free port");
    }
    int port = ntohs(a.sin_port);
    ::close(sd);
    return port;
}

bool waitForPort(int port, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [port] {
            // Each try uses a new socket, since one whose connect failed can't be reused portably.
            // A successful try shows up at the server as a connection that closes without sending
            // anything.
            int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (sd < 0)
                return false;
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            bool ok = ::connect(sd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            ::close(sd);
            return ok;
        },
        timeout);
}

// ---- Process --------------------------------------------------------------------------

Process::~Process()
{
    if (pid_ > 0 && !reaped_)
        stop(2s);
}

// Ownership of the child moves along: the source ends with pid_ -1, so its destructor won't stop
// the process that the new object now holds.
Process::Process(Process &&o) noexcept : pid_(o.pid_), status_(o.status_), reaped_(o.reaped_)
{
    o.pid_ = -1;
    o.reaped_ = false;
}

Process &Process::operator=(Process &&o) noexcept
{
    if (this != &o) {
        // The child held so far is stopped before its pid is overwritten; after that nothing could
        // signal or reap it.
        if (pid_ > 0 && !reaped_)
            stop(2s);
        pid_ = o.pid_;
        status_ = o.status_;
        reaped_ = o.reaped_;
        o.pid_ = -1;
        o.reaped_ = false;
    }
    return *this;
}

Process Process::spawn(const std::string &program, const std::vector<std::string> &args)
{
    return spawn(program, args, Options{});
}

Process Process::spawn(const std::string &program, const std::vector<std::string> &args,
                       const Options &options)
{
    // Everything the child needs is prepared before fork: only async-signal-safe calls after.
    std::vector<std::string> argStore;
    // argv[0] is the program path. argStore must be complete before pointers into it are taken,
    // because a growing vector moves its strings; the same goes for envStore and envp.
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argStore)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An inherited variable is left out when options.env names it too: with A=1 inherited and
        // A=2 given, the child sees only A=2.
        for (auto &o : options.env)
            if (o.substr(0, o.find('=')) == name)
                replaced = true;
        if (!replaced)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), options.env.begin(), options.env.end());
    std::vector<char *> envp;
    for (auto &e : envStore)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    int inPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the new program. With the write end
    // still open there, it would never see the end of its input. dup2 makes a descriptor 0 without
    // that flag, so stdin survives.
    if (options.feedStdin && ::pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The folder changes first, so relative output paths, and a relative program path, count
        // from workdir. A failure here or in execve can't be thrown to the caller: it appears as
        // exit code 126 or 127.
        if (!options.workdir.empty() && ::chdir(options.workdir.c_str()) != 0)
            _exit(126);
        int in = options.feedStdin ? inPipe[0] : ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        if (!options.stdoutPath.empty()) {
            // Append mode lets stdout and stderr name the same file without overwriting each
            // other, as ServerRoot::start does.
            int fd = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0)
                ::dup2(fd, 1);
        }
        if (!options.stderrPath.empty()) {
            int fd = ::open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0)
                ::dup2(fd, 2);
        }
        // A blocked signal mask would pass through execve, and a program started with SIGTERM
        // blocked would not react to the first step of stop.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (options.feedStdin) {
        ::close(inPipe[0]);
        // Small inputs fit the pipe; a writer thread keeps large ones from blocking us.
        std::string text = options.stdinText;
        int wfd = inPipe[1];
        // The thread may outlive this call, so it holds its own copy of the text and owns the
        // write end. Closing that end is what tells the child its input is over.
        std::thread([wfd, text] {
            // A program may end without reading its input: the write then fails with EPIPE
            // instead of a SIGPIPE that would end the test process.
            sigset_t pipeSet;
            sigemptyset(&pipeSet);
            sigaddset(&pipeSet, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);
            size_t done = 0;
            while (done < text.size()) {
                ssize_t n = ::write(wfd, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EPIPE) {
                    const timespec none{0, 0};
                    // The blocked SIGPIPE is still pending for this thread; this takes it off, and
                    // the zero timeout keeps the call from waiting.
                    sigtimedwait(&pipeSet, nullptr, &none);
                    break;
                }
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::close(wfd);
        }).detach();
    }
    Process p;
    p.pid_ = pid;
    return p;
}

// Besides answering, this collects the exit status when the child has ended. After that its pid
// may be given to another process, so reaped_ stops further waitpid and kill calls on it.
bool Process::running()
{
    if (pid_ <= 0 || reaped_)
        return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        reaped_ = true;
        return false;
    }
    return r == 0;
}

void Process::signal(int sig)
{
    // The check matters for safety of the pid: until the child is reaped, the kernel won't reuse
    // its number.
    if (running())
        ::kill(pid_, sig);
}

// Returns the raw wait status, not the exit code: exit(3) gives 768 on Linux. Use exitCode for the
// code itself. -1 stands for no child or a timeout.
int Process::wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return -1;
    if (waitUntil([this] { return !running(); }, timeout))
        return status_;
    return -1;
}

// Asks with SIGTERM, and sends SIGKILL if the child outlasts grace. For a child that has already
// ended it just returns the stored raw status, so a second call is harmless.
int Process::stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return -1;
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (wait(grace) == -1 && running()) {
            ::kill(pid_, SIGKILL);
            wait(5s);
        }
    }
    return status_;
}

// Gives -1 while the child has not been reaped and also when a signal ended it, since there is no
// exit code then.
int Process::exitCode() const
{
    if (!reaped_ || !WIFEXITED(status_))
        return -1;
    return WEXITSTATUS(status_);
}

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     Process::Options options, std::chrono::milliseconds timeout)
{
    TempDir dir("zebrun");
    // Output goes to files, so a program that writes a lot can't block on a full pipe. These paths
    // replace the ones the caller set in options.
    options.stdoutPath = dir.file("out");
    options.stderrPath = dir.file("err");
    Process p = Process::spawn(program, args, options);
    RunResult r;
    // After a timeout the program is stopped, and exitCode is -1 unless it still exits by itself
    // on SIGTERM. The output written up to then is returned; it must be read before dir is
    // destroyed.
    if (p.wait(timeout) == -1)
        p.stop(1s);
    r.exitCode = p.exitCode();
    r.out = readFile(dir.file("out"));
    r.err = readFile(dir.file("err"));
    return r;
}

} // namespace zebtest
