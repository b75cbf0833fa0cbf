// The rest of a response, sent as the client takes it.
#include "pendingoutput.hpp"

#include "hostinternal.hpp"
#include "writewait.hpp"

#include <private/pprio.h>

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace olhost {

namespace {

// A kept buffer larger than this is let go once sent.
constexpr size_t kKeptCapacity = 256 * 1024;
// How long a request thread waits for room in the socket before it leaves the rest of a
// response to the event loop: a reader that takes the bytes this fast keeps the thread.
constexpr int kQuickReaderMs = 10;
// A write after output was left pending joins it (instead of waiting for the client) up
// to this many bytes waiting in memory.
constexpr size_t kJoinLimit = 64 * 1024;

// Sends data[done, len), then file[offset, end), without waiting and at most budget
// bytes; done, offset and sent follow what went out.
PendingOutput::Result sendWithoutWaiting(int sock, const char *data, size_t len, size_t &done,
                                         int file, off_t &offset, off_t end, size_t budget,
                                         size_t &sent)
{
    using Result = PendingOutput::Result;
    sent = 0;
    while (done < len || offset < end) {
        if (sent >= budget)
            return Result::More;
        size_t want = budget - sent;
        ssize_t n;
        if (done < len) {
            n = ::send(sock, data + done, std::min(want, len - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                done += static_cast<size_t>(n);
        } else {
            // Client sockets are non-blocking (accepted so).
            n = ::sendfile(sock, file, &offset, std::min(want, static_cast<size_t>(end - offset)));
            if (n == 0) // the file is shorter than it was: the client would wait in vain
                return Result::Failed;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Result::More;
            return Result::Failed;
        }
        sent += static_cast<size_t>(n);
    }
    return Result::Done;
}

} // namespace

void PendingOutput::takeBytes(std::string &data, size_t from)
{
    bytes_.clear();
    bytes_.swap(data);
    sent_ = std::min(from, bytes_.size());
}

bool PendingOutput::append(const char *data, size_t len, size_t limit)
{
    if (hasFile() || bytesLeft() + len > limit)
        return false;
    bytes_.append(data, len);
    return true;
}

void PendingOutput::takeFile(int fd, off_t offset, off_t end)
{
    if (file_ >= 0)
        ::close(file_);
    file_ = fd;
    fileOffset_ = offset;
    fileEnd_ = end;
}

PendingOutput::Result PendingOutput::sendSome(int sock, size_t budget, size_t &sent)
{
    Result r = sendWithoutWaiting(sock, bytes_.data(), bytes_.size(), sent_, file_, fileOffset_,
                                  fileEnd_, budget, sent);
    if (r != Result::More)
        clear();
    return r;
}

bool PendingOutput::sendAll(int sock, WriteWait *wait)
{
    for (;;) {
        size_t sent;
        Result r = sendSome(sock, static_cast<size_t>(-1), sent);
        if (r == Result::Done)
            return true;
        if (r == Result::Failed)
            return false;
        const int timeoutMs = sendTimeout() * 1000;
        pollfd p{sock, POLLOUT, 0};
        int rc = wait ? wait->poll(sock, timeoutMs) : ::poll(&p, 1, timeoutMs);
        if (rc == 0 || (rc < 0 && errno != EINTR)) {
            clear();
            return false;
        }
    }
}

void PendingOutput::clear()
{
    if (bytes_.capacity() > kKeptCapacity)
        std::string().swap(bytes_);
    else
        bytes_.clear();
    sent_ = 0;
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
    fileOffset_ = fileEnd_ = 0;
}

namespace {

SnHost *hostOf(Session *sn)
{
    return sn ? static_cast<SnHost *>(sn->host) : nullptr;
}

int socketOf(Session *sn)
{
    return PR_FileDesc2NativeHandle(sn->csd);
}

// The connection is done: later writes fail at once.
void markBroken(SnHost *sh)
{
    if (sh && sh->rq) {
        sh->rq->broken = true;
        sh->rq->keepAlive = false;
        sh->rq->chunked = false;
    }
}

} // namespace

bool sendOrLeave(Session *sn, std::string &data, size_t from, int file, off_t fileEnd)
{
    SnHost *sh = hostOf(sn);
    if (!sh || !sn->csd || !flushPending(sn)) {
        if (file >= 0)
            ::close(file);
        return false;
    }
    const int sock = socketOf(sn);
    size_t done = from;
    off_t offset = 0;
    size_t sent;
    PendingOutput::Result r;
    for (;;) {
        r = sendWithoutWaiting(sock, data.data(), data.size(), done, file, offset,
                               file >= 0 ? fileEnd : 0, static_cast<size_t>(-1), sent);
        if (r != PendingOutput::Result::More || !sh->leaveOutput)
            break;
        // A client that makes room again at once is no slow reader: this thread goes on.
        pollfd p{sock, POLLOUT, 0};
        int rc = ::poll(&p, 1, kQuickReaderMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
    }
    if (r != PendingOutput::Result::More) {
        if (file >= 0)
            ::close(file);
        if (r == PendingOutput::Result::Failed)
            markBroken(sh);
        return r == PendingOutput::Result::Done;
    }
    // The client is slower than this thread: the rest waits in the session's pending output.
    sh->pending.takeBytes(data, done);
    if (file >= 0)
        sh->pending.takeFile(file, offset, fileEnd);
    if (sh->leaveOutput || sh->pending.sendAll(sock))
        return true;
    markBroken(sh);
    return false;
}

bool joinPending(Session *sn, const char *data, size_t len)
{
    SnHost *sh = hostOf(sn);
    return sh && !sh->pending.empty() && sh->pending.append(data, len, kJoinLimit);
}

bool flushPending(Session *sn, WriteWait *wait)
{
    SnHost *sh = hostOf(sn);
    if (!sh || sh->pending.empty())
        return true;
    if (sh->pending.sendAll(socketOf(sn), wait))
        return true;
    markBroken(sh);
    return false;
}

} // namespace olhost
