// A write's waits for its client, told to the request's write-wait hook
// (INTnet_on_write_wait): the hook hears when the write starts waiting for a client that
// takes nothing and when that write ends.
#pragma once

namespace olhost {

struct RqHost;

class WriteWait {
public:
    // h: the request written for; null, or a request without a hook, tells nobody.
    explicit WriteWait(const RqHost *h);
    ~WriteWait();
    WriteWait(const WriteWait &) = delete;
    WriteWait &operator=(const WriteWait &) = delete;

    // Waits until fd takes bytes, at most timeoutMs; poll's answer. With a hook, the first
    // 10 ms without room are waited out before the hook hears of it: a client that reads
    // is rarely that slow, and a toggle per full socket would cost the hook for nothing.
    int poll(int fd, int timeoutMs);

private:
    static constexpr int kQuietMs = 10;
    const RqHost *h_;
    bool waiting_ = false;
};

} // namespace olhost
