/*
 * ULMiiop.h - procedural interface for writing application services in C.
 *
 * A service is created from a name and a run function, registered in the naming
 * service and then served by ZEBimplIsReady().  For every HTTP request the library
 * calls the run function on an ORB thread with a session handle; the functions below
 * that take a ServerSession_t read the request and write the response through it.
 *
 * Every string a function answers or stores in an out argument is owned by the
 * caller and is freed with ZEBstringFree().
 *
 * Build with the flags of `pkg-config --cflags --libs ULMiiop10`; they include
 * -fexceptions so that an ORB exception raised inside a run function can pass
 * through C frames to the library, which answers -1 for that request.
 */
#ifndef ULMIIOP_H
#define ULMIIOP_H

/* Public interface: exported from libULMiiop10, which hides everything else. */
#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

/* Boolean of the application interfaces and the naming library. */
typedef enum ZEBBool { ZEB_FALSE = 0, ZEB_TRUE = 1 } ZEBBool;

/* Status of the request operations (first two values) and of the naming library. */
typedef enum ZEBReturnType {
    ZEBSPISuccess = 0,
    ZEBSPIFailure = 1,
    ZEBSPIBadparam = 2,
    ZEBSPINonameservice = 3
} ZEBReturnType;
typedef ZEBReturnType ZEBReturnType_t;

/* Opaque handles.  Only the library looks behind them. */
typedef struct ServerSession_s { void* reserved; } *ServerSession_t;
typedef struct IIOPWebAppService_s { void* reserved; } *IIOPWebAppService_t;
typedef struct ServerContext_s { void* reserved; } *ServerContext_t;

/* Serves one HTTP request; the answer goes back to the web server as Run's result. */
typedef long (*ZEBRunFunction)(ServerSession_t);

/* --- services ---------------------------------------------------------------- */

/* Starts the process's ORB once (argc/argv are ORB options; later services' options
 * are ignored), creates the service object named `name` and makes it ready.
 * Answers null when memory is exhausted. */
IIOPWebAppService_t ZEBcreateWebAppService(const char* name, ZEBRunFunction func,
                                           int argc, char** argv);

/* Binds the service under "WAS/<name>" in the web server's naming service, found
 * in-process, over HTTP at the naming prefix of `host` (may be null: this machine),
 * or from the IOR file under OL_SERVER_ROOT.  ZEB_TRUE when bound. */
ZEBBool ZEBregisterService(IIOPWebAppService_t p, const char* host);

/* Serves requests on ORB threads; does not return while the process serves. */
void ZEBimplIsReady(void);

/* Deletes the service object and takes it out of service (later calls get
 * OBJECT_NOT_EXIST).  Call it only when none of its requests is in progress. */
void ZEBdeleteWebAppService(IIOPWebAppService_t p);

/* Frees a string answered or stored by one of these functions. */
void ZEBstringFree(char* s);

/* --- server context (two remote calls each) --------------------------------- */

/* 0 (ZEB_FALSE) when the server variable was found, 1 when not; *value receives a string. */
ZEBBool ZEBgetInfo(ServerSession_t p, const char* name, char** value);
long ZEBgetPort(ServerSession_t p);
char* ZEBgetName(ServerSession_t p);
char* ZEBgetHost(ServerSession_t p);
char* ZEBgetServerSoftware(ServerSession_t p);
ZEBBool ZEBisSecure(ServerSession_t p);

/* --- request (one remote call each; fewer on the fast path) ------------------ */

ZEBReturnType ZEBgetRequestInfo(ServerSession_t p, const char* name, char** value);
ZEBReturnType ZEBsetRequestInfo(ServerSession_t p, const char* name, const char* value);
ZEBReturnType ZEBgetRequestHeader(ServerSession_t p, const char* name, char** value);
ZEBReturnType ZEBgetConfigParameter(ServerSession_t p, const char* name, char** value);

/* 1 when sent, -1 when sending failed. */
long ZEBWriteClient(ServerSession_t p, const unsigned char* buffer, unsigned int buffsize);
/* Number of bytes read into buffer (never more than buffsize); 0 at the end. */
long ZEBReadClient(ServerSession_t p, unsigned char* buffer, unsigned int buffsize);
long ZEBStartResponse(ServerSession_t p);

ZEBReturnType ZEBsetResponseStatus(ServerSession_t p, long status, const char* reason);
ZEBReturnType ZEBsetResponseContentType(ServerSession_t p, const char* ContentType);
ZEBReturnType ZEBsetResponseContentLength(ServerSession_t p, unsigned long Length);
/* *Length receives the server's value. */
ZEBReturnType ZEBgetResponseContentLength(ServerSession_t p, unsigned long* Length);
ZEBReturnType ZEBgetResponseHeader(ServerSession_t p, const char* header, char** value);
ZEBReturnType ZEBaddResponseHeader(ServerSession_t p, const char* header, const char* value);
ZEBReturnType ZEBdelResponseHeader(ServerSession_t p, const char* header);
char* ZEBBuildURL(ServerSession_t p, const char* prefix, const char* suffix);
ZEBReturnType ZEBLogError(ServerSession_t p, long degree, const char* func, const char* msg,
                          ZEBBool clientinfo);
ZEBReturnType ZEBRespondRedirect(ServerSession_t p, const char* url);
ZEBReturnType ZEBsetCookie(ServerSession_t p, const char* name, const char* value,
                           const char* expires, const char* domain, const char* path,
                           ZEBBool secure);
ZEBReturnType ZEBgetCookie(ServerSession_t p, char** cookie);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop

#endif /* ULMIIOP_H */
