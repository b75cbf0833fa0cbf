/*
 * olapi.h - plug-in interface of the olhttpd web server (library libol-httpd40).
 *
 * A server application function (SAF) takes the directive's parameter block, the
 * Session and the Request and answers REQ_PROCEED (0) or REQ_ABORTED (-1); an Init
 * function gets the parameter block only (sn and rq are null).
 *
 * The library also works outside the server process: the INTnet_* calls, the
 * parameter blocks and the utilities need no running server.
 */
#ifndef OLAPI_H
#define OLAPI_H

#include <stddef.h>
#include <stdarg.h>
#include <netinet/in.h>
#include <prio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define OLAPI_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define OLAPI_PRINTF(f, a)
#endif

/* Answers of server application functions. */
#define REQ_PROCEED 0
#define REQ_ABORTED -1
#define REQ_NOACTION -2
#define REQ_EXIT -3

/* Results of the I/O calls. */
#define IO_OKAY 1
#define IO_EOF 0
#define IO_ERROR -1

/* Degrees of the error log (lower is more severe). */
#define LOG_DEGREE_CATASTROPHE 1
#define LOG_DEGREE_SECURITY 2
#define LOG_DEGREE_FAILURE 3
#define LOG_DEGREE_WARN 4
#define LOG_DEGREE_MISCONFIG 5
#define LOG_DEGREE_INFORM 6
#define LOG_DEGREE_VERBOSE 7

/* Common HTTP status codes. */
#define PROTOCOL_OK 200
#define PROTOCOL_NO_RESPONSE 204
#define PROTOCOL_REDIRECT 302
#define PROTOCOL_NOT_MODIFIED 304
#define PROTOCOL_BAD_REQUEST 400
#define PROTOCOL_UNAUTHORIZED 401
#define PROTOCOL_FORBIDDEN 403
#define PROTOCOL_NOT_FOUND 404
#define PROTOCOL_METHOD_NOT_ALLOWED 405
#define PROTOCOL_REQUEST_TIMEOUT 408
#define PROTOCOL_LENGTH_REQUIRED 411
#define PROTOCOL_ENTITY_TOO_LARGE 413
#define PROTOCOL_URI_TOO_LONG 414
#define PROTOCOL_HEADERS_TOO_LARGE 431
#define PROTOCOL_SERVER_ERROR 500
#define PROTOCOL_NOT_IMPLEMENTED 501
#define PROTOCOL_SERVICE_UNAVAILABLE 503
#define PROTOCOL_VERSION_NOT_SUPPORTED 505

/* ---- parameter blocks ------------------------------------------------------------ */

/* One name/value pair; name and value are owned by the entry. */
typedef struct pb_param {
    char *name;
    char *value;
} pb_param;

/* A list node of a parameter block; entries keep their insertion order. */
typedef struct pb_entry {
    pb_param *param;
    struct pb_entry *next;
} pb_entry;

/* Name/value list. Walk it with: for (pb_entry *e = pb->head; e; e = e->next). */
typedef struct pblock {
    pb_entry *head;
    pb_entry *tail;
    int count;
} pblock;

pblock *INTpblock_create(int hint);
void INTpblock_free(pblock *pb);
/* Value of the first entry of that name (owned by the block), or null. */
char *INTpblock_findval(const char *name, const pblock *pb);
/* First entry of that name, or null; with remove non-zero the entry is unlinked and
 * the caller frees it with INTparam_free. */
pb_param *INTpblock_fr(const char *name, pblock *pb, int remove);
/* Appends a new entry holding copies of name and value; null when out of memory. */
pb_param *INTpblock_nvinsert(const char *name, const char *value, pblock *pb);
/* Appends name with the decimal text of value. */
pb_param *INTpblock_nninsert(const char *name, int value, pblock *pb);
/* Appends an entry made by INTparam_create; the block takes ownership. */
void INTpblock_pinsert(pb_param *pp, pblock *pb);
pb_param *INTparam_create(const char *name, const char *value);
void INTparam_free(pb_param *pp);
/* Copies every entry of src to the end of dst. */
void INTpblock_copy(const pblock *src, pblock *dst);

/* ---- memory ---------------------------------------------------------------------- */

/* A pool of allocations freed together when the pool is destroyed (one per session).
 * Safe to use from several threads. */
typedef struct pool_handle pool_handle_t;

pool_handle_t *INTpool_create(void);
void INTpool_destroy(pool_handle_t *pool);
void *INTpool_malloc(pool_handle_t *pool, size_t size);
void *INTpool_calloc(pool_handle_t *pool, size_t n, size_t size);
char *INTpool_strdup(pool_handle_t *pool, const char *s);
void INTpool_free(pool_handle_t *pool, void *p);

/* Allocation from the calling thread's pool (set with the thread-malloc key), or from
 * the system heap when the thread has none. Free with INTpool_current_free. */
void *INTpool_current_malloc(size_t size);
void INTpool_current_free(void *p);

/* System heap; INTsystem_free releases the texts the server hands out
 * (INThttp_uri2url_dynamic, INTservact_translate_uri, INTsystem_strdup). */
void *INTsystem_malloc(size_t size);
char *INTsystem_strdup(const char *s);
void INTsystem_free(void *p);

/* ---- thread data ------------------------------------------------------------------ */

/* A new per-thread slot; -1 when none is left. */
int INTsysthread_newkey(void);
void INTsysthread_setdata(int key, void *data);
void *INTsysthread_getdata(int key);
/* The slot holding the pool the calling thread allocates from. */
int INTgetThreadMallocKey(void);

/* ---- sessions and requests --------------------------------------------------------- */

typedef PRFileDesc *SYS_NETFD;

/* Input buffer of a connection: bytes inbuf[pos .. cursize) are read from the client
 * but not yet consumed. */
typedef struct netbuf {
    SYS_NETFD sd;
    int pos;
    int cursize;
    int maxsize;
    int rdtimeout; /* seconds */
    unsigned char *inbuf;
    int errors;
    unsigned long long rdtotal; /* bytes read from the client so far */
    void *host;                 /* server-private */
} netbuf;

typedef struct Session {
    pblock *client;              /* "ip", after a DNS lookup also "dns" */
    SYS_NETFD csd;               /* client socket (NSPR) */
    int csd_open;
    netbuf *inbuf;
    struct sockaddr_in local_addr; /* address the connection arrived on */
    struct sockaddr_in remote_addr;
    pool_handle_t *pool;         /* freed when the session ends */
    void *host;                  /* server-private */
} Session;

typedef struct Request {
    pblock *vars;     /* request variables: "ntrans-base", "path", "path-info", "url", ... */
    pblock *reqpb;    /* request line: "method", "uri", "protocol", "query", "clf-request" */
    pblock *headers;  /* request headers, names in lower case */
    pblock *srvhdrs;  /* response headers */
    int senthdrs;     /* non-zero once the response header went out */
    int status;       /* response status number */
    int protv_num;    /* HTTP version of the request times 100 (100, 101) */
    int method_num;
    void *host;       /* server-private */
} Request;

/* Server application function. */
typedef int (FuncStruct_fn)(pblock *pb, Session *sn, Request *rq);
typedef FuncStruct_fn *FuncPtr;

/* Registers fn under name for use in the object configuration; 0 on success. */
int INTfunc_insert(const char *name, FuncPtr fn);
FuncPtr INTfunc_find(const char *name);

/* Sets the response status; a null reason gives the standard one. */
void INThttp_status(Session *sn, Request *rq, int n, const char *reason);
/* Sends the status line and srvhdrs to the client. REQ_PROCEED, REQ_NOACTION when no
 * body is to follow (HEAD, 1xx, 204, 304), REQ_ABORTED when the header could not be sent.
 * The server frames the body: one Content-Length when the "content-length" entries (names
 * in any case) agree, never the plug-in's own Transfer-Encoding or Connection. */
int INThttp_start_response(Session *sn, Request *rq);
/* Call before INThttp_start_response: a Service function that writes its whole body with
 * INTnet_write_client lets the server send an HTTP/1.1 response without "content-length"
 * in chunks and keep the connection. The server ends the body (the last chunk) when the
 * function answers REQ_PROCEED; after REQ_ABORTED it closes the connection without it. */
void INThttp_allow_chunked(Session *sn, Request *rq);
/* "http://host:port" + prefix + suffix for this server; free with INTsystem_free. */
char *INThttp_uri2url_dynamic(const char *prefix, const char *suffix, Session *sn,
                              Request *rq);
char *INThttp_uri2url(const char *prefix, const char *suffix);
/* File-system path for a URI through the document root; free with INTsystem_free. Null
 * for a URI that is not absolute or climbs above the root. */
char *INTservact_translate_uri(const char *uri, Session *sn);
/* Client's host name (kept in the client block as "dns"), or null. verify non-zero
 * also checks the name resolves back to the client's address. */
char *INTsession_dns_lookup(Session *sn, int verify);

/* Reads up to size bytes from the client into buf->inbuf: pos 0, cursize the count.
 * Answers the count, IO_EOF at end of input, IO_ERROR on error or time-out. */
int INTnetbuf_grab(netbuf *buf, int size);
/* Copies up to size unread bytes, reading from the client when none are buffered. */
int INTnetbuf_getbytes(netbuf *buf, char *out, int size);
/* Writes all bytes to the client socket (as one chunk when the response is chunked); the
 * count written, or IO_ERROR when it failed or the client took nothing for SendTimeout
 * seconds. Bytes after a head that allows no body, and bytes past a declared
 * Content-Length, are dropped and count as written; past the length the connection closes
 * after the response. */
int INTnet_write_client(Session *sn, const void *buf, int size);
/* While set for the request: fn(arg, 1) runs on a thread whose INTnet_write_client has
 * found the client taking nothing for 10 ms and goes on waiting for it, fn(arg, 0) when
 * that write ends (sent or failed). A null fn: none. Set and clear it while no other thread
 * writes for the request; the server drops it when the request ends. */
void INTnet_on_write_wait(Request *rq, void (*fn)(void *arg, int waiting), void *arg);
/* hold 1: the response head and INTnet_write_client bytes are gathered instead of sent
 * (writes answer their size); hold 0: what was gathered goes out in one write, 0 or
 * IO_ERROR. The server releases a hold left on when the Service function returns. */
int INTnet_hold_writes(Session *sn, int hold);

/* ---- server configuration ---------------------------------------------------------- */

typedef struct conf_global_vars_s {
    int Vport;
    int Vsecurity_active;
    char *Vserver_hostname;
    char *Vserver_id;
    char *Vaddr;          /* listen address */
    char *Vserver_root;   /* <root> */
    char *Vdocument_root; /* default document root */
    char *Vconfig_dir;    /* <root>/https-<id>/config */
    int Vpool_maxthreads;
    int Vmax_procs;
} conf_global_vars_s;

conf_global_vars_s *INTconf_getglobals(void);
/* A server-wide setting of server.conf (any key, for example "ZEBThrottle"), or null. */
const char *conf_findGlobal(const char *name);
/* Non-zero when the server runs in multi-process mode; who names the asking module. */
int daemonIsMultiProcess(const char *who);
/* fn(data) is called once when the server restarts or stops, after requests ended.
 * Hooks run in the reverse order of registration. */
void INTdaemon_atrestart(void (*fn)(void *), void *data);
const char *INTsystem_version(void);

/* ---- error log ---------------------------------------------------------------------- */

/* One line in the error log; fmt is a printf format: pass data as "%s". 0 on success. */
int INTlog_ereport(int degree, const char *fmt, ...) OLAPI_PRINTF(2, 3);
/* As above with the function name and, when sn and rq are given, the client. */
int INTlog_error(int degree, const char *func, Session *sn, Request *rq,
                 const char *fmt, ...) OLAPI_PRINTF(5, 6);
int INTlog_verror(int degree, const char *func, Session *sn, Request *rq,
                  const char *fmt, va_list ap);

/* ---- sockets (usable in any process) -------------------------------------------------- */

/* Numbers of INTnet_socket, the same on every platform: INTnet_socket(2, 2, 6) is a TCP
 * socket. The protocol decides the kind: 6 (or 0) gives a TCP stream socket for type 1 or
 * 2, so this system's (AF_INET, SOCK_STREAM, IPPROTO_TCP) works too; 17 gives UDP. */
#define NET_AF_INET 2
#define NET_SOCK_DGRAM 1
#define NET_SOCK_STREAM 2
#define NET_IPPROTO_TCP 6
#define NET_IPPROTO_UDP 17

/* A new socket in the numbering above (close-on-exec); negative on failure. */
int INTnet_socket(int domain, int type, int protocol);
/* connect(2) with an address of namelen bytes; negative on failure. */
int INTnet_connect(int sd, const void *addr, int namelen);
/* Writes all size bytes; the count, or negative on failure. */
int INTnet_write(int sd, const void *buf, int size);
/* Up to size bytes; 0 at end of input; negative on error or after timeout seconds
 * without data (timeout <= 0 waits forever). */
int INTnet_read(int sd, void *buf, int size, int timeout);
int INTnet_close(int sd);

/* ---- utilities ---------------------------------------------------------------------- */

/* Decimal text of i into a (at least 12 bytes); answers the length. */
int INTutil_itoa(int i, char *a);
/* Formats into s, never writing more than size bytes (the text is cut and always
 * terminated); answers the length written, or -1 when the text was cut. */
int INTutil_sprintf(char *s, size_t size, const char *fmt, ...) OLAPI_PRINTF(3, 4);
int INTutil_vsprintf(char *s, size_t size, const char *fmt, va_list ap);
/* Shell-style wildcard match ('*', '?'); 0 when str matches exp. */
int INTshexp_match(const char *str, const char *exp);

#ifdef __cplusplus
}
#endif

#endif /* OLAPI_H */
