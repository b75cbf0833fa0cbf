// A test plug-in for olhttpd: binds an IiopRequest to each request it serves and hands
// the servant's reference to the probe service named by the directive's "ior" file.
//
//   Init fn="load-modules" shlib=".../libservants_probe_plugin.so" funcs="ProbeInit,ProbeExec"
//   Init fn="ProbeInit"
//   Service fn="ProbeExec" ior="/path/service.ior" [pathinfo="/iiop/probe"]
//
// With "pathinfo" the rest of the URI after that prefix becomes the request's path-info
// (the gateway's own forwarding does the same from the service name).
#include "servants/IiopContext.hpp"
#include "servants/IiopRequest.hpp"
#include "iiop/orbinit.hpp"
#include "olapi.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex gPoolLock;
std::vector<IiopRequest*> gPool;  // servants back from a request

IiopRequest* takeServant() {
    {
        std::lock_guard<std::mutex> hold(gPoolLock);
        if (!gPool.empty()) {
            IiopRequest* r = gPool.back();
            gPool.pop_back();
            return r;
        }
    }
    IiopRequest* r = new IiopRequest(nullptr);
    ZEBOrb::theBOA()->obj_is_ready(r);
    return r;
}

void giveBack(IiopRequest* r) {
    std::lock_guard<std::mutex> hold(gPoolLock);
    gPool.push_back(r);
}

void setPathInfo(const char* prefix, Request* rq) {
    const char* uri = INTpblock_findval("uri", rq->reqpb);
    if (uri == nullptr || std::string(uri).compare(0, std::strlen(prefix), prefix) != 0) return;
    const std::string rest = uri + std::strlen(prefix);
    if (rest.empty()) return;
    if (pb_param* old = INTpblock_fr("path-info", rq->vars, 1)) INTparam_free(old);
    INTpblock_nvinsert("path-info", rest.c_str(), rq->vars);
}

} // namespace

extern "C" int ProbeInit(pblock*, Session*, Request*) {
    try {
        CORBA::ORB_ptr orb = orbinit(0, nullptr);
        int argc = 0;
        ZEBOrb::BOA* boa = ZEBOrb::BOA_init(orb, argc, nullptr);
        const conf_global_vars_s* conf = INTconf_getglobals();
        ThisContext = new IiopContext(conf && conf->Vserver_id ? conf->Vserver_id : "probe");
        boa->obj_is_ready(ThisContext);
        INTlog_ereport(LOG_DEGREE_INFORM, "%s", "ProbeInit: servants ready");
        return REQ_PROCEED;
    } catch (...) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s", "ProbeInit: ORB start failed");
        return REQ_ABORTED;
    }
}

extern "C" int ProbeExec(pblock* pb, Session* sn, Request* rq) {
    const char* iorPath = INTpblock_findval("ior", pb);
    if (const char* prefix = INTpblock_findval("pathinfo", pb)) setPathInfo(prefix, rq);
    std::ifstream in(iorPath ? iorPath : "");
    std::stringstream ior;
    ior << in.rdbuf();

    IiopRequest* req = takeServant();
    int rc = REQ_PROCEED;
    try {
        CORBA::Object_var obj = orbinit(0, nullptr)->string_to_object(ior.str().c_str());
        ostrel::ZEB::WebApplicationBasicService_var service =
            ostrel::ZEB::WebApplicationBasicService::_narrow(obj);
        req->bind(pb, sn, rq);
        ostrel::ZEB::HttpServerRequest_var ref = req->_this();
        service->Run(ref);
        if (req->getRequestRC() != 0) rc = req->getRequestRC();
    } catch (const CORBA::Exception& e) {
        INTlog_error(LOG_DEGREE_FAILURE, "ProbeExec", sn, rq, "CORBA exception %s", e._name());
        INThttp_status(sn, rq, 500, nullptr);
        rc = REQ_ABORTED;
    }
    req->unbind();
    giveBack(req);
    return rc;
}
