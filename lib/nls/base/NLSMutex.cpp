// NLSMutex: the library's scoped lock over a host-installed implementation.
#include "NLSMutex.h"

#include <new>

// Holds a host-supplied lock for the lifetime of an object; with no implementation installed, or a
// null function in it, nothing is locked. Constructor and destructor each read the shared pointer,
// so it must not change in between.
MutexImplementation* NLSMutex::fgImplementation = nullptr;

NLSMutex::NLSMutex()
{
    const MutexImplementation* impl = fgImplementation;
    if (impl && impl->lock)
        impl->lock(impl->handle);
}

NLSMutex::~NLSMutex()
{
    const MutexImplementation* impl = fgImplementation;
    if (impl && impl->unlock)
        impl->unlock(impl->handle);
}

void NLSMutex::SetImplementation(const MutexImplementation* impl)
{
    if (!impl)
        return;
    // The struct is copied, so the caller's may go away, but whatever its handle refers to must
    // stay valid.
    MutexImplementation* copy = new (std::nothrow) MutexImplementation(*impl);
    if (!copy)
        return;  // the lock stays as it was
    delete fgImplementation;
    fgImplementation = copy;
}

void NLSMutex::ReleaseImplementation()
{
    delete fgImplementation;
    fgImplementation = nullptr;
}
