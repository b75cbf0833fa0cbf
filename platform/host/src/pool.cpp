// Memory pools (one per session) and the per-thread allocator key.
#include "hostinternal.hpp"

#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

// Each block carries a header linking it into its pool, so a pool can free what is left.
struct PoolBlock {
    PoolBlock *prev;
    PoolBlock *next;
    pool_handle_t *pool;
    // The caller's bytes start here, aligned for any ordinary type. With 8-byte pointers and
    // 16-byte alignment the three links take 24 bytes and this member sits at 32, so a request for
    // 100 bytes allocates 132.
    std::max_align_t align[1];
};

struct pool_handle {
    std::mutex lock;
    PoolBlock *head = nullptr;
};

namespace {

constexpr int kMaxKeys = 64;
// Callers hold indexes into this table, not pthread keys; the entries below keyCount have been
// created.
pthread_key_t keys[kMaxKeys];
std::atomic<int> keyCount{0};
std::mutex keyLock;
int mallocKey = -1;

PoolBlock *blockOf(void *p)
{
    return reinterpret_cast<PoolBlock *>(static_cast<char *>(p) - offsetof(PoolBlock, align));
}

} // namespace

// Takes no lock, so no other thread may use the pool meanwhile. The pool itself stays usable, with
// an empty list.
void olhost::emptyPool(pool_handle_t *pool)
{
    if (!pool)
        return;
    PoolBlock *b = pool->head;
    while (b) {
        // The link must be read before the block that holds it is freed.
        PoolBlock *next = b->next;
        std::free(b);
        b = next;
    }
    pool->head = nullptr;
}

extern "C" {

pool_handle_t *INTpool_create(void)
{
    return new (std::nothrow) pool_handle;
}

void INTpool_destroy(pool_handle_t *pool)
{
    if (!pool)
        return;
    olhost::emptyPool(pool);
    delete pool;
}

void *INTpool_malloc(pool_handle_t *pool, size_t size)
{
    // A block made without a pool has no header, so it must be freed without a pool too.
    if (!pool)
        return std::malloc(size);
    PoolBlock *b = static_cast<PoolBlock *>(std::malloc(offsetof(PoolBlock, align) + size));
    if (!b)
        return nullptr;
    b->pool = pool;
    b->prev = nullptr;
    std::lock_guard<std::mutex> g(pool->lock);
    b->next = pool->head;
    if (pool->head)
        pool->head->prev = b;
    pool->head = b;
    return b->align;
}

void *INTpool_calloc(pool_handle_t *pool, size_t n, size_t size)
{
    // Capping the product at half of size_t leaves room for the header that INTpool_malloc adds. A
    // zero size skips the test, and with it the division.
    if (size && n > static_cast<size_t>(-1) / 2 / size)
        return nullptr;
    void *p = INTpool_malloc(pool, n * size);
    if (p)
        std::memset(p, 0, n * size);
    return p;
}

char *INTpool_strdup(pool_handle_t *pool, const char *s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(INTpool_malloc(pool, n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

// The pool must be the one the block came from: its lock and head are used for unlinking, and the
// header is found by stepping back from p.
void INTpool_free(pool_handle_t *pool, void *p)
{
    if (!p)
        return;
    if (!pool) {
        std::free(p);
        return;
    }
    PoolBlock *b = blockOf(p);
    {
        std::lock_guard<std::mutex> g(pool->lock);
        if (b->prev)
            b->prev->next = b->next;
        else
            pool->head = b->next;
        if (b->next)
            b->next->prev = b->prev;
    }
    std::free(b);
}

// Uses the plain heap when the thread has no pool set. The block must be freed while the same
// pool, or none, is set again.
void *INTpool_current_malloc(size_t size)
{
    return INTpool_malloc(static_cast<pool_handle_t *>(INTsysthread_getdata(INTgetThreadMallocKey())), size);
}

void INTpool_current_free(void *p)
{
    INTpool_free(static_cast<pool_handle_t *>(INTsysthread_getdata(INTgetThreadMallocKey())), p);
}

void *INTsystem_malloc(size_t size)
{
    return std::malloc(size);
}

char *INTsystem_strdup(const char *s)
{
    return s ? strdup(s) : nullptr;
}

void INTsystem_free(void *p)
{
    std::free(p);
}

int INTsysthread_newkey(void)
{
    std::lock_guard<std::mutex> g(keyLock);
    int n = keyCount.load();
    if (n >= kMaxKeys || pthread_key_create(&keys[n], nullptr) != 0)
        return -1;
    // Raised only once the key exists, because readers test keyCount without the lock. A failed
    // creation leaves it unchanged, so the slot is tried again.
    keyCount.store(n + 1);
    return n;
}

void INTsysthread_setdata(int key, void *data)
{
    if (key >= 0 && key < keyCount.load())
        pthread_setspecific(keys[key], data);
}

void *INTsysthread_getdata(int key)
{
    if (key < 0 || key >= keyCount.load())
        return nullptr;
    return pthread_getspecific(keys[key]);
}

int INTgetThreadMallocKey(void)
{
    // If creation fails the key stays -1, for which INTsysthread_getdata answers null.
    static std::once_flag once;
    std::call_once(once, [] { mallocKey = INTsysthread_newkey(); });
    return mallocKey;
}

} // extern "C"
