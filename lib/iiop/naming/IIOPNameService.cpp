// IIOPNameService: the in-process naming service over HTTP. GET answers the stringified
// reference of the root (bare mount path) or of a bound name; PUT and POST create
// contexts (a path ending in "/") or bind the reference sent as the body. The query "p"
// creates missing parent contexts. No exception leaves this function: a failed change is
// answered with its failure row and the server keeps serving.
#include "plugin/ULMplugin.h"

#include "common/ContentLength.hpp"
#include "servants/IiopRequest.hpp"
#include "iiop/NameLib.hpp"
#include "discovery/NameRoot.hpp"
#include "iiop/orbinit.hpp"
#include "plugin/PluginState.hpp"

#include <olapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// A reference is a few kilobytes; a body announced as longer is refused.
const unsigned long kMaxReferenceLength = 64 * 1024;

// Names a PUT or POST may create or bind: each level resolves its whole prefix again and
// saves the whole store, so deep names cost quadratic work and are refused up front.
const std::size_t kMaxNameComponents = 64;
const std::size_t kMaxNameLength = 8 * 1024;

// The root's stringified reference, made on the first request for the bare mount path.
std::mutex rootIorLock;
std::string NameRootIOR;
bool NameRootIORSet = false;

// Keeps the request servant bound to the host's request for this call only.
class BoundRequest {
public:
    BoundRequest(pblock* pb, Session* sn, Request* rq) : _req("") { _req.bind(pb, sn, rq); }
    ~BoundRequest() { _req.unbind(); }
    IiopRequest* operator->() { return &_req; }

private:
    IiopRequest _req;
};

std::string requestInfo(BoundRequest& req, const char* name) {
    CORBA::String_var value;
    if (req->getRequestInfo(name, value.out()) != ostrel::ZEB::Success || !value.in()) return std::string();
    return value.in();
}

int sendBody(BoundRequest& req, const std::string& body) {
    req->setResponseContentLength(static_cast<CORBA::ULong>(body.size()));
    req->StartResponse();
    ostrel::ZEB::HttpServerBuffer buffer(static_cast<CORBA::ULong>(body.size()));
    buffer.length(static_cast<CORBA::ULong>(body.size()));
    if (!body.empty()) std::memcpy(buffer.get_buffer(), body.data(), body.size());
    req->WriteClient(buffer);
    return REQ_PROCEED;
}

void logLine(const std::string& line) { INTlog_ereport(LOG_DEGREE_FAILURE, "%s", line.c_str()); }

// The answer pages are text/html: names echoed into them are escaped.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The start of a refused name for the log line; the whole of it may be kilobytes long.
std::string namePreview(const std::string& name) {
    const std::size_t shown = 80;
    return name.size() <= shown ? name : name.substr(0, shown) + "...";
}

// Refuses a name too long (414) or too deep (400) to create or bind; true when refused.
bool refuseOversizedName(BoundRequest& req, const std::string& name, const std::string& method) {
    const std::size_t components = static_cast<std::size_t>(std::count(name.begin(), name.end(), '/')) + 1;
    int status = 0;
    std::string what;
    if (name.size() > kMaxNameLength) {
        status = 414;
        what = std::to_string(name.size()) + " bytes (at most " + std::to_string(kMaxNameLength) + ")";
    } else if (components > kMaxNameComponents) {
        status = 400;
        what = std::to_string(components) + " components (at most " + std::to_string(kMaxNameComponents) + ")";
    } else {
        return false;
    }
    req->setResponseStatus(status, nullptr);
    logLine("IIOPNameService refused " + method + " of a name of " + what + ": " + namePreview(name));
    return true;
}

// The body as announced by content-length, read until all of it arrived. False when the
// length is missing, zero, not a number or too large, or the client sent less.
bool readBody(BoundRequest& req, std::string& body) {
    CORBA::String_var header;
    unsigned long length = 0;
    if (req->getRequestHeader("content-length", header.out()) == ostrel::ZEB::Success && header.in()) {
        unsigned long long n = 0;
        if (!parseContentLength(header.in(), n)) return false;
        length = static_cast<unsigned long>(n);
    }
    if (length == 0 || length > kMaxReferenceLength) return false;
    body.clear();
    while (body.size() < length) {
        ostrel::ZEB::HttpServerBuffer buffer(static_cast<CORBA::ULong>(length - body.size()));
        buffer.length(static_cast<CORBA::ULong>(length - body.size()));
        CORBA::Long n = req->ReadClient(buffer);
        if (n <= 0) return false;
        body.append(reinterpret_cast<const char*>(buffer.get_buffer()), static_cast<std::size_t>(n));
    }
    return true;
}

int answerRoot(BoundRequest& req, CosNaming::NamingContext_ptr root) {
    std::string ior;
    {
        std::lock_guard<std::mutex> g(rootIorLock);
        if (!NameRootIORSet) {
            CORBA::String_var text = orbinit(0, nullptr)->object_to_string(root);
            if (!text.in()) return REQ_ABORTED;
            NameRootIOR = text.in();
            NameRootIORSet = true;
        }
        ior = NameRootIOR;
    }
    return sendBody(req, ior);
}

int answerName(BoundRequest& req, CosNaming::NamingContext_ptr root, const std::string& rest) {
    CORBA::String_var text;
    try {
        safeName name(NameFromString(rest.c_str(), '/'));
        CORBA::Object_var obj = root->resolve(*name());
        if (CORBA::is_nil(obj)) {
            req->setResponseStatus(404, nullptr);
            return REQ_ABORTED;
        }
        text = orbinit(0, nullptr)->object_to_string(obj);
    } catch (...) {
        req->setResponseStatus(404, nullptr);
        return REQ_ABORTED;
    }
    if (!text.in()) return REQ_ABORTED;
    return sendBody(req, text.in());
}

// A corbaname: text is resolved by the ORB as it is read: the server would connect to
// whatever host the client names. Stringified references (IOR:, corbaloc:) are not.
bool resolvesWhenRead(const std::string& text) {
    static const char prefix[] = "corbaname:";
    const std::size_t n = sizeof prefix - 1;
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Runs a naming-library change; any exception (a CosNaming or CORBA exception of a
// rebind, one passed on by a failed save) counts as a failure.
template <class Change>
ZEBReturnType guarded(Change change) {
    try {
        return change();
    } catch (...) {
        return ZEBSPIFailure;
    }
}

int putName(BoundRequest& req, std::string rest, const std::string& method) {
    std::string query = requestInfo(req, "QUERY");
    ZEBBool create = (query == "p" || query == "P") ? ZEB_TRUE : ZEB_FALSE;
    const bool contextRequest = rest.empty() || rest.back() == '/';
    if (contextRequest && !rest.empty()) rest.pop_back();
    if (refuseOversizedName(req, rest, method)) return REQ_ABORTED;

    if (contextRequest) {
        if (guarded([&] { return putContext(rest.c_str(), create); }) != ZEBSPISuccess) {
            req->setResponseStatus(500, nullptr);
            logLine("Failed to create CosNaming context " + rest + "\n");
            return REQ_ABORTED;
        }
        return sendBody(req, "Created Name Context " + htmlEscaped(rest) + "\n");
    }

    std::string body;
    CORBA::Object_var obj;
    bool valid = readBody(req, body) && !resolvesWhenRead(body);
    if (valid) {
        try {
            obj = orbinit(0, nullptr)->string_to_object(body.c_str());
        } catch (const CORBA::Exception&) {
            valid = false;
        }
    }
    if (!valid) {
        logLine("Invalid object reference provided in IIOPNameService " + method + " for " + rest);
        return REQ_ABORTED;
    }
    if (guarded([&] { return putObject(rest.c_str(), obj, create); }) != ZEBSPISuccess) {
        req->setResponseStatus(500, nullptr);
        logLine("Failed to create object" + rest + "\n");
        return REQ_ABORTED;
    }
    return sendBody(req, "Created " + htmlEscaped(rest) + "\n");
}

// Only clients listed in ZEBNamingWriters may create or bind names: anyone else could
// put a reference of their own under a service's name. Refused with 403 and a log line.
bool mayWrite(BoundRequest& req, const std::string& rest, const std::string& method) {
    const std::string client = requestInfo(req, "REMOTE_ADDR");
    if (gateway::NamingWriters.allows(client.c_str())) return true;
    req->setResponseStatus(403, nullptr);
    logLine("IIOPNameService refused " + method + " of " + namePreview(rest) + " from " + client +
            ": the address is not in ZEBNamingWriters.");
    return false;
}

int serveNaming(BoundRequest& req, CosNaming::NamingContext_ptr root) {
    // The first segment is the mount path; the rest follows the "/" that ends it.
    std::string uri = requestInfo(req, "URI");
    std::size_t start = (!uri.empty() && uri[0] == '/') ? 1 : 0;
    std::size_t slash = uri.find('/', start);
    if (slash == std::string::npos) return answerRoot(req, root);
    std::string rest = uri.substr(slash + 1);

    std::string method = requestInfo(req, "METHOD");
    if (method != "PUT" && method != "POST") return answerName(req, root, rest);
    if (!mayWrite(req, rest, method)) return REQ_ABORTED;
    return putName(req, rest, method);
}

}  // namespace

extern "C" int IIOPNameService(pblock* pb, Session* sn, Request* rq) {
    CosNaming::NamingContext_ptr root = getNameRoot();
    if (CORBA::is_nil(root)) return REQ_ABORTED;
    try {
        BoundRequest req(pb, sn, rq);
        try {
            return serveNaming(req, root);
        } catch (...) {
            req->setResponseStatus(500, nullptr);
        }
    } catch (...) {
        INThttp_status(sn, rq, 500, nullptr);
    }
    logLine("IIOPNameService - unexpected exception; request failed.");
    return REQ_ABORTED;
}
