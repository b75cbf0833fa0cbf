// Running a piece of a test in a forked child, which reports by exit status, and reading what
// a shell command prints.
#ifndef ZEB_TESTS_INSTALLER_CHILD_PROCESS_HPP
#define ZEB_TESTS_INSTALLER_CHILD_PROCESS_HPP

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace insttest {

// Runs body in a child process; answers body's result (0 to 254), or -1 when body answered
// 255 (it could not set itself up) or the child did not end normally.
inline int inChild(const std::function<int()>& body)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(body() & 0xff);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// What the shell command writes to its standard output.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace insttest

#endif
