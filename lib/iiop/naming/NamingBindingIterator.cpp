// OLBindingIterator: hands out, in order, the bindings that list() did not return.
#include "naming/NameSrv.hpp"

#include "naming/NamingOrb.hpp"

OLBindingIterator::OLBindingIterator(const char* objectName)
    : _sk_CosNaming::_sk_BindingIterator(objectName), _context(nullptr) {}

OLBindingIterator::OLBindingIterator(OLNameContext* context)
    : _sk_CosNaming::_sk_BindingIterator(nullptr), _context(context) {}

// The last count is gone, so the adapter has let go already: this only records it.
OLBindingIterator::~OLBindingIterator()
{
    retire();
}

void OLBindingIterator::Allocate(CORBA::ULong n) {
    std::lock_guard<std::mutex> g(_lock);
    _List.reset(new CosNaming::BindingList(n));
    _List->length(n);
    _CurrentItem = 0;
    _next = 0;
}

void OLBindingIterator::AppendItem(const CosNameEntry& entry) {
    std::lock_guard<std::mutex> g(_lock);
    if (!_List || _CurrentItem >= _List->length()) return;
    CosNaming::Binding& b = (*_List)[_CurrentItem++];
    b.binding_name.length(1);
    b.binding_name[0].id = CORBA::string_dup(entry.get_id().c_str());
    b.binding_name[0].kind = CORBA::string_dup("");
    b.binding_type = entry.get_type();
}

CORBA::Boolean OLBindingIterator::next_one(CosNaming::Binding_out b) {
    std::lock_guard<std::mutex> g(_lock);
    if (_List && _next < _CurrentItem) {
        b = new CosNaming::Binding((*_List)[_next++]);
        return true;
    }
    b = new CosNaming::Binding;
    b->binding_type = CosNaming::nobject;
    return false;
}

CORBA::Boolean OLBindingIterator::next_n(CORBA::ULong how_many, CosNaming::BindingList_out bl) {
    std::lock_guard<std::mutex> g(_lock);
    bl = new CosNaming::BindingList;
    if (how_many == 0 || !_List || _next >= _CurrentItem) return false;
    CORBA::ULong left = _CurrentItem - _next;
    CORBA::ULong count = how_many < left ? how_many : left;
    bl->length(count);
    for (CORBA::ULong i = 0; i < count; ++i) (*bl)[i] = (*_List)[_next++];
    return true;
}

void OLBindingIterator::forgetContext() {
    std::lock_guard<std::mutex> g(_lock);
    _context = nullptr;
}

void OLBindingIterator::destroy() {
    OLNameContext* owner;
    {
        std::lock_guard<std::mutex> g(_lock);
        _List.reset();
        owner = _context;
    }
    if (owner) {
        owner->removeIterator(this);
        return;
    }
    retireAndRelease();
}

void OLBindingIterator::retireAndRelease() {
    // Taken out of service here rather than by the adapter layer, which would wait for the
    // adapter to let go; the reference count frees it once the adapter has.
    if (isReady()) {
        try {
            PortableServer::POA_ptr poa = ZEBOrb::theBOA()->rootPOA();
            PortableServer::ObjectId_var oid = poa->servant_to_id(this);
            poa->deactivate_object(oid);
        } catch (const CORBA::Exception&) {
            // Already out of service.
        }
    }
    _remove_ref();
}
