// IIOPexec: forwards one HTTP request to the application service that serves it.
#include "plugin/ULMplugin.h"

#include "servants/IiopRequest.hpp"
#include "plugin/CallsInFlight.hpp"
#include "plugin/FastPathCall.hpp"
#include "plugin/NameList.hpp"
#include "plugin/PluginState.hpp"
#include "plugin/RunTries.hpp"
#include "plugin/SPConnList.hpp"
#include "plugin/SPRequestQueue.hpp"
#include "plugin/SlowClientWrites.hpp"
#include "servants/RequestVariables.hpp"

#include <olapi.h>
#include <orb/orb.hpp>

#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

namespace {

void ignoreBrokenPipe()
{
    // Writes to a client that went away must fail, not end the server; set once.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The exception's type name as the ORB gives it (for example TRANSIENT).
const char* corbaExceptionName(const CORBA::Exception& e)
{
    const char* name = e._name();
    return name != nullptr ? name : "";
}

const char* completionText(CORBA::CompletionStatus s)
{
    switch (s) {
    case CORBA::COMPLETED_YES: return "YES";
    case CORBA::COMPLETED_NO: return "NO";
    default: return "MAYBE";
    }
}

// The script name and the segment being tried, kept by the request thread between
// requests so that finding the service allocates nothing.
struct ScriptNameBuffers {
    std::string script;
    std::string segment;
};
thread_local ScriptNameBuffers t_scriptName;

// Finds the service by the segments of the script name under the gateway's prefix and,
// when the service's segment is not the last, sets "path-info" to what follows it.
int findByScriptName(Request* rq, unsigned& requestNo, int nameListMax, SPConnection*& conn)
{
    std::string& script = t_scriptName.script;
    script.clear();
    if (!gateway::scriptName(rq, script) || script.empty())
        return 0;
    const char* service = script.c_str();
    if (const char* base = INTpblock_findval("ntrans-base", rq->vars)) {
        if (*base != '\0' && std::strstr(service, base) != nullptr)
            service += std::strlen(base);
    }
    std::string& segment = t_scriptName.segment;
    const char* p = service;
    while (*p != '\0') {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != '/')
            ++p;
        if (p == start)
            break;
        segment.assign(start, p - start);
        SPConnection* found = nullptr;
        if (gateway::ConnList->getConn(segment.c_str(), found, requestNo, nameListMax) != 1)
            continue;
        conn = found;
        // p now stands at the end of the segment found (of this occurrence, not an
        // earlier one that merely holds the same text).
        if (*p != '\0') {
            if (pb_param* old = INTpblock_fr("path-info", rq->vars, 1))
                INTparam_free(old);
            INTpblock_nvinsert("path-info", p, rq->vars);
        }
        return 1;
    }
    return 0;
}

int answer(Session* sn, Request* rq, int status)
{
    INThttp_status(sn, rq, status, nullptr);
    return REQ_ABORTED;
}

// The line after the exception line: which service, at which address, for which URI,
// and where the service had to call back; a service that cannot reach the gateway fails
// in the same way as a dead one.
void logFailedCall(const SPConnection* conn, const std::string& tried, Request* rq,
                   ostrel::ZEB::HttpServerRequest_ptr callback)
{
    const char* uri = INTpblock_findval("uri", rq->reqpb);
    const std::string back = ZEBOrb::endpointOf(callback);
    INTlog_ereport(LOG_DEGREE_FAILURE,
                   "IIOPexec - service %s at %s failed for URI %s; its callbacks go to %s.",
                   conn != nullptr ? conn->name().c_str() : "(none)",
                   tried.empty() ? "(unknown address)" : tried.c_str(), uri != nullptr ? uri : "",
                   back.empty() ? "(unknown address)" : back.c_str());
}

int forward(pblock* pb, Session* sn, Request* rq)
{
    unsigned requestNo = gateway::CurrentName.fetch_add(1, std::memory_order_relaxed);

    if (gateway::ConnList == nullptr || gateway::RequestQueue == nullptr) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s",
                       "IIOPexec - the gateway did not start; request refused.");
        return answer(sn, rq, PROTOCOL_SERVER_ERROR);
    }

    const char* name = INTpblock_findval("name", pb);
    const int nameListMax = gateway::parseNameListMax(INTpblock_findval("namelistmax", pb));
    int retries = nameListMax;

    ignoreBrokenPipe();

    // The call slot outlives the request servant: giving the servant back waits for
    // callbacks still writing to the client, which free the slot while they wait.
    gateway::CallsInFlight::Slot callSlot(gateway::CallsInFlight::process(),
                                          gateway::CallsInFlight::Slot::Later{});
    gateway::SlowClientWrites slowWrites(rq, callSlot);
    SafeReq req(*gateway::RequestQueue);
    if (!req.taken()) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s", "IIOPexec - no request object could be made.");
        return answer(sn, rq, PROTOCOL_SERVER_ERROR);
    }
    IiopRequest* servant = req();
    servant->setPblock(pb);
    servant->setSession(sn);
    servant->setRequest(rq);
    fastpath::FastPathCall fast(*servant, pb, sn, rq);
    callSlot.take();

    SPConnection* conn = nullptr;
    std::string tried;  // address of the reference whose call failed last
    gateway::RunTries tries(req);
    for (;;) {
        try {
            int found = name != nullptr
                            ? gateway::ConnList->getConn(name, conn, requestNo, nameListMax)
                            : findByScriptName(rq, requestNo, nameListMax, conn);
            if (found != 1)
                return answer(sn, rq, PROTOCOL_NOT_FOUND);
            gateway::ServiceCallSlot slot(*conn, gateway::ServiceMaxCalls.load());
            if (!slot.taken()) {
                INTlog_ereport(LOG_DEGREE_WARN,
                               "IIOPexec - service %s holds %d requests (ZEBServiceMaxCalls); request refused.",
                               conn->name().c_str(), conn->calls());
                return answer(sn, rq, PROTOCOL_SERVICE_UNAVAILABLE);
            }
            if (conn->Run(tries, &tried) == SPConnection::NoService) {
                INTlog_ereport(LOG_DEGREE_FAILURE, "IIOPexec - service %s no longer resolves.",
                               conn->name().c_str());
                return answer(sn, rq, PROTOCOL_NOT_FOUND);
            }
            callSlot.release();
            fast.replay();
            int rc = servant->getRequestRC();
            return rc != 0 ? rc : REQ_PROCEED;
        } catch (const CORBA::SystemException& e) {
            req.retire();
            if (retries > 0 && tries.again(std::current_exception())) {
                --retries;
                continue;
            }
            INTlog_ereport(LOG_DEGREE_FAILURE,
                           "IIOPexec CORBA exception %s.  Minor code: %lu Completed: %s",
                           corbaExceptionName(e), static_cast<unsigned long>(e.minor()),
                           completionText(e.completed()));
            logFailedCall(conn, tried, rq, req.reference());
        } catch (const CORBA::Exception& e) {
            // Nothing says how far the call came: never tried again.
            req.retire();
            INTlog_ereport(LOG_DEGREE_FAILURE, "IIOPexec CORBA exception %s.",
                           corbaExceptionName(e));
            logFailedCall(conn, tried, rq, req.reference());
        } catch (...) {
            req.retire();
        }
        // The host ends the connection when the response had already started.
        return answer(sn, rq, PROTOCOL_SERVER_ERROR);
    }
}

}  // namespace

extern "C" int IIOPexec(pblock* pb, Session* sn, Request* rq)
{
    // No exception may reach the host: one from taking or binding a request servant
    // (outside forward's call loop) answers 500 like a failed call.
    try {
        return forward(pb, sn, rq);
    } catch (...) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s",
                       "IIOPexec - the request could not be prepared; request refused.");
        return answer(sn, rq, PROTOCOL_SERVER_ERROR);
    }
}
