// Service send-cgi: runs a CGI program and relays its answer.
#include "server.hpp"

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

} // namespace

extern "C" int olhttpd_send_cgi(pblock *pb, Session *sn, Request *rq)
{
    const char *fixed = INTpblock_findval("program", pb);
    const char *pathVar = INTpblock_findval("path", rq->vars);
    std::string program = fixed ? fixed : (pathVar ? pathVar : "");
    if (program.empty() || ::access(program.c_str(), F_OK) != 0) {
        INThttp_status(sn, rq, 404, nullptr);
        return REQ_ABORTED;
    }
    if (::access(program.c_str(), X_OK) != 0) {
        INThttp_status(sn, rq, 403, nullptr);
        return REQ_ABORTED;
    }
    const char *lengthText = INTpblock_findval("content-length", rq->headers);
    long long bodyLeft = lengthText ? std::atoll(lengthText) : 0;
    if (bodyLeft < 0)
        bodyLeft = 0;

    // Everything the child needs is made before fork.
    std::vector<std::string> envStore = cgiEnvironment(program, sn, rq);
    std::vector<char *> envp;
    for (auto &e : envStore)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::string dir = program.substr(0, program.rfind('/'));
    if (dir.empty())
        dir = "/";
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return INThttp_status(sn, rq, 500, nullptr), REQ_ABORTED;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        INThttp_status(sn, rq, 500, nullptr);
        return REQ_ABORTED;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        INThttp_status(sn, rq, 500, nullptr);
        return REQ_ABORTED;
    }
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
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
    ::close(in[0]);
    ::close(out[1]);
    int toChild = in[1];
    int fromChild = out[0];
    ::fcntl(toChild, F_SETFL, O_NONBLOCK);
    if (bodyLeft == 0) {
        ::close(toChild);
        toChild = -1;
    }

    const int timeoutMs = INTconf_getglobals() && Server::instance()
                              ? Server::instance()->conf().readTimeout * 1000 * 2
                              : 60000;
    std::string pending;    // body bytes waiting for the program
    std::string head;       // program output until the blank line
    bool headDone = false;
    bool failed = false;
    int rc = REQ_PROCEED;
    netbuf *nb = sn->inbuf;
    for (;;) {
        if (toChild >= 0 && pending.empty() && bodyLeft > 0) {
            char buf[8192];
            int want = static_cast<int>(std::min<long long>(bodyLeft, sizeof buf));
            int n = INTnetbuf_getbytes(nb, buf, want);
            if (n <= 0) {
                failed = true; // client went away or timed out mid-body
                break;
            }
            pending.assign(buf, static_cast<size_t>(n));
            bodyLeft -= n;
        }
        pollfd fds[2] = {{fromChild, POLLIN, 0}, {toChild, POLLOUT, 0}};
        int count = toChild >= 0 && !pending.empty() ? 2 : 1;
        int prc = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
        if (prc < 0 && errno == EINTR)
            continue;
        if (prc <= 0) {
            failed = true;
            break;
        }
        if (count == 2 && fds[1].revents) {
            ssize_t n = ::write(toChild, pending.data(), pending.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The program does not want the rest of the body.
                ::close(toChild);
                toChild = -1;
                pending.clear();
                bodyLeft = 0;
            } else if (n > 0) {
                pending.erase(0, static_cast<size_t>(n));
            }
            if (toChild >= 0 && pending.empty() && bodyLeft == 0) {
                ::close(toChild);
                toChild = -1;
            }
        }
        if (!fds[0].revents)
            continue;
        char buf[16384];
        ssize_t n = ::read(fromChild, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (headDone) {
            if (INTnet_write_client(sn, buf, static_cast<int>(n)) < 0) {
                rc = REQ_EXIT;
                break;
            }
            continue;
        }
        head.append(buf, static_cast<size_t>(n));
        size_t end = head.find("\n\n");
        size_t sep = 2;
        size_t crlf = head.find("\r\n\r\n");
        if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
            end = crlf;
            sep = 4;
        }
        if (end == std::string::npos) {
            if (head.size() > 65536) {
                failed = true;
                break;
            }
            continue;
        }
        std::string rest = head.substr(end + sep);
        head.resize(end);
        // Header lines of the program become the response header.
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
        headDone = true;
        int src = INThttp_start_response(sn, rq);
        if (src == REQ_ABORTED) {
            rc = REQ_EXIT;
            break;
        }
        if (src == REQ_PROCEED && !rest.empty() &&
            INTnet_write_client(sn, rest.data(), static_cast<int>(rest.size())) < 0) {
            rc = REQ_EXIT;
            break;
        }
    }
    if (toChild >= 0)
        ::close(toChild);
    ::close(fromChild);
    // The program is waited for; one that hangs is stopped.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (failed || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(2000);
    }
    if (!headDone) {
        INTlog_error(LOG_DEGREE_FAILURE, "send-cgi", sn, rq, "%s sent no complete header",
                     program.c_str());
        INThttp_status(sn, rq, failed && bodyLeft > 0 ? 408 : 500, nullptr);
        return REQ_ABORTED;
    }
    return rc;
}

} // namespace olhttpd
