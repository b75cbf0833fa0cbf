// A write's waits for its client, told to the request's write-wait hook.
#include "writewait.hpp"

#include "hostinternal.hpp"

#include <poll.h>

#include <algorithm>

namespace olhost {

WriteWait::WriteWait(const RqHost *h) : h_(h && h->writeWait ? h : nullptr) {}

WriteWait::~WriteWait()
{
    if (waiting_)
        h_->writeWait(h_->writeWaitArg, 0);
}

int WriteWait::poll(int fd, int timeoutMs)
{
    pollfd p{fd, POLLOUT, 0};
    if (!h_ || waiting_)
        return ::poll(&p, 1, timeoutMs);
    const int first = std::min(timeoutMs, kQuietMs);
    int rc = ::poll(&p, 1, first);
    if (rc != 0 || first == timeoutMs)
        return rc;
    waiting_ = true;
    h_->writeWait(h_->writeWaitArg, 1);
    return ::poll(&p, 1, timeoutMs - first);
}

} // namespace olhost
