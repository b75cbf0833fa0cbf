// One parking place per request thread in front of a locked pool: a thread gives an
// object back into its own slot and takes it again on its next request without the
// pool's lock, so steady traffic never touches the process-wide lock. Slots are padded
// apart; threads past the slot count share slots (still correct, only less private).
#ifndef IIOP_THREAD_SLOTS_HPP
#define IIOP_THREAD_SLOTS_HPP

#include <atomic>
#include <cstddef>

namespace gateway {

// The calling thread's slot number, fixed on its first use.
std::size_t threadSlotNumber();

template <class T>
class ThreadSlots {
public:
    static constexpr std::size_t kSlots = 128;

    ThreadSlots() = default;
    ThreadSlots(const ThreadSlots&) = delete;
    ThreadSlots& operator=(const ThreadSlots&) = delete;

    // The object parked in this thread's slot, or null.
    T* take() { return mine().exchange(nullptr, std::memory_order_acquire); }
    // The object parked in any slot, this thread's first, or null.
    T* takeAny()
    {
        const std::size_t first = threadSlotNumber();
        for (std::size_t i = 0; i < kSlots; ++i) {
            std::atomic<T*>& p = _slots[(first + i) % kSlots].p;
            if (p.load(std::memory_order_relaxed) != nullptr)
                if (T* got = p.exchange(nullptr, std::memory_order_acquire)) return got;
        }
        return nullptr;
    }
    // Parks p in this thread's slot; answers what was parked there before (null if none),
    // which the caller puts back in the pool.
    T* put(T* p) { return mine().exchange(p, std::memory_order_acq_rel); }
    // Empties every slot through fn(T*) (the pool's sweep and its destructor).
    template <class Fn>
    void drain(Fn fn)
    {
        for (Slot& s : _slots)
            if (T* p = s.p.exchange(nullptr, std::memory_order_acquire)) fn(p);
    }
    std::size_t count() const
    {
        std::size_t n = 0;
        for (const Slot& s : _slots)
            n += s.p.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
        return n;
    }

private:
    struct alignas(64) Slot {
        std::atomic<T*> p{nullptr};
    };
    std::atomic<T*>& mine() { return _slots[threadSlotNumber() % kSlots].p; }
    Slot _slots[kSlots];
};

}  // namespace gateway

#endif
