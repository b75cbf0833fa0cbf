// A TCP port a test holds: a socket listening on 127.0.0.1 at a port the system picks,
// closed when the object dies or is released.
#ifndef ZEB_TESTS_INSTALLER_HELD_PORT_HPP
#define ZEB_TESTS_INSTALLER_HELD_PORT_HPP

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace insttest {

class HeldPort {
public:
    HeldPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)), port_(0)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            release();
            throw std::runtime_error("no port to hold on 127.0.0.1");
        }
        port_ = ntohs(sa.sin_port);
    }
    ~HeldPort() { release(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int port() const { return port_; }
    // Lets the port go (it stays named by port()).
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    int port_;
};

} // namespace insttest

#endif
