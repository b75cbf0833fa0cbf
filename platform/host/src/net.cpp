// Plain socket calls; usable in any process (the HTTP client of application services).
#include "olapi.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

extern "C" {

// Maps the interface's IPv4 socket calls onto the system's, with -1 for failure and no state
// beyond the descriptor. A caller takes one from here, passes it to connect, write and read, and
// gives it back through close. Write loops until the whole buffer is sent, while read returns
// after the first data that arrives.
int INTnet_socket(int domain, int type, int protocol)
{
    // Callers use either the interface's numbering (2, 2, 6) or this system's
    // (AF_INET, SOCK_STREAM, IPPROTO_TCP) = (2, 1, 6): the protocol decides.
    if (domain != NET_AF_INET)
        return -1;
    if (type != NET_SOCK_STREAM && type != NET_SOCK_DGRAM)
        return -1;
    int sysType;
    int sysProto;
    if (protocol == NET_IPPROTO_TCP || protocol == 0) {
        sysType = SOCK_STREAM;
        sysProto = IPPROTO_TCP;
    } else if (protocol == NET_IPPROTO_UDP) {
        sysType = SOCK_DGRAM;
        sysProto = IPPROTO_UDP;
    } else {
        return -1;
    }
    // Setting close-on-exec at creation leaves no gap in which another thread's fork and exec
    // could inherit the socket.
    int sd = ::socket(AF_INET, sysType | SOCK_CLOEXEC, sysProto);
    return sd < 0 ? -1 : sd;
}

int INTnet_connect(int sd, const void *addr, int namelen)
{
    if (!addr || namelen <= 0)
        return -1;
    int rc;
    do {
        rc = ::connect(sd, static_cast<const sockaddr *>(addr), static_cast<socklen_t>(namelen));
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? -1 : 0;
}

int INTnet_write(int sd, const void *buf, int size)
{
    if (size < 0 || (!buf && size))
        return -1;
    const char *p = static_cast<const char *>(buf);
    int done = 0;
    while (done < size) {
        // Without MSG_NOSIGNAL, sending to a closed peer raises SIGPIPE, which by default ends the
        // process.
        ssize_t n = ::send(sd, p + done, static_cast<size_t>(size - done), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // On a full non-blocking socket this waits, without limit, instead of spinning.
                pollfd pfd{sd, POLLOUT, 0};
                ::poll(&pfd, 1, -1);
                continue;
            }
            return -1;
        }
        // A send may be partial: of 1000 bytes, 600 go out, then the next pass sends 400 from
        // offset 600.
        done += static_cast<int>(n);
    }
    return done;
}

int INTnet_read(int sd, void *buf, int size, int timeout)
{
    // Size 0 is refused, so a result of 0 can mean end of stream.
    if (!buf || size <= 0)
        return -1;
    for (;;) {
        pollfd pfd{sd, POLLIN, 0};
        // Seconds become milliseconds, 5 giving 5000; zero or less waits forever. Each retry
        // starts the full time again.
        int rc = ::poll(&pfd, 1, timeout > 0 ? timeout * 1000 : -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (rc == 0)
            return -1; // timed out
        ssize_t n = ::recv(sd, buf, static_cast<size_t>(size), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return -1;
        }
        return static_cast<int>(n);
    }
}

int INTnet_close(int sd)
{
    // Not retried on EINTR: Linux has already released the number, which another thread may now
    // own.
    return sd < 0 ? -1 : ::close(sd);
}

} // extern "C"
