/* Server application functions of the gateway plug-in (the web server calls them by the
 * names given in its object configuration). */
#ifndef ZEB_LIB_IIOP_ULMPLUGIN_H
#define ZEB_LIB_IIOP_ULMPLUGIN_H

#include <olapi.h>

/* The web server looks these up by name (dlsym), so they leave the library although
 * nothing else outside the installed headers does. */
#define ULM_SERVER_FUNCTION __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Init: ORB, context servant, naming service, IOR file, timer thread, request pool.
 * 0, or -1 in multi-process mode. */
ULM_SERVER_FUNCTION int IIOPinit(pblock *pb, Session *sn, Request *rq);
/* Restart hook: ends the timer thread, deletes the request pool and connection table. */
void IIOPdtor(void *unused);
/* Service: forwards the request to its application service. */
ULM_SERVER_FUNCTION int IIOPexec(pblock *pb, Session *sn, Request *rq);
/* Service: the in-process naming service over HTTP. */
ULM_SERVER_FUNCTION int IIOPNameService(pblock *pb, Session *sn, Request *rq);

#ifdef __cplusplus
}
#endif

#endif
