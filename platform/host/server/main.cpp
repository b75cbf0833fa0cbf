// olhttpd: the host web server. See docs/host-server.md.
#include "server.hpp"

#include "hostinternal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the command line and two configuration files into a running web server, and holds the
// process until a signal stops or restarts it. main either checks the configuration (-t) or takes
// one Server through startEarly, startLate and run. With more than one process, runWorkers forks
// after startEarly, so the children share the listener, and each child does the later steps
// itself. SIGTERM, SIGINT and SIGHUP stay blocked and are collected by waiting, so stopping is
// ordinary code, not a signal handler. A restart shuts the server down, then executes the program
// again in the same process.
void usage()
{
    std::fprintf(stderr, "usage: olhttpd [-d CONFIGDIR] [-t] [-v]\n");
}

// Before a restart: no descriptor but the standard three survives into the new image.
void closeOnExecAll()
{
    DIR *d = ::opendir("/proc/self/fd");
    if (!d)
        return;
    int self = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
        int fd = std::atoi(e->d_name);
        // The entries "." and ".." give 0 from atoi and are skipped with the standard three. The
        // directory's own descriptor is left to closedir.
        if (fd > 2 && fd != self)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(d);
}

// Also undoes a start that got only part of the way: shutdown() joins whatever threads exist
// before the restart hooks run, and the error log closes last. The caller still has to return or
// exit.
void failStartUp(olhttpd::Server &server, const std::string &error)
{
    INTlog_ereport(LOG_DEGREE_CATASTROPHE, "start-up failed: %s", error.c_str());
    std::fprintf(stderr, "olhttpd: %s\n", error.c_str());
    server.shutdown();
    olhost::runRestartHooks();
    olhost::closeErrorLog();
}

// Waits for SIGTERM, SIGINT (stop) or SIGHUP (restart); true for a restart.
bool waitForStop(const sigset_t &sigs)
{
    int sig = 0;
    // sigwait answers an error number rather than setting errno, so a nonzero result just waits
    // again. The signals must already be blocked, which main does before any thread or worker
    // starts.
    while (sigwait(&sigs, &sig) != 0 || (sig != SIGTERM && sig != SIGINT && sig != SIGHUP)) {
    }
    INTlog_ereport(LOG_DEGREE_INFORM, "%s: %s", sig == SIGHUP ? "restarting" : "shutting down",
                   strsignal(sig));
    return sig == SIGHUP;
}

// Multi-process mode: worker processes share the listener; each runs the LateInit
// directives and serves requests. The parent passes stop and restart on to them.
int runWorkers(olhttpd::Server &server, const sigset_t &sigs, bool &restart)
{
    std::vector<pid_t> workers;
    const pid_t parent = ::getpid();
    for (int i = 0; i < server.conf().maxProcs; ++i) {
        pid_t pid = ::fork();
        if (pid < 0) {
            INTlog_ereport(LOG_DEGREE_FAILURE, "cannot start a worker process: %s", std::strerror(errno));
            // The workers started so far carry on with fewer than maxProcs; having none at all is
            // the failure handled after the loop.
            break;
        }
        if (pid == 0) {
            // A worker never outlives the parent that would stop it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The parent may have died between fork and prctl, and then no death signal would
            // come. The parent id saved before the fork shows it: getppid now gives another
            // process.
            if (::getppid() != parent)
                ::_exit(1);
            server.afterFork();
            std::string error;
            if (!server.startLate(error) || !server.run(error)) {
                failStartUp(server, error);
                ::_exit(1);
            }
            // The blocked mask is inherited over fork, so both the parent's SIGTERM and the death
            // signal arrive here as a normal stop.
            waitForStop(sigs);
            server.shutdown();
            olhost::runRestartHooks();
            olhost::closeErrorLog();
            ::_exit(0);
        }
        workers.push_back(pid);
    }
    if (workers.empty()) {
        failStartUp(server, "no worker process could be started");
        return 1;
    }
    // Stop when told to, or when every worker has ended on its own.
    bool stop = false;
    while (!stop) {
        // The wait ends after one second at the latest, so ended workers are noticed even when no
        // signal comes.
        timespec wait{1, 0};
        int sig = sigtimedwait(&sigs, nullptr, &wait);
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
            restart = sig == SIGHUP;
            INTlog_ereport(LOG_DEGREE_INFORM, "%s: %s", restart ? "restarting" : "shutting down",
                           strsignal(sig));
            stop = true;
        }
        for (auto it = workers.begin(); it != workers.end();) {
            int status;
            if (::waitpid(*it, &status, WNOHANG) == *it) {
                INTlog_ereport(LOG_DEGREE_FAILURE, "worker process %ld ended", static_cast<long>(*it));
                // erase answers the next element, so the iterator moves on only in the other
                // branch. Ended workers are not replaced, and removing the pid keeps it from being
                // signalled later, when it may belong to another process.
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        if (workers.empty() && !stop) {
            failStartUp(server, "every worker process ended");
            return 1;
        }
    }
    for (pid_t pid : workers)
        ::kill(pid, SIGTERM);
    // Signalling everyone first lets the workers wind down side by side; this loop then takes as
    // long as the slowest one.
    for (pid_t pid : workers) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The parent never called run(), so there are no threads to join and this just closes its copy
    // of the listener. The error log stays open for main's last message.
    server.shutdown();
    olhost::runRestartHooks();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string configDir = ".";
    bool checkOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A trailing "-d" without a folder fails this test and ends in the usage text with exit
        // status 2.
        if (a == "-d" && i + 1 < argc) {
            configDir = argv[++i];
        } else if (a == "-t") {
            checkOnly = true;
        } else if (a == "-v") {
            std::printf("%s\n", INTsystem_version());
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    char real[PATH_MAX];
    // From here on relative paths are taken from the config folder. The absolute form is kept
    // because a restart passes it on: "-d conf" given again after the chdir would look for conf
    // inside conf.
    if (!::realpath(configDir.c_str(), real) || ::chdir(real) != 0) {
        std::fprintf(stderr, "olhttpd: cannot enter the config folder %s: %s\n", configDir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    configDir = real;

    olhttpd::ServerConf conf;
    olhttpd::ObjConf objconf;
    std::string error;
    if (!olhttpd::readServerConf(configDir + "/server.conf", configDir, conf, error) ||
        !olhttpd::readObjConf(configDir + "/obj.conf", objconf, error)) {
        std::fprintf(stderr, "olhttpd: %s\n", error.c_str());
        return 1;
    }
    olhost::setGlobals(conf.port, conf.address, conf.serverName, conf.serverId, conf.serverRoot,
                       conf.documentRoot, configDir, conf.maxThreads, conf.maxProcs);
    for (auto &s : conf.settings)
        olhost::setSetting(s.first, s.second);
    olhost::setLogDegree(conf.logDegree);
    if (checkOnly) {
        // The modules are loaded and the functions looked up as a start would, but no Init
        // function runs and nothing listens.
        olhttpd::Server server(conf, std::move(objconf));
        if (!server.check(error)) {
            std::fprintf(stderr, "olhttpd: %s\n", error.c_str());
            return 1;
        }
        std::printf("olhttpd: configuration in %s is sound\n", configDir.c_str());
        return 0;
    }
    if (!olhost::openErrorLog(conf.errorLog, error)) {
        std::fprintf(stderr, "olhttpd: %s\n", error.c_str());
        return 1;
    }

    // Every connection is a descriptor, most of them idle: allow as many as the system lets.
    rlimit files{};
    // Raises the soft limit to the hard one, which needs no privilege. Worker processes forked
    // later inherit it, and a failure just leaves the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // Signals are taken by the main thread only; every thread started later inherits the mask.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    bool restart = false;
    {
        // The inner block makes the Server's destructor run before the error log is closed and
        // before a restart replaces the process image.
        olhttpd::Server server(conf, std::move(objconf));
        if (!server.startEarly(error)) {
            failStartUp(server, error);
            return 1;
        }
        if (conf.maxProcs > 1) {
            int rc = runWorkers(server, sigs, restart);
            if (rc != 0)
                return rc;
        } else {
            if (!server.startLate(error) || !server.run(error)) {
                failStartUp(server, error);
                return 1;
            }
            restart = waitForStop(sigs);
            server.shutdown();
            olhost::runRestartHooks();
        }
        INTlog_ereport(LOG_DEGREE_INFORM, "%s", restart ? "restart: starting a new process image"
                                                         : "shutdown complete");
    }
    olhost::closeErrorLog();
    if (!restart)
        return 0;

    std::vector<std::string> args{argv[0], "-d", configDir};
    std::vector<char *> av;
    // The pointers lead into the strings of args, which must not change until execv has been
    // called.
    for (auto &a : args)
        av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    closeOnExecAll();
    // The signal mask survives execv, so the new image would otherwise begin with these signals
    // blocked.
    pthread_sigmask(SIG_UNBLOCK, &sigs, nullptr);
    ::execv("/proc/self/exe", av.data());
    // Reached only when execv fails, since on success it does not return.
    std::fprintf(stderr, "olhttpd: restart failed: %s\n", std::strerror(errno));
    return 1;
}
