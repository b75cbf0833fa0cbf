/*
 * Runs the program at the path in argv[0], with no PATH search, and turns its wait status into one
 * number; a failed exec shows as 127.
 */
#include "util/run_program.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

int run_program(const char* const* argv)
{
    if (!argv || !argv[0])
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execv(argv[0], const_cast<char* const*>(argv));
        // _exit skips the stdio flush, so output still buffered in the parent is not written
        // twice.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
