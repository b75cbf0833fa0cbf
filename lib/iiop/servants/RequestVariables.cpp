// Request variables of a forwarded request, read from the host's structures.
#include "servants/RequestVariables.hpp"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

namespace {

// Copies the host's text, so value stays good after the block changes. A null block or an absent
// key answers false and leaves value as it was, so callers can pass sn->client unchecked; a key
// with empty text still answers true.
bool fromBlock(const char* key, const pblock* pb, std::string& value) {
    if (pb == nullptr) return false;
    const char* v = INTpblock_findval(key, pb);
    if (v == nullptr) return false;
    value = v;
    return true;
}

// Takes a host-made text, copies it and gives it back to the host.
bool fromHostText(char* text, std::string& value) {
    if (text == nullptr) return false;
    value = text;
    // Freed only once the copy is made; text must not be used after this.
    INTsystem_free(text);
    return true;
}

// A null answer leaves value alone, so the caller's || can try its next source: the host header
// for HOST, the ip of the client for REMOTE_HOST.
bool clientHostName(Session* sn, std::string& value) {
    const char* dns = INTsession_dns_lookup(sn, 0);
    if (dns == nullptr) return false;
    value = dns;
    return true;
}

// Reads the server's global settings, not the session, so the HTTPS variable is the same for each
// connection.
bool serverSecure() {
    const conf_global_vars_s* conf = INTconf_getglobals();
    return conf != nullptr && conf->Vsecurity_active != 0;
}

bool is(const char* name, const char* known) { return std::strcmp(name, known) == 0; }

} // namespace

// Cuts by length alone and doesn't compare the two texts: "/app/run/a/b" (12) with path-info
// "/a/b" (4) keeps 8 characters, "/app/run".
bool gateway::scriptName(Request* rq, std::string& value) {
    const char* uri = INTpblock_findval("uri", rq->reqpb);
    if (uri == nullptr) return false;
    const char* pathInfo = INTpblock_findval("path-info", rq->vars);
    size_t keep = std::strlen(uri);
    if (pathInfo != nullptr) {
        const size_t cut = std::strlen(pathInfo);
        // A path-info as long as the uri or longer gives an empty name, still answered true; a
        // plain subtraction would wrap around.
        keep = cut < keep ? keep - cut : 0;
    }
    value.assign(uri, keep);
    return true;
}

bool gateway::lookupRequestVariable(const char* name, Session* sn, Request* rq, std::string& value) {
    if (name == nullptr) return false;

    // "HTTPS" and its longer forms don't match here, since their fifth character is S and not the
    // underscore.
    if (std::strncmp(name, "HTTP_", 5) == 0) {
        std::string header = name + 5;
        for (char& c : header) {
            // The block is searched by lower-case names with dashes: "HTTP_USER_AGENT" becomes
            // "user-agent". The cast keeps bytes above 127 from reaching tolower as negative
            // numbers, which is undefined.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (c == '_') c = '-';
        }
        return fromBlock(header.c_str(), rq->headers, value);
    }
    if (is(name, "AUTH_TYPE")) return fromBlock("auth-type", rq->vars, value);
    if (is(name, "CLIENT_CERT")) return fromBlock("auth-cert", rq->vars, value);
    if (is(name, "CONTENT_TYPE")) return fromBlock("content-type", rq->headers, value);
    if (is(name, "CONTENT_LENGTH")) return fromBlock("content-length", rq->headers, value);
    if (is(name, "GATEWAY_INTERFACE")) {
        value = "CGI/1.1";
        return true;
    }
    if (is(name, "HOST"))
        return clientHostName(sn, value) || fromBlock("host", rq->headers, value);
    if (is(name, "HTTPS_KEYSIZE")) return fromBlock("keysize", sn->client, value);
    if (is(name, "HTTPS_SECRETKEYSIZE")) return fromBlock("secret-keysize", sn->client, value);
    if (is(name, "HTTPS")) {
        value = serverSecure() ? "ON" : "OFF";
        return true;
    }
    if (is(name, "PATH_TRANSLATED")) {
        const char* pathInfo = INTpblock_findval("path-info", rq->vars);
        if (pathInfo == nullptr) return false;
        return fromHostText(INTservact_translate_uri(pathInfo, sn), value);
    }
    if (is(name, "PATH_INFO")) return fromBlock("path-info", rq->vars, value);
    if (is(name, "QUERY") || is(name, "QUERY_STRING")) return fromBlock("query", rq->reqpb, value);
    if (is(name, "REMOTE_HOST"))
        return clientHostName(sn, value) || fromBlock("ip", sn->client, value);
    if (is(name, "REMOTE_USER")) return fromBlock("auth-user", rq->vars, value);
    if (is(name, "REMOTE_ADDR")) return fromBlock("ip", sn->client, value);
    if (is(name, "REQUEST_METHOD") || is(name, "METHOD")) return fromBlock("method", rq->reqpb, value);
    if (is(name, "SERVER_PROTOCOL")) return fromBlock("protocol", rq->reqpb, value);
    if (is(name, "SCRIPT_NAME")) return scriptName(rq, value);
    if (is(name, "SERVER_PORT")) {
        // sin_port is in network byte order, so it is turned round before it is printed.
        value = std::to_string(ntohs(sn->local_addr.sin_port));
        return true;
    }
    if (is(name, "SERVER_URL")) return fromHostText(INThttp_uri2url_dynamic("", "", sn, rq), value);
    if (is(name, "URI")) return fromBlock("uri", rq->reqpb, value);
    return false;
}
