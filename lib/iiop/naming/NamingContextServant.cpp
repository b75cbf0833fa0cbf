// OLNameContext: the CosNaming NamingContext servant over one OLRootNaming.
// Single-component operations work on the context's table under its lock and save the
// store after releasing it; compound names go through the contexts they name.
#include "naming/NameSrv.hpp"

#include "naming/NamingOrb.hpp"

#include <algorithm>
#include <functional>
#include <set>

using NC = CosNaming::NamingContext;
using NC_ptr = CosNaming::NamingContext_ptr;

namespace {

CosNaming::Name slice(const CosNaming::Name& n, CORBA::ULong from, CORBA::ULong to) {
    CosNaming::Name out;
    out.length(to - from);
    for (CORBA::ULong i = from; i < to; ++i) out[i - from] = n[i];
    return out;
}

CosNaming::Name single(const CosNaming::NameComponent& c) {
    CosNaming::Name out;
    out.length(1);
    out[0] = c;
    return out;
}

// Saves the store after a change; when the save fails, undo runs (under the save lock)
// and the failure is thrown to the caller.
void saveStore(const std::function<void()>& undo)
{
    zebnaming::throwIfSaveFailed(OLContextList::TheContexts()->Save(undo));
}

// Contexts that nothing else holds but whose servants answer until the process ends
// (made by new_context, or destroyed): kept here. A servant kept twice is kept once.
void keepUntilExit(OLNameContext* servant) {
    static std::mutex keptLock;
    static auto* kept = new std::set<OLNameContext*>;
    std::lock_guard<std::mutex> g(keptLock);
    kept->insert(servant);
}

// The servant of a named context of this process, or null for any other object.
OLNameContext* localContext(CORBA::Object_ptr obj) {
    return dynamic_cast<OLNameContext*>(ZEBOrb::theBOA()->namedServant(obj));
}

}  // namespace

OLNameContext::OLNameContext(const char* objectName, OLRootNaming& rootNaming)
    : _sk_CosNaming::_sk_NamingContext(objectName), _rootNaming(rootNaming) {}

OLNameContext::OLNameContext(const OLNameContext& other)
    : omniServant(), PortableServer::ServantBase(),
      _sk_CosNaming::_sk_NamingContext(nullptr), _rootNaming(other._rootNaming) {}

OLNameContext::~OLNameContext()
{
    retire();  // no call may run while the members go
    deleteIterators();
}

void OLNameContext::activate() {
    int argc = 0;
    ZEBOrb::BOA_ptr boa = ZEBOrb::BOA_init(zebnaming::orb(), argc, nullptr);
    ZEBOrb::RegistrationScope scope = boa->scope();
    boa->scope(ZEBOrb::SCOPE_LOCAL);
    boa->obj_is_ready(this);
    boa->scope(scope);
}

void OLNameContext::deleteIterators() {
    std::vector<OLBindingIterator*> iters;
    {
        std::lock_guard<std::mutex> g(_itersLock);
        iters.swap(_iters);
    }
    for (OLBindingIterator* it : iters) {
        it->forgetContext();
        it->retireAndRelease();
    }
}

void OLNameContext::removeIterator(OLBindingIterator* it) {
    {
        std::lock_guard<std::mutex> g(_itersLock);
        auto pos = std::find(_iters.begin(), _iters.end(), it);
        if (pos == _iters.end()) return;
        _iters.erase(pos);
    }
    it->forgetContext();
    it->retireAndRelease();
}

// One-component bind, rebind, bind_context, rebind_context. A failed save undoes the
// change while the binding is still the one it made.
void OLNameContext::bindOne(const CosNaming::NameComponent& c, CORBA::Object_ptr obj,
                            CosNaming::BindingType type, bool rebinding) {
    std::string text = zebnaming::stringify(obj);
    const char* ior = text.c_str();
    bool nullText = text.empty();
    std::unique_ptr<CosNameEntry> before;  // what a rebind replaced
    std::uint64_t change;
    {
        ZEBSafeLock g(*_rootNaming._crit);
        OLRootNaming::Table& table = _rootNaming._table;
        auto it = table.find(c.id.in());
        if (it != table.end()) {
            if (!rebinding) throw NC::AlreadyBound();
            if (it->second->get_type() != type)
                throw NC::NotFound(
                    type == CosNaming::nobject ? NC::not_object : NC::not_context,
                    single(c));
            before = std::make_unique<CosNameEntry>(*it->second);
            it->second->setObject(ior);
            if (!nullText) it->second->setReference(obj);
            change = it->second->change();
        } else {
            if (nullText && type == CosNaming::nobject) {
                if (!rebinding) {
                    CosNaming::NamingContext_var self = reference();
                    throw NC::CannotProceed(self, single(c));
                }
                return;   // rebind of an object the ORB cannot show: nothing to do
            }
            auto entry = std::make_unique<CosNameEntry>(c, ior, type);
            if (!nullText) entry->setReference(obj);
            change = entry->change();
            table.emplace(c.id.in(), std::move(entry));
        }
    }
    saveStore([&] {
        ZEBSafeLock g(*_rootNaming._crit);
        auto it = _rootNaming._table.find(c.id.in());
        if (it == _rootNaming._table.end() || it->second->change() != change)
            return;
        if (before)
            it->second = std::move(before);
        else
            _rootNaming._table.erase(it);
    });
}

// The context named by all but the last component, for bind and rebind: a prefix that is
// missing stays NotFound, one that cannot be resolved otherwise cannot proceed, and one
// that names no context is not_context.
static CosNaming::NamingContext_ptr objectPrefixContext(OLNameContext& self, const CosNaming::Name& n) {
    CosNaming::Name prefix = slice(n, 0, n.length() - 1);
    CORBA::Object_var o;
    try {
        o = self.resolve(prefix);
    } catch (const NC::NotFound&) {
        throw;
    } catch (...) {
        o = CORBA::Object::_nil();
    }
    if (CORBA::is_nil(o)) {
        CosNaming::NamingContext_var ref = self.reference();
        throw NC::CannotProceed(ref, prefix);
    }
    CosNaming::NamingContext_var nc = NC::_narrow(o);
    if (CORBA::is_nil(nc)) throw NC::NotFound(NC::not_context, prefix);
    return nc._retn();
}

// The context named by all but the last component, for bind_context, rebind_context, unbind.
static CosNaming::NamingContext_ptr prefixContext(OLNameContext& self, const CosNaming::Name& n) {
    CosNaming::Name prefix = slice(n, 0, n.length() - 1);
    CORBA::Object_var o = self.resolve(prefix);
    CosNaming::NamingContext_var nc = NC::_narrow(o);
    if (CORBA::is_nil(nc)) {
        CosNaming::NamingContext_var ref = self.reference();
        throw NC::CannotProceed(ref, prefix);
    }
    return nc._retn();
}

namespace {

enum class Prefix { ofObject, ofContext };

// The shape of bind, rebind, bind_context, rebind_context and unbind: an empty name is
// invalid; a compound name is passed on to the context its prefix names, with its last
// component; a single component is handled by this context.
template <class PassOn, class Here>
void routeName(OLNameContext& self, const CosNaming::Name& n, Prefix prefix, PassOn passOn, Here here) {
    const CORBA::ULong len = n.length();
    if (len == 0) throw NC::InvalidName();
    if (len == 1) {
        here(n[0]);
        return;
    }
    CosNaming::NamingContext_var target =
        prefix == Prefix::ofObject ? objectPrefixContext(self, n) : prefixContext(self, n);
    passOn(target.in(), single(n[len - 1]));
}

}  // namespace

void OLNameContext::bind(const CosNaming::Name& n, CORBA::Object_ptr obj) {
    routeName(*this, n, Prefix::ofObject,
              [&](NC_ptr nc, const CosNaming::Name& last) { nc->bind(last, obj); },
              [&](const CosNaming::NameComponent& c) { bindOne(c, obj, CosNaming::nobject, false); });
}

void OLNameContext::rebind(const CosNaming::Name& n, CORBA::Object_ptr obj) {
    routeName(*this, n, Prefix::ofObject,
              [&](NC_ptr nc, const CosNaming::Name& last) { nc->rebind(last, obj); },
              [&](const CosNaming::NameComponent& c) { bindOne(c, obj, CosNaming::nobject, true); });
}

void OLNameContext::bind_context(const CosNaming::Name& n, CosNaming::NamingContext_ptr ctx) {
    routeName(*this, n, Prefix::ofContext,
              [&](NC_ptr nc, const CosNaming::Name& last) { nc->bind_context(last, ctx); },
              [&](const CosNaming::NameComponent& c) { bindOne(c, ctx, CosNaming::ncontext, false); });
}

void OLNameContext::rebind_context(const CosNaming::Name& n, CosNaming::NamingContext_ptr ctx) {
    routeName(*this, n, Prefix::ofContext,
              [&](NC_ptr nc, const CosNaming::Name& last) { nc->rebind_context(last, ctx); },
              [&](const CosNaming::NameComponent& c) { bindOne(c, ctx, CosNaming::ncontext, true); });
}

void OLNameContext::unbind(const CosNaming::Name& n) {
    routeName(
        *this, n, Prefix::ofContext,
        [](NC_ptr nc, const CosNaming::Name& last) { nc->unbind(last); },
        [&](const CosNaming::NameComponent& c) {
            std::unique_ptr<CosNameEntry> removed;
            {
                ZEBSafeLock g(*_rootNaming._crit);
                auto it = _rootNaming._table.find(c.id.in());
                if (it == _rootNaming._table.end())
                    throw NC::NotFound(NC::not_object, n);
                removed = std::move(it->second);
                _rootNaming._table.erase(it);
            }
            // A failed save binds the name again, unless it was bound anew meanwhile.
            saveStore([&] {
                ZEBSafeLock g(*_rootNaming._crit);
                _rootNaming._table.emplace(c.id.in(), std::move(removed));
            });
        });
}

CORBA::Object_ptr OLNameContext::resolve(const CosNaming::Name& n) {
    CORBA::ORB_ptr orb = zebnaming::orb();
    CORBA::ULong len = n.length();
    if (len == 0) throw NC::InvalidName();
    CosNameEntry entry;
    bool found = false;
    {
        ZEBSafeLock g(*_rootNaming._crit);
        auto it = _rootNaming._table.find(n[0].id.in());
        if (it != _rootNaming._table.end()) {
            entry = *it->second;
            found = true;
        }
    }
    if (!found) throw NC::NotFound(NC::missing_node, single(n[0]));
    CORBA::Object_var obj = entry.reference();
    if (CORBA::is_nil(obj)) {
        obj = orb->string_to_object(entry.getObject().c_str());
        ZEBSafeLock g(*_rootNaming._crit);
        auto it = _rootNaming._table.find(n[0].id.in());
        if (it != _rootNaming._table.end() && it->second->getObject() == entry.getObject())
            it->second->setReference(obj);
    }
    if (len == 1) return obj._retn();
    CosNaming::Name rest = slice(n, 1, len);
    if (entry.get_type() != CosNaming::ncontext)
        throw NC::NotFound(NC::not_context, rest);
    // A context of this naming service is asked directly, without a call through the ORB.
    if (OLNameContext* local = localContext(obj)) {
        CORBA::Object_var result = local->resolve(rest);
        if (CORBA::is_nil(result)) {
            CosNaming::NamingContext_var self = reference();
            throw NC::CannotProceed(self, rest);
        }
        return result._retn();
    }
    CosNaming::NamingContext_var nc = NC::_narrow(obj);
    if (CORBA::is_nil(nc)) {
        CosNaming::NamingContext_var self = reference();
        throw NC::CannotProceed(self, rest);
    }
    CORBA::Object_var result = nc->resolve(rest);
    if (CORBA::is_nil(result)) {
        CosNaming::NamingContext_var self = reference();
        throw NC::CannotProceed(self, rest);
    }
    return result._retn();
}

CosNaming::NamingContext_ptr OLNameContext::new_context() {
    std::unique_ptr<OLRootNaming> context(new OLRootNaming);
    OLNameContext* servant = new OLNameContext(nullptr, *context);
    servant->ownContext(std::move(context));
    keepUntilExit(servant);   // a reference handed out may be used until the process ends
    return servant->reference();
}

CosNaming::NamingContext_ptr OLNameContext::bind_new_context(const CosNaming::Name& n) {
    CORBA::ULong len = n.length();
    if (len == 0) throw NC::InvalidName();
    if (len > 1) {
        CosNaming::Name first = single(n[0]);
        CORBA::Object_var o = resolve(first);
        CosNaming::NamingContext_var nc = NC::_narrow(o);
        if (CORBA::is_nil(nc)) {
            CosNaming::NamingContext_var self = reference();
            throw NC::CannotProceed(self, first);
        }
        return nc->bind_new_context(slice(n, 1, len));
    }
    try {
        CORBA::Object_var existing = resolve(n);
        if (!CORBA::is_nil(existing)) return NC::_nil();
    } catch (const NC::NotFound&) {
    }
    OLRootNaming* context = new OLRootNaming(n[0].id.in(), &_rootNaming);
    try {
        CosNaming::NamingContext_var ref = context->CorbaContext()->reference();
        bind_context(n, ref);
        return ref._retn();
    } catch (...) {
        OLContextList::TheContexts()->DiscardContext(context);
        delete context;
        throw;
    }
}

void OLNameContext::destroy() {
    {
        ZEBSafeLock g(*_rootNaming._crit);
        if (!_rootNaming._table.empty()) throw NC::NotEmpty();
    }
    OLContextList::TheContexts()->RemoveContext(&_rootNaming);  // a failed save: still listed
    deleteIterators();
    keepUntilExit(this);   // no longer saved, but its servant answers until the process ends
}

void OLNameContext::list(CORBA::ULong how_many, CosNaming::BindingList_out bl,
                         CosNaming::BindingIterator_out bi) {
    bl = new CosNaming::BindingList;
    bi = CosNaming::BindingIterator::_nil();
    OLBindingIterator* iter = nullptr;
    {
        ZEBSafeLock g(*_rootNaming._crit);
        const OLRootNaming::Table& table = _rootNaming._table;
        CORBA::ULong total = static_cast<CORBA::ULong>(table.size());
        if (total == 0) return;
        CORBA::ULong count = how_many < total ? how_many : total;
        CORBA::ULong rest = total - count;
        bl->length(count);
        if (rest > 0) {
            iter = new OLBindingIterator(this);
            iter->Allocate(rest);
        }
        CORBA::ULong i = 0;
        for (const auto& kv : table) {
            const CosNameEntry& e = *kv.second;
            if (i < count) {
                CosNaming::Binding& b = (*bl)[i];
                b.binding_name.length(1);
                b.binding_name[0].id = CORBA::string_dup(e.get_id().c_str());
                b.binding_name[0].kind = CORBA::string_dup("");
                b.binding_type = e.get_type();
            } else {
                iter->AppendItem(e);
            }
            ++i;
        }
    }
    if (iter) {
        {
            std::lock_guard<std::mutex> g(_itersLock);
            _iters.push_back(iter);
        }
        bi = iter->_this();   // made ready on the way
    }
}

void OLNameContext::fixupContextIOR(const CosNaming::Name& n, CosNaming::NamingContext_ptr nc) {
    if (n.length() == 0) return;
    auto it = _rootNaming._table.find(n[0].id.in());
    if (it == _rootNaming._table.end() || it->second->get_type() != CosNaming::ncontext) return;
    it->second->setObject(zebnaming::stringify(nc).c_str());
}
