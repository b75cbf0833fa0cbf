// Discovery of the root naming context: in-process, over HTTP, or from the IOR file.
#include "iiop/NameLib.hpp"
#include "iiop/ap_http.h"
#include "iiop/orbinit.hpp"
#include "orb/boa.hpp"

#include <prio.h>
#include <private/pprio.h>  // PR_LockFile, PR_UnlockFile

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

CosNaming::NamingContext_ptr NameRoot = CosNaming::NamingContext::_nil();

extern "C" CosNaming::NamingContext_ptr getNameRoot() { return NameRoot; }

const char* NameServicePrefix = "/NameService";

namespace {

const char* const kDefaultPrefix = "/NameService";
const char* const kDefaultServerRoot = "/usr/ostrel/tavish";

// This machine's host name, or "" when it cannot be had.
std::string machineName() {
    char buf[1024];
    if (gethostname(buf, sizeof buf) != 0) return std::string();
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// Whole contents of the IOR file, read under the file lock its writer takes too.
bool readIorFile(const std::string& path, std::string& text) {
    // The file lock is a write lock, which needs a descriptor open for writing; a
    // reader without write permission reads unlocked.
    PRFileDesc* fd = PR_Open(path.c_str(), PR_RDWR, 0);
    if (fd == nullptr) fd = PR_Open(path.c_str(), PR_RDONLY, 0);
    if (fd == nullptr) return false;
    const bool locked = PR_LockFile(fd) == PR_SUCCESS;
    char chunk[4096];
    PRInt32 n;
    while ((n = PR_Read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    if (locked) PR_UnlockFile(fd);
    PR_Close(fd);
    return n == 0;
}

// The process's ORB, with its object adapter started.
CORBA::ORB_ptr processOrb() {
    CORBA::ORB_ptr orb = orbinit(0, nullptr);
    int argc = 0;
    ZEBOrb::BOA_init(orb, argc, nullptr);
    return orb;
}

} // namespace

const char* getNameServicePrefix() {
    const char* env = std::getenv("OL_NAMESERVICE_PREFIX");
    NameServicePrefix = env ? env : kDefaultPrefix;
    return NameServicePrefix;
}

int resolveURI(const char* host, int port, const char* path, CORBA::Object_ptr& object) {
    if (path == nullptr) return 2;

    std::string url = "http://";
    if (host != nullptr) {
        std::string h = host;
        if (port != 0) {
            const std::string::size_type colon = h.rfind(':');
            if (colon != std::string::npos) h.erase(colon);
        }
        url += h;
    } else {
        url += machineName();
    }
    if (port != 0) url += ":" + std::to_string(port);
    // The prefix goes before the path; a path of its own gets a "/" between them.
    const char* prefix = getNameServicePrefix();
    const size_t plen = std::strlen(prefix);
    if (std::strncmp(path, prefix, plen) != 0) url += prefix;
    if (path[0] != '/') url += "/";
    url += path;

    char* header = nullptr;
    char* body = nullptr;
    SPTHttpGet get(url.c_str(), header, body);
    std::free(header);
    if (body == nullptr) return 0;
    std::unique_ptr<char, void (*)(void*)> hold(body, std::free);
    CORBA::ORB_ptr orb = processOrb();
    object = orb->string_to_object(body);
    return CORBA::is_nil(object) ? 1 : 0;
}

CORBA::Object_ptr _resolveURI(const char* host, int port, const char* path) {
    CORBA::Object_ptr object = CORBA::Object::_nil();
    resolveURI(host, port, path, object);
    return object;
}

CosNaming::NamingContext_ptr getRootNaming(const char* host, int port) {
    try {
        CosNaming::NamingContext_ptr inProcess = getNameRoot();
        if (!CORBA::is_nil(inProcess)) return CosNaming::NamingContext::_duplicate(inProcess);

        // A prefix that answers something other than a reference (an error page, a text)
        // raises in the ORB: that is no root, and the IOR file is tried next.
        CORBA::Object_var obj;
        try {
            obj = _resolveURI(host, port, getNameServicePrefix());
        } catch (...) {
            obj = CORBA::Object::_nil();
        }
        if (CORBA::is_nil(obj)) {
            const char* rootEnv = std::getenv("OL_SERVER_ROOT");
            const char* idEnv = std::getenv("OL_SERVER_ID");
            std::string id;
            if (idEnv != nullptr)
                id = idEnv;
            else
                id = std::string("https-") + (host != nullptr ? std::string(host) : machineName());
            const std::string path = std::string(rootEnv ? rootEnv : kDefaultServerRoot) +
                                     "/zeb/NameService/" + id + ".IOR";
            std::string text;
            if (!readIorFile(path, text)) return CosNaming::NamingContext::_nil();
            obj = processOrb()->string_to_object(text.c_str());
        }
        return CosNaming::NamingContext::_narrow(obj);
    } catch (...) {
        return CosNaming::NamingContext::_nil();
    }
}
