// olhttpd with the gateway under clients that are silent, slow or never read: each row of
// the table starts an attack (more connections than the server has request threads, where
// the attack takes connections), then a normal static and a normal gateway request must
// answer promptly while the attack goes on.
#include "robust_fixture.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace zebtest;
using namespace std::chrono_literals;

namespace {

// A running attack: its connections and, when asked, a thread that keeps sending a few
// bytes on each of them.
class Attack {
public:
    ~Attack() { stop(); }

    void open(int port, int count, const std::string& first)
    {
        for (int i = 0; i < count; ++i) {
            conns.push_back(std::make_unique<HttpConnection>(port));
            ASSERT_TRUE(conns.back()->isOpen()) << "connection " << i;
            if (!first.empty()) {
                ASSERT_TRUE(conns.back()->send(first));
            }
        }
    }
    // Like open, on connections with a small segment size and receive buffer: the server's
    // send buffers stay small, so many readers of a large file cost the machine little
    // kernel memory (some 100 KB each instead of some 4 MB on loopback).
    void openLean(int port, int count, const std::string& first)
    {
        for (int i = 0; i < count; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0) << "connection " << i;
            lean.push_back(fd);
            int mss = 1024, rcv = 4096;
            ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0)
                << "connection " << i;
            ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(first.size()));
        }
    }
    void trickle(const std::string& bytes, std::chrono::milliseconds every)
    {
        worker = std::thread([this, bytes, every] {
            std::unique_lock<std::mutex> g(lock);
            while (!done) {
                for (auto& c : conns)
                    c->send(bytes);
                wake.wait_for(g, every, [this] { return done; });
            }
        });
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            done = true;
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
        conns.clear();
        for (int fd : lean)
            ::close(fd);
        lean.clear();
    }
    // Reads at most bytes from each lean connection every interval (a slow reader).
    void readSlowly(size_t bytes, std::chrono::milliseconds every)
    {
        worker = std::thread([this, bytes, every] {
            std::vector<char> buf(bytes);
            std::unique_lock<std::mutex> g(lock);
            while (!done) {
                for (int fd : lean)
                    if (::recv(fd, buf.data(), bytes, MSG_DONTWAIT) < 0) {
                    }
                wake.wait_for(g, every, [this] { return done; });
            }
        });
    }
    // True when the server still holds the first connection open (the attack is alive).
    bool stillOpen() { return !conns.empty() && !conns.front()->peerClosed(50ms); }
    // How many lean connections the server has ended or reset, seen without reading.
    int ended()
    {
        int n = 0;
        for (int fd : lean) {
            pollfd p{fd, POLLRDHUP, 0};
            n += ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        }
        return n;
    }

    std::vector<std::unique_ptr<HttpConnection>> conns;
    std::vector<int> lean;  // openLean's sockets

private:
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
};

// A static file and a gateway request answer within a few seconds, far less than any
// timeout that would end an attack.
void expectPromptAnswersOf(int port, const std::string& when, const char* gatewayPath,
                           const std::string& gatewayBody)
{
    HttpResponse file = httpGet(port, "/hello.txt", 3s);
    EXPECT_EQ(file.status, 200) << when << ": static file";
    EXPECT_EQ(file.body, "hello world\n") << when;
    HttpResponse gw = httpGet(port, gatewayPath, 3s);
    EXPECT_EQ(gw.status, 200) << when << ": gateway";
    EXPECT_EQ(gw.body, gatewayBody) << when;
}

class AttackTable : public robust::Server {
public:
    void SetUp() override
    {
        startServer();
        startService("echo", "echo");
        startService("big", "big");
    }
    void expectPromptAnswers(const std::string& row)
    {
        expectPromptAnswersOf(server.port(), row, "/iiop/echo/probe",
                              "service=echo path-info=/probe\n");
    }
    // curl posting body bytes; its exit code and the status it saw.
    std::pair<int, std::string> curlPost(const std::string& path, const std::string& bodyFile,
                                         const std::vector<std::string>& extra)
    {
        std::vector<std::string> args{"-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                      "--data-binary", "@" + bodyFile};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url(path));
        RunResult r = runProgram("/usr/bin/curl", args);
        return {r.exitCode, r.out + r.err};
    }
};

struct Row {
    const char* name;
    // Starts the attack (connections stay in the Attack) or runs it to its end.
    std::function<void(AttackTable&, Attack&)> start;
    // What must hold after the normal requests answered.
    std::function<void(AttackTable&, Attack&)> after;
};

TEST_F(AttackTable, NormalRequestsAnswerPromptlyDuringEachAttack)
{
    const int port = server.port();
    const std::string oneMegabyte = scratch.file("post.bin");
    writeFile(oneMegabyte, std::string(1000000, 'p'));
    const std::string threeMegabytes = scratch.file("post3.bin");
    writeFile(threeMegabytes, std::string(3000000, 'p'));

    const Row rows[] = {
        {"200 silent connections",
         [&](AttackTable&, Attack& a) { a.open(port, 200, ""); },
         [](AttackTable&, Attack& a) { EXPECT_TRUE(a.stillOpen()); }},
        {"130 slow-header connections",
         [&](AttackTable&, Attack& a) {
             a.open(port, 130, "GET /hello.txt HTTP/1.1\r\nHost: x\r\n");
             a.trickle("X-Slow: 1\r\n", 500ms);
         },
         [](AttackTable&, Attack& a) { EXPECT_TRUE(a.stillOpen()); }},
        {"130 unfinished bodies",
         [&](AttackTable&, Attack& a) {
             a.open(port, 130,
                    "POST /iiop/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10000\r\n\r\n" + std::string(100, 'b'));
             a.trickle("b", 500ms);
         },
         [](AttackTable&, Attack& a) { EXPECT_TRUE(a.stillOpen()); }},
        {"a client that never reads a 10 MB gateway response",
         [&](AttackTable&, Attack& a) { a.open(port, 1, "GET /iiop/big HTTP/1.1\r\nHost: x\r\n\r\n"); },
         [](AttackTable& t, Attack&) {
             // SendTimeout (2 s) frees the request thread: the service saw its write fail.
             EXPECT_TRUE(waitUntil(
                 [&] { return t.server.errorLog().find("big: WriteClient answered -1") != std::string::npos; },
                 15s))
                 << t.server.errorLog();
         }},
        {"a 1 MB POST to a service that sets no length and reads nothing",
         [&](AttackTable& t, Attack&) {
             for (auto version : {std::vector<std::string>{}, std::vector<std::string>{"-0"}}) {
                 auto [code, out] = t.curlPost("/iiop/echo/post", oneMegabyte, version);
                 EXPECT_EQ(code, 0) << (version.empty() ? "HTTP/1.1: " : "HTTP/1.0: ") << out;
                 EXPECT_EQ(out, "200") << (version.empty() ? "HTTP/1.1" : "HTTP/1.0");
             }
             // More body left than the server skips to keep the connection: it drains
             // before it closes, so the client still gets its answer, not a reset.
             auto [code, out] = t.curlPost("/iiop/echo/post", threeMegabytes, {});
             EXPECT_EQ(code, 0) << "3 MB: " << out;
             EXPECT_EQ(out, "200") << "3 MB";
         },
         [](AttackTable&, Attack&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Attack attack;
        row.start(*this, attack);
        ::usleep(300000); // the attack settles in
        expectPromptAnswers(row.name);
        row.after(*this, attack);
        attack.stop();
        expectPromptAnswers(std::string(row.name) + ", after it");
    }
}

// Readers of a large static file that take it slowly or not at all, more of them than the
// server has request threads: a static file and a gateway request keep answering promptly
// for as long as they read, and the readers stay served.
class SlowReaderTable : public robust::Server {
public:
    void SetUp() override
    {
        startServer({{"MaxThreads", "16"}, {"SendTimeout", "60"}});
        startService("hello", "hello");
        // 64 MB without writing them: a sparse file.
        const std::string big = server.docsDir() + "/big.bin";
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << big;
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ::close(fd);
    }
    void expectPromptAnswers(const std::string& when)
    {
        expectPromptAnswersOf(server.port(), when, "/iiop/hello",
                              "Hello from the gateway benchmark\n");
    }
};

TEST_F(SlowReaderTable, StaticFilesAndTheGatewayAnswerPromptlyThroughout)
{
    const struct {
        const char* name;
        size_t bytes;  // read from each connection every 250 ms; 0: never read
    } rows[] = {
        {"200 readers taking 8 KiB/s each of a 64 MB file", 2048},
        {"200 readers that never read a 64 MB file", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Attack attack;
        attack.openLean(server.port(), 200, "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
        if (row.bytes)
            attack.readSlowly(row.bytes, 250ms);
        ::usleep(300000);  // the readers' requests are all in
        for (int round = 1; round <= 3; ++round) {
            expectPromptAnswers(std::string(row.name) + ", round " + std::to_string(round));
            ::usleep(500000);
        }
        // Not one reader was cut off: their responses are still going out.
        EXPECT_EQ(attack.ended(), 0);
        attack.stop();
        expectPromptAnswers(std::string(row.name) + ", after it");
    }
}

} // namespace
