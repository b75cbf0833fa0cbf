// The list of named contexts and the naming store on disk: every change rewrites the
// whole store into a fresh .new-* file (synced to disk), then rotates .sav -> .bak and
// .new-* -> .sav and syncs the folder, so an acknowledged change survives a power loss.
// A save that fails undoes its change and is answered as a failure. A store file that
// start-up rejects is moved aside under a name no rotation touches.
#include "naming/NameSrv.hpp"

#include "naming/StoreFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// Off only in tests and the benchmark that measures what the syncs cost.
std::atomic<bool> syncSaves{true};

// The store size limit; tests lower it.
std::atomic<std::size_t> storeSizeLimit{zebnaming::kStoreSizeLimit};

// Set while start-up creates the root and "WAS": a failed save then keeps the change in
// memory (the next good save writes it), so that a server whose store cannot be written
// still serves its naming service. No client has been answered at that point.
std::atomic<bool> keepChangesOfFailedSaves{false};

// True while the .sav file on disk is one start-up rejected and could not move aside: the
// next rotation must not turn it into the .bak file in place of the good one.
bool rejectedSavInPlace = false;

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

std::string fileOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// Writes the store to a fresh temporary, synced, then rotates .sav to .bak and renames
// the temporary to .sav, and syncs the folder. Answers the failure, if any; on failure
// .sav and .bak hold what they held (or .bak alone, when only the last rename failed).
zebfiles::FileFailure writeStore(const std::string& sav, const std::string& bak,
                                 const std::string& fresh, const std::vector<unsigned char>& bytes)
{
    zebfiles::FreshFile file(fresh + "-", 0660);
    if (!file.write(bytes.data(), bytes.size()) || (syncSaves && !file.sync()) || !file.close())
        return file.failure();
    // Renaming over the .bak file replaces it in one step; without a .sav file (the first
    // save, or one rejected at start-up) the .bak file stays.
    if (!rejectedSavInPlace && ::rename(sav.c_str(), bak.c_str()) != 0 && errno != ENOENT) {
        std::string line = "IIOPNameService - rename() of " + sav + " to " + bak +
                           " failed: " + std::strerror(errno);
        zebnaming::OLNamingLog(3, line.c_str());
    }
    if (!file.renameOver(sav))
        return file.failure();
    rejectedSavInPlace = false;
    return syncSaves ? zebnaming::syncFolder(folderOf(sav)) : zebfiles::FileFailure();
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
    const std::string fresh = getArchivePath(NewSuffix);
    zebnaming::removeStaleTemporaries(folderOf(fresh), fileOf(fresh) + "-", fileOf(fresh));
    OLContextList* list = nullptr;
    for (const std::string* path : {&sav, &bak}) {
        std::vector<unsigned char> data;
        std::string reason;
        switch (zebnaming::readStoreFile(*path, storeSizeLimit, data, reason)) {
        case zebnaming::StoreRead::missing:
            continue;
        case zebnaming::StoreRead::unreadable: {
            std::string line =
                "IIOPinit could not read name service store " + *path + ": " + reason;
            zebnaming::OLNamingLog(3, line.c_str());
            continue;
        }
        case zebnaming::StoreRead::rejected:
            break;
        case zebnaming::StoreRead::read:
            list = parseStore(data, reason);
            break;
        }
        if (list) {
            std::string line = "IIOPinit restored name service from " + *path;
            zebnaming::OLNamingLog(6, line.c_str());
            break;
        }
        std::string line = "IIOPinit rejected name service store " + *path + ": " + reason;
        zebnaming::OLNamingLog(3, line.c_str());
        if (!zebnaming::moveRejectedAside(*path) && path == &sav)
            rejectedSavInPlace = true;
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

void OLContextList::setStoreSizeLimitForTesting(std::size_t bytes)
{
    storeSizeLimit = bytes ? bytes : zebnaming::kStoreSizeLimit;
}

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
    zebnaming::throwIfSaveFailed(Save([&] {
        auto it = std::find(_contexts.begin(), _contexts.end(), context);
        if (it != _contexts.end())
            _contexts.erase(it);
    }));
}

std::ptrdiff_t OLContextList::takeOut(OLRootNaming* context)
{
    ZEBSafeLock g(*_crit);
    auto it = std::find(_contexts.begin(), _contexts.end(), context);
    if (it == _contexts.end())
        return -1;
    const std::ptrdiff_t at = it - _contexts.begin();
    _contexts.erase(it);
    return at;
}

void OLContextList::RemoveContext(OLRootNaming* context) {
    const std::ptrdiff_t at = takeOut(context);
    zebnaming::throwIfSaveFailed(Save([&] {
        if (at < 0 || std::find(_contexts.begin(), _contexts.end(), context) != _contexts.end())
            return;
        const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(_contexts.size());
        _contexts.insert(_contexts.begin() + std::min(at, size), context);
    }));
}

void OLContextList::DiscardContext(OLRootNaming* context)
{
    takeOut(context);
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

int OLContextList::Save(const std::function<void()>& undo)
{
    const std::string sav = getArchivePath(SavSuffix);
    const std::string bak = getArchivePath(BakSuffix);
    const std::string fresh = getArchivePath(NewSuffix);
    OLContextList* process = _theContexts ? _theContexts : this;
    ZEBSafeLock g(process->getSaveLock());
    const bool keep = keepChangesOfFailedSaves;
    zebfiles::FileFailure failure;
    try {
        std::vector<unsigned char> bytes = serialize();
        if (bytes.size() > storeSizeLimit) {
            std::string line = "IIOPNameService - name service store of " +
                               std::to_string(bytes.size()) + " bytes exceeds the limit of " +
                               std::to_string(storeSizeLimit) + " bytes.";
            zebnaming::OLNamingLog(3, line.c_str());
            failure.call = "write()";
            failure.path = sav;
            failure.error = EFBIG;
        } else {
            failure = writeStore(sav, bak, fresh, bytes);
            if (failure)
                zebnaming::OLNamingLog(3, ("IIOPNameService - " + failure.describe()).c_str());
        }
    } catch (...) {
        zebnaming::OLNamingLog(3, "IIOPNameService - exception occured saving name service to disk.");
        if (undo && !keep)
            undo();
        throw;
    }
    if (!failure)
        return 0;
    zebnaming::OLNamingLog(3, "IIOPNameService - error saving name service to disk.");
    if (keep)
        return 0;
    // Still under the save lock: no other save can write the change before it is undone.
    if (undo)
        undo();
    return failure.error;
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

void zebnaming::throwIfSaveFailed(int error)
{
    if (error == 0)
        return;
    // A full disk or a store too large is out of resources; anything else is the store.
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
    throw CORBA::PERSIST_STORE(0, CORBA::COMPLETED_NO);
}

CosNaming::NamingContext_ptr zebnaming::OLNamingRestoreOrCreate(const char* serverName, const char* wasName) {
    OLContextList* list = OLContextList::TheContexts();
    if (!list) return CosNaming::NamingContext::_nil();
    if (!list->isEmpty()) return list->first()->CorbaContext()->reference();
    struct KeepChanges {
        KeepChanges() { keepChangesOfFailedSaves = true; }
        ~KeepChanges() { keepChangesOfFailedSaves = false; }
    } keepChanges;
    OLRootNaming* root = new OLRootNaming(serverName, nullptr);
    CosNaming::NamingContext_var ref = root->CorbaContext()->reference();
    CosNaming::Name n;
    n.length(1);
    n[0].id = CORBA::string_dup(wasName);
    n[0].kind = CORBA::string_dup("NamingContext");
    CosNaming::NamingContext_var was = ref->bind_new_context(n);
    return ref._retn();
}
