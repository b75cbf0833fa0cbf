// The gateway's table of service connections: one SPConnection per looked-up service
// name, each with its pool of references.
#ifndef ZEB_LIB_IIOP_SPCONNLIST_HPP
#define ZEB_LIB_IIOP_SPCONNLIST_HPP

#include "plugin/SPConnectionQueue.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class ZEBCriticalSectionBase;

namespace gateway {
class RunTries;
}  // namespace gateway

// One call of a service's Run, made on another thread. A failure is kept for the
// thread that waits for it.
class WorkElement {
public:
    // ior: the request reference as passed to Run (see RequestIor.hpp).
    WorkElement(const std::string& ior, ostrel::ZEB::WebApplicationBasicService_ptr obj)
        : _ior(ior), _obj(obj), _rc(0) {}
    virtual ~WorkElement() = default;
    virtual void Run();

    CORBA::Long rc() const { return _rc; }
    std::exception_ptr failure() const { return _failure; }

    const std::string& _ior;                           // borrowed
    ostrel::ZEB::WebApplicationBasicService_ptr _obj;  // borrowed
    CORBA::Long _rc;
    std::exception_ptr _failure;
};

// The connections of one service name (including a name-list suffix).
class SPConnection {
public:
    enum RunResult { Called = 0, NoService = 1 };

    // Takes ownership of svc, which the first caller finds pooled.
    SPConnection(std::string name, ostrel::ZEB::WebApplicationBasicService_ptr svc,
                 int nameListMax, ServiceResolver resolve);
    virtual ~SPConnection();
    SPConnection(const SPConnection&) = delete;
    SPConnection& operator=(const SPConnection&) = delete;

    // Calls the service's Run with the request reference of tries, on this thread when it
    // is a native global thread, else on a new one it waits for. A failed reference is
    // dropped and, when tries allows it (see RunTries), the call tried again while
    // references are left (pooled ones plus one new); then the failure is raised.
    // Answers NoService when no reference could be made (the name no longer resolves)
    // and no call was made.
    // When the failure is raised, triedAddress (if given) holds the address ("host:port")
    // of the reference that failed last.
    virtual int Run(gateway::RunTries& tries, std::string* triedAddress = nullptr);
    // The same with one fixed request reference.
    int Run(ostrel::ZEB::HttpServerRequest_ptr req, std::string* triedAddress = nullptr);

    const std::string& name() const { return _name; }
    SPConnectionQueue* connQueue() { return _connQueue.get(); }
    // Counts one more request holding this service; false (and nothing counted) when
    // max > 0 and max requests hold it already.
    bool enterCall(int max);
    void leaveCall() { _calls.fetch_sub(1); }
    int calls() const { return _calls.load(); }
    int nameListMax() const { return _nameListMax; }

    static void WorkThread(void* arg);

private:
    std::string _name;
    std::unique_ptr<SPConnectionQueue> _connQueue;
    int _nameListMax;
    std::atomic<int> _calls{0};
};

namespace gateway {

// Holds one of a service's call places for a scope (see SPConnection::enterCall).
class ServiceCallSlot {
public:
    ServiceCallSlot(SPConnection& conn, int max) : _conn(conn), _taken(conn.enterCall(max)) {}
    ~ServiceCallSlot() { if (_taken) _conn.leaveCall(); }
    ServiceCallSlot(const ServiceCallSlot&) = delete;
    ServiceCallSlot& operator=(const ServiceCallSlot&) = delete;
    bool taken() const { return _taken; }

private:
    SPConnection& _conn;
    bool _taken;
};

}  // namespace gateway

// Entries are only added while the plug-in runs, so a connection found stays valid after
// the table lock is released; the destructor deletes them all. For that reason each
// request thread also remembers the last name it found without a name list, and finds
// it again without the table lock.
// Lock order: the table lock before any connection queue's lock.
class SPConnList {
public:
    // resolve defaults to the naming library's lookup under "WAS/".
    explicit SPConnList(ServiceResolver resolve = nullptr);
    ~SPConnList();
    SPConnList(const SPConnList&) = delete;
    SPConnList& operator=(const SPConnList&) = delete;

    // Finds the connection of name (of the next name of its list when nameListMax > 0),
    // making it from a naming lookup on first use. Answers 1 with conn set, or 0.
    int getConn(const char* name, SPConnection*& conn, unsigned& CurrentListCount,
                int nameListMax);

    // Runs fn on every connection's queue under the table lock.
    void forEachQueue(const std::function<void(SPConnectionQueue&)>& fn);
    std::size_t entries();

private:
    std::map<std::string, std::unique_ptr<SPConnection>, std::less<>> _table;
    std::unique_ptr<ZEBCriticalSectionBase> _crtsec;
    ServiceResolver _resolve;
    // Tells this table from an earlier one that may have stood at the same address.
    std::uint64_t _serial;
};

#endif
