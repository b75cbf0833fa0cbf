/* Multi-threaded FastCGI hello application: the comparison anchor of the gateway
 * benchmark. Listens on the given loopback address (for example 127.0.0.1:9000) with a
 * pool of threads, each accepting and answering requests with the same small body the
 * gateway's hello service writes. */
#include <fcgiapp.h>

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int listen_fd;

static void* serve(void* arg)
{
    (void)arg;
    FCGX_Request request;
    if (FCGX_InitRequest(&request, listen_fd, 0) != 0)
        return NULL;
    static const char answer[] =
        "Content-Type: text/plain\r\n\r\n"
        "Hello from the gateway benchmark\n";
    for (;;) {
        if (FCGX_Accept_r(&request) < 0)
            break;
        FCGX_PutStr(answer, (int)sizeof answer - 1, request.out);
        FCGX_Finish_r(&request);
    }
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s 127.0.0.1:<port> [threads]\n", argv[0]);
        return 2;
    }
    int threads = argc > 2 ? atoi(argv[2]) : 128;
    if (threads < 1)
        threads = 1;
    if (strncmp(argv[1], "127.0.0.1:", 10) != 0) {
        fprintf(stderr, "fcgi_hello: listens on 127.0.0.1 only\n");
        return 2;
    }
    FCGX_Init();
    /* libfcgi catches SIGTERM to end its accept loop gracefully, which never comes while
     * threads block in accept: let SIGTERM end the process, so it is stopped by its pid. */
    signal(SIGTERM, SIG_DFL);
    listen_fd = FCGX_OpenSocket(argv[1], 1024);
    if (listen_fd < 0) {
        fprintf(stderr, "fcgi_hello: cannot listen on %s\n", argv[1]);
        return 1;
    }
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    for (int i = 0; i < threads; ++i)
        pthread_create(&ids[i], NULL, serve, NULL);
    for (int i = 0; i < threads; ++i)
        pthread_join(ids[i], NULL);
    free(ids);
    return 0;
}
