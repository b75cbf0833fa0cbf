// An object-reference argument taken off the wire as it came (type id and profiles)
// and made into an object reference only when asked for. Making a reference takes the
// ORB's process-wide locks twice (on arrival and on release); an operation that mostly
// never calls back through its argument saves both.
#ifndef ORB_DEFERRED_REFERENCE_HPP
#define ORB_DEFERRED_REFERENCE_HPP

#include <omniORB4/CORBA.h>
#include <omniORB4/callHandle.h>

namespace ZEBOrb {

class DeferredReference {
public:
    DeferredReference() = default;
    DeferredReference(const DeferredReference&) = delete;
    DeferredReference& operator=(const DeferredReference&) = delete;

    // Takes an encoded object reference off in (CORBA::MARSHAL when it is malformed).
    void read(cdrStream& in);
    // Writes the reference as it came.
    void write(cdrStream& out) const;
    // A new reference of interface T (the caller releases it); nil when nil was sent.
    template <class T>
    typename T::_ptr_type make()
    {
        _bytes.rewindInputPtr();
        return T::_unmarshalObjRef(_bytes);
    }

private:
    mutable cdrMemoryStream _bytes;
};

// An operation "long op(in SomeInterface ref)" served with its argument deferred:
// fn runs on the ORB's thread with the servant and the argument, and its answer is the
// reply (target is passed through). Used from a servant's _dispatch in place of the
// generated upcall.
using DeferredCall = CORBA::Long (*)(void* target, DeferredReference& ref);
void upcallDeferred(omniCallHandle& handle, const char* operation, omniServant* servant,
                    DeferredCall fn, void* target);

}  // namespace ZEBOrb

#endif
