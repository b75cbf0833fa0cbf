/* A service written in C with the procedural interface: it greets the client with
 * the request's method, URI and the server's name.
 *
 *   hello [host:port [ORB options...]]
 *
 * registers as "hello" with the web server at host:port. The ORB options that follow
 * go to the process's ORB; a service on another host than the web server names the
 * address it listens on and publishes, for example
 *
 *   hello 10.0.0.1:8080 -OAipaddr 10.0.0.2
 */
#include <iiop/ULMiiop.h>

#include <stdio.h>
#include <string.h>

static long hello(ServerSession_t session)
{
    char* method = NULL;
    char* uri = NULL;
    char* server = NULL;
    char text[1024];
    int n;

    ZEBgetRequestInfo(session, "REQUEST_METHOD", &method);
    ZEBgetRequestInfo(session, "URI", &uri);
    server = ZEBgetServerSoftware(session);

    ZEBsetResponseContentType(session, "text/plain");
    ZEBStartResponse(session);
    n = snprintf(text, sizeof text, "Hello from C: %s %s (served through %s)\n",
                 method, uri, server);
    if (n > (int)sizeof text - 1)
        n = (int)sizeof text - 1;
    ZEBWriteClient(session, (const unsigned char*)text, (unsigned int)n);

    ZEBstringFree(method);
    ZEBstringFree(uri);
    ZEBstringFree(server);
    return 0;
}

int main(int argc, char** argv)
{
    const char* host = argc > 1 ? argv[1] : NULL;
    /* Everything after host:port is for the ORB. */
    int orbArgc = argc > 2 ? argc - 2 : 0;
    char** orbArgv = argc > 2 ? argv + 2 : NULL;
    IIOPWebAppService_t service = ZEBcreateWebAppService("hello", hello, orbArgc, orbArgv);
    if (service == NULL || ZEBregisterService(service, host) != ZEB_TRUE) {
        fprintf(stderr, "hello: cannot register with the naming service\n");
        return 1;
    }
    printf("hello: registered as WAS/hello\n");
    fflush(stdout);
    ZEBimplIsReady(); /* serves requests; does not return */
    return 0;
}
