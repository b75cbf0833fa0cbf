// Per-thread reuse of small heap blocks: the parts of parameter blocks (entries, names,
// values, the blocks themselves) come and go with every request, so each thread keeps a
// few freed ones for the next request instead of returning them to the heap. Every block
// is still an ordinary malloc block of at least the size asked for, so whoever is handed
// one (a plug-in taking a value) may free it with free() as before.
#include "hostinternal.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Block sizes kept, by usable size; larger blocks go back to the heap.
constexpr size_t kClassSize[] = {24, 40, 56, 88, 120, 248};
constexpr int kClasses = sizeof kClassSize / sizeof kClassSize[0];
// Blocks kept per size on each thread.
constexpr int kKeep = 64;

// Plain data, so the cache stays usable in destructors that run after the thread's
// other objects are gone; a thread-exit hook hands the blocks back to the heap.
struct Cache {
    void *blocks[kClasses][kKeep];
    int count[kClasses];
    bool registered;
    bool closed; // the thread is ending: no more keeping
};

thread_local Cache cache;

pthread_key_t exitKey;
std::once_flag exitKeyOnce;

void flush(void *)
{
    Cache &c = cache;
    c.closed = true;
    for (int k = 0; k < kClasses; ++k) {
        while (c.count[k] > 0)
            std::free(c.blocks[k][--c.count[k]]);
    }
}

Cache *open()
{
    Cache &c = cache;
    if (c.closed)
        return nullptr;
    if (!c.registered) {
        std::call_once(exitKeyOnce, [] { pthread_key_create(&exitKey, flush); });
        // Any non-null value makes the hook run when the thread ends.
        pthread_setspecific(exitKey, &c);
        c.registered = true;
    }
    return &c;
}

} // namespace

void *olhost::takeBlock(size_t size)
{
    int k = 0;
    while (k < kClasses && kClassSize[k] < size)
        ++k;
    if (k == kClasses)
        return std::malloc(size);
    Cache *c = open();
    if (c && c->count[k] > 0)
        return c->blocks[k][--c->count[k]];
    // A block of the class's full size fits any later request of that class.
    return std::malloc(kClassSize[k]);
}

void olhost::giveBlock(void *p)
{
    if (!p)
        return;
    size_t usable = malloc_usable_size(p);
    int k = kClasses - 1;
    while (k >= 0 && kClassSize[k] > usable)
        --k;
    Cache *c = k >= 0 ? open() : nullptr;
    if (!c || c->count[k] >= kKeep) {
        std::free(p);
        return;
    }
    c->blocks[k][c->count[k]++] = p;
}

char *olhost::takeString(const char *s, size_t len)
{
    char *p = static_cast<char *>(takeBlock(len + 1));
    if (p) {
        std::memcpy(p, s, len);
        p[len] = '\0';
    }
    return p;
}

std::string &olhost::scratch(ScratchSlot slot)
{
    thread_local std::string texts[kScratchSlots];
    std::string &s = texts[slot];
    if (s.capacity() > 256 * 1024)
        std::string().swap(s);
    else
        s.clear();
    return s;
}
