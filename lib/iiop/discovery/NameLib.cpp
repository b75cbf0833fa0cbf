// Naming library operations: names from text, and services and objects bound,
// resolved and removed in the web server's naming service.
#include "iiop/NameLib.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The trailing slash makes the context a name component of its own: service "x" becomes "WAS/x",
// that is "WAS" followed by "x".
const char* const kServiceContext = "WAS/";

std::string servicePath(const char* name) { return std::string(kServiceContext) + name; }

// Binds obj under path in root; an already bound name is bound anew. Exceptions of
// that second binding pass to the caller; other failures answer false.
bool bindOrRebind(CosNaming::NamingContext_ptr root, const std::string& path, CORBA::Object_ptr obj) {
    // Built once and outside the try, so bind and rebind use the same name and an exception from
    // building it reaches the caller.
    safeName name(NameFromString(path.c_str(), '/'));
    try {
        root->bind(*name(), obj);
        return true;
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
        // Falls through to the rebind below, outside this handler's try.
    } catch (...) {
        return false;
    }
    root->rebind(*name(), obj);
    return true;
}

} // namespace

// Makes one component per piece, each with an empty kind; the caller owns the result. Empty pieces
// are kept: "a//b" gives three components, the middle one with an empty id. Even an empty text
// gives one component, so to_idl_form does not meet an empty list here.
CosNaming::Name* NameFromString(const char* text, char separator) {
    if (text == nullptr) return nullptr;
    LName name;
    unsigned long position = 0;
    const char* start = text;
    for (;;) {
        const char* end = std::strchr(start, separator);
        // strchr finds the terminator when asked for '\0', and the next start would then lie past
        // the end of the text. With this line such a separator means the whole text is one
        // component.
        if (separator == '\0') end = nullptr;
        const std::string piece = end ? std::string(start, end) : std::string(start);
        name.insert_component(position++, new LNameComponent(piece.c_str(), ""));
        if (end == nullptr) break;
        start = end + 1;
    }
    return name.to_idl_form();
}

// Every failure answers nil, so a caller cannot tell an unbound name from an unreachable naming
// service. The caller owns the returned reference.
CORBA::Object_ptr resolveWAS(const char* name) {
    if (name == nullptr) return CORBA::Object::_nil();
    try {
        // The _var releases the context on leaving; getRootNaming duplicates the in-process root,
        // so that release leaves NameRoot intact.
        CosNaming::NamingContext_var root = getRootNaming(nullptr, 0);
        if (CORBA::is_nil(root)) return CORBA::Object::_nil();
        safeName n(NameFromString(servicePath(name).c_str(), '/'));
        return root->resolve(*n());
    } catch (...) {
        return CORBA::Object::_nil();
    }
}

// Unlike deleteWAS, this has no handler of its own, so an exception from the rebind in
// bindOrRebind reaches the caller.
ZEBBool registerWAS(const char* host, const char* name, CORBA::Object_ptr obj) {
    if (name == nullptr) return ZEB_FALSE;
    CosNaming::NamingContext_var root = getRootNaming(host, 0);
    if (CORBA::is_nil(root)) return ZEB_FALSE;
    return bindOrRebind(root, servicePath(name), obj) ? ZEB_TRUE : ZEB_FALSE;
}

ZEBBool deleteWAS(const char* host, const char* name) {
    if (name == nullptr) return ZEB_FALSE;
    try {
        CosNaming::NamingContext_var root = getRootNaming(host, 0);
        if (CORBA::is_nil(root)) return ZEB_FALSE;
        safeName n(NameFromString(servicePath(name).c_str(), '/'));
        // A name that is not bound raises here and ends as ZEB_FALSE.
        root->unbind(*n());
        return ZEB_TRUE;
    } catch (...) {
        return ZEB_FALSE;
    }
}

namespace {

ZEBReturnType bindInRoot(CosNaming::NamingContext_ptr root, const char* path, CORBA::Object_ptr obj) {
    // Both a missing root and a failed first bind are reported as ZEBSPINonameservice.
    if (CORBA::is_nil(root)) return ZEBSPINonameservice;
    return bindOrRebind(root, path, obj) ? ZEBSPISuccess : ZEBSPINonameservice;
}

} // namespace

ZEBReturnType registerObject(const char* host, const char* path, CORBA::Object_ptr obj) {
    if (path == nullptr) return ZEBSPIBadparam;
    CosNaming::NamingContext_var root = getRootNaming(host, 0);
    return bindInRoot(root, path, obj);
}

ZEBReturnType putObject(const char* path, CORBA::Object_ptr obj, ZEBBool create) {
    if (path == nullptr) return ZEBSPIBadparam;
    if (create) {
        const char* slash = std::strrchr(path, '/');
        // Keeps everything up to the last slash: "a/b/c" gives "a/b/". A path without a slash
        // gives an empty text, for which putContext creates nothing.
        const std::string contexts = slash ? std::string(path, slash + 1) : std::string();
        // The result is not used: a context that already exists also counts as a failure in
        // _putContext, and the bind below reports if the object cannot be placed.
        putContext(contexts.c_str(), ZEB_TRUE);
    }
    CosNaming::NamingContext_var root = getRootNaming(nullptr, 0);
    return bindInRoot(root, path, obj);
}

// Creates just the last context of path; its parents must exist already. An existing binding of
// that name raises and answers ZEBSPIFailure.
ZEBReturnType _putContext(const char* path) {
    if (path == nullptr) return ZEBSPIBadparam;
    try {
        CosNaming::NamingContext_var root = getRootNaming(nullptr, 0);
        if (CORBA::is_nil(root)) return ZEBSPINonameservice;
        safeName n(NameFromString(path, '/'));
        CosNaming::NamingContext_var made = root->bind_new_context(*n());
        return CORBA::is_nil(made) ? ZEBSPIFailure : ZEBSPISuccess;
    } catch (...) {
        return ZEBSPIFailure;
    }
}

// With create set, makes each context on the way down; otherwise only the last one.
ZEBReturnType putContext(const char* path, ZEBBool create) {
    if (path == nullptr) return ZEBSPIBadparam;
    if (!create) return _putContext(path);

    if (*path == '/') ++path;
    std::vector<std::string> segments;
    std::string current;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\0') {
            // Empty pieces are dropped, so "a//b/" yields "a" and "b". The terminator also passes
            // through here, which stores the last segment before the loop ends.
            if (!current.empty()) segments.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    ZEBReturnType rc = ZEBSPISuccess;
    std::string prefix;
    for (const std::string& segment : segments) {
        if (!prefix.empty()) prefix += "/";
        prefix += segment;
        // Parents come before children: "a/b/c" creates "a", "a/b", then "a/b/c". A failure does
        // not stop the loop, since a parent may exist already; the answer is that of the last
        // prefix.
        rc = _putContext(prefix.c_str());
    }
    return rc;
}
