// Deferred object-reference arguments: the reference's encoding is copied into a memory
// stream (one per thread, reused) and decoded only on demand.
#include "orb/deferred_reference.hpp"

#include <omniORB4/callDescriptor.h>

#include <cstring>

namespace ZEBOrb {
namespace {

void copyOctets(cdrStream& in, cdrStream& out, CORBA::ULong n)
{
    if (!in.checkInputOverrun(1, n)) OMNIORB_THROW(MARSHAL, omni::MARSHAL_SequenceIsTooLong, CORBA::COMPLETED_NO);
    CORBA::Octet chunk[1024];
    while (n > 0) {
        const CORBA::ULong part = n < sizeof chunk ? n : static_cast<CORBA::ULong>(sizeof chunk);
        in.get_octet_array(chunk, part);
        out.put_octet_array(chunk, part);
        n -= part;
    }
}

// Copies one encoded object reference: its type id (a string whose length counts the
// terminating zero), then its profiles (a sequence of a tag and an octet sequence each).
void copyReference(cdrStream& in, cdrStream& out)
{
    CORBA::ULong len;
    len <<= in;
    if (len == 0) OMNIORB_THROW(MARSHAL, omni::MARSHAL_StringNotEndWithNull, CORBA::COMPLETED_NO);
    len >>= out;
    copyOctets(in, out, len);
    CORBA::ULong count;
    count <<= in;
    if (!in.checkInputOverrun(4, count)) OMNIORB_THROW(MARSHAL, omni::MARSHAL_SequenceIsTooLong, CORBA::COMPLETED_NO);
    count >>= out;
    for (CORBA::ULong i = 0; i < count; ++i) {
        CORBA::ULong tag, size;
        tag <<= in;
        size <<= in;
        tag >>= out;
        size >>= out;
        copyOctets(in, out, size);
    }
}

class DeferredCallDescriptor : public omniCallDescriptor {
public:
    DeferredCallDescriptor(const char* op, DeferredCall fn, void* target, DeferredReference& ref)
        : omniCallDescriptor(&DeferredCallDescriptor::local, op, std::strlen(op) + 1, 0, nullptr, 0, 1),
          _fn(fn), _target(target), _ref(ref)
    {
    }
    void unmarshalArguments(cdrStream& in) override { _ref.read(in); }
    void marshalArguments(cdrStream& out) override { _ref.write(out); }
    void marshalReturnedValues(cdrStream& out) override { _result >>= out; }
    void unmarshalReturnedValues(cdrStream& in) override { (CORBA::Long&)_result <<= in; }

private:
    static void local(omniCallDescriptor* cd, omniServant*)
    {
        auto* self = static_cast<DeferredCallDescriptor*>(cd);
        self->_result = self->_fn(self->_target, self->_ref);
    }
    DeferredCall _fn;
    void* _target;
    DeferredReference& _ref;
    CORBA::Long _result = 0;
};

// One argument buffer per thread keeps its memory from call to call; a call that comes
// while the thread's buffer is taken (a nested local call) gets its own.
thread_local DeferredReference t_ref;
thread_local bool t_refTaken = false;

}  // namespace

void DeferredReference::read(cdrStream& in)
{
    _bytes.rewindPtrs();
    copyReference(in, _bytes);
}

void DeferredReference::write(cdrStream& out) const
{
    _bytes.rewindInputPtr();
    copyReference(_bytes, out);
}

void upcallDeferred(omniCallHandle& handle, const char* operation, omniServant* servant,
                    DeferredCall fn, void* target)
{
    if (t_refTaken) {
        DeferredReference own;
        DeferredCallDescriptor call(operation, fn, target, own);
        handle.upcall(servant, call);
        return;
    }
    t_refTaken = true;
    struct Give {
        ~Give() { t_refTaken = false; }
    } give;
    DeferredCallDescriptor call(operation, fn, target, t_ref);
    handle.upcall(servant, call);
}

}  // namespace ZEBOrb
