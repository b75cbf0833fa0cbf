// The rest of a response the client has not taken yet: bytes, then a range of an open
// file. A request thread leaves it here when the socket is full, and the event loop sends
// it as the socket drains, so a slow reader holds no request thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace olhost {

class WriteWait;

class PendingOutput {
public:
    enum class Result { Done, More, Failed };

    PendingOutput() = default;
    ~PendingOutput() { clear(); }
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    bool empty() const { return sent_ >= bytes_.size() && fileOffset_ >= fileEnd_; }
    bool hasFile() const { return file_ >= 0; }
    // Bytes kept in memory, for what a waiting connection costs.
    size_t bytesLeft() const { return bytes_.size() - sent_; }

    // Takes over data from offset from on (data is swapped in, not copied, and left
    // empty). Only while nothing is pending.
    void takeBytes(std::string &data, size_t from);
    // Adds bytes after what is pending; false (nothing added) when a file part is pending
    // or the bytes kept would pass limit.
    bool append(const char *data, size_t len, size_t limit);
    // Takes over an open file (closed when sent or dropped) and the range [offset, end)
    // that goes out after the bytes.
    void takeFile(int fd, off_t offset, off_t end);
    // Sends without waiting, at most budget bytes; sent tells how many went out. Done
    // when nothing is left (the file is closed then), More when the socket is full or the
    // budget spent, Failed when the client is gone.
    Result sendSome(int sock, size_t budget, size_t &sent);
    // Sends all of it, waiting for the client at most the send timeout each time (through
    // wait when given); false when it failed (what is left is dropped).
    bool sendAll(int sock, WriteWait *wait = nullptr);
    // Drops what is left and closes the file.
    void clear();

private:
    std::string bytes_;
    size_t sent_ = 0;
    int file_ = -1;
    off_t fileOffset_ = 0;
    off_t fileEnd_ = 0;
};

} // namespace olhost
