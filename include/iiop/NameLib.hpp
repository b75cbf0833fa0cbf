// Naming library: compound names over CosNaming names, discovery of the web server's
// root naming context, and binding, resolving and creating entries, in particular for
// application services registered under the context "WAS".
//
// Discovery of the root (getRootNaming): the in-process root when this process holds
// the naming service, else an HTTP GET of the web server's naming prefix, else the IOR
// file <server root>/zeb/NameService/<server id>.IOR. Environment: OL_SERVER_ROOT
// (default "/usr/ostrel/tavish"), OL_SERVER_ID (default "https-" + host),
// OL_NAMESERVICE_PREFIX (default "/NameService").
#ifndef IIOP_NAMELIB_HPP
#define IIOP_NAMELIB_HPP

#include "iiop/ZEBTypes.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <cstddef>

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

// One component (identifier and kind) of an LName. Either text may be null.
class LNameComponent : public CosNaming::NameComponent {
public:
    class NotSet {};

    LNameComponent();  // id and kind null
    LNameComponent(const CosNaming::NameComponent& nc);
    LNameComponent(const char* id, const char* kind);
    LNameComponent(const LNameComponent& other);
    LNameComponent& operator=(const LNameComponent& other);

    // The text; raises NotSet when it is null.
    const char* get_id() const;
    const char* get_kind() const;
    // Replaces the text with a copy (null clears it); answers the new text.
    const char* set_id(const char* id);
    const char* set_kind(const char* kind);
    // Clears id and kind.
    void destroy();
};

class LNCList;

// Compound name: an ordered list of owned components, positions counted from 0.
class LName {
public:
    class NoComponent {};
    class InvalidName {};
    class OverFlow {};  // declared for users; no operation raises it

    LName();
    ~LName();
    LName(const LName&) = delete;
    LName& operator=(const LName&) = delete;

    // Takes ownership of component and inserts it at position i. A position beyond the
    // end raises NoComponent; the component is then left to the caller.
    void insert_component(unsigned long i, LNameComponent* component);
    // The component at position i (owned by the name); NoComponent when i is not below
    // num_components().
    LNameComponent* get_component(unsigned long i) const;
    // Removes and deletes the component at position i; NoComponent as get_component.
    void delete_component(unsigned long i);
    unsigned long num_components() const;
    // Same number of components and equal ids position by position (kinds not compared).
    bool equal(const LName& other) const;
    // Fewer components first; with as many, ordered by ids compared byte-wise.
    bool less_than(const LName& other) const;
    // A new CosNaming name (owned by the caller); InvalidName when there is no component.
    CosNaming::Name* to_idl_form() const;
    // Inserts copies of the name's elements at positions 0, 1, ... in order.
    void from_idl_form(const CosNaming::Name& name);
    // Removes and deletes every component.
    void destroy();

private:
    LNCList* _list;
};

// Owner of one CosNaming name.
class safeName {
public:
    safeName() : _p(nullptr) {}
    explicit safeName(CosNaming::Name* p) : _p(p) {}
    ~safeName() { delete _p; }
    safeName(const safeName&) = delete;
    safeName& operator=(const safeName&) = delete;
    safeName& operator=(CosNaming::Name* p) {
        if (p != _p) {
            delete _p;
            _p = p;
        }
        return *this;
    }
    CosNaming::Name* operator()() const { return _p; }

private:
    CosNaming::Name* _p;
};

// Last answer of getNameServicePrefix ("/NameService" until it is first called).
extern const char* NameServicePrefix;

// OL_NAMESERVICE_PREFIX when set, else "/NameService"; also stored into NameServicePrefix.
const char* getNameServicePrefix();

// A new CosNaming name (owned by the caller) with one component per piece of text
// between separators (empty pieces included), each with an empty kind; null for null.
CosNaming::Name* NameFromString(const char* text, char separator);

// The root naming context (owned by the caller), or nil. host is "name" or
// "name:port" (null: this machine's name); port, when not 0, replaces the host's port.
CosNaming::NamingContext_ptr getRootNaming(const char* host, int port = 0);

// Fetches http://host[:port]<prefix><path> and turns the body into an object reference
// stored into object (owned by the caller). Answers 2 for a null path, 1 when the body
// gave a nil reference, else 0 (also when no body came; object is then unchanged).
int resolveURI(const char* host, int port, const char* path, CORBA::Object_ptr& object);
// The object resolveURI gave (owned by the caller), nil when none.
CORBA::Object_ptr _resolveURI(const char* host, int port, const char* path);

// The object bound under "WAS/<name>" (owned by the caller), nil on any failure.
CORBA::Object_ptr resolveWAS(const char* name);
// Binds (or rebinds) obj under "WAS/<name>"; ZEB_TRUE on success.
ZEBBool registerWAS(const char* host, const char* name, CORBA::Object_ptr obj);
// Unbinds "WAS/<name>"; ZEB_TRUE on success.
ZEBBool deleteWAS(const char* host, const char* name);

// Binds (or rebinds) obj under the slash-separated path in the root of host.
ZEBReturnType registerObject(const char* host, const char* path, CORBA::Object_ptr obj);
// As registerObject in the default root; with create, the contexts of the path up to
// its last "/" are made first.
ZEBReturnType putObject(const char* path, CORBA::Object_ptr obj, ZEBBool create = ZEB_FALSE);
// Creates and binds a new context under the path.
ZEBReturnType _putContext(const char* path);
// As _putContext; with create, every context along the path is made in turn.
ZEBReturnType putContext(const char* path, ZEBBool create = ZEB_FALSE);

#pragma GCC visibility pop

#endif
