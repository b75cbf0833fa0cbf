// Response start, input buffer and DNS lookup of the plug-in interface, over a socket pair.
#include "hostinternal.hpp"

#include <private/pprio.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// A Session and Request over one end of a socket pair; the test reads the other end.
struct Pair {
    // Builds by hand the structures the plug-in calls expect. What is not set here is zero from
    // the member initializers. The structures point at members of this same object, so a Pair must
    // stay where it was made and must not be copied.
    Pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        peer = fds[1];
        // The NSPR descriptor takes over fds[0], and PR_Close later closes it. The other end stays
        // a plain descriptor for direct send and recv calls.
        fd = PR_ImportTCPSocket(fds[0]);
        nb.sd = fd;
        // The input buffer is the 64-byte array of the Pair. Position and size are both zero, so
        // it starts out empty.
        nb.inbuf = buf;
        nb.maxsize = sizeof buf;
        // Keeps the test short in which a read has to time out.
        nb.rdtimeout = 1;
        sn.client = INTpblock_create(2);
        sn.csd = fd;
        sn.inbuf = &nb;
        sn.remote_addr.sin_family = AF_INET;
        sn.remote_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        INTpblock_nvinsert("ip", "127.0.0.1", sn.client);
        rq.vars = INTpblock_create(2);
        rq.reqpb = INTpblock_create(2);
        rq.headers = INTpblock_create(2);
        rq.srvhdrs = INTpblock_create(2);
        rq.host = &host;
        // 101 stands for HTTP/1.1 and 100 for HTTP/1.0, as the status lines checked below show.
        rq.protv_num = 101;
        rq.status = 200;
    }
    // Each block made in the constructor is freed once, and each end of the socket pair is closed
    // through the interface that owns it.
    ~Pair()
    {
        INTpblock_free(sn.client);
        INTpblock_free(rq.vars);
        INTpblock_free(rq.reqpb);
        INTpblock_free(rq.headers);
        INTpblock_free(rq.srvhdrs);
        PR_Close(fd);
        ::close(peer);
    }
    // Takes what has already arrived, up to 4096 bytes, and does not wait. That is enough after a
    // call that has written its output before returning. Nothing there, a closed end and an error
    // all give an empty string.
    std::string received()
    {
        char b[4096];
        ssize_t n = ::recv(peer, b, sizeof b, MSG_DONTWAIT);
        return n > 0 ? std::string(b, static_cast<size_t>(n)) : std::string();
    }
    PRFileDesc *fd;
    int peer;
    unsigned char buf[64];
    netbuf nb{};
    Session sn{};
    Request rq{};
    olhost::RqHost host;
};

TEST(Http, StartResponseSendsStatusAndHeaders)
{
    Pair p;
    // clientKeepAlive is what the client asked for; keepAlive, checked below, is what the response
    // start decided.
    p.host.clientKeepAlive = true;
    // No reason is given, so the standard text for 404 is expected in the status line.
    INThttp_status(&p.sn, &p.rq, 404, nullptr);
    INTpblock_nvinsert("content-type", "text/html", p.rq.srvhdrs);
    // The padding must be gone from the header that is sent, leaving "Content-Length: 12".
    INTpblock_nvinsert("content-length", "        12", p.rq.srvhdrs);
    // A line break inside a value would start a header of its own. Both characters are dropped, so
    // the value goes out on one line as "aInjected: yes".
    INTpblock_nvinsert("x-evil", "a\r\nInjected: yes", p.rq.srvhdrs);
    EXPECT_EQ(INThttp_start_response(&p.sn, &p.rq), REQ_PROCEED);
    EXPECT_EQ(p.rq.senthdrs, 1);
    EXPECT_EQ(INThttp_start_response(&p.sn, &p.rq), REQ_PROCEED); // once only
    std::string head = p.received();
    EXPECT_EQ(head.compare(0, 24, "HTTP/1.1 404 Not Found\r\n"), 0) << head;
    EXPECT_NE(head.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Length: 12\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nX-Evil: aInjected: yes\r\n"), std::string::npos);
    // An HTTP/1.1 connection stays open unless told otherwise, so no Connection header is needed.
    // The known length lets the client find the end of the body.
    EXPECT_EQ(head.find("Connection:"), std::string::npos);
    EXPECT_TRUE(p.host.keepAlive);
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
}

TEST(Http, UnknownLengthClosesAndReasonCanBeSet)
{
    Pair p;
    // The client wants to keep the connection, but no content-length is set. Only closing it can
    // then mark the end of the body, so the wish is turned down.
    p.host.clientKeepAlive = true;
    p.rq.protv_num = 100;
    INThttp_status(&p.sn, &p.rq, 302, "Moved Along");
    EXPECT_EQ(INThttp_start_response(&p.sn, &p.rq), REQ_PROCEED);
    std::string head = p.received();
    EXPECT_EQ(head.compare(0, 26, "HTTP/1.0 302 Moved Along\r\n"), 0) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_FALSE(p.host.keepAlive);

    // A second Pair, because the first has already sent its head. REQ_NOACTION tells a Service
    // that no body is wanted.
    Pair q;
    q.host.headOnly = true;
    EXPECT_EQ(INThttp_start_response(&q.sn, &q.rq), REQ_NOACTION);
}

TEST(Http, NetbufGrabReadsFromTheClient)
{
    Pair p;
    ASSERT_EQ(::send(p.peer, "0123456789", 10, 0), 10);
    // Ten bytes are waiting but only four are asked for. The other six stay in the socket for the
    // next read.
    EXPECT_EQ(INTnetbuf_grab(&p.nb, 4), 4);
    EXPECT_EQ(p.nb.pos, 0);
    EXPECT_EQ(p.nb.cursize, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p.nb.inbuf), 4), "0123");
    char out[16];
    p.nb.pos = 4; // all consumed
    // The request is for 16 bytes and 6 are there. The call returns the short count and does not
    // wait for more.
    EXPECT_EQ(INTnetbuf_getbytes(&p.nb, out, 16), 6);
    EXPECT_EQ(std::string(out, 6), "456789");
    // Nothing more arrives: the read times out.
    EXPECT_EQ(INTnetbuf_grab(&p.nb, 8), IO_ERROR);
    ::shutdown(p.peer, SHUT_WR);
    // Once the peer has ended its side, the same call reports end of file, which callers can tell
    // from the time-out above.
    EXPECT_EQ(INTnetbuf_grab(&p.nb, 8), IO_EOF);
}

TEST(Http, DnsLookupIsKeptInTheClientBlock)
{
    Pair p;
    // The result may be null when the address has no name. Even then a "dns" entry must exist, so
    // the outcome of a failed lookup is kept as well.
    char *first = INTsession_dns_lookup(&p.sn, 0);
    const char *kept = INTpblock_findval("dns", p.sn.client);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(INTsession_dns_lookup(&p.sn, 0), first);
    if (first) {
        EXPECT_STREQ(first, kept);
    }
}

// The write-wait hook hears when a write waits for a client that takes nothing (after
// 10 ms without room) and when that write ends; writes that never wait are not reported.
TEST(Http, WriteWaitHookHearsOfWritesThatWaitForTheClient)
{
    // Late waits 300 ms, well past the 10 ms after which the hook is told and well inside the
    // one-second send timeout set below. Never lets the write run into that timeout.
    enum class Reader { All, Late, Never };
    struct Case {
        const char *what;
        size_t bytes;
        Reader reader;
        bool hook;
        const char *events; // '1' wait began, '0' wait ended
        bool sent;
        size_t pending = 0; // output left for the event loop before the write
    };
    // 4u << 20 is 4194304 bytes, meant to exceed what the socket pair can hold, while 1000 bytes
    // fit at once. In the last row the 1000 bytes still wait, because the 4 MiB left pending have
    // to go first.
    const Case cases[] = {
        {"a write the socket takes at once", 1000, Reader::Never, true, "", true},
        {"a client that reads after a while", 4u << 20, Reader::Late, true, "10", true},
        {"a client that never reads", 4u << 20, Reader::Never, true, "10", false},
        {"no hook set", 4u << 20, Reader::Never, false, "", false},
        {"output left pending that the client takes late", 1000, Reader::Late, true, "10", true,
         4u << 20},
    };
    // This setting is shared by the whole process, so it is put back to 60 at the end for the
    // tests that follow.
    olhost::setSendTimeout(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        olhost::SnHost conn; // the request runs on the connection
        conn.rq = &p.host;
        p.sn.host = &conn;
        std::string left(c.pending, 'p');
        if (c.pending > 0)
            conn.pending.takeBytes(left, 0);
        std::string events;
        auto hook = [](void *arg, int waiting) {
            *static_cast<std::string *>(arg) += waiting ? '1' : '0';
        };
        // The plus sign turns the lambda, which captures nothing, into a plain function pointer.
        // The events string travels as the hook's argument.
        INTnet_on_write_wait(&p.rq, c.hook ? +hook : nullptr, &events);
        // The write below blocks this thread, so the client has to read on another one.
        std::thread reader([&] {
            if (c.reader == Reader::Never)
                return;
            if (c.reader == Reader::Late)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            char b[65536];
            ssize_t n = 0;
            // Pending output and new data arrive as one stream. The reader stops at their sum,
            // because the other end stays open and a further recv would block and hang the join.
            const size_t all = c.pending + c.bytes;
            for (size_t got = 0; got < all && (n = ::recv(p.peer, b, sizeof b, 0)) > 0;)
                got += static_cast<size_t>(n);
        });
        const std::string data(c.bytes, 'x');
        const int rc = INTnet_write_client(&p.sn, data.data(), static_cast<int>(data.size()));
        // The thread uses p and c, so it must have ended before this turn of the loop does.
        reader.join();
        // Success returns the count of the new bytes alone, 1000 in the last row, without the
        // pending ones. A write that times out returns IO_ERROR even if the socket took part of
        // it.
        EXPECT_EQ(rc, c.sent ? static_cast<int>(c.bytes) : IO_ERROR);
        EXPECT_EQ(events, c.events);
    }
    olhost::setSendTimeout(60);
}

} // namespace
