// Built-in functions of the object configuration: name translation, path checks, types
// and static files.
#include "server.hpp"

#include "fd.hpp"
#include "hostinternal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace olhttpd {

// Directive functions of the object configuration that work on one request through its shared
// parameter blocks. Name translation writes "path" and "name" into rq->vars; the path check, the
// type lookup and send-file then read "path" from there, so they need a translation to have run
// first. Content types gather in rq->srvhdrs until send-file completes the header and starts the
// response. REQ_NOACTION generally leaves the step to other directives, REQ_ABORTED follows an
// error status, and REQ_EXIT from send-file ends the connection.
extern "C" int olhttpd_send_cgi(pblock *pb, Session *sn, Request *rq);

namespace {

// The limit is inclusive: a file of 65536 bytes is read into memory, one of 65537 is sent from its
// descriptor.
constexpr off_t kSmallFile = 64 * 1024;

// Removes every entry of that name before inserting, so a later translation replaces an earlier
// one. The value must not point into an entry of the same name, because that entry is freed before
// the value is read.
void setVar(Request *rq, const char *name, const char *value)
{
    pb_param *pp;
    while ((pp = INTpblock_fr(name, rq->vars, 1)) != nullptr)
        INTparam_free(pp);
    INTpblock_nvinsert(name, value, rq->vars);
}

} // namespace

// NameTrans pfx2dir from="/prefix" dir="/dir" [name="object"]
extern "C" int olhttpd_pfx2dir(pblock *pb, Session *, Request *rq)
{
    const char *from = INTpblock_findval("from", pb);
    const char *dir = INTpblock_findval("dir", pb);
    const char *uri = INTpblock_findval("uri", rq->reqpb);
    if (!from || !dir || !uri)
        return REQ_NOACTION;
    // An empty from gives n = 0 and matches every URI. A from that ends in '/' already stops at a
    // segment boundary, so it skips the boundary test below.
    size_t n = std::strlen(from);
    if (std::strncmp(uri, from, n) != 0)
        return REQ_NOACTION;
    // "/iiop" matches "/iiop" and "/iiop/x", not "/iiopx".
    if (n && from[n - 1] != '/' && uri[n] != '\0' && uri[n] != '/')
        return REQ_NOACTION;
    setVar(rq, "ntrans-base", from);
    std::string &path = olhost::scratch(olhost::kScratchPath);
    // The parts are joined as they stand: from="/docs", dir="/srv/d" and URI "/docs/a.txt" give
    // "/srv/d/a.txt". If from ends in '/', dir must too, or the separator is lost.
    path.append(dir).append(uri + n);
    setVar(rq, "path", path.c_str());
    if (const char *name = INTpblock_findval("name", pb))
        setVar(rq, "name", name);
    return REQ_PROCEED;
}

// NameTrans assign-name from="/wildcard*" name="object" [stop=""]
extern "C" int olhttpd_assign_name(pblock *pb, Session *, Request *rq)
{
    const char *from = INTpblock_findval("from", pb);
    const char *name = INTpblock_findval("name", pb);
    const char *uri = INTpblock_findval("uri", rq->reqpb);
    if (!name || !uri)
        return REQ_NOACTION;
    // Zero means a match. Without from, the name applies to every URI.
    if (from && INTshexp_match(uri, from) != 0)
        return REQ_NOACTION;
    setVar(rq, "name", name);
    // Without "stop" the name is set but REQ_NOACTION lets later NameTrans directives still
    // translate the path.
    return INTpblock_findval("stop", pb) ? REQ_PROCEED : REQ_NOACTION;
}

// NameTrans document-root root="/abs/docs"
extern "C" int olhttpd_document_root(pblock *pb, Session *, Request *rq)
{
    const char *root = INTpblock_findval("root", pb);
    const char *uri = INTpblock_findval("uri", rq->reqpb);
    if (!root || !uri)
        return REQ_NOACTION;
    std::string path = root;
    // The URI brings its own leading '/', so "/docs/" and "/a" join as "/docs/a"; a doubled slash
    // would be refused by unix-uri-clean. A root of "/" becomes empty here.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // Stored before the URI is appended, so docroot holds the root alone.
    static_cast<olhost::RqHost *>(rq->host)->docroot = path;
    path += uri;
    setVar(rq, "path", path.c_str());
    return REQ_PROCEED;
}

// PathCheck unix-uri-clean: refuses paths with "." or ".." segments or empty segments.
extern "C" int olhttpd_unix_uri_clean(pblock *, Session *sn, Request *rq)
{
    const char *path = INTpblock_findval("path", rq->vars);
    if (!path)
        return REQ_NOACTION;
    std::string p = path;
    bool bad = p.find("//") != std::string::npos || p.find("/./") != std::string::npos ||
               p.find("/../") != std::string::npos;
    // A dot segment at the very end has no slash after it, so the searches above miss it: "/a/.."
    // is caught here, while "/a/..b" passes.
    if (!bad && p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0)
        bad = true;
    if (!bad && p.size() >= 3 && p.compare(p.size() - 3, 3, "/..") == 0)
        bad = true;
    if (bad) {
        INThttp_status(sn, rq, 403, nullptr);
        INTlog_error(LOG_DEGREE_SECURITY, "unix-uri-clean", sn, rq, "refused path %s", path);
        return REQ_ABORTED;
    }
    return REQ_PROCEED;
}

// ObjectType type-by-extension
extern "C" int olhttpd_type_by_extension(pblock *, Session *, Request *rq)
{
    // The first type set wins, so the order of the ObjectType directives matters.
    if (INTpblock_findval("content-type", rq->srvhdrs))
        return REQ_NOACTION;
    const char *path = INTpblock_findval("path", rq->vars);
    Server *server = Server::instance();
    if (!path || !server)
        return REQ_NOACTION;
    std::string type = server->mimeType(path);
    if (type.empty())
        return REQ_NOACTION;
    INTpblock_nvinsert("content-type", type.c_str(), rq->srvhdrs);
    return REQ_PROCEED;
}

// ObjectType force-type type="text/plain"
extern "C" int olhttpd_force_type(pblock *pb, Session *, Request *rq)
{
    const char *type = INTpblock_findval("type", pb);
    if (!type || INTpblock_findval("content-type", rq->srvhdrs))
        return REQ_NOACTION;
    INTpblock_nvinsert("content-type", type, rq->srvhdrs);
    return REQ_PROCEED;
}

// Service send-file: the file at "path" (a folder serves its index.html).
extern "C" int olhttpd_send_file(pblock *, Session *sn, Request *rq)
{
    const char *method = INTpblock_findval("method", rq->reqpb);
    if (!method || (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)) {
        INTpblock_nvinsert("allow", "GET, HEAD", rq->srvhdrs);
        INThttp_status(sn, rq, 405, nullptr);
        return REQ_ABORTED;
    }
    const char *pathVar = INTpblock_findval("path", rq->vars);
    if (!pathVar) {
        INThttp_status(sn, rq, 404, nullptr);
        return REQ_ABORTED;
    }
    std::string &path = olhost::scratch(olhost::kScratchPath);
    path += pathVar;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    // The test uses the open descriptor rather than the path, so it describes the very file that
    // was opened.
    if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        path += path.empty() || path.back() != '/' ? "/index.html" : "index.html";
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        // An earlier type lookup saw only the folder's path, not the index.html chosen here.
        if (!INTpblock_findval("content-type", rq->srvhdrs))
            INTpblock_nvinsert("content-type", "text/html", rq->srvhdrs);
    }
    if (!fd.valid()) {
        int err = errno;
        INThttp_status(sn, rq, err == EACCES ? 403 : 404, nullptr);
        return REQ_ABORTED;
    }
    // Asked again because st may still describe the folder; the length and date below must belong
    // to the file being sent. An index.html that is itself a folder, or a device, ends here with
    // 403.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        INThttp_status(sn, rq, 403, nullptr);
        return REQ_ABORTED;
    }
    if (!INTpblock_findval("content-type", rq->srvhdrs))
        INTpblock_nvinsert("content-type", "application/octet-stream", rq->srvhdrs);
    char length[32];
    *std::to_chars(length, length + sizeof length - 1, static_cast<long long>(st.st_size)).ptr = '\0';
    INTpblock_nvinsert("content-length", length, rq->srvhdrs);
    char date[64];
    std::tm tm{};
    // HTTP dates are in GMT, and gmtime_r fills a local struct, so request threads do not share a
    // result.
    gmtime_r(&st.st_mtime, &tm);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    INTpblock_nvinsert("last-modified", date, rq->srvhdrs);
    INThttp_status(sn, rq, 200, nullptr);
    // The head, and a small file with it, go out in one write; a larger file follows from
    // the file. What a slow reader does not take at once, the event loop sends.
    std::string &data = olhost::scratch(olhost::kScratchData);
    int rc = olhost::startResponse(sn, rq, &data);
    if (rc == REQ_ABORTED)
        return REQ_EXIT;
    int file = -1;
    // When the answer is neither REQ_PROCEED nor REQ_ABORTED, both branches are skipped and no
    // file content is added to data.
    if (rc == REQ_PROCEED && st.st_size <= kSmallFile) {
        size_t headLen = data.size();
        // The file lands right behind the head: a 300-byte head and a 1000-byte file make 1300
        // bytes, read in at offset 300.
        data.resize(headLen + static_cast<size_t>(st.st_size));
        ssize_t got = ::pread(fd.get(), &data[headLen], static_cast<size_t>(st.st_size), 0);
        if (got != st.st_size)
            return REQ_EXIT; // the head is not sent yet, but the header says it was
    } else if (rc == REQ_PROCEED) {
        // Sending may go on after this function returns, so fd gives up the descriptor and the
        // reset below leaves it open.
        file = fd.release();
    }
    fd.reset();
    // A file cut short (changed while sent) leaves the client short: end the connection.
    return olhost::sendOrLeave(sn, data, 0, file, st.st_size) ? REQ_PROCEED : REQ_EXIT;
}

// The strings are the names the object configuration uses, so changing one breaks configurations
// that refer to it.
void registerBuiltins()
{
    INTfunc_insert("load-modules", olhttpd_load_modules);
    INTfunc_insert("pfx2dir", olhttpd_pfx2dir);
    INTfunc_insert("assign-name", olhttpd_assign_name);
    INTfunc_insert("document-root", olhttpd_document_root);
    INTfunc_insert("unix-uri-clean", olhttpd_unix_uri_clean);
    INTfunc_insert("type-by-extension", olhttpd_type_by_extension);
    INTfunc_insert("force-type", olhttpd_force_type);
    INTfunc_insert("send-file", olhttpd_send_file);
    INTfunc_insert("send-cgi", olhttpd_send_cgi);
}

} // namespace olhttpd
