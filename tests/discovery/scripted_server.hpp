// A scripted HTTP server for tests: one connection on 127.0.0.1, a canned reply.
#ifndef TESTS_SCRIPTED_SERVER_HPP
#define TESTS_SCRIPTED_SERVER_HPP

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace servantstest {

// Answers one connection on 127.0.0.1 with a scripted reply: reads the request up to
// its blank line (and, for a POST, what follows it), then sends the reply and closes.
// A silent server sends nothing and holds the connection until it is destroyed.
class ScriptedServer {
public:
    explicit ScriptedServer(std::string reply, bool silent = false)
        : _reply(std::move(reply)), _silent(silent) {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = 0;
        int one = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(_listen, 4) != 0)
            throw std::runtime_error("scripted server: cannot listen");
        socklen_t len = sizeof sa;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        _port = ntohs(sa.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        _stop = true;
        ::shutdown(_listen, SHUT_RDWR);
        _thread.join();
        ::close(_listen);
    }
    int port() const { return _port; }
    // True once a client connected.
    bool connected() const { return _connected.load(); }
    std::string received() {
        _thread.join();
        _thread = std::thread([] {});
        return _request;
    }

private:
    void serve() {
        pollfd pfd{_listen, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) <= 0) return;  // no client came
        const int fd = ::accept(_listen, nullptr, nullptr);
        if (fd < 0) return;
        _connected = true;
        char buf[4096];
        // Read until the client stops sending for a moment (requests are small).
        timeval tv{0, 200 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            _request.append(buf, static_cast<size_t>(n));
        }
        if (_silent) {
            while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            size_t off = 0;
            while (off < _reply.size()) {
                const ssize_t n = ::send(fd, _reply.data() + off, _reply.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
        }
        ::close(fd);
    }

    std::string _reply;
    bool _silent;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _connected{false};
    std::string _request;
    std::thread _thread;
};

} // namespace servantstest

#endif
