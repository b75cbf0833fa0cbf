// Service send-cgi: runs a CGI program and relays its answer.
#include "server.hpp"

#include "fd.hpp"
#include "hostinternal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace olhttpd {

namespace {

std::string envName(const std::string &header)
{
    std::string n = "HTTP_";
    for (char c : header)
        n += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

void addEnv(std::vector<std::string> &env, const std::string &name, const char *value)
{
    if (value)
        env.push_back(name + "=" + value);
}

std::vector<std::string> cgiEnvironment(const std::string &program, Session *sn, Request *rq)
{
    std::vector<std::string> env;
    conf_global_vars_s *g = INTconf_getglobals();
    const char *path = std::getenv("PATH");
    env.push_back(std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"));
    addEnv(env, "GATEWAY_INTERFACE", "CGI/1.1");
    addEnv(env, "SERVER_SOFTWARE", INTsystem_version());
    addEnv(env, "SERVER_NAME", g->Vserver_hostname);
    addEnv(env, "SERVER_PORT", std::to_string(ntohs(sn->local_addr.sin_port)).c_str());
    addEnv(env, "SERVER_PROTOCOL", INTpblock_findval("protocol", rq->reqpb));
    addEnv(env, "SERVER_ID", g->Vserver_id);
    addEnv(env, "PELLMAR_ROOT", g->Vserver_root);
    addEnv(env, "REQUEST_METHOD", INTpblock_findval("method", rq->reqpb));
    const char *query = INTpblock_findval("query", rq->reqpb);
    addEnv(env, "QUERY_STRING", query ? query : "");
    addEnv(env, "CONTENT_LENGTH", INTpblock_findval("content-length", rq->headers));
    addEnv(env, "CONTENT_TYPE", INTpblock_findval("content-type", rq->headers));
    addEnv(env, "REMOTE_ADDR", INTpblock_findval("ip", sn->client));
    addEnv(env, "REMOTE_HOST", INTpblock_findval("ip", sn->client));
    addEnv(env, "SCRIPT_FILENAME", program.c_str());
    const char *uri = INTpblock_findval("uri", rq->reqpb);
    const char *pathInfo = INTpblock_findval("path-info", rq->vars);
    std::string script = uri ? uri : "";
    if (pathInfo && script.size() >= std::strlen(pathInfo))
        script.resize(script.size() - std::strlen(pathInfo));
    addEnv(env, "SCRIPT_NAME", script.c_str());
    if (pathInfo) {
        addEnv(env, "PATH_INFO", pathInfo);
        if (char *t = INTservact_translate_uri(pathInfo, sn)) {
            addEnv(env, "PATH_TRANSLATED", t);
            INTsystem_free(t);
        }
    }
    for (pb_entry *e = rq->headers->head; e; e = e->next) {
        const char *name = e->param->name;
        if (!strcasecmp(name, "content-length") || !strcasecmp(name, "content-type") ||
            !strcasecmp(name, "authorization") || !strcasecmp(name, "proxy"))
            continue;
        env.push_back(envName(name) + "=" + e->param->value);
    }
    return env;
}

void lower(std::string &s)
{
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A running program with the write end of its standard input and the read end of its
// standard output.
struct CgiChild {
    pid_t pid = -1;
    Fd toChild;
    Fd fromChild;
};

// Starts the program in its own folder with only the environment given. Everything the
// child needs is made before fork.
bool spawnProgram(const std::string &program, const std::vector<std::string> &env, Session *sn,
                  Request *rq, CgiChild &child)
{
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::string dir = program.substr(0, program.rfind('/'));
    if (dir.empty())
        dir = "/";
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    auto failed = [sn, rq](const char *call) {
        int err = errno;
        INTlog_error(LOG_DEGREE_FAILURE, "send-cgi", sn, rq, "%s failed: %s", call,
                     std::strerror(err));
        return false;
    };
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return failed("pipe2()");
    Fd inRead(in[0]), inWrite(in[1]);
    // Our end only: the program's standard input stays blocking.
    if (::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK) != 0)
        return failed("fcntl(O_NONBLOCK)");
    if (::pipe2(out, O_CLOEXEC) != 0)
        return failed("pipe2()");
    Fd outRead(out[0]), outWrite(out[1]);
    pid_t pid = ::fork();
    if (pid < 0)
        return failed("fork()");
    if (pid == 0) {
        ::dup2(inRead.get(), 0);
        ::dup2(outWrite.get(), 1);
        // Only standard input, output and error pass to the program.
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(dir.c_str()) != 0)
            _exit(126);
        ::execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    child.pid = pid;
    child.toChild = std::move(inWrite);
    child.fromChild = std::move(outRead);
    return true;
}

// Where the program's header ends: the offset of the blank line and the length of the
// separator (LF LF or CR LF CR LF), or npos.
size_t headEnd(const std::string &head, size_t &sep)
{
    size_t end = head.find("\n\n");
    sep = 2;
    size_t crlf = head.find("\r\n\r\n");
    if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
        end = crlf;
        sep = 4;
    }
    return end;
}

// The program's header lines become the response header; "Status" sets the status and
// "Location" without one makes it a redirect.
void applyProgramHeader(const std::string &head, Session *sn, Request *rq)
{
    int status = 200;
    std::string reason;
    bool haveLocation = false;
    size_t pos = 0;
    while (pos <= head.size()) {
        size_t e = head.find('\n', pos);
        if (e == std::string::npos)
            e = head.size();
        std::string line = head.substr(pos, e - pos);
        pos = e + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        lower(name);
        if (name == "status") {
            status = std::atoi(value.c_str());
            size_t sp = value.find(' ');
            reason = sp == std::string::npos ? "" : value.substr(sp + 1);
            if (status < 100 || status > 999)
                status = 500;
            continue;
        }
        if (name == "location")
            haveLocation = true;
        INTpblock_nvinsert(name.c_str(), value.c_str(), rq->srvhdrs);
    }
    if (haveLocation && status == 200)
        status = 302;
    INThttp_status(sn, rq, status, reason.empty() ? nullptr : reason.c_str());
}

// Moves the request body from the client to the program and the program's answer to the
// client, until the program closes its output, the client or the program fails, or
// nothing moves for the time allowed.
class CgiPump {
public:
    CgiPump(Session *sn, Request *rq, CgiChild &child, long long bodyLeft, int timeoutMs)
        : sn_(sn), rq_(rq), child_(child), bodyLeft_(bodyLeft), timeoutMs_(timeoutMs)
    {
        if (bodyLeft_ == 0)
            child_.toChild.reset();
    }

    void run()
    {
        while (step()) {
        }
        child_.toChild.reset();
        child_.fromChild.reset();
    }

    int rc() const { return rc_; }
    bool headDone() const { return headDone_; }
    bool failed() const { return failed_; }
    // Body bytes the client still owed when the pump ended.
    long long bodyLeft() const { return bodyLeft_; }

private:
    // One round: body from the client, a wait on both pipes, a write, a read. False ends.
    bool step()
    {
        if (child_.toChild.valid() && pending_.empty() && bodyLeft_ > 0 && !takeBody())
            return fail(); // client went away or timed out mid-body
        bool writing = child_.toChild.valid() && !pending_.empty();
        pollfd fds[2] = {{child_.fromChild.get(), POLLIN, 0}, {child_.toChild.get(), POLLOUT, 0}};
        int prc = ::poll(fds, writing ? 2 : 1, timeoutMs_);
        if (prc < 0 && errno == EINTR)
            return true;
        if (prc <= 0)
            return fail();
        if (writing && fds[1].revents)
            giveBody();
        if (!fds[0].revents)
            return true;
        char buf[16384];
        ssize_t n = ::read(child_.fromChild.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0)
            return false;
        return relay(buf, static_cast<size_t>(n));
    }

    bool fail()
    {
        failed_ = true;
        return false;
    }

    // The next piece of the request body, read from the client.
    bool takeBody()
    {
        char buf[8192];
        int want = static_cast<int>(std::min<long long>(bodyLeft_, sizeof buf));
        int n = INTnetbuf_getbytes(sn_->inbuf, buf, want);
        if (n <= 0)
            return false;
        pending_.assign(buf, static_cast<size_t>(n));
        bodyLeft_ -= n;
        return true;
    }

    // Writes what the program can take of the body; its input closes after the last byte.
    void giveBody()
    {
        ssize_t n = ::write(child_.toChild.get(), pending_.data(), pending_.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // The program does not want the rest of the body.
            child_.toChild.reset();
            pending_.clear();
            bodyLeft_ = 0;
        } else if (n > 0) {
            pending_.erase(0, static_cast<size_t>(n));
        }
        if (pending_.empty() && bodyLeft_ == 0)
            child_.toChild.reset();
    }

    // Program output: the header is gathered until its blank line, the rest goes to the client.
    bool relay(const char *data, size_t len)
    {
        if (headDone_)
            return write(data, len);
        head_.append(data, len);
        size_t sep;
        size_t end = headEnd(head_, sep);
        if (end == std::string::npos)
            return head_.size() > 65536 ? fail() : true;
        std::string rest = head_.substr(end + sep);
        head_.resize(end);
        applyProgramHeader(head_, sn_, rq_);
        headDone_ = true;
        int src = INThttp_start_response(sn_, rq_);
        if (src == REQ_ABORTED) {
            rc_ = REQ_EXIT;
            return false;
        }
        return src != REQ_PROCEED || rest.empty() || write(rest.data(), rest.size());
    }

    bool write(const char *data, size_t len)
    {
        if (INTnet_write_client(sn_, data, static_cast<int>(len)) >= 0)
            return true;
        rc_ = REQ_EXIT;
        return false;
    }

    Session *sn_;
    Request *rq_;
    CgiChild &child_;
    long long bodyLeft_;
    const int timeoutMs_;
    std::string pending_; // body bytes waiting for the program
    std::string head_;    // program output until the blank line
    bool headDone_ = false;
    bool failed_ = false;
    int rc_ = REQ_PROCEED;
};

// Waits for the program to end, asleep on a descriptor of the process that becomes
// readable when it ends; one that hangs past the time allowed, or whose run failed, is
// stopped.
void reap(pid_t pid, bool stop, int timeoutMs)
{
    int status = 0;
    if (!stop) {
        olhttpd::Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!ended.valid())
            INTlog_ereport(LOG_DEGREE_FAILURE, "pidfd_open() for CGI process %ld failed: %s",
                           static_cast<long>(pid), std::strerror(errno));
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ended.valid()) {
            const pid_t rc = ::waitpid(pid, &status, WNOHANG);
            if (rc != 0)
                return; // ended (or no longer ours to wait for)
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{ended.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                INTlog_ereport(LOG_DEGREE_FAILURE, "poll() on CGI process %ld failed: %s",
                               static_cast<long>(pid), std::strerror(errno));
                break;
            }
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// The program at "program" (or the request's path); empty, with the status set, when
// there is none to run.
std::string programOf(pblock *pb, Session *sn, Request *rq)
{
    const char *fixed = INTpblock_findval("program", pb);
    const char *pathVar = INTpblock_findval("path", rq->vars);
    std::string program = fixed ? fixed : (pathVar ? pathVar : "");
    if (program.empty() || ::access(program.c_str(), F_OK) != 0) {
        INThttp_status(sn, rq, 404, nullptr);
        return std::string();
    }
    if (::access(program.c_str(), X_OK) != 0) {
        INThttp_status(sn, rq, 403, nullptr);
        return std::string();
    }
    return program;
}

} // namespace

extern "C" int olhttpd_send_cgi(pblock *pb, Session *sn, Request *rq)
{
    std::string program = programOf(pb, sn, rq);
    if (program.empty())
        return REQ_ABORTED;
    const char *lengthText = INTpblock_findval("content-length", rq->headers);
    long long bodyLeft = lengthText ? std::atoll(lengthText) : 0;
    if (bodyLeft < 0)
        bodyLeft = 0;

    CgiChild child;
    if (!spawnProgram(program, cgiEnvironment(program, sn, rq), sn, rq, child)) {
        INThttp_status(sn, rq, 500, nullptr);
        return REQ_ABORTED;
    }
    const int timeoutMs = INTconf_getglobals() && Server::instance()
                              ? Server::instance()->conf().readTimeout * 1000 * 2
                              : 60000;
    CgiPump pump(sn, rq, child, bodyLeft, timeoutMs);
    pump.run();
    reap(child.pid, pump.failed(), timeoutMs);
    if (!pump.headDone()) {
        INTlog_error(LOG_DEGREE_FAILURE, "send-cgi", sn, rq, "%s sent no complete header",
                     program.c_str());
        INThttp_status(sn, rq, pump.failed() && pump.bodyLeft() > 0 ? 408 : 500, nullptr);
        return REQ_ABORTED;
    }
    return pump.rc();
}

} // namespace olhttpd
