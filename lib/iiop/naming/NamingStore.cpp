// The list of named contexts and the naming store on disk: every change rewrites the
// whole store into the .new file, then rotates .sav -> .bak and .new -> .sav.
#include "iiop/NameSrv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

const char* const OLContextList::ArchivePath = "../../zeb/NameService";
const char* const OLContextList::SavSuffix = "sav";
const char* const OLContextList::BakSuffix = "bak";
const char* const OLContextList::NewSuffix = "new";

OLContextList* OLContextList::_theContexts = nullptr;

namespace {

zebpersist::Collectable* makeList() { return new OLContextList; }
const zebpersist::ClassRegistration registerList(OLContextList::myAtom, "OLContextList", makeList);

// Reads a whole file; false when it cannot be opened or read.
bool readFile(const std::string& path, std::vector<unsigned char>& data) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    data.clear();
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& data) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Parses a store completely; answers the list, or null with the reason.
OLContextList* parseStore(const std::vector<unsigned char>& data, std::string& reason) {
    if (data.empty()) {
        reason = "empty file";
        return nullptr;
    }
    try {
        zebpersist::InStream in(data.data(), data.size());
        zebpersist::Collectable* obj = in.getObject(OLContextList::myAtom);
        in.expectEnd();
        if (!obj) {
            reason = "no context list in the file";
            return nullptr;
        }
        in.release();
        return static_cast<OLContextList*>(obj);
    } catch (const zebpersist::FormatError& e) {
        reason = e.what();
    }
    return nullptr;
}

// Gives every restored context its servant again, a containing context before the
// contexts created in it (it may be outside the list when it was destroyed).
void recreateServants(OLContextList& list) {
    std::set<OLRootNaming*> done;
    std::function<void(OLRootNaming*)> recreate = [&](OLRootNaming* c) {
        if (!c || done.count(c)) return;
        done.insert(c);
        recreate(c->containingContext());
        c->recreateServant();
    };
    for (OLRootNaming* c : list.contexts()) recreate(c);
}

}  // namespace

OLContextList::OLContextList() = default;

OLContextList::OLContextList(const OLContextList& other) : zebpersist::Collectable(other) {
    ZEBSafeLock g(*other._crit);
    _contexts = other._contexts;
    _waterMark = other._waterMark;
}

OLContextList::~OLContextList() = default;

std::string OLContextList::getArchivePath(const char* suffix) {
    ::mkdir(ArchivePath, 0775);   // only the last level; it usually exists already
    std::string path = ArchivePath;
    path += "/";
    path += OLNamingServerId();
    path += ".";
    if (suffix) path += suffix;
    return path;
}

OLContextList* OLContextList::TheContexts() {
    if (_theContexts) return _theContexts;
    const std::string sav = getArchivePath(SavSuffix);
    const std::string bak = getArchivePath(BakSuffix);
    OLContextList* list = nullptr;
    for (const std::string* path : {&sav, &bak}) {
        std::vector<unsigned char> data;
        if (!readFile(*path, data)) continue;
        std::string reason;
        list = parseStore(data, reason);
        if (list) {
            std::string line = "IIOPinit restored name service from " + *path;
            OLNamingLog(6, line.c_str());
            break;
        }
        std::string line = "IIOPinit rejected name service store " + *path + ": " + reason;
        OLNamingLog(3, line.c_str());
    }
    if (list) {
        recreateServants(*list);
        _theContexts = list;
    } else {
        _theContexts = new OLContextList;
        OLNamingLog(6, "IIOPinit creating new empty name service");
    }
    return _theContexts;
}

void OLContextList::resetForTesting() {
    OLContextList* list = _theContexts;
    _theContexts = nullptr;
    if (!list) return;
    for (OLRootNaming* c : list->contexts()) delete c;   // withdraws their servants too
    delete list;
}

void OLContextList::AddContext(OLRootNaming* context) {
    {
        ZEBSafeLock g(*_crit);
        _contexts.push_back(context);
    }
    Save();
}

void OLContextList::RemoveContext(OLRootNaming* context) {
    {
        ZEBSafeLock g(*_crit);
        auto it = std::find(_contexts.begin(), _contexts.end(), context);
        if (it != _contexts.end()) _contexts.erase(it);
    }
    Save();
}

std::uint32_t OLContextList::incrWaterMark() {
    ZEBSafeLock g(*_crit);
    return _waterMark++;
}

bool OLContextList::isEmpty() const { return entries() == 0; }

std::size_t OLContextList::entries() const {
    ZEBSafeLock g(*_crit);
    return _contexts.size();
}

OLRootNaming* OLContextList::first() const {
    ZEBSafeLock g(*_crit);
    return _contexts.empty() ? nullptr : _contexts.front();
}

std::vector<OLRootNaming*> OLContextList::contexts() const {
    ZEBSafeLock g(*_crit);
    return _contexts;
}

std::uint32_t OLContextList::waterMark() const {
    ZEBSafeLock g(*_crit);
    return _waterMark;
}

std::vector<unsigned char> OLContextList::serialize() const {
    // The store changes little between saves: the last size is a good capacity hint.
    static std::atomic<std::size_t> lastSize{0};
    zebpersist::OutStream out(lastSize.load() + lastSize.load() / 8 + 256);
    out.putObject(this);
    std::vector<unsigned char> bytes = out.finish();
    lastSize = bytes.size();
    return bytes;
}

void OLContextList::Save() {
    const std::string sav = getArchivePath(SavSuffix);
    const std::string bak = getArchivePath(BakSuffix);
    const std::string fresh = getArchivePath(NewSuffix);
    OLContextList* process = _theContexts ? _theContexts : this;
    ZEBSafeLock g(process->getSaveLock());
    ::unlink(fresh.c_str());
    bool ok;
    try {
        ok = writeFile(fresh, serialize());
    } catch (...) {
        OLNamingLog(3, "IIOPNameService - exception occured saving name service to disk.");
        throw;
    }
    if (!ok) {
        OLNamingLog(3, "IIOPNameService - error saving name service to disk.");
        return;
    }
    ::unlink(bak.c_str());
    ::rename(sav.c_str(), bak.c_str());
    ::rename(fresh.c_str(), sav.c_str());
}

// The caller holds the save lock (Save), or the list is not shared yet (restore).
void OLContextList::saveGuts(zebpersist::OutStream& out) const {
    out.putU32(static_cast<std::uint32_t>(_contexts.size()));
    for (const OLRootNaming* c : _contexts) out.putObject(c);
    out.putU32(_waterMark);
}

void OLContextList::restoreGuts(zebpersist::InStream& in) {
    std::uint32_t n = in.getCount(1);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* c = static_cast<OLRootNaming*>(in.getObject(OLRootNaming::myAtom));
        if (!c) throw zebpersist::FormatError("nil context in the context list");
        _contexts.push_back(c);
    }
    _waterMark = in.getU32();
}

CosNaming::NamingContext_ptr OLNamingRestoreOrCreate(const char* serverName, const char* wasName) {
    OLContextList* list = OLContextList::TheContexts();
    if (!list) return CosNaming::NamingContext::_nil();
    if (!list->isEmpty()) return list->first()->CorbaContext()->reference();
    OLRootNaming* root = new OLRootNaming(serverName, nullptr);
    CosNaming::NamingContext_var ref = root->CorbaContext()->reference();
    CosNaming::Name n;
    n.length(1);
    n[0].id = CORBA::string_dup(wasName);
    n[0].kind = CORBA::string_dup("NamingContext");
    CosNaming::NamingContext_var was = ref->bind_new_context(n);
    return ref._retn();
}
