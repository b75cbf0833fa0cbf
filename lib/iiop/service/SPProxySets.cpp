// Proxy caches of the application class interface.
#include "service/SPProxySets.hpp"

#include <algorithm>

SPContextSet _ContextList;

namespace {

// The find tests of the two lists: an element matches a reference equivalent to its own.
bool ContextTest(const std::unique_ptr<ContextElement>& e, ostrel::ZEB::HttpServerContext_ptr obj)
{
    return *e == obj;
}

bool RequestTest(const std::unique_ptr<RequestElement>& e, ostrel::ZEB::HttpServerRequest_ptr obj)
{
    return *e == obj;
}

// Search and insertion run under one acquisition of the set's lock, so two threads
// never cache two proxies of one object.
template <class List, class Element, class Ptr, class Test>
Ptr appendTo(List& list, ZEBCriticalSectionBase* lock, Ptr obj, Test test)
{
    ZEBSafeLock guard(*lock);
    auto it = std::find_if(list.begin(), list.end(),
                           [obj, test](const std::unique_ptr<Element>& e) { return test(e, obj); });
    if (it != list.end())
        return (*it)->_obj;
    list.push_back(std::make_unique<Element>(obj));
    return list.back()->_obj;
}

template <class List>
void clearUnder(List& list, ZEBCriticalSectionBase* lock)
{
    ZEBSafeLock guard(*lock);
    while (!list.empty())
        list.pop_front();
}

} // namespace

ContextElement::ContextElement(ostrel::ZEB::HttpServerContext_ptr obj)
    : _obj(ostrel::ZEB::HttpServerContext::_duplicate(obj))
{
}
ContextElement::~ContextElement() { CORBA::release(_obj); }
bool ContextElement::operator==(ostrel::ZEB::HttpServerContext_ptr other) const
{
    return _obj->_is_equivalent(other);
}

RequestElement::RequestElement(ostrel::ZEB::HttpServerRequest_ptr obj)
    : _obj(ostrel::ZEB::HttpServerRequest::_duplicate(obj))
{
}
RequestElement::~RequestElement() { CORBA::release(_obj); }
bool RequestElement::operator==(ostrel::ZEB::HttpServerRequest_ptr other) const
{
    return _obj->_is_equivalent(other);
}

SPContextSet::SPContextSet() = default;
SPContextSet::~SPContextSet()
{
    if (_crtsec)
        clearUnder(_ContextList, _crtsec.get());
}
ZEBCriticalSectionBase& SPContextSet::lock()
{
    std::call_once(_crtsecMade, [this] { _crtsec.reset(createZEBCrtSec()); });
    return *_crtsec;
}
ostrel::ZEB::HttpServerContext_ptr SPContextSet::append(ostrel::ZEB::HttpServerContext_ptr obj)
{
    return appendTo<decltype(_ContextList), ContextElement>(_ContextList, &lock(), obj, ContextTest);
}
std::size_t SPContextSet::size()
{
    ZEBSafeLock guard(lock());
    return _ContextList.size();
}

SPRequestSet::SPRequestSet() : _crtsec(createZEBCrtSec()) {}
SPRequestSet::~SPRequestSet() { clearUnder(_SessionList, _crtsec.get()); }
ostrel::ZEB::HttpServerRequest_ptr SPRequestSet::append(ostrel::ZEB::HttpServerRequest_ptr obj)
{
    return appendTo<decltype(_SessionList), RequestElement>(_SessionList, _crtsec.get(), obj,
                                                           RequestTest);
}
std::size_t SPRequestSet::size()
{
    ZEBSafeLock guard(*_crtsec);
    return _SessionList.size();
}
