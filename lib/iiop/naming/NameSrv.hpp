// The in-server CosNaming naming service: its contexts, their bindings, and the
// process-wide list of named contexts that is kept on disk.
//
// Start-up (the plug-in's Init) uses:
//   OLContextList* list = OLContextList::TheContexts();   // restores the store, or empty
//   if (list->isEmpty()) {
//       OLRootNaming* root = new OLRootNaming(serverName, nullptr);   // number 0
//       NameRoot = root->CorbaContext()->reference();
//       ... NameRoot->bind_new_context(<"WAS", "NamingContext">) ...
//   } else {
//       NameRoot = list->first()->CorbaContext()->reference();
//   }
// or the one call OLNamingRestoreOrCreate(serverName, "WAS"), which does exactly that.
//
// Lock order: the list's lock (also the save lock) is taken before any context's lock;
// no thread takes the list's lock while it holds a context's lock, so every naming
// operation releases its context's lock before the store is saved.
#ifndef ZEB_NAMESRV_HPP
#define ZEB_NAMESRV_HPP

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "naming/BinaryPersistence.hpp"
#include "iiop/NameLib.hpp"
#include "common/ZEBCrtSec.hpp"
#include "orb/CosNamingSk.hpp"

class OLRootNaming;
class OLNameContext;

// One binding of a context. Keyed by its id alone: a context holds at most one binding per
// id, whatever its kind.
class CosNameEntry : public zebpersist::Collectable {
public:
    enum { myAtom = 0x1e01 };
    CosNameEntry();
    CosNameEntry(const CosNaming::NameComponent& c, CosNaming::BindingType type);
    CosNameEntry(const CosNaming::NameComponent& c, const char* ior, CosNaming::BindingType type);
    CosNameEntry(const CosNameEntry&) = default;
    CosNameEntry& operator=(const CosNameEntry&) = default;
    CosNameEntry& operator=(const char* id);   // sets the id only

    const std::string& get_id() const { return _id; }
    const std::string& get_kind() const { return _kind; }
    const std::string& getObject() const { return _ior; }
    void setObject(const char* ior) {
        _ior = ior ? ior : "";
        _ref = CORBA::Object::_nil();
        _change = nextChange();
    }
    // Numbers the change that made or last set the binding (unique in the process; a copy
    // keeps it): a failed save undoes its change only while the binding is still its own.
    std::uint64_t change() const { return _change; }
    // The bound object as a reference, kept beside its text so that resolving it does not
    // parse the text every time; not stored. Nil until known.
    CORBA::Object_ptr reference() const { return CORBA::Object::_duplicate(_ref.in()); }
    void setReference(CORBA::Object_ptr obj) { _ref = CORBA::Object::_duplicate(obj); }
    CosNaming::BindingType get_type() const { return _type; }
    bool isEqual(const CosNameEntry& other) const { return _id == other._id; }

    std::uint16_t isA() const override { return myAtom; }
    static std::uint16_t classIsA() { return myAtom; }
    const char* className() const override { return "CosNameEntry"; }
    zebpersist::Collectable* newSpecies() const override { return new CosNameEntry; }
    zebpersist::Collectable* copy() const override { return new CosNameEntry(*this); }
    void saveGuts(zebpersist::OutStream& out) const override;
    void restoreGuts(zebpersist::InStream& in) override;

private:
    std::string _id;
    std::string _kind;
    std::string _ior;
    CosNaming::BindingType _type;
    CORBA::Object_var _ref;
    std::uint64_t _change = nextChange();
    static std::uint64_t nextChange();
};

// One naming context: its bindings, its lock, its names and its servant.
class OLRootNaming : public zebpersist::Collectable {
public:
    enum { myAtom = 0x1e00 };
    using Table = std::map<std::string, std::unique_ptr<CosNameEntry>>;

    // A new named context: registered in the context list (which saves the store),
    // numbered, named "%s%010d%s" (name, number, server id) and served under that name.
    OLRootNaming(const char* name, OLRootNaming* containing);
    // An empty context: a lock and nothing else; not registered, no servant.
    OLRootNaming();
    // The other's names and containing context, no bindings, no servant; registered.
    OLRootNaming(const OLRootNaming& other);
    OLRootNaming& operator=(const OLRootNaming&) = delete;
    ~OLRootNaming() override;   // deletes the bindings and the servant; does not unregister

    OLNameContext* CorbaContext() const { return _corba_context; }
    const std::string& serviceName() const { return _serviceName; }
    const std::string& instanceName() const { return _instanceName; }
    OLRootNaming* containingContext() const { return _containing_context; }
    ZEBCriticalSectionBase& lock() const { return *_crit; }
    Table& table() { return _table; }                       // under lock() only
    const Table& table() const { return _table; }

    // Creates and activates the servant of a context read from the store, then refreshes
    // its binding in its containing context. Used once per context after a whole store
    // was read.
    void recreateServant();

    bool isEqual(const OLRootNaming& other) const;
    std::uint16_t isA() const override { return myAtom; }
    static std::uint16_t classIsA() { return myAtom; }
    const char* className() const override { return "OLRootNaming"; }
    zebpersist::Collectable* newSpecies() const override { return new OLRootNaming; }
    zebpersist::Collectable* copy() const override { return new OLRootNaming(*this); }
    void saveGuts(zebpersist::OutStream& out) const override;
    void restoreGuts(zebpersist::InStream& in) override;

private:
    friend class OLNameContext;
    Table _table;
    std::unique_ptr<ZEBCriticalSectionBase> _crit{createZEBCrtSec()};   // guards _table
    OLNameContext* _corba_context = nullptr;
    std::string _serviceName;
    std::string _instanceName;
    OLRootNaming* _containing_context = nullptr;
};

// The process-wide list of named contexts, saved whole to the naming store on every change.
// Store files: ArchivePath "/" server-id "." {sav,bak,new}.
class OLContextList : public zebpersist::Collectable {
public:
    enum { myAtom = 0x1e02 };
    static const char* const ArchivePath;   // "../../zeb/NameService"
    static const char* const SavSuffix;     // "sav"
    static const char* const BakSuffix;     // "bak"
    static const char* const NewSuffix;     // "new"

    OLContextList();
    OLContextList(const OLContextList& other);   // same contexts and counter, own lock
    OLContextList& operator=(const OLContextList&) = delete;
    ~OLContextList() override;                   // does not delete the contexts

    // The process's list: restored from the .sav file (or the .bak file when the .sav
    // file is missing, empty, truncated or corrupt) on the first call, else empty. A file
    // it rejects, also one that is not a regular file of at most the size limit, is moved
    // aside to <file>.rejected-<UTC time> (the newest 3 are kept).
    static OLContextList* TheContexts();
    static std::string getArchivePath(const char* suffix);

    // Appends, then saves. When the save fails the context is taken out again and the
    // failure is thrown (zebnaming::throwIfSaveFailed).
    void AddContext(OLRootNaming* context);
    // Removes by identity, then saves. When the save fails the context is put back where
    // it stood and the failure is thrown.
    void RemoveContext(OLRootNaming* context);
    // Removes a context its creator is about to delete, then saves; after a failed save it
    // stays out of the list (nobody was told of it; the next good save drops it from disk)
    // and nothing is thrown.
    void DiscardContext(OLRootNaming* context);
    // Writes the whole store. Answers 0, or the errno of the failure (EFBIG: the store
    // would exceed the size limit), which is logged. undo, when given, runs after a failed
    // write with the save lock (the process list's lock) still held, so that no other save
    // writes the change before it is undone: it may touch the list's contexts directly and
    // take context locks, never the list's lock.
    int Save(const std::function<void()>& undo = nullptr);
    void Restore() {}
    std::uint32_t incrWaterMark();
    void SaveLock() { _crit->Acquire(); }
    void SaveUnlock() { _crit->Release(); }
    ZEBCriticalSectionBase& getSaveLock() { return *_crit; }

    bool isEmpty() const;
    std::size_t entries() const;
    OLRootNaming* first() const;                 // the root, or null
    std::vector<OLRootNaming*> contexts() const;
    std::uint32_t waterMark() const;

    std::uint16_t isA() const override { return myAtom; }
    static std::uint16_t classIsA() { return myAtom; }
    const char* className() const override { return "OLContextList"; }
    zebpersist::Collectable* newSpecies() const override { return new OLContextList; }
    zebpersist::Collectable* copy() const override { return new OLContextList(*this); }
    void saveGuts(zebpersist::OutStream& out) const override;
    void restoreGuts(zebpersist::InStream& in) override;

    // For tests: deletes the process's list and its contexts (withdrawing their servants)
    // so that the next TheContexts() reads the store again, as after a restart.
    static void resetForTesting();
    // For tests and the naming benchmark: false makes saves skip their fsyncs (the store
    // file before the renames, the folder after them). On by default.
    static void setSyncForTesting(bool on);
    // For tests: the store size limit in bytes (0: zebnaming::kStoreSizeLimit again).
    static void setStoreSizeLimitForTesting(std::size_t bytes);

private:
    std::vector<unsigned char> serialize() const;
    // Takes the context out under the list's lock; where it stood, or -1 when not listed.
    std::ptrdiff_t takeOut(OLRootNaming* context);
    std::vector<OLRootNaming*> _contexts;
    // The list's lock and the save lock: taken before any context's lock, never while
    // holding one.
    std::unique_ptr<ZEBCriticalSectionBase> _crit{createZEBCrtSec()};
    std::uint32_t _waterMark = 0;
    static OLContextList* _theContexts;
};

class OLBindingIterator;

// Servant of one context: every CosNaming NamingContext operation over an OLRootNaming.
// The creator owns it: delete it only while no call runs on it (the destructor takes it
// out of service).
class OLNameContext final : public _sk_CosNaming::_sk_NamingContext {
public:
    // objectName null: a servant without object name (made ready when first handed out).
    OLNameContext(const char* objectName, OLRootNaming& rootNaming);
    OLNameContext(const OLNameContext& other);   // no object name, same context
    ~OLNameContext() override;

    void bind(const CosNaming::Name& n, CORBA::Object_ptr obj) override;
    void rebind(const CosNaming::Name& n, CORBA::Object_ptr obj) override;
    void bind_context(const CosNaming::Name& n, CosNaming::NamingContext_ptr nc) override;
    void rebind_context(const CosNaming::Name& n, CosNaming::NamingContext_ptr nc) override;
    CORBA::Object_ptr resolve(const CosNaming::Name& n) override;
    void unbind(const CosNaming::Name& n) override;
    CosNaming::NamingContext_ptr new_context() override;
    CosNaming::NamingContext_ptr bind_new_context(const CosNaming::Name& n) override;
    void destroy() override;
    void list(CORBA::ULong how_many, CosNaming::BindingList_out bl,
              CosNaming::BindingIterator_out bi) override;

    // Refreshes the reference text of the context binding named by n's first component.
    // Only while the store is read: takes no lock, does not save.
    void fixupContextIOR(const CosNaming::Name& n, CosNaming::NamingContext_ptr nc);
    void removeIterator(OLBindingIterator* it);
    OLRootNaming& objDict() { return _rootNaming; }

    // A new reference to this servant.
    CosNaming::NamingContext_ptr reference() { return _this(); }
    // Makes the servant ready under its object name.
    void activate();

    // Owns the context of a servant made by new_context.
    void ownContext(std::unique_ptr<OLRootNaming> context) { _owned = std::move(context); }

private:
    void bindOne(const CosNaming::NameComponent& c, CORBA::Object_ptr obj, CosNaming::BindingType type,
                 bool rebinding);
    void deleteIterators();
    std::mutex _itersLock;
    std::vector<OLBindingIterator*> _iters;
    OLRootNaming& _rootNaming;
    std::unique_ptr<OLRootNaming> _owned;
};

// Hands out, in order, the bindings that list() did not return. Reference counted: the
// ORB holds it while it serves it, its creator holds one count; retireAndRelease() gives up the
// creator's count after taking it out of service, and the last count deletes it, also
// when retireAndRelease() runs inside a call on it (its own destroy).
class OLBindingIterator final : public _sk_CosNaming::_sk_BindingIterator {
public:
    explicit OLBindingIterator(const char* objectName);
    explicit OLBindingIterator(OLNameContext* context);
    ~OLBindingIterator() override;

    CORBA::Boolean next_one(CosNaming::Binding_out b) override;
    CORBA::Boolean next_n(CORBA::ULong how_many, CosNaming::BindingList_out bl) override;
    void destroy() override;

    void Allocate(CORBA::ULong n);
    void AppendItem(const CosNameEntry& entry);
    void forgetContext();
    void retireAndRelease();

    void _add_ref() override { ++_refs; }
    void _remove_ref() override {
        if (--_refs == 0) delete this;
    }

private:
    std::atomic<int> _refs{1};
    std::mutex _lock;
    std::unique_ptr<CosNaming::BindingList> _List;
    CORBA::ULong _CurrentItem = 0;   // next free position while filling
    CORBA::ULong _next = 0;          // next binding to hand out
    OLNameContext* _context;
};

// A name component made from a binding (id and kind copied into ORB strings).
class OLNameComponent : public LNameComponent {
public:
    OLNameComponent() = default;
    explicit OLNameComponent(const CosNameEntry& entry);
};

namespace zebnaming {

// Restores the naming service or creates it (a root named serverName holding the context
// wasName, kind "NamingContext"); answers a new reference to the root, or nil when no
// context list could be had. Exceptions pass on. A store that cannot be written does
// not keep the new root and "WAS" from being served: failed saves are logged here.
CosNaming::NamingContext_ptr OLNamingRestoreOrCreate(const char* serverName, const char* wasName);

// Throws a save's failure (Save's answer, 0 throws nothing) to a naming caller as a CORBA
// system exception, completed no: NO_RESOURCES for a full disk or a store above the
// limit, PERSIST_STORE for any other failure (a read-only folder, for instance).
void throwIfSaveFailed(int error);

// Where the naming service gets the server id and writes its log lines. Inside the web
// server they come from the host; a program without the host sets them here.
void OLNamingSetServerId(const char* serverId);
const char* OLNamingServerId();
using OLNamingLogSink = void (*)(int degree, const char* text);
void OLNamingSetLogSink(OLNamingLogSink sink);
void OLNamingLog(int degree, const char* text);

}  // namespace zebnaming

#endif
