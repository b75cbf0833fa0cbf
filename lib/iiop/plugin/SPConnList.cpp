#include "plugin/SPConnList.hpp"

#include "iiop/NameLib.hpp"
#include "plugin/NameList.hpp"
#include "plugin/OwnConnection.hpp"
#include "plugin/PluginState.hpp"
#include "plugin/RequestIor.hpp"
#include "plugin/RunTries.hpp"
#include "common/ZEBCrtSec.hpp"

#include <orb/orb.hpp>
#include <prthread.h>

namespace {

CORBA::Object_ptr resolveUnderWAS(const char* name)
{
    return resolveWAS(name);
}

std::atomic<std::uint64_t> g_tableSerial{0};

// The last connection this thread found by a plain name, and in which table.
struct LastFound {
    std::uint64_t table = 0;
    std::string name;
    SPConnection* conn = nullptr;
};
thread_local LastFound t_lastFound;

}  // namespace

void WorkElement::Run()
{
    if (CORBA::is_nil(_obj))
        return;
    _rc = gateway::callRun(_obj, _ior);
}

void SPConnection::WorkThread(void* arg)
{
    WorkElement* we = static_cast<WorkElement*>(arg);
    // The failure goes back to the waiting request thread, which marks the reference,
    // retries and logs exactly as on the direct path.
    try {
        we->Run();
    } catch (...) {
        we->_failure = std::current_exception();
    }
}

SPConnection::SPConnection(std::string name, ostrel::ZEB::WebApplicationBasicService_ptr svc,
                           int nameListMax, ServiceResolver resolve)
    : _name(std::move(name)),
      _connQueue(std::make_unique<SPConnectionQueue>(resolve)),
      _nameListMax(nameListMax)
{
    _connQueue->Release(new WebAppService(svc));
}

SPConnection::~SPConnection() = default;

bool SPConnection::enterCall(int max)
{
    int held = _calls.load();
    do {
        if (max > 0 && held >= max)
            return false;
    } while (!_calls.compare_exchange_weak(held, held + 1));
    return true;
}

int SPConnection::Run(ostrel::ZEB::HttpServerRequest_ptr req, std::string* triedAddress)
{
    gateway::RunTries tries(req);
    return Run(tries, triedAddress);
}

int SPConnection::Run(gateway::RunTries& runTries, std::string* triedAddress)
{
    // The references to try are the pooled ones plus one new; counted only once a call
    // failed, so a request that succeeds takes the queue lock just twice.
    std::size_t tries = 0;
    bool counted = false;
    for (;;) {
        SafeConn conn(*_connQueue, _name.c_str());
        if (!conn.taken())
            return NoService;
        try {
            if (PR_GetThreadScope(PR_GetCurrentThread()) == PR_GLOBAL_THREAD) {
                // Over a kept connection of our own when it may; else, and whenever that
                // surely did not run, the ORB's call.
                CORBA::Long rc = 0;
                if (!gateway::ownConnectionEnabled() ||
                    !gateway::runOwn(conn.service()->ownTarget(), runTries.ior(), rc))
                    gateway::callRun(conn(), runTries.ior());
            } else {
                WorkElement we(runTries.ior(), conn());
                PRThread* t = PR_CreateThread(PR_USER_THREAD, WorkThread, &we,
                                              PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD,
                                              PR_JOINABLE_THREAD, 0);
                // Without a thread no call is made: a failure, not an empty success.
                if (t == nullptr)
                    throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
                PR_JoinThread(t);
                if (we._failure)
                    std::rethrow_exception(we._failure);
            }
            return Called;
        } catch (...) {
            conn.BattleDamage();  // dropped, not pooled, when given back
            if (triedAddress != nullptr)
                *triedAddress = ZEBOrb::endpointOf(conn());
            if (!counted) {
                // As many tries as references were pooled when the call began, plus one
                // new: a failed new reference means the pool was empty, so it was the try.
                tries = conn.fresh() ? 1 : _connQueue->entries() + 2;
                counted = true;
            }
            // Whether the call may be made again is RunTries' rule alone.
            if (--tries == 0 || !runTries.again(std::current_exception()))
                throw;
        }
    }
}

SPConnList::SPConnList(ServiceResolver resolve)
    : _crtsec(createZEBCrtSec()), _resolve(resolve != nullptr ? resolve : resolveUnderWAS),
      _serial(g_tableSerial.fetch_add(1) + 1)
{
}

SPConnList::~SPConnList() = default;

int SPConnList::getConn(const char* name, SPConnection*& conn, unsigned& CurrentListCount,
                        int nameListMax)
{
    LastFound& last = t_lastFound;
    if (nameListMax < 0 && name != nullptr && last.table == _serial && last.name == name) {
        conn = last.conn;
        return 1;
    }
    ZEBSafeLock guard(*_crtsec);
    if (nameListMax < 0 && name != nullptr) {
        // The common case: one name, no copy of it for the lookup.
        auto it = _table.find(std::string_view(name));
        if (it != _table.end()) {
            conn = it->second.get();
            last.table = _serial;
            last.name = name;
            last.conn = conn;
            return 1;
        }
    }
    const int attempts = nameListMax < 0 ? 1 : nameListMax + 2;
    std::string key;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        getNameListName(CurrentListCount, nameListMax, name, key);
        auto it = _table.find(key);
        if (it != _table.end()) {
            conn = it->second.get();
            return 1;
        }
        CORBA::Object_var obj = _resolve(key.c_str());
        if (CORBA::is_nil(obj))
            continue;
        ostrel::ZEB::WebApplicationBasicService_var svc =
            ostrel::ZEB::WebApplicationBasicService::_narrow(obj);
        if (CORBA::is_nil(svc))
            continue;
        auto made = std::make_unique<SPConnection>(key, svc._retn(), nameListMax, _resolve);
        conn = made.get();
        _table.emplace(key, std::move(made));
        return 1;
    }
    return 0;
}

void SPConnList::forEachQueue(const std::function<void(SPConnectionQueue&)>& fn)
{
    ZEBSafeLock guard(*_crtsec);
    for (auto& entry : _table)
        fn(*entry.second->connQueue());
}

std::size_t SPConnList::entries()
{
    ZEBSafeLock guard(*_crtsec);
    return _table.size();
}
