// Runs a request through NameTrans, PathCheck, ObjectType and Service, and answers a
// Service that failed from the status it set.
#include "server.hpp"

#include "hostinternal.hpp"

#include <strings.h>

#include <cstring>
#include <cctype>

namespace olhttpd {

namespace {

// A Service directive may be limited by method="GET|HEAD" and type="text/*".
bool serviceApplies(const Directive &d, Request *rq)
{
    if (const char *methods = INTpblock_findval("method", d.params.get())) {
        // Words of the list are parted by '|', '(', ')' and white space.
        const char *method = INTpblock_findval("method", rq->reqpb);
        const size_t methodLen = method ? std::strlen(method) : 0;
        auto parts = [](char c) { return c == '|' || c == '(' || c == ')' || std::isspace(static_cast<unsigned char>(c)); };
        bool found = false;
        for (const char *p = methods; *p && method;) {
            while (*p && parts(*p))
                ++p;
            const char *start = p;
            while (*p && !parts(*p))
                ++p;
            size_t len = static_cast<size_t>(p - start);
            if (len && ((len == methodLen && std::strncmp(start, method, len) == 0) ||
                        (len == 1 && *start == '*')))
                found = true;
        }
        if (!found)
            return false;
    }
    if (const char *type = INTpblock_findval("type", d.params.get())) {
        const char *ct = INTpblock_findval("content-type", rq->srvhdrs);
        if (INTshexp_match(ct ? ct : "", type) != 0)
            return false;
    }
    return true;
}

void runChain(const HttpObject *obj, const char *kind, Session *sn, Request *rq, int &rc)
{
    if (!obj || rc == REQ_ABORTED || rc == REQ_EXIT)
        return;
    for (auto &d : obj->directives) {
        if (d.kind != kind)
            continue;
        int r = d.fn(d.params.get(), sn, rq);
        if (r == REQ_ABORTED || r == REQ_EXIT) {
            rc = r;
            return;
        }
    }
}

// A body that does not match its declared length ends the connection, with one log line:
// what went past the length was cut off (INTnet_write_client), and a body that stopped
// short leaves the client waiting for the rest. Short counts only for a Service that
// writes its whole body with INTnet_write_client (INThttp_allow_chunked).
void checkBodyLength(Session *sn, Request *rq, const char *service)
{
    auto *host = static_cast<olhost::RqHost *>(rq->host);
    const unsigned long long declared = host->declaredLength;
    const unsigned long long written = host->bodyWritten;
    if (!host->lengthDeclared || written == declared || (written < declared && !host->chunkable))
        return;
    host->keepAlive = false;
    INTlog_error(LOG_DEGREE_WARN, "dispatch", sn, rq,
                 "Service %s wrote %llu body bytes where its Content-Length says %llu; the "
                 "connection closes after the response",
                 service ? service : "(none)", written, declared);
}

} // namespace

void sendErrorResponse(Session *sn, Request *rq)
{
    int status = rq->status;
    const char *url = INTpblock_findval("url", rq->vars);
    bool redirect = status >= 300 && status < 400 && url && *url;
    if (!redirect && (status < 400 || status > 599)) {
        // A function that failed without saying why: the server failed.
        status = 500;
        INThttp_status(sn, rq, 500, nullptr);
    }
    pb_param *pp;
    olhost::removeHeaders(rq->srvhdrs, "content-length");
    while ((pp = INTpblock_fr("content-type", rq->srvhdrs, 1)) != nullptr)
        INTparam_free(pp);
    const char *reason = olhost::statusReason(status);
    std::string body = std::string("<HTML><HEAD><TITLE>") + reason + "</TITLE></HEAD><BODY><H1>" +
                       reason + "</H1>";
    if (redirect) {
        while ((pp = INTpblock_fr("location", rq->srvhdrs, 1)) != nullptr)
            INTparam_free(pp);
        INTpblock_nvinsert("location", url, rq->srvhdrs);
        body += "This document has moved.";
    }
    body += "</BODY></HTML>\n";
    INTpblock_nvinsert("content-type", "text/html", rq->srvhdrs);
    INTpblock_nninsert("content-length", static_cast<int>(body.size()), rq->srvhdrs);
    if (INThttp_start_response(sn, rq) == REQ_PROCEED)
        INTnet_write_client(sn, body.data(), static_cast<int>(body.size()));
}

int dispatchRequest(Server &server, Session *sn, Request *rq)
{
    const ObjConf &oc = server.objconf();
    const HttpObject *def = oc.find("default");
    int rc = REQ_NOACTION;

    for (auto &d : def->directives) {
        if (d.kind != "NameTrans")
            continue;
        int r = d.fn(d.params.get(), sn, rq);
        if (r == REQ_NOACTION)
            continue;
        if (r != REQ_PROCEED)
            rc = r;
        break;
    }
    if (!INTpblock_findval("path", rq->vars)) {
        std::string &path = olhost::scratch(olhost::kScratchPath);
        path += server.conf().documentRoot;
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        path += INTpblock_findval("uri", rq->reqpb);
        INTpblock_nvinsert("path", path.c_str(), rq->vars);
    }
    const HttpObject *named = nullptr;
    const char *service = nullptr; // the Service function that ran
    if (rc != REQ_ABORTED && rc != REQ_EXIT) {
        if (const char *name = INTpblock_findval("name", rq->vars)) {
            named = oc.find(name);
            if (!named) {
                INTlog_error(LOG_DEGREE_MISCONFIG, "dispatch", sn, rq, "no object named %s", name);
                INThttp_status(sn, rq, 500, nullptr);
                rc = REQ_ABORTED;
            } else if (named == def) {
                named = nullptr;
            }
        }
    }
    runChain(def, "PathCheck", sn, rq, rc);
    runChain(named, "PathCheck", sn, rq, rc);
    runChain(named, "ObjectType", sn, rq, rc);
    runChain(def, "ObjectType", sn, rq, rc);

    if (rc != REQ_ABORTED && rc != REQ_EXIT) {
        const HttpObject *svcObj = def;
        if (named)
            for (auto &d : named->directives)
                if (d.kind == "Service")
                    svcObj = named;
        const Directive *chosen = nullptr;
        bool anyService = false;
        for (auto &d : svcObj->directives) {
            if (d.kind != "Service")
                continue;
            anyService = true;
            if (serviceApplies(d, rq)) {
                chosen = &d;
                break;
            }
        }
        if (chosen) {
            service = chosen->fnName();
            rc = chosen->fn(chosen->params.get(), sn, rq);
        } else {
            INThttp_status(sn, rq, anyService ? 405 : 500, nullptr);
            if (!anyService)
                INTlog_error(LOG_DEGREE_MISCONFIG, "dispatch", sn, rq, "no Service for the request");
            rc = REQ_ABORTED;
        }
    }

    // Output a Service gathered and left held goes out now.
    olhost::releaseHeld(sn);
    if (rq->senthdrs)
        checkBodyLength(sn, rq, service);
    if (rc == REQ_EXIT) {
        static_cast<olhost::RqHost *>(rq->host)->keepAlive = false;
        return rc;
    }
    if (rq->senthdrs) {
        // A failure after the header went out: the body may be cut, so end the connection
        // (a chunked body then lacks its last chunk, which tells the client). Success ends
        // a chunked body.
        if (rc == REQ_ABORTED)
            static_cast<olhost::RqHost *>(rq->host)->keepAlive = false;
        else
            olhost::finishResponse(sn, rq);
        return rc;
    }
    if (rc == REQ_PROCEED || rc == REQ_NOACTION) {
        // The Service sent nothing: the server sends the head, and no body follows it.
        if (!olhost::findHeader(rq->srvhdrs, "content-length"))
            INTpblock_nvinsert("content-length", "0", rq->srvhdrs);
        INThttp_allow_chunked(sn, rq);
        if (INThttp_start_response(sn, rq) != REQ_ABORTED) {
            olhost::finishResponse(sn, rq);
            checkBodyLength(sn, rq, service);
        }
        return rc;
    }
    sendErrorResponse(sn, rq);
    return rc;
}

} // namespace olhttpd
