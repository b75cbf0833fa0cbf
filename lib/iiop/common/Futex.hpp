// Sleeping on a 32-bit atomic word until another thread changes it (a Linux futex): a
// wait that costs nothing while nobody waits, and a wake that touches only the word's
// address, so the last thread to leave may wake a waiter that then frees the object.
#ifndef IIOP_COMMON_FUTEX_HPP
#define IIOP_COMMON_FUTEX_HPP

#include <atomic>
#include <cstdint>
#include <ctime>

namespace futex {

// Sleeps while word holds expected, at most timeout (null: no limit). May return early
// (a wake, a signal, a changed word): the caller checks its condition again.
void wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
          const timespec* timeout = nullptr);
// Wakes every thread sleeping on the word at that address.
void wakeAll(std::atomic<std::uint32_t>* word);

}  // namespace futex

#endif
