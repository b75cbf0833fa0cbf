// A naming context's data: its bindings (CosNameEntry), names, lock, servant, and how
// both write themselves into the naming store and read themselves back.
#include "naming/NameSrv.hpp"

#include "naming/NamingOrb.hpp"

#include <atomic>
#include <cstdio>

namespace {

// These factories make blank objects through the default constructors; restoreGuts then fills them
// from the store.
zebpersist::Collectable* makeEntry() { return new CosNameEntry; }
zebpersist::Collectable* makeContext() { return new OLRootNaming; }
const zebpersist::ClassRegistration registerEntry(CosNameEntry::myAtom, "CosNameEntry", makeEntry);
const zebpersist::ClassRegistration registerContext(OLRootNaming::myAtom, "OLRootNaming", makeContext);

const std::size_t kMaxServiceName = 255;

// "%s%010d%s" of name, number and server id, kept within kMaxServiceName characters by
// shortening the name (then the server id) part.
std::string makeServiceName(const std::string& name, std::uint32_t number) {
    // A 32-bit number has at most 10 digits, so the padded text is exactly 10 characters: 7 gives
    // 0000000007.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010u", number);
    std::string sid = zebnaming::OLNamingServerId();
    std::string num = digits;
    // The number is never cut, since it tells contexts of the same name apart. A server id of 20
    // characters leaves 225 for the name; one of 245 or more leaves none.
    if (num.size() + sid.size() > kMaxServiceName) sid.resize(kMaxServiceName - num.size());
    std::string inst = name;
    std::size_t room = kMaxServiceName - num.size() - sid.size();
    if (inst.size() > room) inst.resize(room);
    return inst + num + sid;
}

}  // namespace

// ---- CosNameEntry ----

std::uint64_t CosNameEntry::nextChange()
{
    // Atomic because contexts with different locks draw from this one counter. The first value
    // handed out is 1.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

CosNameEntry::CosNameEntry() : _type(CosNaming::nobject) {}

CosNameEntry::CosNameEntry(const CosNaming::NameComponent& c, CosNaming::BindingType type)
    : _id(c.id.in() ? c.id.in() : ""), _kind(c.kind.in() ? c.kind.in() : ""), _type(type) {}

CosNameEntry::CosNameEntry(const CosNaming::NameComponent& c, const char* ior,
                           CosNaming::BindingType type)
    : _id(c.id.in() ? c.id.in() : ""),
      _kind(c.kind.in() ? c.kind.in() : ""),
      _ior(ior ? ior : ""),
      _type(type) {}

// Replaces the id alone; kind, reference text and type stay. A table key is a separate string and
// does not follow.
CosNameEntry& CosNameEntry::operator=(const char* id) {
    _id = id ? id : "";
    return *this;
}

// The field order must match restoreGuts. An object reference set on the entry is not written;
// resolve rebuilds it from _ior.
void CosNameEntry::saveGuts(zebpersist::OutStream& out) const {
    out.putString(_id);
    out.putString(_kind);
    out.putString(_ior);
    out.putU32(static_cast<std::uint32_t>(_type));
}

void CosNameEntry::restoreGuts(zebpersist::InStream& in) {
    _id = in.getString();
    _kind = in.getString();
    _ior = in.getString();
    std::uint32_t type = in.getU32();
    // Checked before the conversion, so a stored 2 or higher rejects the store instead of passing
    // for an object binding.
    if (type > 1) throw zebpersist::FormatError("bad binding type");
    _type = type == 1 ? CosNaming::ncontext : CosNaming::nobject;
}

// ---- OLRootNaming ----

OLRootNaming::OLRootNaming() = default;

OLRootNaming::OLRootNaming(const char* name, OLRootNaming* containing)
    : _containing_context(containing) {
    OLContextList* list = OLContextList::TheContexts();
    // Numbered and named before the first save, so that no store ever holds a context
    // without its names.
    std::uint32_t number = list->incrWaterMark();
    _instanceName = name ? name : "";
    _serviceName = makeServiceName(_instanceName, number);
    // AddContext saves the store and throws if that fails, after taking this context off the list
    // again. The servant comes later, so none is left pointing at an object whose construction
    // failed.
    list->AddContext(this);
    _corba_context = new OLNameContext(_serviceName.c_str(), *this);
    _corba_context->activate();
}

// Bindings and servant are not copied. The copy shares the original's service name and is listed
// and saved at once.
OLRootNaming::OLRootNaming(const OLRootNaming& other)
    : zebpersist::Collectable(other),
      _serviceName(other._serviceName),
      _instanceName(other._instanceName),
      _containing_context(other._containing_context) {
    OLContextList::TheContexts()->AddContext(this);
}

OLRootNaming::~OLRootNaming() {
    OLNameContext* servant;
    {
        ZEBSafeLock g(*_crit);
        _table.clear();
        // Detached under the lock but deleted after it: the servant's destructor lets no call run
        // on, and a running call may need _crit to finish.
        servant = _corba_context;
        _corba_context = nullptr;
    }
    delete servant;   // out of service with it
}

bool OLRootNaming::isEqual(const OLRootNaming& other) const {
    if (this == &other) return true;
    if (_serviceName != other._serviceName) return false;
    if (!_corba_context || !other._corba_context) return false;
    CosNaming::NamingContext_var a = _corba_context->reference();
    CosNaming::NamingContext_var b = other._corba_context->reference();
    return a->_is_equivalent(b);
}

// Does nothing if a servant exists. recreateServants handles the containing context first, so that
// its servant is there to take the new reference.
void OLRootNaming::recreateServant() {
    if (_corba_context) return;
    _corba_context = new OLNameContext(_serviceName.empty() ? nullptr : _serviceName.c_str(), *this);
    _corba_context->activate();
    if (_containing_context && _containing_context->_corba_context) {
        CosNaming::Name n;
        n.length(1);
        n[0].id = CORBA::string_dup(_instanceName.c_str());
        n[0].kind = CORBA::string_dup("NamingContext");
        CosNaming::NamingContext_var self = _corba_context->reference();
        // The containing table still holds the reference text from the store; this replaces it in
        // the entry whose id is _instanceName, if that is a context binding.
        _containing_context->_corba_context->fixupContextIOR(n, self);
    }
}

void OLRootNaming::saveGuts(zebpersist::OutStream& out) const {
    // Held throughout, so the count written first matches the entries that follow.
    ZEBSafeLock g(*_crit);
    out.putU32(static_cast<std::uint32_t>(_table.size()));
    for (const auto& kv : _table) out.putObject(kv.second.get());
    out.putString(_serviceName);
    out.putString(_instanceName);
    out.putObject(_containing_context);
}

void OLRootNaming::restoreGuts(zebpersist::InStream& in) {
    std::uint32_t n = in.getCount(1);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* e = static_cast<CosNameEntry*>(in.getObject(CosNameEntry::myAtom));
        if (!e) throw zebpersist::FormatError("nil binding in a context");
        // Called before the unique_ptr takes over, so that the entry has a single owner if a later
        // step throws.
        in.adopt(e);
        std::unique_ptr<CosNameEntry> owned(e);
        // The key is the id alone, so entries a/x and a/y clash even though their kinds differ.
        if (!_table.emplace(e->get_id(), std::move(owned)).second)
            throw zebpersist::FormatError("binding stored twice in one context");
    }
    _serviceName = in.getString();
    _instanceName = in.getString();
    _containing_context = static_cast<OLRootNaming*>(in.getObject(OLRootNaming::myAtom));
    // Stops direct self-containment; longer loops end at the done set in recreateServants.
    if (_containing_context == this) throw zebpersist::FormatError("context contains itself");
}

// ---- OLNameComponent ----

OLNameComponent::OLNameComponent(const CosNameEntry& entry)
    : LNameComponent(entry.get_id().c_str(), entry.get_kind().c_str()) {}
