// A plug-in for the server tests, loaded through load-modules.
#include "olapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set by tp_init from its marker parameter and empty until then, which turns appendMarker into a
// no-op. It outlives the Init call so that onRestart can still write there, and a later tp_init
// without marker keeps the earlier path.
std::string markerPath;

void appendMarker(const std::string &text)
{
    if (markerPath.empty())
        return;
    // O_APPEND puts the write at the current end, so lines from earlier runs stay; O_CLOEXEC keeps
    // the descriptor out of programs the process executes.
    int fd = ::open(markerPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Text and line feed go out in one write, so they are not split by another writer's line. A
    // failed open or write is not passed on to the caller.
    std::string line = text + "\n";
    if (::write(fd, line.data(), line.size()) < 0) {
    }
    ::close(fd);
}

// data must be a NUL-terminated string: the tag registered by tp_init, which gives the line
// "restart hook".
void onRestart(void *data)
{
    appendMarker(std::string("restart ") + static_cast<const char *>(data));
}

// Building a std::string from null is undefined, so a missing value becomes "(none)". An empty
// value stays empty, which keeps "query=" apart from "query=(none)".
std::string val(const char *v) { return v ? v : "(none)"; }

} // namespace

extern "C" {

// Init: marker="/path" records each run; registers a restart hook.
int tp_init(pblock *pb, Session *sn, Request *rq)
{
    // An Init function runs with neither session nor request; if either is passed, it aborts
    // before recording or registering anything.
    if (sn || rq)
        return REQ_ABORTED;
    const char *marker = INTpblock_findval("marker", pb);
    if (marker)
        markerPath = marker;
    const char *late = INTpblock_findval("LateInit", pb);
    appendMarker(std::string("init ") + val(late));
    // Static, because the hook reads the tag after tp_init has returned. The cast only serves the
    // void * parameter; onRestart reads it as const.
    static const char tag[] = "hook";
    INTdaemon_atrestart(onRestart, const_cast<char *>(tag));
    // The string made by val lives until the end of this full expression, so its c_str() stays
    // valid during the call.
    INTlog_ereport(LOG_DEGREE_INFORM, "tp_init ran (ZEBThrottle=%s, multi-process=%d)",
                   val(conf_findGlobal("ZEBThrottle")).c_str(), daemonIsMultiProcess("ZEB") ? 1 : 0);
    return REQ_PROCEED;
}

// Init that fails.
int tp_init_fail(pblock *, Session *, Request *)
{
    return REQ_ABORTED;
}

// Service: answers what it saw: directive parameter, request header, body, variables.
int tp_echo(pblock *pb, Session *sn, Request *rq)
{
    std::string body;
    const char *lengthText = INTpblock_findval("content-length", rq->headers);
    // Without a content-length, want is 0 and the read loop is skipped, leaving an empty body.
    int want = lengthText ? std::atoi(lengthText) : 0;
    std::string data;
    // A pass first uses what inbuf already holds and asks for more only when pos has reached
    // cursize. With want 10 and 4 bytes buffered, it takes 4, then grabs up to 6.
    while (static_cast<int>(data.size()) < want) {
        netbuf *nb = sn->inbuf;
        if (nb->pos >= nb->cursize && INTnetbuf_grab(nb, want - static_cast<int>(data.size())) <= 0) {
            INThttp_status(sn, rq, 408, nullptr);
            return REQ_ABORTED;
        }
        int take = nb->cursize - nb->pos;
        // The buffer may hold more than this body. Capping take, and moving pos by just that much,
        // leaves the surplus for whoever reads next.
        if (take > want - static_cast<int>(data.size()))
            take = want - static_cast<int>(data.size());
        data.append(reinterpret_cast<char *>(nb->inbuf) + nb->pos, static_cast<size_t>(take));
        nb->pos += take;
    }
    body += "greeting=" + val(INTpblock_findval("greeting", pb)) + "\n";
    body += "x-test=" + val(INTpblock_findval("x-test", rq->headers)) + "\n";
    body += "body=" + data + "\n";
    body += "method=" + val(INTpblock_findval("method", rq->reqpb)) + "\n";
    body += "uri=" + val(INTpblock_findval("uri", rq->reqpb)) + "\n";
    body += "query=" + val(INTpblock_findval("query", rq->reqpb)) + "\n";
    body += "ntrans-base=" + val(INTpblock_findval("ntrans-base", rq->vars)) + "\n";
    body += "path-info=" + val(INTpblock_findval("path-info", rq->vars)) + "\n";
    body += "ip=" + val(INTpblock_findval("ip", sn->client)) + "\n";
    body += "port=" + std::to_string(ntohs(sn->local_addr.sin_port)) + "\n";
    char *url = INThttp_uri2url_dynamic("/a", "/b", sn, rq);
    body += "url=" + val(url) + "\n";
    // val has already copied the text into body, so the URL can be released here.
    INTsystem_free(url);

    // Any content-type already present is taken out first, so that the insert does not leave two.
    pb_param *old = INTpblock_fr("content-type", rq->srvhdrs, 1);
    INTparam_free(old);
    INTpblock_nvinsert("content-type", "text/plain", rq->srvhdrs);
    INTpblock_nvinsert("x-plugin", "yes", rq->srvhdrs);
    char len[32];
    // The width of 10 pads on the left, so 123 becomes seven blanks and "123", and the header
    // value starts with blanks. It must follow the last addition to body.
    INTutil_sprintf(len, sizeof len, "%10d", static_cast<int>(body.size()));
    INTpblock_nvinsert("content-length", len, rq->srvhdrs);
    INThttp_status(sn, rq, 201, "Made");
    int rc = INThttp_start_response(sn, rq);
    if (rc == REQ_ABORTED)
        return REQ_ABORTED;
    // Besides abort and proceed there is the no-body result that NSAPI gives for a HEAD request;
    // that one skips the send and still succeeds.
    if (rc == REQ_PROCEED) {
        // This goes to the socket itself, not through INTnet_write_client. A short count means the
        // promised length was not met, so the result is REQ_EXIT.
        if (PR_Send(sn->csd, body.data(), static_cast<PRInt32>(body.size()), 0,
                    PR_INTERVAL_NO_TIMEOUT) != static_cast<PRInt32>(body.size()))
            return REQ_EXIT;
    }
    return REQ_PROCEED;
}

// Service: sets status="N" (and url="...") then answers -1.
int tp_fail(pblock *pb, Session *sn, Request *rq)
{
    const char *status = INTpblock_findval("status", pb);
    if (status)
        INThttp_status(sn, rq, std::atoi(status), nullptr);
    // NSAPI takes url from rq->vars as the target of a redirect, so it is put there and not among
    // the response headers.
    if (const char *url = INTpblock_findval("url", pb))
        INTpblock_nvinsert("url", url, rq->vars);
    return REQ_ABORTED;
}

// Service: answers without a length, so the connection must close after it.
int tp_unsized(pblock *, Session *sn, Request *rq)
{
    INThttp_status(sn, rq, 200, nullptr);
    INTpblock_nvinsert("content-type", "text/plain", rq->srvhdrs);
    if (INThttp_start_response(sn, rq) == REQ_PROCEED)
        INTnet_write_client(sn, "unsized body", 12);
    return REQ_PROCEED;
}

// Service: sleeps for sleep="ms" and answers "slept" (for shutdown while busy).
int tp_slow(pblock *pb, Session *sn, Request *rq)
{
    // Milliseconds, 500 when absent, times 1000 for usleep. The wait comes before the head, so
    // nothing is answered until it ends.
    const char *ms = INTpblock_findval("sleep", pb);
    ::usleep(static_cast<useconds_t>(ms ? std::atoi(ms) : 500) * 1000);
    INTpblock_nvinsert("content-length", "5", rq->srvhdrs);
    if (INThttp_start_response(sn, rq) == REQ_PROCEED)
        INTnet_write_client(sn, "slept", 5);
    return REQ_PROCEED;
}

// Service: holds its output (INTnet_hold_writes), answers a head and two pieces 20 ms
// apart; release="no" leaves the hold for the server to end. With size="N" the body is
// N bytes 'a'..'z' repeated, written in pieces of 64 KB.
int tp_held(pblock *pb, Session *sn, Request *rq)
{
    const char *release = INTpblock_findval("release", pb);
    const char *size = INTpblock_findval("size", pb);
    // The hold starts before the response does, so that the head falls under it too.
    INTnet_hold_writes(sn, 1);
    // "first" and "later" make 10 bytes. A given size is sent as the header text and also read as
    // the number of bytes to write.
    INTpblock_nvinsert("content-length", size ? size : "10", rq->srvhdrs);
    const int rc = INThttp_start_response(sn, rq);
    if (rc == REQ_PROCEED && size) {
        std::string piece(64 * 1024, ' ');
        const long total = std::atol(size);
        // The step uses the piece's size after the resize below, so done ends exactly at total:
        // 150000 is written as 65536, 65536 and 18928.
        for (long done = 0; done < total; done += static_cast<long>(piece.size())) {
            piece.resize(static_cast<size_t>(std::min<long>(total - done, 64 * 1024)));
            // The letter follows the position in the whole body, so the second piece starts with
            // 'q' (65536 % 26 is 16). A lost or repeated piece breaks the sequence.
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = static_cast<char>('a' + (done + static_cast<long>(i)) % 26);
            INTnet_write_client(sn, piece.data(), static_cast<int>(piece.size()));
        }
    } else if (rc == REQ_PROCEED) {
        INTnet_write_client(sn, "first", 5);
        ::usleep(20 * 1000);
        INTnet_write_client(sn, "later", 5);
    }
    if (!release || std::strcmp(release, "no") != 0)
        INTnet_hold_writes(sn, 0);
    return REQ_PROCEED;
}

// Service: frames its response wrongly, one way per query string (the host's framing
// table), writing through INTnet_write_client.
int tp_frame(pblock *, Session *sn, Request *rq)
{
    // A complete second response. If its bytes got past the framing, a client would take them for
    // the answer to its next request.
    static const char forged[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged";
    const std::string how = val(INTpblock_findval("query", rq->reqpb));
    std::string body = "hello";
    INTpblock_nvinsert("content-type", "text/plain", rq->srvhdrs);
    if (how == "longer") {
        INTpblock_nvinsert("content-length", "5", rq->srvhdrs);
        body += forged;
    } else if (how == "shorter") {
        INTpblock_nvinsert("content-length", "100", rq->srvhdrs);
    } else if (how == "mixedcase") {
        INTpblock_nvinsert("Content-length", "5", rq->srvhdrs);
        body += forged;
    } else if (how == "disagree") {
        // The two lengths disagree: 5 ends after "hello", 11 covers all of "hello world".
        INTpblock_nvinsert("content-length", "5", rq->srvhdrs);
        INTpblock_nvinsert("Content-Length", "11", rq->srvhdrs);
        body = "hello world";
    } else if (how == "chunkedlength") {
        // Chunked coding is announced beside a length, while the body stays plain text without
        // chunk sizes.
        INTpblock_nvinsert("Transfer-Encoding", "chunked", rq->srvhdrs);
        INTpblock_nvinsert("CONTENT-LENGTH", "5", rq->srvhdrs);
    } else if (how == "100" || how == "204" || how == "304") {
        // HTTP gives these statuses no body, so whatever follows the head would be read as another
        // response.
        INThttp_status(sn, rq, std::atoi(how.c_str()), nullptr);
        body = forged;
    } else if (how == "head") {
        body = forged;
    } else if (how == "nostart") { // a length, then no head and no body from the Service
        INTpblock_nvinsert("content-length", "5", rq->srvhdrs);
        return REQ_PROCEED;
    }
    // This must come after the headers are set and before the head is started. A query matching no
    // branch arrives here with "hello" and no length.
    INThttp_allow_chunked(sn, rq);
    if (INThttp_start_response(sn, rq) == REQ_ABORTED)
        return REQ_ABORTED;
    // Written even when the head allows no body: the server must drop it.
    INTnet_write_client(sn, body.data(), static_cast<int>(body.size()));
    return REQ_PROCEED;
}

} // extern "C"
