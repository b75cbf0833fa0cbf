// Worker threads for the fast path's flushes.
#include "service/FlushWorkers.hpp"

#include <orb/log.hpp>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

namespace fastpath {
namespace {

constexpr std::chrono::seconds kIdleEnd{30};

}  // namespace

FlushWorkers& FlushWorkers::process()
{
    static FlushWorkers* workers = new FlushWorkers;  // workers may outlive exit
    return *workers;
}

void FlushWorkers::post(Job job)
{
    std::unique_lock<std::mutex> hold(_m);
    _jobs.push_back(std::move(job));
    if (_jobs.size() <= _idle) {
        _jobWaiting.notify_one();
        return;
    }
    try {
        std::thread([this] { work(); }).detach();
        ++_threads;
        return;
    } catch (const std::system_error& e) {
        ZEBOrb::logLine(
            (std::string("fast path: cannot start a flush thread: ") + e.what()).c_str());
    }
    if (_threads > 0)
        return;  // a running worker takes it in turn
    Job now = std::move(_jobs.back());
    _jobs.pop_back();
    hold.unlock();
    now();
}

std::size_t FlushWorkers::threads()
{
    std::lock_guard<std::mutex> hold(_m);
    return _threads;
}

void FlushWorkers::work()
{
    std::unique_lock<std::mutex> hold(_m);
    for (;;) {
        if (_jobs.empty()) {
            ++_idle;
            const bool got =
                _jobWaiting.wait_for(hold, kIdleEnd, [this] { return !_jobs.empty(); });
            --_idle;
            if (!got) {
                --_threads;
                return;
            }
        }
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        hold.unlock();
        try {
            job();
        } catch (...) {
            // A job handles its own failures; nothing may end the worker.
        }
        job = nullptr;  // what the job holds goes before the lock is taken again
        hold.lock();
    }
}

}  // namespace fastpath
