// The INTnet_* socket calls, used outside the server by application services.
#include "olapi.h"
#include "testsupport.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks the INTnet_* calls on real loopback sockets, using plain system calls for the other end
// and for inspection. One test connects to an echo thread and follows the stream through data, a
// time-out and end of input. The others compare the socket type the kernel reports with the
// numbers passed in, and cover a refused connection and a bad descriptor.
TEST(Net, ConnectWriteReadAndTimeout)
{
    int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The bind used port 0, so the kernel chose one; this call writes it into a, which
    // INTnet_connect needs below.
    ASSERT_EQ(::getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len), 0);
    ASSERT_EQ(::listen(ls, 1), 0);

    std::thread peer([ls] {
        int c = ::accept(ls, nullptr, nullptr);
        char buf[5];
        ASSERT_EQ(::recv(c, buf, 5, MSG_WAITALL), 5);
        ::send(c, buf, 5, 0);
        ::usleep(1500000); // silent longer than the reader's time-out
        ::close(c);
    });

    int sd = INTnet_socket(2, 2, 6);
    ASSERT_GE(sd, 0);
    ASSERT_GE(INTnet_connect(sd, &a, 16), 0);
    EXPECT_EQ(INTnet_write(sd, "hello", 5), 5);
    char buf[1024];
    EXPECT_EQ(INTnet_read(sd, buf, 1024, 30), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // The peer stays silent for 1.5 s after its echo, so a 1 s wait must fail; the later 30 s wait
    // outlasts the silence and sees the close as 0.
    EXPECT_LT(INTnet_read(sd, buf, 1024, 1), 0); // time-out
    EXPECT_EQ(INTnet_read(sd, buf, 1024, 30), 0); // end of input
    EXPECT_EQ(INTnet_close(sd), 0);
    peer.join();
    ::close(ls);
}

TEST(Net, SocketNumbering)
{
    struct Case {
        int domain, type, protocol, sockType; // sockType 0: refused
    } cases[] = {{2, 2, 6, SOCK_STREAM},
                 {AF_INET, SOCK_STREAM, IPPROTO_TCP, SOCK_STREAM},
                 {2, 2, 0, SOCK_STREAM},
                 {2, 1, 17, SOCK_DGRAM},
                 {10, 2, 6, 0},
                 {2, 5, 6, 0}};
    for (auto &c : cases) {
        // Type 2 gives a stream socket although Linux numbers SOCK_STREAM as 1, while type 1 gives
        // a stream with protocol 6 but a datagram socket with 17.
        int sd = INTnet_socket(c.domain, c.type, c.protocol);
        if (!c.sockType) {
            EXPECT_LT(sd, 0);
            continue;
        }
        ASSERT_GE(sd, 0) << c.domain << "," << c.type << "," << c.protocol;
        int type = 0;
        socklen_t len = sizeof type;
        ASSERT_EQ(::getsockopt(sd, SOL_SOCKET, SO_TYPE, &type, &len), 0);
        EXPECT_EQ(type, c.sockType);
        INTnet_close(sd);
    }
}

TEST(Net, ConnectToAClosedPortFails)
{
    int port = zebtest::freePort();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int sd = INTnet_socket(2, 2, 6);
    EXPECT_LT(INTnet_connect(sd, &a, 16), 0);
    INTnet_close(sd);
    EXPECT_LT(INTnet_write(-1, "x", 1), 0);
}

} // namespace
