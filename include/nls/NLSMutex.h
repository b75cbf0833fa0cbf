// The library's process-wide scoped lock.
//
// NLSMutex does nothing until the host installs a lock implementation (normally through
// NLS_EncInitialize). An installed implementation must be recursive: the thread that
// holds it may take it again. Lock order: NLSMutex is the library's only lock;
// callers must not hold it while calling into code that may wait for another thread
// that wants it.
#ifndef NLS_NLSMUTEX_H
#define NLS_NLSMUTEX_H

extern "C" {
// A lock implementation handed in by the host: an opaque handle, a function that
// takes the lock and one that releases it, both called with the handle.
typedef struct MutexImplementation {
    void* handle;
    void (*lock)(void* handle);
    void (*unlock)(void* handle);
} MutexImplementation;
}

class NLSMutex {
public:
    // Takes the installed lock; does nothing when none is installed.
    NLSMutex();
    // Releases the installed lock; does nothing when none is installed.
    ~NLSMutex();

    NLSMutex(const NLSMutex&) = delete;
    NLSMutex& operator=(const NLSMutex&) = delete;

    // Stores a copy of *impl as the installed implementation (a null impl installs
    // nothing). When the copy cannot be allocated the lock stays a no-op.
    // Call from one thread while no NLSMutex is alive.
    static void SetImplementation(const MutexImplementation* impl);
    // Frees the installed copy; the lock becomes a no-op again.
    static void ReleaseImplementation();

private:
    static MutexImplementation* fgImplementation;
};

#endif
