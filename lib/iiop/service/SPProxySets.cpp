// Proxy cache of the application class interface.
#include "service/SPProxySets.hpp"

#include <algorithm>

// Keeps context references in insertion order and hands out duplicates of them, so the list and
// its callers own separate counts. An append searches for an equivalent object first and adds a
// new element only when none matches, all under a lock that is created the first time it is
// needed.
SPContextSet _ContextList;

ContextElement::ContextElement(ostrel::ZEB::HttpServerContext_ptr obj)
    : _obj(ostrel::ZEB::HttpServerContext::_duplicate(obj))
{
}
ContextElement::~ContextElement() { CORBA::release(_obj); }
bool ContextElement::operator==(ostrel::ZEB::HttpServerContext_ptr other) const
{
    return _obj->_is_equivalent(other);
}

SPContextSet::SPContextSet() = default;
SPContextSet::~SPContextSet()
{
    // No lock means append never ran, so the list is empty.
    if (!_crtsec)
        return;
    ZEBSafeLock guard(*_crtsec);
    _ContextList.clear();
}
ZEBCriticalSectionBase& SPContextSet::lock()
{
    std::call_once(_crtsecMade, [this] { _crtsec.reset(createZEBCrtSec()); });
    return *_crtsec;
}
ostrel::ZEB::HttpServerContext_ptr SPContextSet::append(ostrel::ZEB::HttpServerContext_ptr obj)
{
    // Search and insertion run under one acquisition of the lock, so two threads never
    // cache two proxies of one object.
    ZEBSafeLock guard(lock());
    auto it = std::find_if(_ContextList.begin(), _ContextList.end(),
                           [obj](const std::unique_ptr<ContextElement>& e) { return *e == obj; });
    if (it != _ContextList.end())
        return ostrel::ZEB::HttpServerContext::_duplicate((*it)->_obj);
    // A match does not move its element, so age counts from insertion: with 16 held, a 17th
    // distinct object removes the first one added.
    if (_ContextList.size() >= kMaxContexts)
        _ContextList.pop_front();
    _ContextList.push_back(std::make_unique<ContextElement>(obj));
    return ostrel::ZEB::HttpServerContext::_duplicate(_ContextList.back()->_obj);
}
std::size_t SPContextSet::size()
{
    ZEBSafeLock guard(lock());
    return _ContextList.size();
}
