// The list of named contexts and the naming store on disk: every change rewrites the
// whole store into the .new file (synced to disk), then rotates .sav -> .bak and
// .new -> .sav and syncs the folder, so an acknowledged change survives a power loss.
// A store file that start-up rejects is moved aside under a name no rotation touches.
#include "naming/NameSrv.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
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

// Off only in tests and the benchmark that measures what the syncs cost.
std::atomic<bool> syncSaves{true};

// Rejected copies kept per store file (<id>.sav.rejected-*, <id>.bak.rejected-*).
const std::size_t kRejectedKept = 3;

// True while the .sav file on disk is one start-up rejected and could not move aside: the
// next rotation must not turn it into the .bak file in place of the good one.
bool rejectedSavInPlace = false;

// Writes the whole file and syncs it to disk before closing it.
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
    if (ok && syncSaves && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Makes the renames in the store folder durable.
void syncFolder(const char* folder) {
    if (!syncSaves) return;
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// "20261218T002022.123456Z": UTC with microseconds, so names sort by time.
std::string rejectionStamp() {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm tm;
    ::gmtime_r(&tv.tv_sec, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
    char usec[16];
    std::snprintf(usec, sizeof usec, ".%06ldZ", static_cast<long>(tv.tv_usec));
    return std::string(buf) + usec;
}

// Deletes the oldest rejected copies of one store file beyond the few kept.
void pruneRejected(const std::string& folder, const std::string& prefix) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
    }
    ::closedir(d);
    if (names.size() <= kRejectedKept) return;
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + kRejectedKept < names.size(); ++i) ::unlink((folder + "/" + names[i]).c_str());
}

// Moves a rejected store file aside to <file>.rejected-<time>; answers whether it moved.
bool moveRejectedAside(const std::string& path) {
    const std::string base = path + ".rejected-" + rejectionStamp();
    std::string target = base;
    for (int n = 1; ::access(target.c_str(), F_OK) == 0; ++n) target = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0) {
        std::string line = "IIOPinit could not move rejected name service store " + path + " aside: " +
                           std::strerror(errno);
        zebnaming::OLNamingLog(3, line.c_str());
        return false;
    }
    std::string line = "IIOPinit moved rejected name service store " + path + " to " + target;
    zebnaming::OLNamingLog(3, line.c_str());
    const std::size_t slash = path.rfind('/');
    pruneRejected(path.substr(0, slash), path.substr(slash + 1) + ".rejected-");
    return true;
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
    path += zebnaming::OLNamingServerId();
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
            zebnaming::OLNamingLog(6, line.c_str());
            break;
        }
        std::string line = "IIOPinit rejected name service store " + *path + ": " + reason;
        zebnaming::OLNamingLog(3, line.c_str());
        if (!moveRejectedAside(*path) && path == &sav) rejectedSavInPlace = true;
    }
    if (list) {
        recreateServants(*list);
        _theContexts = list;
    } else {
        _theContexts = new OLContextList;
        zebnaming::OLNamingLog(6, "IIOPinit creating new empty name service");
    }
    return _theContexts;
}

void OLContextList::setSyncForTesting(bool on) { syncSaves = on; }

void OLContextList::resetForTesting() {
    rejectedSavInPlace = false;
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
        zebnaming::OLNamingLog(3, "IIOPNameService - exception occured saving name service to disk.");
        throw;
    }
    if (!ok) {
        zebnaming::OLNamingLog(3, "IIOPNameService - error saving name service to disk.");
        return;
    }
    // Renaming over the .bak file replaces it in one step; without a .sav file (the first
    // save, or one rejected at start-up) the .bak file stays.
    if (!rejectedSavInPlace) ::rename(sav.c_str(), bak.c_str());
    if (::rename(fresh.c_str(), sav.c_str()) == 0) rejectedSavInPlace = false;
    syncFolder(ArchivePath);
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

CosNaming::NamingContext_ptr zebnaming::OLNamingRestoreOrCreate(const char* serverName, const char* wasName) {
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
